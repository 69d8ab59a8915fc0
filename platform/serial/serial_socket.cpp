// COM1 over the network: raw TCP, and a remote serial port over RFC 2217.

#include "platform/serial/rfc2217.h"
#include "platform/serial/serial_links.h"
#include "platform/serial/tcp_connection.h"

namespace platform {

namespace {

namespace rfc = station::rfc2217;

class TcpLink : public SerialLink {
  public:
    explicit TcpLink(const std::string& hostAndPort) : connection_(hostAndPort) {}

    State open(int) override { return connection_.open(); }
    State finishOpen() override { return connection_.finishOpen(); }
    void close() override { connection_.close(); }
    int fd() const override { return connection_.fd(); }
    const std::string& error() const override { return connection_.error(); }
    bool receive(std::string& data, std::size_t room) override {
        return connection_.receive(data, room);
    }
    bool send(std::string_view bytes) override { return connection_.send(bytes); }
    bool setBreak(bool) override { return false; }
    std::optional<bool> carrier() override { return std::nullopt; }

  private:
    TcpConnection connection_;
};

// The client side of RFC 2217. Once the connection stands it offers and asks
// for BINARY both ways and offers the COM-PORT-OPTION; when the server takes
// that it sets the line (speed, 8N1, no flow control), asks to be told of
// carrier changes and polls the modem state once, since a server reports
// changes only.
class Rfc2217Link : public SerialLink {
  public:
    explicit Rfc2217Link(const std::string& hostAndPort) : connection_(hostAndPort) {}

    State open(int speedBps) override {
        speedBps_ = speedBps;
        return started(connection_.open());
    }
    State finishOpen() override { return started(connection_.finishOpen()); }
    void close() override { connection_.close(); }
    int fd() const override { return connection_.fd(); }
    const std::string& error() const override { return connection_.error(); }

    bool receive(std::string& data, std::size_t room) override {
        // Decoded data is never longer than the raw bytes it came from.
        std::string raw;
        if (!connection_.receive(raw, room)) return false;
        if (raw.empty()) return true;
        std::string reply;
        for (const rfc::Event& event : decoder_.feed(raw)) handle(event, data, reply);
        return reply.empty() || connection_.send(reply);
    }

    bool send(std::string_view bytes) override { return connection_.send(rfc::encodeData(bytes)); }

    bool setBreak(bool on) override {
        if (comPortRefused_) return false;
        // A lost connection shows at the next read or write.
        connection_.send(
            rfc::encodeSetControl(on ? rfc::control::kBreakOn : rfc::control::kBreakOff));
        return true;
    }

    std::optional<bool> carrier() override {
        if (comPortRefused_) return std::nullopt;
        return carrier_;
    }
    bool controlsRefused() const override { return comPortRefused_; }

  private:
    State started(State state) {
        if (state != State::Open) return state;
        decoder_ = rfc::Decoder();
        negotiation_ = rfc::Negotiation();
        negotiation_.allowLocal(rfc::option::kBinary);
        negotiation_.allowRemote(rfc::option::kBinary);
        negotiation_.allowLocal(rfc::option::kComPort);
        negotiation_.allowRemote(rfc::option::kSuppressGoAhead);
        negotiation_.allowLocal(rfc::option::kSuppressGoAhead);
        comPortOn_ = comPortRefused_ = carrier_ = false;
        std::string offer = negotiation_.requestLocal(rfc::option::kBinary) +
                            negotiation_.requestRemote(rfc::option::kBinary) +
                            negotiation_.requestLocal(rfc::option::kComPort);
        if (!connection_.send(offer)) return State::Failed;
        return State::Open;
    }

    void handle(const rfc::Event& event, std::string& data, std::string& reply) {
        using Kind = rfc::Event::Kind;
        switch (event.kind) {
            case Kind::kData:
                data += event.bytes;
                return;
            case Kind::kSubnegotiation:
                if (auto message = rfc::parseComPort(event);
                    message && message->fromServer &&
                    message->command == rfc::ComPortCommand::kNotifyModemState) {
                    if (auto state = rfc::valueAsByte(message->value))
                        carrier_ = (*state & rfc::modem::kCarrierDetect) != 0;
                }
                return;
            case Kind::kCommand:
                return;
            default:
                break;
        }
        reply += negotiation_.answer(event);
        if (event.code != rfc::option::kComPort) return;
        // The server may take the option back and give it again at any time:
        // follow it both ways, and set the line up each time it is given,
        // since a server that dropped the option may have forgotten it.
        bool enabled = negotiation_.localEnabled(rfc::option::kComPort);
        if (enabled && !comPortOn_) {
            carrier_ = false;
            reply += rfc::encodeSetBaudRate(static_cast<uint32_t>(speedBps_)) +
                     rfc::encodeSetDataSize(8) + rfc::encodeSetParity(1) +
                     rfc::encodeSetStopSize(1) +
                     rfc::encodeSetControl(rfc::control::kNoFlowControl) +
                     rfc::encodeSetModemStateMask(rfc::modem::kCarrierDetect) +
                     rfc::encodePollModemState();
        }
        comPortOn_ = enabled;
        if (enabled)
            comPortRefused_ = false;
        else if (event.kind == Kind::kDont || event.kind == Kind::kWont)
            comPortRefused_ = true;
    }

    TcpConnection connection_;
    rfc::Decoder decoder_;
    rfc::Negotiation negotiation_;
    int speedBps_ = 9600;
    bool comPortOn_ = false;       // the server has taken the COM-PORT-OPTION
    bool comPortRefused_ = false;  // ... and has refused it since
    bool carrier_ = false;
};

}  // namespace

std::unique_ptr<SerialLink> makeTcpLink(const std::string& hostAndPort) {
    return std::make_unique<TcpLink>(hostAndPort);
}

std::unique_ptr<SerialLink> makeRfc2217Link(const std::string& hostAndPort) {
    return std::make_unique<Rfc2217Link>(hostAndPort);
}

}  // namespace platform
