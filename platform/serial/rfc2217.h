// Telnet framing and the RFC 2217 COM-PORT-OPTION, as a pure codec.
//
// A remote serial port (as ser2net serves one) is a telnet connection: data
// bytes flow as they are except 0xFF, which is sent twice; everything else is
// a command introduced by IAC (0xFF):
//
//   IAC IAC                     one data byte 0xFF
//   IAC WILL|WONT|DO|DONT opt   option negotiation
//   IAC SB opt payload IAC SE   subnegotiation (0xFF inside the payload doubled)
//   IAC other                   a one-byte command (NOP, BRK, AYT ...)
//
// The serial port's controls travel as subnegotiations of option 44:
//
//   IAC SB 44 code value... IAC SE
//
// where the client's codes are 1..12 (SET-BAUDRATE, SET-DATASIZE, ...) and
// the server answers with the same code plus 100. NOTIFY-MODEMSTATE from the
// server (107) carries the modem lines, 0x80 being carrier detect.
//
// Nothing here touches sockets or the clock: the decoder is fed whatever
// chunks arrived and returns the data and the commands in their order, so a
// command split across reads comes out once it is complete. Both the
// station's serial client and the TNC simulator use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::rfc2217 {

// Telnet command bytes.
namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kGa = 249;
constexpr uint8_t kBrk = 243;
constexpr uint8_t kNop = 241;
constexpr uint8_t kSe = 240;
}  // namespace telnet

// Telnet options this system deals with.
namespace option {
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;
}  // namespace option

// COM-PORT-OPTION command codes as the client sends them; the server's
// answer to code c is c + kServerOffset.
enum class ComPortCommand : uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
constexpr uint8_t kServerOffset = 100;

// Values of SET-CONTROL (the ones this system uses).
namespace control {
constexpr uint8_t kRequestFlowSetting = 0;
constexpr uint8_t kNoFlowControl = 1;
constexpr uint8_t kRequestBreakState = 4;
constexpr uint8_t kBreakOn = 5;
constexpr uint8_t kBreakOff = 6;
constexpr uint8_t kDtrOn = 8;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRtsOn = 11;
constexpr uint8_t kRtsOff = 12;
}  // namespace control

// Bits of the modem state byte (NOTIFY-MODEMSTATE, SET-MODEMSTATE-MASK).
namespace modem {
constexpr uint8_t kCarrierDetect = 0x80;
constexpr uint8_t kRingIndicator = 0x40;
constexpr uint8_t kDataSetReady = 0x20;
constexpr uint8_t kClearToSend = 0x10;
constexpr uint8_t kCarrierDetectChanged = 0x08;
constexpr uint8_t kRingTrailingEdge = 0x04;
constexpr uint8_t kDataSetReadyChanged = 0x02;
constexpr uint8_t kClearToSendChanged = 0x01;
}  // namespace modem

// One thing the decoder found in the stream.
struct Event {
    enum class Kind {
        kData,            // `bytes` holds data bytes (IAC IAC already undone)
        kWill,            // IAC WILL `code`
        kWont,            // IAC WONT `code`
        kDo,              // IAC DO `code`
        kDont,            // IAC DONT `code`
        kSubnegotiation,  // IAC SB `code` `bytes` IAC SE (payload unescaped)
        kCommand,         // IAC `code` for any other command byte (NOP, BRK ...)
    };
    Kind kind = Kind::kData;
    uint8_t code = 0;  // the option, or the command byte for kCommand
    std::string bytes;
    // A subnegotiation longer than the decoder keeps: `bytes` holds its start.
    bool truncated = false;

    bool operator==(const Event&) const = default;
};

// Stream decoder. Feed it every chunk received, in order; it keeps the state
// of a command cut off at the end of a chunk.
class Decoder {
  public:
    // Subnegotiations longer than this are cut (and marked truncated); the
    // ones of option 44 are a few bytes, a signature text some dozens.
    static constexpr std::size_t kDefaultMaxSubnegotiation = 256;
    explicit Decoder(std::size_t maxSubnegotiation = kDefaultMaxSubnegotiation)
        : maxSubnegotiation_(maxSubnegotiation) {}

