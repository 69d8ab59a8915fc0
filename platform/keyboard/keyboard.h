// The sysop's keyboard: standard input, decoded into station keys.
//
// On a terminal, input is taken key by key without echo (the console model
// echoes what the programs choose to show); Ctrl-C still interrupts. When
// standard input is a pipe (headless runs, tests) the same bytes are decoded
// the same way, and its end simply means no more keys.
#pragma once

#include <termios.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "platform/keyboard/key_decoder.h"

namespace platform {

class Keyboard {
  public:
    using Clock = std::function<std::chrono::milliseconds()>;

    // Takes a terminal on `fd` into key-at-a-time mode.
    Keyboard(int fd, KeyMap map, Clock clock);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Gives the terminal back in its normal mode (for a child process or an
    // exit) and takes it again.
    void release();
    void reclaim();

    // The descriptor to poll for input; -1 once the input has ended.
    int pollFd() const { return ended_ ? -1 : fd_; }
    // The input has ended (its keys may still be queued).
    bool ended() const { return ended_; }
    // Reads whatever is waiting, without blocking.
    void readWaiting();
    // Settles a lone ESC whose time is up.
    void expire();
    // When expire() should run, if an ESC is pending.
    std::optional<std::chrono::milliseconds> deadline() const { return decoder_.deadline(); }

    // Whether a key is waiting (reads what the terminal has sent, if need be).
    bool hasKey();
    std::optional<Key> next();
    // A key already taken in, without looking at the descriptor.
    bool hasQueuedKey() const { return !keys_.empty(); }

  private:
    void takeRawMode();
    void add(const std::vector<Key>& keys);

    int fd_;
    Clock clock_;
    KeyDecoder decoder_;
    std::deque<Key> keys_;
    bool ended_ = false;
    bool isTerminal_ = false;
    bool raw_ = false;
    termios saved_{};
};

}  // namespace platform
