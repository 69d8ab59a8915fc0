#include "platform/keyboard/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace platform {

namespace {

// The terminal's own mode, put back however the program ends: at exit() (the
// system-end key may end the program from deep inside) and on a fatal signal.
std::atomic<int> gRawFd{-1};
termios gSavedMode{};

constexpr std::array<int, 9> kFatalSignals = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT,
                                              SIGBUS, SIGFPE, SIGSEGV, SIGTERM};
std::array<struct sigaction, kFatalSignals.size()> gPreviousAction;

void restoreModeNow() {
    const int fd = gRawFd.exchange(-1);
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &gSavedMode);
}

void onFatalSignal(int signal) {
    restoreModeNow();
    // Then whatever handled the signal before (the display putting the
    // screen back, or the default) handles it as it would have.
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        if (kFatalSignals[i] == signal) ::sigaction(signal, &gPreviousAction[i], nullptr);
    ::raise(signal);
}

void installRestoreHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restoreModeNow);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_NODEFER;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &action, &gPreviousAction[i]);
}

}  // namespace

Keyboard::Keyboard(int fd, KeyMap map, Clock clock)
    : fd_(fd), clock_(std::move(clock)), decoder_(map) {
    isTerminal_ = ::isatty(fd_) && ::tcgetattr(fd_, &saved_) == 0;
    takeRawMode();
}

Keyboard::~Keyboard() {
    release();
}

void Keyboard::takeRawMode() {
    if (!isTerminal_ || raw_) return;
    termios mode = saved_;
    // Bytes as typed: no line editing, no echo, CR not turned into LF, no
    // XON/XOFF. Signals stay, so Ctrl-C still ends the program; suspending
    // with Ctrl-Z would leave a station that nobody serves, so that is off.
    mode.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    // Reads return what is there, at once; the wait is poll()'s job.
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    gSavedMode = saved_;
    installRestoreHandlers();
    if (::tcsetattr(fd_, TCSANOW, &mode) == 0) {
        raw_ = true;
        gRawFd = fd_;
    }
}

void Keyboard::release() {
    if (!raw_) return;
    gRawFd = -1;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    raw_ = false;
}

void Keyboard::reclaim() {
    takeRawMode();
}

void Keyboard::readWaiting() {
    if (ended_) return;
    char chunk[256];
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) break;
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // The pipe ended or the terminal hung up: the station runs on
            // without a keyboard.
            ended_ = true;
            break;
        }
        add(decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n)), clock_()));
    }
    expire();
}

void Keyboard::expire() {
    add(decoder_.expire(clock_()));
}

void Keyboard::add(const std::vector<Key>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

bool Keyboard::hasKey() {
    if (keys_.empty()) readWaiting();
    return !keys_.empty();
}

std::optional<Key> Keyboard::next() {
    if (keys_.empty()) readWaiting();
    if (keys_.empty()) return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace platform
