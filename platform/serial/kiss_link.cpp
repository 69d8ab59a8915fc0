/*
 * Runs a TNC-2 inside the program and presents it as a serial link, while a second SerialLink
 * carries KISS bytes to and from the modem. What the host sends goes into the TNC, and the frames
 * that result are flushed to the modem; receive() works the other way and hands up what the TNC
 * says. The modem's descriptor and one timer share an epoll set that the caller polls. After
 * open(), receive() has to be called whenever that set is ready, because connecting, reconnecting
 * and the TNC's timers advance there too.
 */
#include "platform/serial/kiss_link.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/ax25/kiss.h"
#include "platform/ax25/kiss_tnc.h"
#include "platform/serial/link_waits.h"
#include "platform/serial/serial_links.h"

namespace platform {

namespace {

namespace tnc2 = station::tnc2;
using namespace kiss_link;
using std::chrono::milliseconds;

// Two states run side by side: started_ is the host's side, modem_ the modem's. Host data is taken
// whenever started_ is true, even with modem_ at kAway.
class KissLink : public SerialLink {
  public:
    KissLink(std::string target, bool device, const LinkOptions& options)
        : target_(std::move(target)),
          device_(device),
          startText_(options.kissStart),
          returnOnClose_(options.kissReturn),
          waits_(options),
          logFile_(options.tncLog),
          log_(logFile_.get()),
          tnc_(log_, steadyNow, static_cast<uint8_t>(options.kissPort),
               "TNC-2 on the KISS TNC " + describe()) {
        // A log that cannot be opened becomes a notice and does not make open() fail.
        if (!logFile_.failure().empty()) notices_.push_back(logFile_.failure());
    }

    ~KissLink() override { KissLink::close(); }

    // An unreachable modem still gives Open, since reachModem() turns that into a notice and a
    // retry; only a missing epoll set or timer gives Failed. A second call while open stores the
    // speed for the next connection and, if the modem is away, tries it at once.
    State open(int speedBps) override {
        error_.clear();
        if (!waits_.failure().empty()) {
            error_ = "cannot wait for the KISS TNC: " + waits_.failure();
            return State::Failed;
        }
        speedBps_ = speedBps;
        if (!started_) {
            started_ = true;
            tnc_.hostConnected();
        }
        if (modem_ == Modem::kAway) reachModem();
        armForNext();
        return State::Open;
    }
    State finishOpen() override { return State::Open; }

    void close() override {
        if (started_) {
            // The station is disconnected once what it was sent is
            // acknowledged, and its DISC answered.
            // A modem that is away gets kCloseWait to come back (a
            // restarted one does), not the air time of what is queued.
            tnc_.hostGone();
            flushToModem();
            const milliseconds start = steadyNow();
            CloseDeadline wait(tnc_.unacknowledgedBytes(), start);
            while (tnc_.openLinks() > 0 && wait.goOn(tnc_.unacknowledgedBytes(), steadyNow())) {
                // The TNC's timers and the tries to reach the modem go on during the close, so the
                // sleep ends at whichever comes first.
                milliseconds until = std::min(wait.end(), nextWake().value_or(wait.end()));
                if (modem_ != Modem::kThere) {
                    // Counted from the start of the close, not from the loss: a modem lost 6
                    // seconds into the close ends the loop at once.
                    if (steadyNow() >= start + kCloseWait) break;
                    until = std::min(until, start + kCloseWait);
                }
                waitForModem(until, false);
            }
            // This has to come after the loop, so that the frames are out, and before dropModem(),
            // after which sendToModem() discards everything.
            if (returnOnClose_ && modem_ == Modem::kThere)
                sendToModem(station::kiss::encodeReturn());
        }
        dropModem();
        started_ = false;
        hostOut_.clear();
        waits_.arm(std::nullopt);
    }

    int fd() const override { return started_ ? waits_.fd() : -1; }
    const std::string& error() const override { return error_; }

