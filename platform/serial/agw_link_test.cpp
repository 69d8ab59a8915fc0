// The AGW link against a small fake AGW server: what the station's TNC
// commands and data become on the AGW connection, and what the server's
// frames become for the station.
#include "platform/serial/agw_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/serial/agw_frame.h"
#include "platform/serial/serial_links.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/fake_agw_server.h"
#include "tests/support/stop_request.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using station::agw::Frame;
using testing_support::FakeAgwServer;
using testing_support::printable;
using Clock = std::chrono::steady_clock;

const std::string kMyCall = "JA1ZZZ";
const std::string kCaller = "JA1ABC";

std::size_t countKind(const FakeAgwServer::Frames& frames, char kind) {
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(),
                                                  [&](const Frame& f) { return f.kind == kind; }));
}

std::string dataOf(const FakeAgwServer::Frames& frames) {
    std::string data;
    for (const Frame& f : frames)
        if (f.kind == 'D') data += f.data;
    return data;
}

// The far end takes one of the server's frames every `interval`, from
// another thread, for as long as this lives.
class FarEndTaking {
  public:
    FarEndTaking(FakeAgwServer& server, std::chrono::milliseconds interval)
        : thread_([this, &server, interval] {
              while (!done_) {
                  std::this_thread::sleep_for(interval);
                  server.acknowledge(1);
              }
          }) {}
    ~FarEndTaking() {
        done_ = true;
        thread_.join();
    }
    FarEndTaking(const FarEndTaking&) = delete;
    FarEndTaking& operator=(const FarEndTaking&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class AgwLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link_ = makeAgwLink("127.0.0.1:" + std::to_string(server_.port()), {});
        openLink();
    }

    void openLink() {
        auto state = link_->open(9600);
        if (state == SerialLink::State::Connecting) {
            pollfd p{link_->fd(), POLLOUT, 0};
            ASSERT_EQ(poll(&p, 1, 5000), 1);
            state = link_->finishOpen();
        }
        ASSERT_EQ(state, SerialLink::State::Open) << link_->error();
    }

    // Takes in what the link gives until `done` holds; false after `limit`
    // or when the link has gone.
    bool readUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            // A condition on what the server got is looked at again after a
            // while, as the server's own thread takes its frames.
            pollfd p{link_->fd(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50))) < 0) return false;
            if (!link_->receive(received_, 4096)) return false;
        }
        return true;
    }
    // What the link has for the station now (after the server has had a
    // moment to answer).
    void takeWhatIsThere() {
        pollfd p{link_->fd(), POLLIN, 0};
        while (poll(&p, 1, 200) > 0 && link_->receive(received_, 4096) && (p.revents & POLLIN)) {
        }
    }
    // Takes in what the link gives until the server has had a frame of `kind`.
    bool serverGets(char kind) {
        return readUntil([&] { return countKind(server_.frames(), kind) > 0; });
    }
    ::testing::AssertionResult expect(const std::string& text) {
        if (readUntil([&] { return received_.find(text) != std::string::npos; })) {
            received_.erase(0, received_.find(text) + text.size());
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "\"" << printable(text) << "\" not received; got \""
                                             << printable(received_) << "\"";
    }
    void command(const std::string& line, const std::string& reply) {
        ASSERT_TRUE(link_->send(line + "\r"));
        ASSERT_TRUE(expect(line + "\r\n" + reply + "\r\ncmd:")) << line;
    }
    // The station's call registered and a caller connected, the TNC in
    // transparent mode as the station puts it for a session.
    void connectCaller() {
        command("MY " + kMyCall, "MYCALL was NOCALL");
        server_.send(
            {0, 'C', 0, kCaller, kMyCall, "*** CONNECTED To Station " + kCaller + "\r\0"s});
        ASSERT_TRUE(expect("*** CONNECTED to " + kCaller + "\r\n"));
        link_->setBreak(true);
        link_->setBreak(false);
        ASSERT_TRUE(expect("cmd:"));
        command("CONM TRANS", "CONMODE was CONVERS");
        ASSERT_TRUE(link_->send("T\r"));
        ASSERT_TRUE(expect("T\r\n"));
        server_.clearFrames();
    }

    FakeAgwServer server_;
    std::unique_ptr<SerialLink> link_;
    std::string received_;
};

