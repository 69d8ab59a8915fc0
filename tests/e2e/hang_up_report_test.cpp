// A hang-up while hostrun waits at a question, from a TNC that prints the
// line end before its disconnect report and the report itself in separate
// writes some milliseconds apart (as a TNC-2 at 9600 baud does), over a raw
// TCP link whose carrier follows the reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A TNC-2 with its echo off on a loopback port: it answers every command
// line with "cmd:", goes transparent on "T" and back on Ctrl-C three times.
class ScriptedTnc {
  public:
    ScriptedTnc() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~ScriptedTnc() {
        if (link_ >= 0) ::close(link_);
        if (listener_ >= 0) ::close(listener_);
    }
    uint16_t port() const { return port_; }
    void send(std::string_view bytes) {
        if (link_ >= 0) (void)::send(link_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Serves the link until `text` has come from the host since the last
    // call (what came is kept in heard()).
    bool serveUntil(std::string_view text, Millis timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (heard_.find(text, searchFrom_) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{link_ >= 0 ? link_ : listener_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
            if (link_ < 0) {
                link_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            char bytes[512];
            const ssize_t n = ::read(link_, bytes, sizeof bytes);
            if (n <= 0) return false;
            for (ssize_t i = 0; i < n; ++i) take(bytes[i]);
        }
        searchFrom_ = heard_.find(text, searchFrom_) + text.size();
        return true;
    }
    const std::string& heard() const { return heard_; }

  private:
    void take(char c) {
        heard_ += c;
        if (transparent_) {
            ctrlC_ = c == 3 ? ctrlC_ + 1 : 0;
            if (ctrlC_ == 3) transparent_ = false, line_.clear();
            return;
        }
        if (c == 3) return;
        if (c != '\r') {
            line_ += c;
            return;
        }
        if (line_ == "T") {
            transparent_ = true;
        } else {
            send("\r\ncmd:");
        }
        line_.clear();
    }
    int listener_ = -1, link_ = -1;
    uint16_t port_ = 0;
    std::string heard_, line_;
    std::size_t searchFrom_ = 0;
    bool transparent_ = false;
    int ctrlC_ = 0;
};

TEST(HangUpReport, AtTheTitleQuestionNothingButTheSessionEndGoesOut) {
    ScriptedTnc tnc;
    ASSERT_NE(tnc.port(), 0);
    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("com1", "tcp://127.0.0.1:" + std::to_string(tnc.port()));
    run.setting("com1.guard", "0.05");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(tnc.serveUntil("CONO ON\r", 10s)) << run.programOutput();
    ASSERT_TRUE(tnc.serveUntil("CONO ON\r", 5s));
    const std::string indexBefore = run.readFile("BBS/BD1/INDEX.DAT").value_or("(none)");
    const std::string counterBefore = run.readFile("BBS/BD1/FILENO.DAT").value_or("(none)");

    tnc.send("*** CONNECTED to JA1ABC\r\n");
    ASSERT_TRUE(tnc.serveUntil("T\r", 10s)) << run.programOutput();
    // The first prompt, then W: the title question.
    ASSERT_TRUE(tnc.serveUntil(" >\r", 10s)) << printable(tnc.heard());
    tnc.send("W\r");
    ASSERT_TRUE(tnc.serveUntil("\r", 5s));
    ::usleep(300'000);  // the question is out; nothing more comes until the answer
    const std::size_t atHangUp = tnc.heard().size();
    tnc.send("\r\n");
    ::usleep(20'000);  // 20 bytes at 9600 baud
    tnc.send("*** DISCONNECTED\r\n");
    ASSERT_TRUE(tnc.serveUntil("CONO ON\r", 10s)) << printable(tnc.heard().substr(atHangUp));
    ASSERT_TRUE(tnc.serveUntil("CONO ON\r", 5s));

    // After the report: the break (the escape here), "D", and the return to
    // waiting, nothing of the writing command.
    std::string after = tnc.heard().substr(atHangUp);
    std::erase(after, '\x03');
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = after.find('\r', at)) != std::string::npos; at = end + 1)
        if (end > at) lines.push_back(after.substr(at, end - at));
    ASSERT_GE(lines.size(), 3u) << printable(after);
    EXPECT_EQ(lines[0], "D") << printable(after);
    EXPECT_THAT(lines[1], ::testing::StartsWith("BT ")) << printable(after);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i - 1] == "CONV") continue;  // the unproto text, sent in converse mode
        EXPECT_THAT((std::vector<std::string>{"D", "CONO OFF", "CONM CONV", "CONV", "M ON", "M OFF",
                                              "CONO ON", "RESTART"}),
                    ::testing::Contains(lines[i]))
            << i << ": " << printable(after);
    }
    EXPECT_EQ(run.readFile("BBS/BD1/INDEX.DAT").value_or("(none)"), indexBefore);
    EXPECT_EQ(run.readFile("BBS/BD1/FILENO.DAT").value_or("(none)"), counterBefore);
}

}  // namespace
}  // namespace testing_support
