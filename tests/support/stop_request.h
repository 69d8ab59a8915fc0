// A stop request (SIGTERM) as the platform hands it to a link: a pipe
// whose read end becomes readable, and the flag beside it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/serial/serial_port.h"

namespace testing_support {

class StopRequest {
  public:
    StopRequest() {
        if (::pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
    }
    ~StopRequest() {
        if (asker_.joinable()) asker_.join();
        for (int fd : pipe_)
            if (fd >= 0) ::close(fd);
    }
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // The link's options that carry it.
    platform::LinkOptions options() {
        platform::LinkOptions options;
        options.stopFd = pipe_[0];
        options.stopRequested = [this] { return asked_.load(); };
        return options;
    }
    // The request comes `delay` from now, from another thread.
    void comeAfter(std::chrono::milliseconds delay) {
        asker_ = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            asked_ = true;
            [[maybe_unused]] const ssize_t n = ::write(pipe_[1], "", 1);
        });
    }
    void waitUntilCome() {
        if (asker_.joinable()) asker_.join();
    }

  private:
    int pipe_[2];
    std::atomic<bool> asked_{false};
    std::thread asker_;
};

}  // namespace testing_support