TEST_F(AgwLinkTest, MycallIsTheRegisteredCallAndARefusalIsTheTncsError) {
    command("MY " + kMyCall, "MYCALL was NOCALL");
    auto frames = server_.frames();
    ASSERT_EQ(countKind(frames, 'X'), 1u);
    EXPECT_EQ(frames.back().callFrom, kMyCall);

    // A new call is taken first, then the old one given up.
    command("MY JA1ZZZ-2", "MYCALL was JA1ZZZ");
    ASSERT_TRUE(server_.waitForKind('x'));
    frames = server_.frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[frames.size() - 2].kind, 'X');
    EXPECT_EQ(frames[frames.size() - 2].callFrom, "JA1ZZZ-2");
    EXPECT_EQ(frames.back().kind, 'x');
    EXPECT_EQ(frames.back().callFrom, kMyCall);

    server_.refuseRegistrations(true);
    command("MY JA1YYY", "EH?");
    EXPECT_THAT(link_->takeNotices(),
                ::testing::ElementsAre(::testing::HasSubstr("refused the callsign JA1YYY")));
    command("MY", "MYCALL JA1ZZZ-2");
}

// A server slow to answer the registration: the TNC answers MYCALL in time
// for the station, the server is asked again, and its late answer makes the
// call one that calls reach.
TEST_F(AgwLinkTest, ALateRegistrationAnswerIsTakenAndNoAnswerIsAskedForAgain) {
    server_.answerRegistrations(false);
    const auto asked = Clock::now();
    ASSERT_TRUE(link_->send("MY " + kMyCall + "\r"));
    ASSERT_TRUE(expect("MY " + kMyCall + "\r\nMYCALL was NOCALL\r\ncmd:"));
    EXPECT_LT(Clock::now() - asked, agw_link::kAnswerWait + 1s) << "within the station's wait";
    EXPECT_THAT(link_->takeNotices(),
                ::testing::ElementsAre(::testing::HasSubstr(
                    "has not answered the registration of the callsign " + kMyCall)));
    ASSERT_TRUE(
        readUntil([&] { return countKind(server_.frames(), 'X') == 2; }, agw_link::kAskAgain + 2s))
        << "asked again";
    EXPECT_EQ(server_.frames().back().callFrom, kMyCall);

    server_.send({0, 'X', 0, kMyCall, {}, "\1"});
    ASSERT_TRUE(readUntil([&] { return !link_->takeNotices().empty(); }));
    server_.send({0, 'C', 0, kCaller, kMyCall, "*** CONNECTED To Station " + kCaller + "\r\0"s});
    EXPECT_TRUE(expect("*** CONNECTED to " + kCaller + "\r\n"));
    EXPECT_EQ(link_->carrier(), true);
    takeWhatIsThere();
    EXPECT_EQ(countKind(server_.frames(), 'X'), 2u) << "no more asking once answered";
}

TEST_F(AgwLinkTest, ACallIsTheConnectReportWithTheCarrierAndItsEndTheDisconnectReport) {
    command("MY " + kMyCall, "MYCALL was NOCALL");
    EXPECT_EQ(link_->carrier(), false);
    server_.send(
        {0, 'C', 0, kCaller, kMyCall, "*** CONNECTED To Station JA1ABC via RELAY,JA1DIG-2\r\0"s});
    // The carrier is up when the report is there: taken in the same read.
    ASSERT_TRUE(readUntil([&] { return received_.find("\r\n") != std::string::npos; }));
    EXPECT_EQ(link_->carrier(), true);
    EXPECT_TRUE(expect("*** CONNECTED to JA1ABC VIA RELAY,JA1DIG-2\r\n"));

    server_.send({0, 'd', 0, kCaller, kMyCall, "*** DISCONNECTED From Station JA1ABC\r\0"s});
    EXPECT_TRUE(expect("*** DISCONNECTED\r\ncmd:"));
    EXPECT_EQ(link_->carrier(), false);
}

