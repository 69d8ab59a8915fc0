/*
 * Bridges one TCP caller at a time to a link on the air through an AGW server, on one thread
 * around ppoll. Each round of serve() handles the sockets that are ready, lets the read methods
 * decode bytes and move state_ along, and sends what toCaller() and toServer() have queued in
 * callerOut_ and serverOut_. A valid callsign line opens the server connection and places the
 * call; frames coming back pass through handle(), which reports to the caller or ends both sides.
 * When a caller with a call or link leaves, its server connection moves to hungUp_ and ends there.
 * open() has to succeed before run().
 */
#include "tools/tncsim/agw_caller.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace station::tncsim {

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr int kConnectWaitMs = 5000;
constexpr uint8_t kNoLayer3 = 0xF0;
constexpr const char* kCallsignPrompt = "Callsign (e.g. JA1ABC-1, or JA1ABC-1 VIA DIGI1,DIGI2): ";

// Writes what the socket takes now; false when the peer is gone.
bool flush(int fd, std::string& out) {
    while (!out.empty()) {
        const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        // A full socket buffer or an interrupted send is no failure: the rest stays in out, and
        // serve() asks for POLLOUT as long as something is left there.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

AgwCaller::AgwCaller(AgwCallerOptions options, TrafficLog& log)
    : options_(std::move(options)), log_(log) {}

AgwCaller::~AgwCaller() {
    for (int fd : {listener_, caller_, server_, hungUp_}) {
        if (fd >= 0) close(fd);
    }
}

std::string AgwCaller::open() {
    std::string error;
    listener_ = listenOn(options_.stations, stationPort_, error);
    if (listener_ < 0) return "stations port " + error;
    return {};
}

void AgwCaller::run(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask) {
    while (!stop) serve(waitMask);
    if (state_ == State::kConnected || state_ == State::kCalling) {
        // The server does not tell the far end when its client goes.
        toServer({options_.radioPort, 'd', 0, callsign_, options_.call, {}});
        // The loop is over, so no later round would send the queued frame; it has to be flushed
        // here.
        flush(server_, serverOut_);
    }
    log_.event(Mode::kCommand, "stopped");
}

void AgwCaller::serve(const sigset_t* waitMask) {
    enum { kListener, kCaller, kServer, kHungUp, kCount };
    // ppoll passes over entries with a negative descriptor and gives them no events, so closed
    // sockets may keep their place in the array.
    pollfd fds[kCount] = {};
    fds[kListener] = {listener_, POLLIN, 0};
    fds[kCaller] = {caller_, POLLIN, 0};
    if (!callerOut_.empty()) fds[kCaller].events |= POLLOUT;
    fds[kServer] = {server_, 0, 0};
    // The limit is tested before the read, so callerOut_ can still pass it by what one read
    // brings. Below the limit reading resumes by itself.
    if (callerOut_.size() < kCallerBacklog) fds[kServer].events |= POLLIN;
    if (!serverOut_.empty()) fds[kServer].events |= POLLOUT;
    fds[kHungUp] = {hungUp_, POLLIN, 0};

    timespec timeout{};
    const timespec* wait = nullptr;
    if (hungUp_ >= 0) {
        // A deadline already past must give 0: ppoll refuses a negative timeout, and the early
        // return below would then keep the expiry check from being reached. For 1.5 s left, tv_sec
        // is 1 and tv_nsec 500000000.
        const auto left = std::max(hangUpUntil_ - std::chrono::steady_clock::now(),
                                   std::chrono::steady_clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
        timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        wait = &timeout;
    }
    if (ppoll(fds, kCount, wait, waitMask) < 0) return;
    // POLLHUP and POLLERR are reported even when not asked for, so they count as ready; the read
    // or send that follows then finds out what happened.
    const auto ready = [&](int i, short events) {
        return fds[i].fd >= 0 && (fds[i].revents & (events | POLLHUP | POLLERR)) != 0;
    };
    if (ready(kCaller, POLLOUT) && caller_ >= 0 && !flush(caller_, callerOut_)) closeCaller();
    if (ready(kServer, POLLOUT) && server_ >= 0 && !flush(server_, serverOut_)) closeServer();
    // The steps above and below may close, move or open sockets. Comparing the member with the
    // polled descriptor keeps a result of ppoll from being applied to a socket that took the old
    // one's place in this round.
    if (caller_ >= 0 && caller_ == fds[kCaller].fd && ready(kCaller, POLLIN)) readCaller();
    if (server_ >= 0 && server_ == fds[kServer].fd &&
        (fds[kServer].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        readServer();
    if (hungUp_ >= 0 && hungUp_ == fds[kHungUp].fd && ready(kHungUp, POLLIN)) readHungUp();
    if (hungUp_ >= 0 && std::chrono::steady_clock::now() >= hangUpUntil_) {
        log_.event(Mode::kCommand, "no end of the link reported; the server connection closed");
        close(std::exchange(hungUp_, -1));
    }
    // Accepting comes after the reads, so a caller that hung up in this round has already freed
    // the place for the next one.
    if (ready(kListener, POLLIN)) acceptCaller();
    // What this round queued goes out now instead of waiting for another ppoll; a remainder waits
    // for POLLOUT.
    if (caller_ >= 0 && !flush(caller_, callerOut_)) closeCaller();
    if (server_ >= 0 && !flush(server_, serverOut_)) closeServer();
}

// Moves the server connection to hungUp_ so that state_ can return to idle while the link ends.
// The disconnect frame is flushed before the move, because hungUp_ has no output queue and
// serverOut_ is cleared for the next call. There is one such place: a connection still in it is
// closed first.
void AgwCaller::hangUp() {
    toServer({options_.radioPort, 'd', 0, callsign_, options_.call, {}});
    flush(server_, serverOut_);
    if (hungUp_ >= 0) close(hungUp_);
    hungUp_ = std::exchange(server_, -1);
    hungUpDecoder_ = agw::Decoder();
    serverOut_.clear();
    hangUpUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangUpWaitMs);
}

void AgwCaller::readHungUp() {
    char buffer[kReadChunk];
    const ssize_t n = recv(hungUp_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    std::vector<agw::Frame> frames;
    // The test of n comes first, so a negative count never becomes a huge length. Frames other
    // than 'd' are read and dropped, as their caller is gone.
    bool ended = n <= 0 || !hungUpDecoder_.feed(
                               std::string_view(buffer, static_cast<std::size_t>(n)), frames);
    for (const agw::Frame& frame : frames) ended = ended || frame.kind == 'd';
    if (!ended) return;
    log_.event(Mode::kCommand, "the link of the caller that hung up has ended");
    close(std::exchange(hungUp_, -1));
}

void AgwCaller::acceptCaller() {
    const int fd = acceptFrom(listener_);
    if (fd < 0) return;
    if (state_ != State::kIdle) {
        log_.event(Mode::kCommand, "further station refused: one is already there");
        StationPort framing(options_.callerCharset);
        sendNow(fd, framing.toStation("*** BUSY: one caller at a time\r"));
        close(fd);
        return;
    }
    caller_ = fd;
    // Must be in place before the prompt is queued: toCaller() uses callerLink_ whenever caller_
    // is open, and the two are set and cleared together.
    callerLink_.emplace(options_.callerCharset);
    state_ = State::kAwaitingCallsign;
    callsignTries_ = 0;
    callerLine_.clear();
    logged_.clear();
    held_.clear();
    log_.event(Mode::kCommand, "station opened a connection");
    toCaller(kCallsignPrompt, true);
}

void AgwCaller::toCaller(std::string_view text, bool logged) {
    if (caller_ < 0) return;
    if (logged) log_.line(Direction::kTncToStation, Mode::kCommand, text);
    callerOut_ += callerLink_->toStation(text);
}

void AgwCaller::toServer(const agw::Frame& frame) {
    if (server_ >= 0) serverOut_ += agw::encode(frame);
}

void AgwCaller::readCaller() {
    char buffer[kReadChunk];
    const ssize_t n = recv(caller_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        log_.event(Mode::kCommand, "station hung up");
        // hangUp() leaves server_ at -1, so the closeServer() that follows does not close the
        // connection whose link is still ending.
        if (state_ == State::kConnected || state_ == State::kCalling) hangUp();
        closeServer();
        close(caller_);
        caller_ = -1;
        callerOut_.clear();
        callerLink_.reset();
        state_ = State::kIdle;
        return;
    }
    std::string answers;
    const std::string text =
        callerLink_->fromStation(std::string_view(buffer, static_cast<std::size_t>(n)), answers);
    callerOut_ += answers;
    // state_ is looked at again for each byte because callerLine() can change it in mid-buffer. If
    // "JA1ABC\rHELLO\r" comes in one read, the CR at index 6 places the call and "HELLO\r" goes to
    // held_; if the call cannot be placed, the state is idle and the rest is dropped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (state_ == State::kConnected) {
            sendData(std::string_view(text).substr(i));
            return;
        }
        if (state_ == State::kRegistering || state_ == State::kCalling) {
            // Takes only what still fits: with 4090 bytes held, 6 more are kept and the others
            // dropped.
            held_ += text.substr(i, kMaxHeldInput - std::min(kMaxHeldInput, held_.size()));
            return;
        }
        if (state_ != State::kAwaitingCallsign) return;
        if (text[i] == '\r') {
            callerLine();
        } else if (callerLine_.size() < Tnc::kMaxCallerLine) {
            // Characters beyond the limit are dropped, but the CR still ends the line.
            callerLine_ += text[i];
        }
    }
}

void AgwCaller::callerLine() {
    const std::string line = std::exchange(callerLine_, {});
    log_.line(Direction::kStationToTnc, Mode::kCommand, line);
    const std::optional<CallerId> caller = tnc2::parseCallerLine(line);
    if (caller) return callOut(*caller);
    // The count rises before the test, so with a limit of 3 the third bad line ends the connection
    // without another prompt.
    if (++callsignTries_ >= Tnc::kCallsignTries) {
        toCaller("No valid callsign: goodbye.\r", true);
        closeCaller();
        return;
    }
    toCaller("Not a callsign.\r", true);
    toCaller(kCallsignPrompt, true);
}

void AgwCaller::callOut(const CallerId& caller) {
    std::string error;
    server_ = connectTo(options_.server, kConnectWaitMs, error);
    if (server_ < 0) {
        log_.event(Mode::kCommand, "the AGW server cannot be reached: " + error);
        toCaller("*** the AGW server cannot be reached (" + error + ")\r", true);
        closeCaller();
        return;
    }
    // A fresh decoder, so that a frame cut short on an earlier connection cannot mix with this
    // one's bytes.
    decoder_ = agw::Decoder();
    callsign_ = caller.callsign;
    state_ = State::kRegistering;
    // The registration is queued ahead of the call, and the call does not wait for its answer; a
    // refusal reaches handle() later as an 'X' frame and ends both sides.
    toServer({options_.radioPort, 'X', 0, callsign_, {}, {}});
    log_.event(Mode::kCommand, "calling " + options_.call + " as " + caller.reportText());
    if (caller.route.empty()) {
        toServer({options_.radioPort, 'C', 0, callsign_, options_.call, {}});
    } else {
        toServer(
            {options_.radioPort, 'v', 0, callsign_, options_.call, agw::viaField(caller.route)});
    }
    state_ = State::kCalling;
}

void AgwCaller::readServer() {
    char buffer[kReadChunk];
    const ssize_t n = recv(server_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    std::vector<agw::Frame> frames;
    // An orderly close, a read error and bytes the decoder rejects are all treated as the loss of
    // the server.
    if (n <= 0 || !decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), frames)) {
        log_.event(Mode::kCommand, "the AGW server went away");
        if (state_ == State::kConnected || state_ == State::kCalling)
            toCaller("\r*** DISCONNECTED\r", true);
        closeServer();
        closeCaller();
        return;
    }
    for (const agw::Frame& frame : frames) handle(frame);
}

void AgwCaller::handle(const agw::Frame& frame) {
    switch (frame.kind) {
        case 'X':
            if (!frame.data.empty() && frame.data[0] == 1) return;
            log_.event(Mode::kCommand, "the AGW server refused the callsign " + callsign_);
            toCaller("*** the AGW server refused the callsign " + callsign_ + "\r", true);
            closeServer();
            closeCaller();
            return;
        case 'C':
            if (state_ != State::kCalling) return;
            state_ = State::kConnected;
            log_.event(Mode::kConverse, "connected: " + options_.call);
            toCaller("*** CONNECTED to " + options_.call + "\r", true);
            // What was typed early goes out before anything typed later, since readCaller() sends
            // directly from now on. The temporary string lives until sendData() returns, so its
            // view stays valid.
            sendData(std::exchange(held_, {}));
            return;
        case 'D':
            if (state_ == State::kConnected) toCaller(frame.data);
            return;
        case 'd': {
            const bool retries = agw::textOf(frame.data).find("RETRYOUT") != std::string_view::npos;
            // While calling, the link ends either for want of an answer or
            // because the station answered DM: refused, which a TNC-2 shows
            // as busy.
            const bool calling = state_ == State::kCalling;
            log_.event(Mode::kCommand, std::string("disconnected: ") + options_.call +
                                           (retries   ? " (no answer)"
                                            : calling ? " (busy)"
                                                      : ""));
            // A failed call gets its reason before the disconnect line; an established link that
            // ends gets the disconnect line alone.
            if (calling && retries) toCaller("*** retry count exceeded\r", true);
            if (calling && !retries) toCaller("*** " + options_.call + " busy\r", true);
            toCaller("\r*** DISCONNECTED\r", true);
            closeServer();
            closeCaller();
            return;
        }
        default:
            return;
    }
}

void AgwCaller::sendData(std::string_view bytes) {
    logCallerBytes(bytes);
    // Splits the bytes into frames: 600 bytes leave as 256, 256 and 88. remove_prefix() must not
    // go past the end, hence the min.
    while (!bytes.empty()) {
        agw::Frame data{options_.radioPort, 'D',
                        kNoLayer3,          callsign_,
                        options_.call,      std::string(bytes.substr(0, kPacketLength))};
        toServer(data);
        bytes.remove_prefix(std::min(kPacketLength, bytes.size()));
    }
}

void AgwCaller::logCallerBytes(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\r') {
            // A line may arrive over several reads; logged_ carries its start from one call to the
            // next. The length limit shortens the log only, not what is sent.
            log_.line(Direction::kStationToTnc, Mode::kConverse, logged_);
            logged_.clear();
        } else if (logged_.size() < Tnc::kMaxCommandLine) {
            logged_ += c;
        }
    }
}

void AgwCaller::closeCaller() {
    if (caller_ >= 0) {
        // The last words go out if the socket takes them.
        flush(caller_, callerOut_);
        // The order protects the last words: closing a TCP socket with unread input can reset the
        // connection and lose data the caller has not read yet. So sending ends first, then
        // pending input is discarded.
        shutdown(caller_, SHUT_WR);
        discardInput(caller_);
        close(caller_);
    }
    caller_ = -1;
    callerOut_.clear();
    callerLink_.reset();
    // With the server still open, the state is left for closeServer() to settle.
    if (server_ < 0) state_ = State::kIdle;
}

void AgwCaller::closeServer() {
    if (server_ >= 0) {
        flush(server_, serverOut_);
        close(server_);
    }
    server_ = -1;
    serverOut_.clear();
    // Without a server only the callsign dialogue can go on, and only while its caller is there;
    // any other state falls back to idle.
    state_ = caller_ >= 0 && state_ == State::kAwaitingCallsign ? state_ : State::kIdle;
}

}  // namespace station::tncsim
