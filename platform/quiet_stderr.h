// Standard error sent to /dev/null for as long as this lives.
//
// The libraries behind SDL (sound servers, the display protocol) talk on
// standard error when they find nothing to connect to; the sysop's terminal
// is not the place for that, and the program says itself what it could not
// open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace platform {

class QuietStandardError {
  public:
    QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_;
};

}  // namespace platform