TEST_F(AgwLinkTest, ConokOffAndASecondCallerAreDisconnectedAtOnce) {
    command("MY " + kMyCall, "MYCALL was NOCALL");
    command("CONO OFF", "CONOK was ON");
    server_.send({0, 'C', 0, kCaller, kMyCall, "*** CONNECTED To Station JA1ABC\r"});
    ASSERT_TRUE(serverGets('d'));
    EXPECT_EQ(server_.frames().back().callTo, kCaller);
    takeWhatIsThere();
    EXPECT_EQ(received_.find("CONNECTED"), std::string::npos) << printable(received_);
    EXPECT_EQ(link_->carrier(), false);

    command("CONO ON", "CONOK was OFF");
    server_.clearFrames();
    server_.send({0, 'C', 0, kCaller, kMyCall, "*** CONNECTED To Station JA1ABC\r"});
    ASSERT_TRUE(expect("*** CONNECTED to JA1ABC\r\n"));
    server_.send({0, 'C', 0, "JA1XXX", kMyCall, "*** CONNECTED To Station JA1XXX\r"});
    ASSERT_TRUE(serverGets('d'));
    EXPECT_EQ(server_.frames().back().callTo, "JA1XXX");
    EXPECT_EQ(link_->carrier(), true) << "the first caller stays";
}

TEST_F(AgwLinkTest, DataBothWaysUnchangedInPacketsOfPaclen) {
    connectCaller();
    std::string all;
    for (int i = 0; i < 600; ++i) all += static_cast<char>(i % 256);
    ASSERT_TRUE(link_->send(all));
    // The full packets go at once; the rest once the host has been quiet for
    // PACTIME, when the link's timer wakes the wait.
    ASSERT_TRUE(server_.waitFor([&](const auto& f) { return countKind(f, 'D') == 4; }));
    EXPECT_EQ(dataOf(server_.frames()).size(), 4u * 128);
    ASSERT_TRUE(readUntil([&] { return dataOf(server_.frames()).size() == all.size(); }));
    server_.acknowledgeAll();
    const auto frames = server_.frames();
    EXPECT_EQ(dataOf(frames), all);
    for (const Frame& f : frames) {
        if (f.kind != 'D') continue;
        EXPECT_LE(f.data.size(), 128u);
        EXPECT_EQ(f.pid, 0xF0);
        EXPECT_EQ(f.callFrom, kMyCall);
        EXPECT_EQ(f.callTo, kCaller);
    }
    EXPECT_EQ(countKind(frames, 'D'), 5u);  // 600 bytes in packets of 128

    const std::string back = "R 1\r\x82\xA0\xff\0x"s;
    server_.send({0, 'D', 0xF0, kCaller, kMyCall, back});
    EXPECT_TRUE(expect(back));
}

// The TNC inside the program takes the station's break as a call: what a
// stored message holds (the TNC-2's escape, then a command) is the caller's
// data, however quiet the line around it.
TEST_F(AgwLinkTest, TheEscapeInTheDataIsTheCallersDataAndNoCommand) {
    connectCaller();
    server_.acknowledgeEverything();
    std::this_thread::sleep_for(1200ms);  // the silence a TNC-2's CMDTIME asks for
    ASSERT_TRUE(link_->send("\x03\x03\x03"));
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(link_->send("\rMYCALL EVIL3\r"));
    const std::string data = "\x03\x03\x03\rMYCALL EVIL3\r";
    ASSERT_TRUE(readUntil([&] { return dataOf(server_.frames()) == data; }))
        << printable(dataOf(server_.frames()));
    takeWhatIsThere();
    EXPECT_EQ(received_, "") << "no prompt, no reply: " << printable(received_);
    EXPECT_EQ(countKind(server_.frames(), 'X'), 0u) << "no call registered";
    EXPECT_EQ(link_->carrier(), true);
    link_->setBreak(true);
    link_->setBreak(false);
    EXPECT_TRUE(expect("cmd:"));
    command("MY", "MYCALL " + kMyCall);
}

