/*
 * Keeps one COM1 port running over an interchangeable link, chosen by the prefix of its name, and
 * reconnects after failures. attempt() starts the link, while connected() and lost() record the
 * outcome; nextAttempt_ is the retry time while Waiting and the deadline while Connecting.
 * Received bytes pass through fill() into buffer_, where read() takes them, and ReportCarrier
 * watches them for connect reports that stand in for a missing carrier line. An event loop polls
 * pollFd() for pollEvents(), hands the result to service(), and calls maintain() for the timed
 * work. The flags ending in Shown_ keep notices from repeating.
 */
#include "platform/serial/serial_port.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <thread>

#include "platform/serial/serial_links.h"

namespace platform {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The fields between commas, blanks around them dropped (a speed taken from
// the configuration may come as " 9600").
std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    // Empty fields are kept, so positions stay fixed: "1200,,8" gives "1200", "" and "8". Without
    // a comma left, substr() takes the whole rest as the last field.
    while (true) {
        std::size_t comma = text.find(',');
        fields.push_back(trimmed(text.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

// The whole text must be the number: "9600x", "+5" and "" give nullopt. "-5" is accepted, so
// callers check the range themselves.
std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper() is undefined for negative values, which a plain char above 0x7F can be,
               // hence the casts.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string retryText(std::chrono::milliseconds interval) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval).count();
    // The cast to seconds cuts off fractions: 2500 ms reads as 2 seconds, and an interval under
    // one second is shown without a number.
    if (seconds < 1) return "; trying again";
    return "; trying again every " + std::to_string(seconds) + " seconds";
}

constexpr std::chrono::milliseconds kConnectTimeout{10000};
// How long open() itself waits for a connection in progress (a local
// server answers at once; a far one is finished at later waits).
constexpr int kOpenWaitMs = 2000;

}  // namespace

// "COM1:1200,N,8,1,RB2048" gives speedBps 1200 and receiveBufferBytes 2048. The first four fields
// are required and only N, 8 and 1 are accepted after the speed; without an RB field the buffer
// size keeps the default of ComDescription.
std::optional<ComDescription> parseComDescription(std::string_view description) {
    if (description.size() < 5 || !equalsIgnoringCase(description.substr(0, 5), "COM1:"))
        return std::nullopt;
    std::vector<std::string_view> fields = splitFields(description.substr(5));
    if (fields.size() < 4) return std::nullopt;
    ComDescription result;
    std::optional<long> speed = wholeNumber(fields[0]);
    if (!speed || *speed < 50 || *speed > 4000000) return std::nullopt;
    result.speedBps = static_cast<int>(*speed);
    if (!equalsIgnoringCase(fields[1], "N") || fields[2] != "8" || fields[3] != "1")
        return std::nullopt;
    for (std::size_t i = 4; i < fields.size(); ++i) {
        std::string_view option = fields[i];
        // A bare "RB" is passed over like an unknown option, but "RBx" or "RB0" rejects the whole
        // description. A size of 0 would leave fill() no room to read anything.
        if (option.size() > 2 && equalsIgnoringCase(option.substr(0, 2), "RB")) {
            std::optional<long> size = wholeNumber(option.substr(2));
            if (!size || *size < 1 || *size > 65536) return std::nullopt;
            result.receiveBufferBytes = static_cast<std::size_t>(*size);
        }
        // RS (no RTS handshake) is how every link here works anyway; the
        // other options of the DOS description concern timeouts we do not have.
    }
    return result;
}

std::unique_ptr<SerialLink> makeSerialLinkWith(const std::string& name,
                                               const LinkOptions& options) {
    if (name.starts_with("rfc2217://")) return makeRfc2217Link(name.substr(10));
    if (name.starts_with("tcp://")) return makeTcpLink(name.substr(6));
    if (name.starts_with("agw://")) return makeAgwLink(name.substr(6), options);
    if (name.starts_with("kiss://")) return makeKissLink(name.substr(7), false, options);
    if (name.starts_with("kiss:")) return makeKissLink(name.substr(5), true, options);
    return makeDeviceLink(name);
}

std::unique_ptr<SerialLink> makeSerialLink(const std::string& name) {
    return makeSerialLinkWith(name, {});
}

// --- ReportCarrier ------------------------------------------------------------

void ReportCarrier::see(std::string_view received) {
    static constexpr std::string_view kUp = "*** CONNECTED";
    static constexpr std::string_view kDown = "*** DISCONNECTED";
    std::string window = tail_;
    window.append(received);
    // Only reports that end in the new bytes count; those wholly inside the
    // tail were counted by the previous call.
    std::size_t latestEnd = 0;
    // The two reports are searched one after the other, so latestEnd decides which came last in
    // the stream. If a disconnect is followed by a connect, the later end of the connect wins
    // although kDown is searched second.
    for (std::string_view report : {kUp, kDown}) {
        for (std::size_t at = window.find(report); at != std::string::npos;
             at = window.find(report, at + 1)) {
            std::size_t end = at + report.size();
            // With "*** CONN" in the tail (8 characters) and "ECTED" received, the match ends at
            // 13, past the tail, and counts.
            if (end > tail_.size() && end > latestEnd) {
                latestEnd = end;
                carrier_ = report == kUp;
            }
        }
    }
    // At most 15 characters are kept, one less than the longer report, which is enough to complete
    // either one split across calls. A whole "*** CONNECTED" (13) still fits in the tail, which is
    // why the test of its end is needed.
    std::size_t keep = std::min(window.size(), kDown.size() - 1);
    tail_ = window.substr(window.size() - keep);
}

// --- SerialPort -----------------------------------------------------------------

SerialPort::SerialPort(std::string name, CarrierSource source, Notice notice, Clock clock,
                       LinkMaker makeLink, std::chrono::milliseconds retryInterval)
    : name_(std::move(name)),
      source_(source),
      notice_(std::move(notice)),
      clock_(std::move(clock)),
      makeLink_(std::move(makeLink)),
      retryInterval_(retryInterval) {}

SerialPort::~SerialPort() {
    close();
}

// True means the port is open now. After false with a valid description the port stays Waiting or
// Connecting, and maintain() or service() may still open it later. A description that cannot be
// parsed leaves the present state untouched.
bool SerialPort::open(const std::string& description) {
    std::optional<ComDescription> parsed = parseComDescription(description);
    if (!parsed) {
        notice_("COM1: \"" + description + "\" is no port description this machine can open");
        return false;
    }
    if (state_ == State::Open && parsed->speedBps == description_.speedBps) {
        // Opened again by a restart of the program: a fresh buffer, but the
        // same connection, so a server that serves one client at a time
        // does not see us leave and come back.
        buffer_.clear();
        head_ = 0;
        reports_.reset();
        description_ = *parsed;
        return true;
    }
    close();
    // Set before attempt(), which passes the speed on to the link.
    description_ = *parsed;
    state_ = State::Waiting;
    attempt();
    if (state_ == State::Connecting) {
        pollfd p{pollFd(), pollEvents(), 0};
        if (::poll(&p, 1, kOpenWaitMs) > 0) service(p.revents);
        if (state_ == State::Connecting) {
            notice_("COM1: still connecting to " + name_);
            // Makes connected() announce the late success, and keeps lost() quiet if the
            // connection fails after all.
            troubleShown_ = true;
        }
    }
    return state_ == State::Open;
}

// The link object is kept, only closed, so a later open() reuses it.
void SerialPort::close() {
    if (link_) link_->close();
    state_ = State::Closed;
    released_ = false;
    buffer_.clear();
    head_ = 0;
    reports_.reset();
}

// Frees the link for other use without closing the port: released_ stops maintain() and retryAt()
// until reclaim(). Bytes already buffered can still be read. Any state but Closed means attempt()
// has made link_, so it is not null here.
void SerialPort::release() {
    if (state_ == State::Closed) return;
    link_->close();
    state_ = State::Waiting;
    released_ = true;
}

// Tries at once instead of waiting for nextAttempt_. After a close() in between it does nothing,
// since that clears released_.
void SerialPort::reclaim() {
    if (!released_) return;
    released_ = false;
    attempt();
}

void SerialPort::attempt() {
    if (!link_) link_ = makeLink_(name_);
    switch (link_->open(description_.speedBps)) {
        case SerialLink::State::Open:
            return connected();
        case SerialLink::State::Connecting:
            state_ = State::Connecting;
            nextAttempt_ = clock_() + kConnectTimeout;
            return;
        case SerialLink::State::Failed:
            return lost("cannot open " + name_ + " (" + link_->error() + ")");
    }
}

void SerialPort::connected() {
    state_ = State::Open;
    // A connect report from the previous connection must not count as carrier on this one.
    reports_.reset();
    // Announced only if trouble was shown before, so an ordinary first open is silent.
    if (troubleShown_) {
        notice_("COM1: " + name_ + " is there again");
        returned_ = true;
    }
    troubleShown_ = false;
}

// Says so once per outage: further failed attempts are silent until connected() clears
// troubleShown_. The buffer is left alone, so bytes that arrived before the loss can still be
// read.
void SerialPort::lost(const std::string& why) {
    showLinkNotices();
    link_->close();
    state_ = State::Waiting;
    nextAttempt_ = clock_() + retryInterval_;
    reports_.reset();
    if (!troubleShown_) notice_("COM1: " + why + retryText(retryInterval_));
    troubleShown_ = true;
}

void SerialPort::fill() {
    if (state_ != State::Open || buffered() >= description_.receiveBufferBytes) return;
    // Bytes already read are dropped before the room is worked out. With head_ 100, 600 bytes held
    // and a limit of 2048, 500 remain and 1548 may be received.
    if (head_ > 0) {
        buffer_.erase(0, head_);
        head_ = 0;
    }
    std::size_t before = buffer_.size();
    if (!link_->receive(buffer_, description_.receiveBufferBytes - before)) {
        lost(name_ + " went away (" + link_->error() + ")");
        return;
    }
    if (buffer_.size() > before) {
        // Only the new bytes are passed on; the tail in ReportCarrier links them to the earlier
        // ones.
        reports_.see(std::string_view(buffer_).substr(before));
    }
    showLinkNotices();
    if (link_->controlsRefused() && !refusedShown_) {
        notice_("COM1: " + name_ +
                " refuses the serial-port controls; the break goes as the TNC's escape and the "
                "carrier follows the TNC's connect reports");
        refusedShown_ = true;
    }
}

// nullopt means nothing is waiting now, whether the line is idle or the port is not open. head_
// moves forward instead of erasing a byte from the front each time; the buffer is reset once it is
// used up.
std::optional<uint8_t> SerialPort::read() {
    if (buffered() == 0) fill();
    if (buffered() == 0) return std::nullopt;
    uint8_t byte = static_cast<uint8_t>(buffer_[head_++]);
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    return byte;
}

bool SerialPort::hasInput() {
    if (buffered() == 0) fill();
    return buffered() > 0;
}

void SerialPort::write(std::string_view bytes) {
    // Bytes written while the port is not open are dropped, and lastWrite_ stays as it was.
    if (state_ != State::Open || bytes.empty()) return;
    lastWrite_ = clock_();
    if (!link_->send(bytes)) lost(name_ + " went away (" + link_->error() + ")");
    showLinkNotices();
}

void SerialPort::showLinkNotices() {
    for (const std::string& text : link_->takeNotices()) notice_("COM1: " + text);
}

void SerialPort::setBreakWay(BreakWay way, std::chrono::milliseconds guard, Sleep sleep) {
    breakWay_ = way;
    guard_ = guard;
    sleep_ = std::move(sleep);
}

// A guard of 1000 ms reads "1 s quiet, Ctrl-C three times, 1 s quiet, CR"; 1500 ms reads "1500 ms
// quiet".
std::string SerialPort::escapeText() const {
    const long ms = static_cast<long>(guard_.count());
    const std::string quiet =
        (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") + " quiet";
    return quiet + ", Ctrl-C three times, " + quiet + ", CR";
}

// Sleeps only for what is left of the guard: last write at 5000, guard 1000 and clock 5300 give
// 700 ms. The caller is blocked meanwhile.
void SerialPort::guardAfter(std::chrono::milliseconds since) {
    std::chrono::milliseconds left = since + guard_ - clock_();
    if (left.count() <= 0) return;
    if (sleep_)
        sleep_(left);
    else
        std::this_thread::sleep_for(left);
}

// Chooses the way of a break. A TNC inside the program comes first and overrides the configured
// escape; then the escape applies if configured or if the link's controls were refused; otherwise
// false lets setBreak() try a real break.
bool SerialPort::escapes() {
    if (link_->tncInsideProgram()) {
        if (breakWay_ == BreakWay::Escape && !callShown_)
            notice_("COM1: " + name_ +
                    " takes the break inside the program; com1.break = escape "
                    "does not apply");
        callShown_ = true;
        return false;
    }
    if (breakWay_ == BreakWay::Escape || link_->controlsRefused()) {
        if (!breakWayShown_ && !refusedShown_) {
            notice_("COM1: the break goes as the TNC's escape (" + escapeText() + ")");
        }
        breakWayShown_ = true;
        return true;
    }
    return false;
}

void SerialPort::escapeStep(bool on) {
    // Silence for the guard time on both sides of the command characters;
    // the CR after it ends the line a TNC in command mode took them into.
    guardAfter(lastWrite_);
    // The write also restarts the guard: with the last write at 0 and a guard of 1000 ms, the
    // Ctrl-Cs go at 1000 and the CR no earlier than 2000.
    write(on ? "\x03\x03\x03" : "\r");
}

// Calls come in pairs, on and then off. escaping_ remembers which way the on went, so that the off
// ends the same kind of break.
void SerialPort::setBreak(bool on) {
    if (state_ != State::Open) return;
    if (!on) {
        if (escaping_)
            escapeStep(false);
        else
            link_->setBreak(false);
        escaping_ = false;
        return;
    }
    escaping_ = escapes();
    if (!escaping_ && !link_->setBreak(true)) {
        if (!noBreakShown_) {
            notice_("COM1: " + name_ + " cannot send a break; the TNC's escape goes instead (" +
                    escapeText() + ")");
        }
        // breakWayShown_ is set too, because this notice already contains the escape text that
        // escapes() would show.
        noBreakShown_ = breakWayShown_ = true;
        escaping_ = true;
    }
    // Outlives the off, which clears escaping_, so raiseGuard() can tell how the latest break was
    // sent.
    escaped_ = escaping_;
    if (escaping_) escapeStep(true);
}

// Doubles the guard, to at least 100 ms and at most kMaxGuard: 0 becomes 100, then 200. nullopt
// means a longer guard cannot help, because the latest break was not an escape or the limit is
// reached.
std::optional<std::chrono::milliseconds> SerialPort::raiseGuard() {
    if (!escaped_ || guard_ >= kMaxGuard) return std::nullopt;
    guard_ = std::min(kMaxGuard, std::max(guard_ * 2, std::chrono::milliseconds(100)));
    return guard_;
}

bool SerialPort::carrier() {
    if (state_ != State::Open) return false;
    if (source_ == CarrierSource::Reports || link_->controlsRefused()) return reports_.carrier();
    std::optional<bool> line = link_->carrier();
    // A line that is down is an answer too; only nullopt leads to the reports.
    if (line) return *line;
    if (!noLinesShown_) {
        notice_("COM1: " + name_ +
                " cannot report its modem lines; the carrier follows the TNC's connect reports");
        noLinesShown_ = true;
    }
    return reports_.carrier();
}

void SerialPort::maintain() {
    if (released_) return;
    if (state_ == State::Waiting && clock_() >= nextAttempt_) attempt();
    // An attempt started just above has set a new deadline, so it is not given up in the same
    // call.
    if (state_ == State::Connecting && clock_() >= nextAttempt_) lost("no answer from " + name_);
}

int SerialPort::pollFd() const {
    // poll() ignores a negative descriptor. Testing the events first also keeps a closed port,
    // which may have no link yet, from using link_.
    return pollEvents() != 0 ? link_->fd() : -1;
}

short SerialPort::pollEvents() const {
    if (state_ == State::Connecting) return POLLOUT;
    // With a full buffer no input is asked for; otherwise poll() would return at once again and
    // again for bytes that fill() has no room for.
    if (state_ == State::Open && buffered() < description_.receiveBufferBytes) return POLLIN;
    return 0;
}

// The clock time at which maintain() next has work: the retry while Waiting, the deadline while
// Connecting. There is none while the port is open, closed or released.
std::optional<std::chrono::milliseconds> SerialPort::retryAt() const {
    if (released_) return std::nullopt;
    if (state_ == State::Waiting || state_ == State::Connecting) return nextAttempt_;
    return std::nullopt;
}

void SerialPort::service(short revents) {
    const short trouble = POLLHUP | POLLERR | POLLNVAL;
    if (state_ == State::Connecting) {
        // Error and hangup bits count as well, so that finishOpen() can report why a connection
        // failed.
        if ((revents & (POLLOUT | trouble)) == 0) return;
        switch (link_->finishOpen()) {
            case SerialLink::State::Open:
                return connected();
            case SerialLink::State::Connecting:
                return;  // the next address of the host is being tried
            case SerialLink::State::Failed:
                return lost("cannot open " + name_ + " (" + link_->error() + ")");
        }
    }
    if (state_ != State::Open) return;
    if (revents & POLLIN) {
        std::size_t before = buffered();
        fill();
        // A hangup may arrive together with the last bytes. If fill() still brought some, the port
        // stays open, and a later call that brings none ends it. The state is tested because
        // fill() may already have called lost().
        if (state_ == State::Open && buffered() == before && (revents & trouble))
            lost(name_ + " went away");
    } else if (revents & trouble) {
        lost(name_ + " went away");
    }
}

}  // namespace platform
