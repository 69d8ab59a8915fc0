#include "platform/serial/agw_link.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>

#include "common/text.h"
#include "platform/serial/agw_frame.h"
#include "platform/serial/link_waits.h"
#include "platform/serial/serial_links.h"
#include "platform/serial/tcp_connection.h"
#include "platform/tnc2/tnc2.h"

namespace platform {

namespace {

namespace agw = station::agw;
namespace tnc2 = station::tnc2;
using namespace agw_link;
using std::chrono::milliseconds;

constexpr uint8_t kNoLayer3 = 0xF0;  // the PID of plain text on a link
constexpr std::size_t kReadChunk = 4096;

bool sameCall(std::string_view a, std::string_view b) {
    return station::upperAscii(a) == station::upperAscii(b);
}

// One AX.25 link of the server's that the TNC has to do with: the connected
// station's, or one the TNC has disconnected whose data is still going out.
struct Link {
    std::string own;                  // the call it was made to (MYCALL may change since)
    std::string remote;               // the station's call, as the server writes it
    std::deque<std::string> packets;  // waiting for the window
    std::size_t queuedBytes = 0;
    uint32_t outstanding = 0;     // frames with the server, as far as known
    uint32_t sentSinceQuery = 0;  // frames sent after the last 'Y' went out
    bool queryInFlight = false;
    milliseconds nextQuery{0};
    bool closing = false;  // 'd' follows once the data is out
    milliseconds giveUpAt{0};
};

class AgwLink : public SerialLink, private tnc2::Radio {
  public:
    AgwLink(const std::string& hostAndPort, const LinkOptions& options)
        : hostAndPort_(hostAndPort),
          radioPort_(static_cast<uint8_t>(options.agwPort)),
          waits_(options),
          connection_(hostAndPort),
          logFile_(options.tncLog),
          log_(logFile_.get()),
          model_(log_, *this, "TNC-2 on the AGW server " + hostAndPort, steadyNow) {
        // The station's break reaches this TNC as a call (setBreak): no
        // bytes of a session, whatever a stored message holds, are a command.
        model_.takeBreakOnly();
        if (!logFile_.failure().empty()) notices_.push_back(logFile_.failure());
    }

    ~AgwLink() override { AgwLink::close(); }

    State open(int) override {
        error_.clear();
        if (!waits_.failure().empty()) {
            error_ = "cannot wait for the AGW server: " + waits_.failure();
            return State::Failed;
        }
        return started(connection_.open());
    }
    State finishOpen() override { return started(connection_.finishOpen()); }

    void close() override {
        if (started_) {
            // The server drops the links of a client that goes away without
            // telling the far end: the station is disconnected first.
            model_.hostGone();
            finishClosingLinks();
            waits_.unwatch(connection_.fd());
        }
        connection_.close();
        started_ = broken_ = false;
        link_.reset();
        closing_.clear();
        hostOut_.clear();
        registered_.clear();
        pendingCall_.reset();
        monitoring_ = false;
        decoder_ = agw::Decoder();
        waits_.arm(std::nullopt);
    }

    // The epoll set of the socket and the timer once the link stands, so
    // that what the TNC has to say or do on its own wakes the program's wait.
    int fd() const override { return started_ ? waits_.fd() : connection_.fd(); }
    const std::string& error() const override {
        return error_.empty() ? connection_.error() : error_;
    }

    bool receive(std::string& data, std::size_t room) override {
        if (!started_) return true;
        waits_.consumeTimer();
        if (hostOut_.size() < room && !readSocket(kReadChunk)) return false;
        runTimers();
        if (broken_) return false;
        hostOut_ += model_.takeHostOutput();
        const std::size_t taken = std::min(room, hostOut_.size());
        data.append(hostOut_, 0, taken);
        hostOut_.erase(0, taken);
        armForNext();
        return true;
    }

    bool send(std::string_view bytes) override {
        if (!started_) return false;
        model_.hostData(bytes);
        if (!waitForRoom()) return false;
        armForNext();
        return !broken_;
    }

    bool setBreak(bool on) override {
        if (!on && started_) model_.hostBreak();
        armForNext();
        return true;
    }

    std::optional<bool> carrier() override { return model_.carrier(); }

    std::vector<std::string> takeNotices() override { return std::exchange(notices_, {}); }
    bool tncInsideProgram() const override { return true; }

