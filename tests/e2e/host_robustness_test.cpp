// The station end to end when things around it go wrong: a TNC that goes
// away in a session, a TNC that never answers or is not there, and the
// operating system asking the station to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "common/sjis.h"
#include "common/text_file.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

// The system-end key as a terminal without function keys types it.
constexpr std::string_view kSystemEndKeys =
    "\x1b"
    "0";

// A loopback TCP port that takes connections (the kernel completes them) but
// never reads or answers: a TNC that is switched on and says nothing.
class SilentPort {
  public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(); }
    void close() {
        if (link_ >= 0) ::close(link_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = link_ = -1;
    }
    uint16_t port() const { return port_; }
    // Takes the station's link and reads what it sends until `text` has come
    // (still answering nothing); false when it does not come in time.
    bool listenUntil(std::string_view text, Millis timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string heard;
        while (heard.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{link_ >= 0 ? link_ : fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
            if (link_ < 0) {
                link_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (link_ < 0) return false;
                continue;
            }
            char bytes[256];
            ssize_t n = ::read(link_, bytes, sizeof bytes);
            if (n <= 0) return false;
            heard.append(bytes, static_cast<std::size_t>(n));
        }
        return true;
    }

  private:
    int fd_ = -1;
    int link_ = -1;
    uint16_t port_ = 0;
};

TEST(HostRobustness, ATncThatRestartsInASessionLeavesTheStationServingTheNextCaller) {
    StationRun run(kDemo);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(caller.expect(station::sjis(" 初めまして！JA1ABC さん。"), 10s))
            << run.programOutput();
        // The TNC goes away under the session and comes back.
        ASSERT_TRUE(run.tnc().restart());
    }
    // The station sees the link back and sets the TNC up again.
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput();
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 10s, "JA1ABC"));

    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1XYZ"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << run.programOutput();
    ASSERT_TRUE(caller.expect(station::sjis(" 初めまして！JA1XYZ さん。"), 10s));
    caller.sendLine("B");
    caller.sendLine("Back after a TNC restart");  // the bye asks for the day's notice
    ASSERT_TRUE(caller.waitClosed(20s)) << printable(caller.received());
    EXPECT_THAT(caller.received(), Not(HasSubstr("CONO"))) << "no TNC command reaches a caller";
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));
    run.stop();

    auto log = station::splitTextLines(run.readFile("LOG.DAT").value_or(""));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 6), "JA1XYZ");
    EXPECT_EQ(log[1].substr(0, 6), "JA1ABC");
    EXPECT_THAT(log[1], HasSubstr("|Over")) << "the session the TNC dropped";
}

TEST(HostRobustness, TheSystemEndKeyEndsTheStationWhateverTheTncDoes) {
    struct Case {
        const char* what;
        bool silent, missing, noSpeed;
    } cases[] = {
        {"a TNC that never answers", true, false, false},
        {"no TNC at all", false, true, false},
        {"an empty serial speed", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SilentPort silent;
        ASSERT_NE(silent.port(), 0);
        if (c.missing) silent.close();  // nothing listens there any more
        StationRun run(kDemo);
        if (c.silent || c.missing)
            run.setting("com1", "tcp://127.0.0.1:" + std::to_string(silent.port()));
        run.setting("com1.reply-timeout", "1");
        ASSERT_TRUE(run.prepare());
        if (c.noSpeed) {
            std::ifstream in(run.directory() / "CONFIG34.DAT", std::ios::binary);
            std::string config((std::istreambuf_iterator<char>(in)), {});
            std::size_t line9 = 0;
            for (int n = 1; n < 9; ++n) line9 = config.find("\r\n", line9) + 2;
            std::size_t end = config.find("\r\n", line9);
            config.replace(line9 + 24, end - line9 - 24, "");
            std::ofstream(run.directory() / "CONFIG34.DAT", std::ios::binary) << config;
        }
        ASSERT_TRUE(run.start("hostrun"));
        run.sendKeys(kSystemEndKeys);
        run.sendKeys("Y\r");
        EXPECT_EQ(run.program().waitExit(30s), 0) << run.programOutput();
        auto status = station::splitTextLines(run.readFile("STATUS.DAT").value_or(""));
        ASSERT_EQ(status.size(), 7u);
        EXPECT_EQ(status[5], "OFF");
    }
}

TEST(HostRobustness, SigtermEndsTheStationAsTheSystemEndDoes) {
    for (bool inSession : {false, true}) {
        SCOPED_TRACE(inSession ? "during a session" : "while waiting");
        StationRun run(kDemo);
        ASSERT_TRUE(run.prepare());
        std::ofstream(run.directory() / "TEXT" / "TNC_END.TXT", std::ios::binary)
            << "BEACON EVERY 0\r\n";
        ASSERT_TRUE(run.start("hostrun"));
        ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
        Caller caller;
        if (inSession) {
            ASSERT_TRUE(run.call(caller, "JA1ABC"));
            ASSERT_TRUE(caller.expect(station::sjis(" 初めまして！JA1ABC さん。"), 10s));
        }
        std::size_t before = run.tnc().log().size();
        ASSERT_EQ(::kill(run.program().pid(), SIGTERM), 0);
        EXPECT_EQ(run.program().waitExit(20s), 0) << run.programOutput();
        std::string closing = run.tnc().log().substr(before);
        EXPECT_THAT(closing, HasSubstr("host>tnc command \"D\"")) << closing;
        EXPECT_THAT(closing, HasSubstr("\"BEACON EVERY 0\"")) << closing;
        if (inSession) {
            EXPECT_TRUE(caller.waitClosed(10s)) << "the caller is disconnected";
        }

        auto status = station::splitTextLines(run.readFile("STATUS.DAT").value_or(""));
        ASSERT_EQ(status.size(), 7u) << "STATUS.DAT is whole";
        EXPECT_EQ(status[5], "OFF");
        std::string users = run.readFile("USER.DAT").value_or("");
        EXPECT_EQ(users.size() % 128, 0u) << "USER.DAT holds whole records";
        std::string log = run.readFile("LOG.DAT").value_or("");
        EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << "LOG.DAT holds whole lines";
        EXPECT_FALSE(std::filesystem::exists(run.directory() / "LOG.DMY"));
    }
}

// A TNC that takes the link and never answers: a stop request ends the
// station within about one reply time (the end waits for the prompt after
// its break, its commands go without a wait), and the notice is one line on
// standard error.
TEST(HostRobustness, AStopRequestWithAMuteTncEndsWithinOneReplyTime) {
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    StationRun run(kDemo);
    run.setting("com1", "tcp://127.0.0.1:" + std::to_string(silent.port()));
    // A raw TCP link sends the escape for a break; its guard is the TNC's
    // own time, kept short here so the time measured is the replies'.
    run.setting("com1.guard", "0.1");
    ASSERT_TRUE(run.start("hostrun"));
    // The station waits for the reply to its first command.
    ASSERT_TRUE(silent.listenUntil("CONO OFF\r", 10s)) << run.programOutput();
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.program().pid(), SIGTERM), 0);
    EXPECT_EQ(run.program().waitExit(20s), 0) << run.programOutput();
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_LE(took, 6s) << std::chrono::duration_cast<Millis>(took).count() << " ms";
    const std::string output = run.programOutput();
    EXPECT_THAT(output,
                HasSubstr("\nTNC: no prompt after the break; the end goes on without replies\n"))
        << output;
}

}  // namespace
}  // namespace testing_support