TEST_F(AgwLinkTest, NoMoreFramesGoToTheServerThanItHoldsUnacknowledged) {
    connectCaller();
    // Twice the window: the rest waits until the far end acknowledges.
    const std::size_t packets = 2 * agw_link::kMaxOutstandingFrames;
    const std::string data(packets * 128, 'x');
    ASSERT_TRUE(link_->send(data));
    ASSERT_TRUE(server_.waitFor(
        [](const auto& f) { return countKind(f, 'D') == agw_link::kMaxOutstandingFrames; }));
    // Asked again and again, the server still has them all: nothing more.
    ASSERT_TRUE(readUntil([&] { return countKind(server_.frames(), 'Y') >= 3; }));
    EXPECT_EQ(countKind(server_.frames(), 'D'), agw_link::kMaxOutstandingFrames);
    server_.acknowledge(3);
    ASSERT_TRUE(readUntil(
        [&] { return countKind(server_.frames(), 'D') == agw_link::kMaxOutstandingFrames + 3; }));
    server_.acknowledgeEverything();
    ASSERT_TRUE(readUntil([&] { return countKind(server_.frames(), 'D') == packets; }));
    EXPECT_EQ(dataOf(server_.frames()), data);
}

TEST_F(AgwLinkTest, AWriteBeyondTheTncsBufferWaitsForTheAir) {
    connectCaller();
    static_assert(agw_link::kMaxQueuedBytes % 128 == 0);
    const std::string data(agw_link::kMaxQueuedBytes + 20 * 128, 'y');
    bool sent = false;
    {
        const FarEndTaking air(server_, 20ms);
        sent = link_->send(data);
    }
    ASSERT_TRUE(sent) << link_->error();
    // The write came back once the waiting data fitted the buffer again:
    // the 20 frames beyond it had gone to the server, which took them only
    // as the far end acknowledged.
    ASSERT_TRUE(server_.waitFor([](const auto& f) { return countKind(f, 'D') >= 20; }));
    server_.acknowledgeEverything();
    ASSERT_TRUE(readUntil([&] { return dataOf(server_.frames()).size() == data.size(); }));
    EXPECT_EQ(dataOf(server_.frames()), data);
}

TEST_F(AgwLinkTest, TheTncsDisconnectSendsTheDataFirst) {
    connectCaller();
    ASSERT_TRUE(link_->send(std::string(3 * 128, 'z')));
    link_->setBreak(true);
    link_->setBreak(false);
    ASSERT_TRUE(link_->send("D\r"));
    ASSERT_TRUE(expect("*** DISCONNECTED\r\ncmd:"));
    EXPECT_EQ(link_->carrier(), false) << "for the station the link is gone at once";
    // The server still holds the data: no disconnect yet.
    ASSERT_TRUE(readUntil([&] { return countKind(server_.frames(), 'Y') >= 2; }));
    EXPECT_EQ(countKind(server_.frames(), 'd'), 0u);
    server_.acknowledgeAll();
    ASSERT_TRUE(readUntil([&] { return countKind(server_.frames(), 'd') == 1; }));
    EXPECT_EQ(server_.frames().back().callTo, kCaller);
}

TEST_F(AgwLinkTest, ClosingDisconnectsTheCallerBeforeTheConnectionGoes) {
    connectCaller();
    link_->close();
    ASSERT_TRUE(server_.waitForKind('d'));
    const auto frames = server_.frames();
    ASSERT_EQ(countKind(frames, 'd'), 1u) << "the server would drop the link without a word";
    EXPECT_EQ(frames.back().kind, 'd');
    EXPECT_EQ(frames.back().callTo, kCaller);
}

// The program ends while the air still carries a long answer: closing waits
// until the server has had every frame acknowledged, longer than a fixed
// wait would, and disconnects the caller only then.
TEST_F(AgwLinkTest, ClosingWaitsUntilTheQueuedDataIsAcknowledged) {
    connectCaller();
    const std::size_t packets = 3 * agw_link::kMaxOutstandingFrames;
    const std::string data(packets * 128, 'q');
    ASSERT_TRUE(link_->send(data));
    // The far end takes a frame every 250 ms: 6 s for all of them.
    std::chrono::nanoseconds took{};
    {
        const FarEndTaking air(server_, 250ms);
        const auto closing = Clock::now();
        link_->close();
        took = Clock::now() - closing;
    }
    const auto frames = server_.frames();
    ASSERT_EQ(countKind(frames, 'd'), 1u);
    EXPECT_EQ(frames.back().kind, 'd') << "the disconnect comes last";
    EXPECT_EQ(dataOf(frames), data) << "the whole answer went out";
    EXPECT_EQ(server_.unacknowledgedAtDisconnect(), 0u) << "frames the server would drop";
    EXPECT_LT(took, 10s);
}

