// A tmux server of the test's own, for end-to-end tests that look at the
// console as a terminal shows it; no sysop's session is touched.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

class Tmux {
  public:
    Tmux() : socket_("station-test-" + std::to_string(::getpid())) {}
    ~Tmux() { run("kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Starts `command` in a window of the given size (80x25 unless told).
    bool start(const std::string& command, int columns = 80, int rows = 25) {
        return run("new-session -d -s console -x " + std::to_string(columns) + " -y " +
                   std::to_string(rows) + " '" + command + "'") == 0;
    }
    // Everything the program writes to the terminal from now on goes to
    // `file` as well (tmux's pipe-pane), for shownOnTheTerminal().
    bool record(const std::string& file) {
        return run("pipe-pane -t console 'cat >> " + file + "'") == 0;
    }
    // The window stays with its last screen once the program has ended.
    bool keepAfterExit() { return run("set-option -t console remain-on-exit on") == 0; }
    // The terminal changes its size under the program.
    void resize(int columns, int rows) {
        run("resize-window -t console -x " + std::to_string(columns) + " -y " +
            std::to_string(rows));
    }
    // Keys in tmux's own names ("F5", "Enter", "7").
    bool sendKeys(const std::string& keys) { return run("send-keys -t console " + keys) == 0; }
    std::string capture() {
        std::string screen;
        FILE* pipe = ::popen(("tmux -L " + socket_ + " capture-pane -p -t console").c_str(), "r");
        if (!pipe) return screen;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            screen.append(buffer, n);
        ::pclose(pipe);
        return screen;
    }
    // Waits until the screen shows `text` (UTF-8).
    ::testing::AssertionResult waitFor(const std::string& text, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string screen;
        while (std::chrono::steady_clock::now() < deadline) {
            screen = capture();
            if (screen.find(text) != std::string::npos) return ::testing::AssertionSuccess();
            ::usleep(50'000);  // tmux offers no event to wait on; poll the pane gently
        }
        return ::testing::AssertionFailure() << "\"" << text << "\" not on the screen:\n" << screen;
    }

  private:
    int run(const std::string& arguments) {
        return std::system(("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string socket_;
};

}  // namespace testing_support
