#include "platform/serial/kiss_link.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/ax25/kiss.h"
#include "platform/ax25/kiss_tnc.h"
#include "platform/serial/serial_links.h"

namespace platform {

namespace {

namespace tnc2 = station::tnc2;
using namespace kiss_link;
using std::chrono::milliseconds;

milliseconds steadyNow() {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

class KissLink : public SerialLink {
  public:
    KissLink(std::string target, bool device, const LinkOptions& options)
        : target_(std::move(target)),
          device_(device),
          startText_(options.kissStart),
          returnOnClose_(options.kissReturn),
          stopFd_(options.stopFd),
          stopRequested_(options.stopRequested),
          logFile_(options.tncLog.empty() ? nullptr : std::fopen(options.tncLog.c_str(), "a")),
          log_(logFile_),
          tnc_(log_, steadyNow, static_cast<uint8_t>(options.kissPort),
               "TNC-2 on the KISS TNC " + describe()) {
        if (!options.tncLog.empty() && logFile_ == nullptr)
            notices_.push_back("cannot write the TNC's log " + options.tncLog + " (" +
                               std::strerror(errno) + ")");
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = timer_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &event);
    }

    ~KissLink() override {
        KissLink::close();
        ::close(timer_);
        ::close(epoll_);
        if (logFile_ != nullptr) std::fclose(logFile_);
    }

    State open(int speedBps) override {
        error_.clear();
        if (epoll_ < 0 || timer_ < 0) {
            error_ = std::string("cannot wait for the KISS TNC: ") + std::strerror(errno);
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
            // The station is disconnected first, and its DISC given a moment.
            // At a stop request what is still queued is given up, so the
            // DISC leaves at once instead of behind data that would keep
            // the program for minutes.
            tnc_.hostGone();
            if (stopping()) tnc_.abandonData();
            flushToModem();
            const milliseconds deadline = steadyNow() + kCloseWait;
            while (tnc_.openLinks() > 0 && steadyNow() < deadline)
                waitForModem(std::min(deadline, tnc_.nextTimer().value_or(deadline)), false);
            if (returnOnClose_ && modem_ == Modem::kThere)
                sendToModem(station::kiss::encodeReturn());
        }
        dropModem();
        started_ = false;
        hostOut_.clear();
        arm(std::nullopt);
    }

    int fd() const override { return started_ ? epoll_ : -1; }
    const std::string& error() const override { return error_; }

    bool receive(std::string& data, std::size_t room) override {
        if (!started_) return true;
        consumeTimer();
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
        tnc_.hostData(bytes);
        flushToModem();
        waitForRoom();
        armForNext();
        return true;
    }

    bool setBreak(bool on) override {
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

    bool stopping() const { return stopRequested_ && stopRequested_(); }

    // --- the modem's connection -----------------------------------------------------

    void reachModem() {
        if (!transport_) transport_ = device_ ? makeDeviceLink(target_) : makeTcpLink(target_);
        const State state = transport_->open(speedBps_);
        if (state == State::Failed) return modemUnreachable(transport_->error());
        modem_ = Modem::kConnecting;
        watch(transport_->fd(), state == State::Connecting);
        if (state == State::Open) modemReached();
    }

    void watch(int fd, bool forWriting) {
        if (watched_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, watched_, nullptr);
        watched_ = fd;
        if (fd < 0) return;
        epoll_event event{};
        event.events = EPOLLIN | (forWriting ? EPOLLOUT : 0u);
        event.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }

    void modemReached() {
        modem_ = Modem::kThere;
        watch(transport_->fd(), false);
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
        watch(-1, false);
        if (transport_) transport_->close();
        if (modem_ == Modem::kThere) tnc_.modemDown();
        modem_ = Modem::kAway;
    }

    // Takes what the modem has for us, or finishes its connection.
    void serviceModem() {
        if (modem_ == Modem::kConnecting) {
            pollfd p{transport_->fd(), POLLOUT, 0};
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
        if (modem_ != Modem::kThere || bytes.empty()) return;
        if (!transport_->send(bytes)) modemLost(transport_->error());
    }

    void flushToModem() { sendToModem(tnc_.takeToModem()); }

    // --- time -----------------------------------------------------------------------

    void runTimers() {
        if (modem_ == Modem::kAway && retryAt_ && steadyNow() >= *retryAt_) {
            retryAt_.reset();
            reachModem();
        }
        tnc_.runTimers();
        flushToModem();
    }

    void armForNext() {
        if (!started_) return;
        // Output of the TNC's own (an echo, a report) wakes the wait at once.
        if (!hostOut_.empty() || tnc_.hasHostOutput()) return arm(steadyNow());
        std::optional<milliseconds> next = tnc_.nextTimer();
        if (retryAt_ && (!next || *retryAt_ < *next)) next = retryAt_;
        arm(next);
    }

    void arm(std::optional<milliseconds> at) {
        itimerspec when{};
        if (at) {
            const milliseconds left = std::max(*at - steadyNow(), milliseconds(0));
            when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000);
            // Zero would disarm the timer: "now" is one nanosecond from now.
            when.it_value.tv_nsec = static_cast<long>(left.count() % 1000) * 1000000 + 1;
        }
        ::timerfd_settime(timer_, 0, &when, nullptr);
    }

    void consumeTimer() {
        uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(timer_, &expirations, sizeof expirations);
    }

    // Sleeps until the modem says something or `until`, or (`forStop`) a
    // stop request comes.
    void waitForModem(milliseconds until, bool forStop) {
        const milliseconds left = std::max(until - steadyNow(), milliseconds(0));
        // poll() passes over an entry whose descriptor is negative.
        pollfd p[2] = {
            {watched_, static_cast<short>(modem_ == Modem::kConnecting ? POLLOUT : POLLIN), 0},
            {forStop ? stopFd_ : -1, POLLIN, 0}};
        const int ready = ::poll(p, 2, static_cast<int>(left.count()) + 1);
        if (ready > 0 && p[0].revents != 0) serviceModem();
        runTimers();
    }

    // While more of the station's data waits than a TNC holds, the host
    // waits too; the link's own retries end a link that takes nothing, and
    // a stop request ends the wait (the data stays queued).
    void waitForRoom() {
        while (tnc_.queuedBytes() > kMaxQueuedBytes && !stopping()) {
            const milliseconds now = steadyNow();
            std::optional<milliseconds> next = tnc_.nextTimer();
            if (retryAt_ && (!next || *retryAt_ < *next)) next = retryAt_;
            waitForModem(std::min(next.value_or(now + kRetryInterval), now + kRetryInterval), true);
        }
    }

    static constexpr std::size_t kReadChunk = 65536;

    std::string target_;
    bool device_;
    std::string startText_;
    bool returnOnClose_;
    int stopFd_;
    std::function<bool()> stopRequested_;
    std::FILE* logFile_;
    tnc2::TrafficLog log_;
    station::ax25::KissTnc tnc_;
    int epoll_ = -1;
    int timer_ = -1;
    int watched_ = -1;  // the modem's descriptor in the epoll set
    int speedBps_ = 9600;
    bool started_ = false;
    std::unique_ptr<SerialLink> transport_;
    Modem modem_ = Modem::kAway;
    std::optional<milliseconds> retryAt_;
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