    // Decodes `chunk`. Consecutive data bytes come out as one kData event.
    std::vector<Event> feed(std::string_view chunk);

    // True while a command or subnegotiation is incomplete.
    bool midCommand() const { return state_ != State::kData; }

  private:
    enum class State { kData, kIac, kVerb, kSbOption, kSbPayload, kSbIac };
    void emitData(std::vector<Event>& out, char byte);
    void finishSubnegotiation(std::vector<Event>& out);

    std::size_t maxSubnegotiation_;
    State state_ = State::kData;
    Event::Kind verb_ = Event::Kind::kWill;
    Event pending_;  // the subnegotiation being collected
};

// --- encoders ---------------------------------------------------------------

// Data for the wire: every 0xFF doubled.
std::string encodeData(std::string_view data);
// IAC verb option, verb one of telnet::kWill, kWont, kDo, kDont.
std::string encodeNegotiation(uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, with 0xFF in the payload doubled.
std::string encodeSubnegotiation(uint8_t option, std::string_view payload);

// A COM-PORT-OPTION message from the client (code as is) ...
std::string encodeClientComPort(ComPortCommand command, std::string_view value = {});
// ... and from the server (code + 100).
std::string encodeServerComPort(ComPortCommand command, std::string_view value = {});

// The client's common requests.
std::string encodeSetBaudRate(uint32_t bitsPerSecond);  // 4 bytes, network order
std::string encodeSetDataSize(uint8_t bits);            // 0 = ask
std::string encodeSetParity(uint8_t parity);            // 1 none, 2 odd, 3 even ...
std::string encodeSetStopSize(uint8_t stopBits);        // 1, 2, 3 = 1.5
std::string encodeSetControl(uint8_t value);            // control::k...
std::string encodeSetModemStateMask(uint8_t mask);      // modem::k... bits
std::string encodePollModemState();                     // NOTIFY-MODEMSTATE, no value
// The server's modem state report.
std::string encodeNotifyModemState(uint8_t state);

// A decoded COM-PORT-OPTION message.
struct ComPortMessage {
    ComPortCommand command = ComPortCommand::kSignature;
    bool fromServer = false;  // the code was command + 100
    std::string value;

    bool operator==(const ComPortMessage&) const = default;
};
// The COM-PORT-OPTION message in `event`, if it is one (a subnegotiation of
// option 44 with a known code).
std::optional<ComPortMessage> parseComPort(const Event& event);
// The first four value bytes as a number in network order (SET-BAUDRATE);
// nullopt when the value is shorter.
std::optional<uint32_t> valueAsUint32(std::string_view value);
// The first value byte; nullopt when the value is empty.
std::optional<uint8_t> valueAsByte(std::string_view value);

// --- option negotiation -----------------------------------------------------

// Which options each side has agreed to, so that a request is answered once
// and an answer to our own request is not answered again (the loop RFC 1143
// warns about). `local` options are the ones this end performs (WILL/WONT),
// `remote` ones the peer performs (DO/DONT).
class Negotiation {
  public:
    // Options this end is willing to perform or to let the peer perform.
    void allowLocal(uint8_t opt) { allowedLocal_[opt] = true; }
    void allowRemote(uint8_t opt) { allowedRemote_[opt] = true; }

    // Asks to perform `opt` here (IAC WILL) or at the peer (IAC DO). Returns
    // the bytes to send, empty when it is already on or asked for.
    std::string requestLocal(uint8_t opt);
    std::string requestRemote(uint8_t opt);

    // The answer to a received WILL/WONT/DO/DONT (empty for anything else and
    // when no answer is due); updates the state.
    std::string answer(const Event& event);

    bool localEnabled(uint8_t opt) const { return local_[opt] == Q::kYes; }
    bool remoteEnabled(uint8_t opt) const { return remote_[opt] == Q::kYes; }

  private:
    enum class Q : uint8_t { kNo, kYes, kWantYes, kWantNo };
    static std::string answerSide(Q& state, bool allowed, bool enable, uint8_t yesVerb,
                                  uint8_t noVerb, uint8_t opt);
    Q local_[256] = {};
    Q remote_[256] = {};
    bool allowedLocal_[256] = {};
    bool allowedRemote_[256] = {};
};

}  // namespace station::rfc2217
