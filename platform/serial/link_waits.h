// What the links that run a TNC inside the program (agw://, kiss://) wait
// by. The program's poll sees one descriptor: an epoll set of the link's
// own descriptor (the server's or the modem's socket) and a timer armed for
// the TNC's next deadline, so what the TNC has to say or do on its own
// wakes the program. Inside a write whose queue is full, and while closing,
// the link waits on its descriptor itself; a stop request ends those waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/serial/serial_port.h"

namespace platform {

std::chrono::milliseconds steadyNow();

class LinkWaits {
  public:
    explicit LinkWaits(const LinkOptions& options);
    ~LinkWaits();
    LinkWaits(const LinkWaits&) = delete;
    LinkWaits& operator=(const LinkWaits&) = delete;

    // Why the epoll set or the timer could not be made ("" when they were).
    const std::string& failure() const { return failure_; }
    // What the program's poll waits on.
    int fd() const { return epoll_; }
    // `fd` in the epoll set for `events` (EPOLLIN, EPOLLOUT); -1 watches nothing.
    void watch(int fd, uint32_t events);
    void unwatch(int fd);

    // The timer fires at `at` (at once when that has passed); nullopt disarms it.
    void arm(std::optional<std::chrono::milliseconds> at);
    // Takes the timer's expiry, so that the epoll set is quiet again.
    void consumeTimer();

    bool stopping() const { return stopRequested_ && stopRequested_(); }
    // Sleeps until `fd` is ready for `events` or `until` passes or, with
    // `forStop`, a stop request comes; the events `fd` is ready for (0: none).
    short waitOn(int fd, short events, std::chrono::milliseconds until, bool forStop) const;

  private:
    int epoll_ = -1;
    int timer_ = -1;
    std::string failure_;
    int stopFd_;
    std::function<bool()> stopRequested_;
};

// How long a link that closes waits for its TNC to get what the station
// was sent acknowledged before it lets the station go: kCloseWait and the
// time the air needs for what is still unacknowledged at
// kSlowestAirBytesPerSecond (300 baud with AX.25's framing and a retry or
// two), and never longer than kCloseStall without progress. The same for a
// stop request: the caller gets what the station had sent it.
inline constexpr std::chrono::milliseconds kCloseWait{5000};
inline constexpr std::size_t kSlowestAirBytesPerSecond = 20;
inline constexpr std::chrono::milliseconds kCloseStall{30000};

class CloseDeadline {
  public:
    CloseDeadline(std::size_t unacknowledged, std::chrono::milliseconds now);
    // Takes what is still unacknowledged at `now`; false once the wait is over.
    bool goOn(std::size_t unacknowledged, std::chrono::milliseconds now);
    // When the wait ends unless progress comes first.
    std::chrono::milliseconds end() const;

  private:
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds lastProgress_;
    std::size_t left_;
};

// The TNC's traffic log that com1.log names, appended to; closed with it.
class TrafficLogFile {
  public:
    explicit TrafficLogFile(const std::string& path);
    ~TrafficLogFile();
    TrafficLogFile(const TrafficLogFile&) = delete;
    TrafficLogFile& operator=(const TrafficLogFile&) = delete;

    std::FILE* get() const { return file_; }
    // Why the log named could not be opened ("" when it was, or none was named).
    const std::string& failure() const { return failure_; }

  private:
    std::FILE* file_ = nullptr;
    std::string failure_;
};

}  // namespace platform