  private:
    State started(State state) {
        if (state != State::Open) return state;
        waits_.watch(connection_.fd(), EPOLLIN);
        started_ = true;
        model_.hostConnected();
        // A server that was away has forgotten the call and the monitor.
        const std::string& call = model_.settings().myCall;
        if (call != "NOCALL") requestCall(call, false);
        monitor(model_.settings().monitor);
        armForNext();
        return broken_ ? State::Failed : State::Open;
    }

    // --- the connection -----------------------------------------------------

    void write(const agw::Frame& frame) {
        if (!started_ || broken_) return;
        if (!connection_.send(agw::encode(frame))) fail(connection_.error());
    }

    agw::Frame frame(char kind, std::string callFrom, std::string callTo = {},
                     std::string data = {}) const {
        return {radioPort_, kind, 0, std::move(callFrom), std::move(callTo), std::move(data)};
    }

    void fail(const std::string& why) {
        if (!broken_) error_ = why;
        broken_ = true;
    }

    // Reads what is there (at most `limit` bytes) and acts on the frames;
    // false when the server has gone.
    bool readSocket(std::size_t limit) {
        std::string raw;
        if (!connection_.receive(raw, limit)) {
            fail(connection_.error());
            return false;
        }
        std::vector<agw::Frame> frames;
        if (!decoder_.feed(raw, frames)) {
            fail("the AGW server sent a frame of more than " + std::to_string(agw::kMaxData) +
                 " bytes");
            return false;
        }
        for (const agw::Frame& f : frames) handle(f);
        return !broken_;
    }

    void handle(const agw::Frame& f) {
        switch (f.kind) {
            case 'X':
                return registrationAnswer(f);
            case 'C':
                return connectReport(f);
            case 'D':
                if (link_ && sameCall(f.callFrom, link_->remote)) model_.stationData(f.data);
                return;
            case 'd':
                return disconnectReport(f);
            case 'Y':
                return outstandingAnswer(f);
            case 'U':
            case 'I':
                return model_.heard(agw::heardFrame(f));
            default:
                return;  // frames heard of other kinds, our own, answers we did not ask for
        }
    }

    // --- registration -----------------------------------------------------------

    void requestCall(const std::string& call, bool forTheTnc) {
        pendingCall_ = call;
        pendingForTnc_ = forTheTnc;
        unansweredTold_ = false;
        pendingUntil_ = steadyNow() + kAnswerWait;
        write(frame('X', call));
    }

    void registrationAnswer(const agw::Frame& f) {
        const bool accepted = !f.data.empty() && f.data[0] == 1;
        if (!pendingCall_ || !sameCall(f.callFrom, *pendingCall_)) {
            // A late answer for a call given up since: not to be kept.
            if (accepted && !sameCall(f.callFrom, registered_)) write(frame('x', f.callFrom));
            return;
        }
        callAnswered(accepted);
    }

    void callAnswered(bool accepted) {
        const std::string call = *std::exchange(pendingCall_, std::nullopt);
        if (accepted) {
            if (!registered_.empty() && !sameCall(registered_, call))
                write(frame('x', registered_));
            registered_ = call;
            if (unansweredTold_)
                notices_.push_back("the AGW server " + hostAndPort_ + " registered the callsign " +
                                   call + " at last; calls to it are taken");
        } else {
            notices_.push_back("the AGW server " + hostAndPort_ + " refused the callsign " + call);
        }
        if (pendingForTnc_) model_.callRegistered(accepted);
        pendingForTnc_ = false;
    }

    // No answer in time: the TNC goes on with the call, as a TNC-2 takes its
    // MYCALL, and the server is asked again until it answers.
    void registrationUnanswered() {
        if (!unansweredTold_)
            notices_.push_back("the AGW server " + hostAndPort_ +
                               " has not answered the registration of the callsign " +
                               *pendingCall_ + "; asking it again every " +
                               std::to_string(kAskAgain.count() / 1000) + " s");
        unansweredTold_ = true;
        if (std::exchange(pendingForTnc_, false)) model_.callRegistered(true);
        pendingUntil_ = steadyNow() + kAskAgain;
        write(frame('X', *pendingCall_));
    }

    // --- links ------------------------------------------------------------------

