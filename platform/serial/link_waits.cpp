/*
 * Lets a link show its descriptor and its next deadline as one pollable descriptor, and bounds the
 * waits it makes itself. A timerfd sits in an epoll set beside whatever descriptor the link adds;
 * the link arms it again as its deadlines change. A separate deadline limits how long a closing
 * link waits. The times passed in are milliseconds on steadyNow()'s clock, which setting the
 * system's time does not move.
 */
#include "platform/serial/link_waits.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

using std::chrono::milliseconds;

milliseconds steadyNow() {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

LinkWaits::LinkWaits(const LinkOptions& options)
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      stopFd_(options.stopFd),
      stopRequested_(options.stopRequested) {
    if (epoll_ < 0 || timer_ < 0) failure_ = std::strerror(errno);
    watch(timer_, EPOLLIN);
}

LinkWaits::~LinkWaits() {
    if (timer_ >= 0) ::close(timer_);
    if (epoll_ >= 0) ::close(epoll_);
}

void LinkWaits::watch(int fd, uint32_t events) {
    if (fd < 0 || epoll_ < 0) return;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void LinkWaits::unwatch(int fd) {
    if (fd >= 0 && epoll_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void LinkWaits::arm(std::optional<milliseconds> at) {
    itimerspec when{};
    if (at) {
        // 2500 ms from now becomes 2 s and 500000001 ns.
        const milliseconds left = std::max(*at - steadyNow(), milliseconds(0));
        when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000);
        // Zero would disarm the timer: "now" is one nanosecond from now.
        when.it_value.tv_nsec = static_cast<long>(left.count() % 1000) * 1000000 + 1;
    }
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

void LinkWaits::consumeTimer() {
    uint64_t expirations = 0;
    // The timer is non-blocking, so with no expiry to take this returns at once.
    [[maybe_unused]] const ssize_t n = ::read(timer_, &expirations, sizeof expirations);
}

short LinkWaits::waitOn(int fd, short events, milliseconds until, bool forStop) const {
    const milliseconds left = std::max(until - steadyNow(), milliseconds(0));
    // poll() passes over an entry whose descriptor is negative.
    pollfd p[2] = {{fd, events, 0}, {forStop ? stopFd_ : -1, POLLIN, 0}};
    // One millisecond more, because steadyNow() rounds down and an early return would make the
    // caller loop.
    const int ready = ::poll(p, 2, static_cast<int>(left.count()) + 1);
    // A stop request alone gives 0, just as a timeout does; callers ask stopping() to tell them
    // apart.
    return ready > 0 ? p[0].revents : 0;
}

CloseDeadline::CloseDeadline(std::size_t unacknowledged, milliseconds now)
    : deadline_(now + kCloseWait +
                milliseconds(unacknowledged * 1000 / kSlowestAirBytesPerSecond)),
      lastProgress_(now),
      left_(unacknowledged) {}

bool CloseDeadline::goOn(std::size_t unacknowledged, milliseconds now) {
    // Only a drop counts as progress. With 2000 bytes left the deadline is 5 + 100 seconds, but 30
    // seconds without a drop end the wait sooner.
    if (unacknowledged < left_) {
        left_ = unacknowledged;
        lastProgress_ = now;
    }
    return now < end();
}

milliseconds CloseDeadline::end() const { return std::min(deadline_, lastProgress_ + kCloseStall); }

TrafficLogFile::TrafficLogFile(const std::string& path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr)
        failure_ = "cannot write the TNC's log " + path + " (" + std::strerror(errno) + ")";
}

TrafficLogFile::~TrafficLogFile() {
    if (file_ != nullptr) std::fclose(file_);
}

}  // namespace platform
