// The sysop's console as a terminal shows it: hostrun drawn into tmux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A tmux server of the test's own, so no sysop's session is touched.
class Tmux {
  public:
    Tmux() : socket_("station-test-" + std::to_string(::getpid())) {}
    ~Tmux() { run("kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool start(const std::string& command) {
        return run("new-session -d -s console -x 80 -y 25 '" + command + "'") == 0;
    }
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
    ::testing::AssertionResult waitFor(const std::string& text, Millis timeout) {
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

TEST(ConsoleInTmux, ShowsTheFrameAndTheCallerOnTheBottomRow) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("display", "terminal");
    ASSERT_TRUE(run.prepare());
    Tmux tmux;
    ASSERT_TRUE(
        tmux.start("cd " + run.directory().string() + " && exec " STATION_BIN_DIR "/hostrun"));
    ASSERT_TRUE(
        tmux.waitFor(" (( Zedarad MailBox KAPRIN(2) PLUS Ver3.40 )) JL1XYZ-1's RBBS System", 10s));
    ASSERT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 10s));
    EXPECT_TRUE(tmux.waitFor("ﾛｸﾞｲﾝ   ﾁｬｯﾄ   通信   M-DOS   管理   LOG: ", 2s));

    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s));
    EXPECT_TRUE(tmux.waitFor(" CONNECT: JA1ABC (", 5s));
}

}  // namespace
}  // namespace testing_support