    void connectReport(const agw::Frame& f) {
        // Only calls to the registered call; "With" reports a link this end
        // started, which the TNC never does.
        if (registered_.empty() || !sameCall(f.callTo, registered_)) return;
        if (agw::textOf(f.data).find("CONNECTED With") != std::string_view::npos) return;
        if (link_ && sameCall(link_->remote, f.callFrom)) return;
        // A station that calls again replaces its old link at the server.
        closing_.remove_if([&](const Link& l) { return sameCall(l.remote, f.callFrom); });
        calling_ = f.callFrom;
        if (!model_.incomingCall(agw::connectedCaller(f)))
            write(frame('d', registered_, f.callFrom));
    }

    void disconnectReport(const agw::Frame& f) {
        if (link_ && sameCall(link_->remote, f.callFrom)) {
            link_.reset();
            const bool retries = agw::textOf(f.data).find("RETRYOUT") != std::string_view::npos;
            model_.stationGone(retries ? "no answer from the station" : "the station disconnected");
            return;
        }
        closing_.remove_if([&](const Link& l) { return sameCall(l.remote, f.callFrom); });
    }

    Link* linkTo(std::string_view remote) {
        if (link_ && sameCall(link_->remote, remote)) return &*link_;
        for (Link& l : closing_)
            if (sameCall(l.remote, remote)) return &l;
        return nullptr;
    }

    void outstandingAnswer(const agw::Frame& f) {
        Link* l = linkTo(f.callTo);
        const std::optional<uint32_t> count = agw::outstandingCount(f);
        if (l == nullptr || !count || !l->queryInFlight) return;
        l->outstanding = *count + l->sentSinceQuery;
        l->queryInFlight = false;
        l->nextQuery = steadyNow() + kQueryInterval;
        pump(*l);
    }

    // Hands the server what the window takes; asks for the outstanding
    // frames while data waits or a disconnect waits for the data to go.
    void pump(Link& l) {
        while (!l.packets.empty() && l.outstanding < kMaxOutstandingFrames) {
            agw::Frame data = frame('D', l.own, l.remote, std::move(l.packets.front()));
            data.pid = kNoLayer3;
            l.queuedBytes -= data.data.size();
            l.packets.pop_front();
            write(data);
            ++l.outstanding;
            if (l.queryInFlight) ++l.sentSinceQuery;
        }
        if (l.closing && l.packets.empty() && l.outstanding == 0 && !l.queryInFlight) {
            write(frame('d', l.own, l.remote));
            closing_.remove_if([&](const Link& c) { return &c == &l; });
            return;
        }
        const bool waiting = !l.packets.empty() || l.closing;
        if (waiting && !l.queryInFlight && steadyNow() >= l.nextQuery) {
            l.queryInFlight = true;
            l.sentSinceQuery = 0;
            write(frame('Y', l.own, l.remote));
        }
    }

    // --- the radio the TNC sees -------------------------------------------------

    std::optional<bool> setCall(const std::string& call) override {
        // Without a server the call is taken now and registered when it is there.
        if (!started_ || sameCall(call, registered_)) return true;
        if (call == "NOCALL") {
            if (!registered_.empty()) write(frame('x', registered_));
            registered_.clear();
            return true;
        }
        requestCall(call, true);
        return std::nullopt;
    }

    void connected(const tnc2::CallerId&) override {
        link_.emplace();
        link_->own = registered_;
        link_->remote = calling_;
    }

    void sendPacket(std::string_view packet) override {
        if (!link_) return;
        link_->packets.emplace_back(packet);
        link_->queuedBytes += packet.size();
        pump(*link_);
    }

    void disconnect() override {
        if (!link_) return;
        Link l = std::move(*link_);
        link_.reset();
        l.closing = true;
        l.giveUpAt = steadyNow() + kDrainLimit;
        closing_.push_back(std::move(l));
        pump(closing_.back());
    }

    void sendUnproto(const tnc2::CallerId& destination, std::string_view text) override {
        const std::string& from = model_.settings().myCall;
        if (destination.route.empty()) {
            write(frame('M', from, destination.callsign, std::string(text)));
        } else {
            write(frame('V', from, destination.callsign,
                        agw::viaField(destination.route) + std::string(text)));
        }
    }

    void monitor(bool on) override {
        if (!started_ || on == monitoring_) return;
        monitoring_ = on;
        write(frame('m', {}));
    }

    // --- time -----------------------------------------------------------------