    // Modem bytes go in before the timers run, so the TNC sees what has arrived before its
    // deadlines are judged. With 250 bytes waiting and room for 100, 150 stay in hostOut_ and
    // armForNext() fires the timer at once for them. A lost modem does not make this return false.
    bool receive(std::string& data, std::size_t room) override {
        if (!started_) return true;
        waits_.consumeTimer();
        serviceModem();
        runTimers();
        hostOut_ += tnc_.takeHostOutput();
        const std::size_t taken = std::min(room, hostOut_.size());
        data.append(hostOut_, 0, taken);
        hostOut_.erase(0, taken);
        armForNext();
        return true;
    }

    bool send(std::string_view bytes) override {
        if (!started_) return false;
        // The TNC gets the whole write before the wait for room, so the queue can pass
        // kMaxQueuedBytes by one write and a stop request cuts short the wait, not the data.
        tnc_.hostData(bytes);
        flushToModem();
        waitForRoom();
        armForNext();
        return true;
    }

    bool setBreak(bool on) override {
        // The TNC hears of a break when it ends; its start only rearms the timer.
        if (!on && started_) {
            tnc_.hostBreak();
            flushToModem();
        }
        armForNext();
        return true;
    }

    bool tncInsideProgram() const override { return true; }

    std::optional<bool> carrier() override { return tnc_.carrier(); }
    std::vector<std::string> takeNotices() override { return std::exchange(notices_, {}); }

  private:
    enum class Modem { kAway, kConnecting, kThere };

    std::string describe() const { return device_ ? target_ : "at " + target_; }

    // --- the modem's connection -----------------------------------------------------

    void reachModem() {
        // Made on the first try and kept; later tries open the same object again.
        if (!transport_) transport_ = device_ ? makeDeviceLink(target_) : makeTcpLink(target_);
        const State state = transport_->open(speedBps_);
        if (state == State::Failed) return modemUnreachable(transport_->error());
        modem_ = Modem::kConnecting;
        watch(transport_->fd(), state == State::Connecting);
        if (state == State::Open) modemReached();
    }

    void watch(int fd, bool forWriting) {
        // The old entry goes first, which is also how modemReached() gets rid of EPOLLOUT: a
        // connected socket is nearly always writable and would wake the poll without end.
        waits_.unwatch(watched_);
        watched_ = fd;
        waits_.watch(fd, EPOLLIN | (forWriting ? EPOLLOUT : 0u));
    }

    void modemReached() {
        // Set before anything is sent, since sendToModem() discards bytes in the other states.
        modem_ = Modem::kThere;
        watch(transport_->fd(), false);
        // open() can reach the modem while a retry is still pending; a time left here would pass,
        // and nextWake() would return it again and again.
        retryAt_.reset();
        if (troubleShown_) notices_.push_back("the KISS TNC " + describe() + " is there again");
        troubleShown_ = false;
        log_.event(tnc_.model().mode(), "KISS TNC " + describe() + " reached");
        if (!startText_.empty()) sendToModem(startText_);
        tnc_.modemUp();
        flushToModem();
    }

    void modemUnreachable(const std::string& why) {
        dropModem();
        retryAt_ = steadyNow() + kRetryInterval;
        if (!troubleShown_)
            notices_.push_back("the KISS TNC " + describe() + " cannot be reached (" + why +
                               "); the station's TNC goes on and tries again every " +
                               std::to_string(kRetryInterval.count() / 1000) + " seconds");
        troubleShown_ = true;
    }

    void modemLost(const std::string& why) {
        log_.event(tnc_.model().mode(), "KISS TNC " + describe() + " lost: " + why);
        dropModem();
        retryAt_ = steadyNow() + kRetryInterval;
        if (!troubleShown_)
            notices_.push_back("the KISS TNC " + describe() + " went away (" + why +
                               "); trying again every " +
                               std::to_string(kRetryInterval.count() / 1000) + " seconds");
        troubleShown_ = true;
    }

    void dropModem() {
        // Out of the epoll set while the descriptor is still open; epoll_ctl cannot remove a
        // closed one.
        watch(-1, false);
        if (transport_) transport_->close();
        // Only a modem that was reported up is reported down, not a try that never connected.
        if (modem_ == Modem::kThere) tnc_.modemDown();
        modem_ = Modem::kAway;
    }