// A stop request (SIGTERM) while a long answer fills the TNC's buffer and
// the far end takes nothing: the write comes back at once instead of after
// the stall limit, so the station can end; closing still waits until what
// was queued is acknowledged, and then disconnects the caller.
TEST_F(AgwLinkTest, AStopRequestEndsTheWaitForRoomAndTheCloseStillSendsWhatWasQueued) {
    testing_support::StopRequest stop;
    link_->close();
    link_ = makeAgwLink("127.0.0.1:" + std::to_string(server_.port()), stop.options());
    openLink();
    connectCaller();
    stop.comeAfter(300ms);
    const std::string data(agw_link::kMaxQueuedBytes + 20 * 128, 's');
    const auto writing = Clock::now();
    const bool sent = link_->send(data);
    const auto wrote = Clock::now() - writing;
    stop.waitUntilCome();
    EXPECT_TRUE(sent);
    EXPECT_GE(wrote, 300ms) << "the write waited for the air until the request";
    EXPECT_LT(wrote, 2s);
    EXPECT_EQ(countKind(server_.frames(), 'd'), 0u);

    {
        const FarEndTaking air(server_, 10ms);  // now the far end takes what comes
        link_->close();
    }
    const auto frames = server_.frames();
    ASSERT_EQ(countKind(frames, 'd'), 1u);
    EXPECT_EQ(frames.back().kind, 'd') << "the disconnect comes last";
    EXPECT_EQ(dataOf(frames), data) << "the whole answer went out";
    EXPECT_EQ(server_.unacknowledgedAtDisconnect(), 0u) << "frames the server would drop";
}

TEST_F(AgwLinkTest, TheServerGoneMidSessionIsALostLinkAndTheCallIsRegisteredAgain) {
    command("M ON", "MONITOR was OFF");
    connectCaller();
    server_.dropClient(false);
    EXPECT_FALSE(readUntil([] { return false; }));
    EXPECT_FALSE(link_->error().empty());
    link_->close();
    EXPECT_EQ(link_->carrier(), false);

    server_.clearFrames();
    server_.listen();
    openLink();
    ASSERT_TRUE(server_.waitFor([](const auto& f) { return f.size() >= 2; }));
    const auto frames = server_.frames();
    EXPECT_EQ(frames[0].kind, 'X');
    EXPECT_EQ(frames[0].callFrom, kMyCall);
    EXPECT_EQ(frames[1].kind, 'm') << "the monitor is on again";
}

TEST_F(AgwLinkTest, MonitorLinesBeaconsAndUnprotoFrames) {
    command("MY " + kMyCall, "MYCALL was NOCALL");
    command("M ON", "MONITOR was OFF");
    ASSERT_TRUE(server_.waitForKind('m'));
    server_.send(
        {0, 'U', 0, "JA1AAA", "CQ",
         " 1:Fm JA1AAA To CQ Via RELAY* <UI pid=F0 Len=11 >[12:00:00]\rhello\rworld\r\r\0"s});
    EXPECT_TRUE(expect("\r\nJA1AAA>CQ,RELAY*: hello\r\nworld\r\n"));
    command("M OFF", "MONITOR was ON");
    ASSERT_TRUE(server_.waitFor([](const auto& f) { return countKind(f, 'm') == 2; }));

    // Converse mode with no one connected: UI frames to UNPROTO.
    command("U CQ VIA RELAY", "UNPROTO was CQ");
    server_.clearFrames();
    ASSERT_TRUE(link_->send("CONV\rhello all\r"));
    ASSERT_TRUE(server_.waitForKind('V'));
    const Frame ui = server_.frames().back();
    EXPECT_EQ(ui.callFrom, kMyCall);
    EXPECT_EQ(ui.callTo, "CQ");
    EXPECT_EQ(ui.data, station::agw::viaField({"RELAY"}) + "hello all\r");
}

}  // namespace
}  // namespace platform
