// The platform's RFC 2217 serial link against tncsim: the two ends of the
// protocol this system has, talking to each other.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>

#include "platform/serial/serial_port.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Connects the platform's link to the host side of a tncsim process, while a Caller plays the
// remote station on its other port. SetUp completes the connection before a test body runs. From
// then on the link is read only inside readUntil, which gathers bytes in received_, and expect
// consumes them up to the end of each match, so expectations must be written in the order the
// simulator answers.
class SerialLinkToTncSim : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tnc_.start(dir_.path() / "tncsim.log"));
        link_ = platform::makeSerialLink("rfc2217://127.0.0.1:" + std::to_string(tnc_.hostPort()));
        auto state = link_->open(9600);
        if (state == platform::SerialLink::State::Connecting) {
            // An unfinished connect shows its outcome by the descriptor becoming writable, for
            // failure as well as success, so finishOpen must still be asked which it was.
            pollfd p{link_->fd(), POLLOUT, 0};
            ASSERT_EQ(poll(&p, 1, 5000), 1);
            state = link_->finishOpen();
        }
        ASSERT_EQ(state, platform::SerialLink::State::Open) << link_->error();
    }

    // Reads from the link until `done` holds; false after five seconds.
    bool readUntil(const std::function<bool()>& done) {
        // The deadline is fixed once, so a trickle of bytes cannot stretch the wait; done is
        // tested before polling, so text already gathered needs no new input.
        const auto deadline = Clock::now() + 5s;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{link_->fd(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            if (!link_->receive(received_, 4096)) return false;
        }
        return true;
    }
    ::testing::AssertionResult expect(const std::string& text) {
        if (readUntil([&] { return received_.find(text) != std::string::npos; })) {
            // Dropping everything through the match keeps an earlier "cmd:" from satisfying a
            // later expect.
            received_.erase(0, received_.find(text) + text.size());
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "\"" << printable(text) << "\" not received; got \""
                                             << printable(received_) << "\"";
    }

    // Members are destroyed in reverse order: the link goes before the simulator, and the
    // directory holding its log goes last.
    TempDir dir_;
    TncSim tnc_;
    std::unique_ptr<platform::SerialLink> link_;
    std::string received_;
};

TEST_F(SerialLinkToTncSim, CommandsCarrierAndBreak) {
    ASSERT_TRUE(link_->send("MY JA1ZZZ\r"));
    EXPECT_TRUE(expect("MY JA1ZZZ\r\nMYCALL was NOCALL\r\ncmd:"));
    EXPECT_EQ(link_->carrier(), false);

    Caller caller;
    ASSERT_TRUE(caller.call(tnc_.stationPort(), "JA1ABC-1"));
    EXPECT_TRUE(expect("*** CONNECTED to JA1ABC-1\r\n"));
    // The carrier change need not arrive with the CONNECTED text, so reading goes on until the
    // link reports it.
    EXPECT_TRUE(readUntil([&] { return link_->carrier() == true; }));

    // The host's way into transparent mode and out of it again.
    link_->setBreak(true);
    link_->setBreak(false);
    EXPECT_TRUE(expect("cmd:"));
    ASSERT_TRUE(link_->send("CONM TRANS\r"));
    EXPECT_TRUE(expect("CONMODE was CONVERS\r\ncmd:"));
    ASSERT_TRUE(link_->send("T\r"));
    EXPECT_TRUE(expect("T\r\n"));
    ASSERT_TRUE(link_->send("Welcome \xff\r"));
    // 0xff is telnet's command byte and is doubled as data: the host's one 0xff and CR are seen
    // here as two 0xff and CR LF.
    EXPECT_TRUE(caller.expect("Welcome \xff\xff\r\n", 5000ms));
    caller.sendLine("R 1");
    EXPECT_TRUE(expect("R 1\r"));

    caller.hangUp();
    EXPECT_TRUE(expect("*** DISCONNECTED\r\ncmd:"));
    EXPECT_TRUE(readUntil([&] { return link_->carrier() == false; }));
}

}  // namespace
}  // namespace testing_support