    // Takes what the modem has for us, or finishes its connection.
    void serviceModem() {
        if (modem_ == Modem::kConnecting) {
            pollfd p{transport_->fd(), POLLOUT, 0};
            // The call may be due to the timer alone, so this only looks. poll() reports errors as
            // well as POLLOUT, so a refused connection gets to finishOpen() too.
            if (::poll(&p, 1, 0) <= 0) return;
            switch (transport_->finishOpen()) {
                case State::Open:
                    return modemReached();
                case State::Connecting:
                    return watch(transport_->fd(), true);  // the host's next address
                case State::Failed:
                    return modemUnreachable(transport_->error());
            }
        }
        if (modem_ != Modem::kThere) return;
        std::string raw;
        if (!transport_->receive(raw, kReadChunk)) return modemLost(transport_->error());
        if (!raw.empty()) tnc_.fromModem(raw);
        flushToModem();
    }

    void sendToModem(const std::string& bytes) {
        // Bytes for an absent modem are dropped, not kept; the data link's retries make up for
        // lost frames.
        if (modem_ != Modem::kThere || bytes.empty()) return;
        if (!transport_->send(bytes)) modemLost(transport_->error());
    }

    void flushToModem() { sendToModem(tnc_.takeToModem()); }

    // --- time -----------------------------------------------------------------------

    void runTimers() {
        if (modem_ == Modem::kAway && retryAt_ && steadyNow() >= *retryAt_) {
            // Cleared before the try, so that a failure can set the next one.
            retryAt_.reset();
            reachModem();
        }
        tnc_.runTimers();
        flushToModem();
    }

    void armForNext() {
        if (!started_) return;
        // Output of the TNC's own (an echo, a report) wakes the wait at once.
        if (!hostOut_.empty() || tnc_.hasHostOutput()) return waits_.arm(steadyNow());
        waits_.arm(nextWake());
    }

    // The TNC's next timer or the next try to reach the modem.
    std::optional<milliseconds> nextWake() const {
        std::optional<milliseconds> next = tnc_.nextTimer();
        if (retryAt_ && (!next || *retryAt_ < *next)) next = retryAt_;
        return next;
    }

    // Sleeps until the modem says something or `until`, or (`forStop`) a
    // stop request comes.
    void waitForModem(milliseconds until, bool forStop) {
        // With the modem away watched_ is -1, which poll() skips, and this is a plain sleep until
        // the timers are due.
        const short events = modem_ == Modem::kConnecting ? POLLOUT : POLLIN;
        if (waits_.waitOn(watched_, events, until, forStop) != 0) serviceModem();
        runTimers();
    }

    // While more of the station's data waits than a TNC holds, the host
    // waits too; the link's own retries end a link that takes nothing, and
    // a stop request ends the wait (the data stays queued).
    void waitForRoom() {
        while (tnc_.queuedBytes() > kMaxQueuedBytes && !waits_.stopping()) {
            const milliseconds now = steadyNow();
            // At most kRetryInterval per sleep, so the queue and the stop request are looked at
            // again even with no timer running.
            waitForModem(std::min(nextWake().value_or(now + kRetryInterval), now + kRetryInterval),
                         true);
        }
    }

    static constexpr std::size_t kReadChunk = 65536;

    // target_ and device_ have to stay ahead of tnc_, whose constructor argument calls describe().
    std::string target_;
    bool device_;
    std::string startText_;
    bool returnOnClose_;
    LinkWaits waits_;
    // Ahead of log_, which writes to its file, and log_ ahead of tnc_: the file is opened first
    // and closed last.
    TrafficLogFile logFile_;
    tnc2::TrafficLog log_;
    station::ax25::KissTnc tnc_;
    int watched_ = -1;  // the modem's descriptor in the epoll set
    int speedBps_ = 9600;
    bool started_ = false;
    std::unique_ptr<SerialLink> transport_;
    Modem modem_ = Modem::kAway;
    std::optional<milliseconds> retryAt_;
    // True from the first notice of trouble until the modem is reached, which keeps the failed
    // tries in between silent.
    bool troubleShown_ = false;
    std::string error_;
    std::string hostOut_;  // what the TNC said that the port has no room for yet
    std::vector<std::string> notices_;
};

}  // namespace

std::unique_ptr<SerialLink> makeKissLink(const std::string& target, bool device,
                                         const LinkOptions& options) {
    return std::make_unique<KissLink>(target, device, options);
}

}  // namespace platform