    void runTimers() {
        const milliseconds now = steadyNow();
        model_.runTimers();
        if (pendingCall_ && now >= pendingUntil_) registrationUnanswered();
        if (link_) pump(*link_);
        for (auto it = closing_.begin(); it != closing_.end();) {
            Link& l = *it++;
            if (now >= l.giveUpAt) {
                // The station does not take the rest: cut it.
                write(frame('d', l.own, l.remote));
                closing_.remove_if([&](const Link& c) { return &c == &l; });
            } else {
                pump(l);
            }
        }
    }

    // When runTimers() has something to do next.
    std::optional<milliseconds> nextWake() const {
        std::optional<milliseconds> wake = model_.nextTimer();
        const auto consider = [&](milliseconds at) { wake = wake ? std::min(*wake, at) : at; };
        if (pendingCall_) consider(pendingUntil_);
        const auto linkWake = [&](const Link& l) {
            if ((!l.packets.empty() || l.closing) && !l.queryInFlight) consider(l.nextQuery);
            if (l.closing) consider(l.giveUpAt);
        };
        if (link_) linkWake(*link_);
        for (const Link& l : closing_) linkWake(l);
        return wake;
    }

    void armForNext() {
        if (!started_) return;
        // Output of the TNC's own (an echo, a report) wakes the wait at once.
        if (!hostOut_.empty() || model_.hasHostOutput()) return waits_.arm(steadyNow());
        waits_.arm(nextWake());
    }

    // Waits while more data waits for the window than a TNC holds, taking
    // in what the server says meanwhile; a stop request ends the wait (the
    // data stays queued).
    bool waitForRoom() {
        milliseconds lastProgress = steadyNow();
        std::size_t lastQueued = SIZE_MAX;
        while (!broken_ && link_ && link_->queuedBytes > kMaxQueuedBytes && !waits_.stopping()) {
            const milliseconds now = steadyNow();
            if (link_->queuedBytes < lastQueued) {
                lastQueued = link_->queuedBytes;
                lastProgress = now;
            } else if (now - lastProgress >= kStallLimit) {
                fail("the AGW server has taken no data for " +
                     std::to_string(kStallLimit.count() / 1000) + " seconds");
                break;
            }
            if (!waitForServer(nextWake().value_or(now + kQueryInterval), true)) break;
        }
        return !broken_;
    }

    // Sleeps until the server says something or `until`, or (`forStop`) a
    // stop request comes; false when the server has gone.
    bool waitForServer(milliseconds until, bool forStop) {
        if (waits_.waitOn(connection_.fd(), POLLIN, until, forStop) != 0 &&
            !readSocket(SIZE_MAX / 2))
            return false;
        runTimers();
        return !broken_;
    }

    // What the disconnecting links still have to get acknowledged: the
    // bytes waiting for the window and the frames with the server.
    std::size_t unacknowledged() const {
        std::size_t bytes = 0;
        for (const Link& l : closing_)
            bytes +=
                l.queuedBytes + static_cast<std::size_t>(l.outstanding) * model_.packetLength();
        return bytes;
    }

    void finishClosingLinks() {
        CloseDeadline wait(unacknowledged(), steadyNow());
        while (!broken_ && !closing_.empty() && wait.goOn(unacknowledged(), steadyNow()))
            waitForServer(std::min(wait.end(), nextWake().value_or(wait.end())), false);
        for (const Link& l : closing_) write(frame('d', l.own, l.remote));
        closing_.clear();
    }

    std::string hostAndPort_;
    uint8_t radioPort_;
    LinkWaits waits_;
    TcpConnection connection_;
    TrafficLogFile logFile_;
    tnc2::TrafficLog log_;
    tnc2::Tnc2 model_;
    bool started_ = false;
    bool broken_ = false;  // the connection failed; error_ says why
    std::string error_;
    agw::Decoder decoder_;
    std::string hostOut_;  // what the TNC said that the port has no room for yet
    std::vector<std::string> notices_;

    std::string registered_;                  // the call the server takes calls for
    std::optional<std::string> pendingCall_;  // asked for, no answer yet
    bool pendingForTnc_ = false;              // ... for MYCALL (else after a reconnect)
    bool unansweredTold_ = false;             // ... and it was late: asked again
    milliseconds pendingUntil_{0};
    bool monitoring_ = false;
    std::string calling_;  // the call of the station being taken
    std::optional<Link> link_;
    std::list<Link> closing_;
};

}  // namespace

std::unique_ptr<SerialLink> makeAgwLink(const std::string& hostAndPort,
                                        const LinkOptions& options) {
    return std::make_unique<AgwLink>(hostAndPort, options);
}

}  // namespace platform
