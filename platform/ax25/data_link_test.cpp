// The data link against a scripted peer: each case the frames the peer
// sends and the frames the link answers with, read as a TNC trace reads.
#include "platform/ax25/data_link.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace station::ax25 {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// "I S0 R1 hello", "RR res F R2", "SABM P", "XID F [23 bytes]".
std::string summary(const Frame& f) {
    std::string text = frameTypeName(f.type);
    const char* pf = f.command ? " P" : " F";
    if (f.type == FrameType::kI) {
        text += " S" + std::to_string(f.ns) + " R" + std::to_string(f.nr);
        if (f.pollFinal) text += pf;
        return text + " " + f.info;
    }
    if (f.isSupervisory()) text += f.command ? " cmd" : " res";
    if (f.pollFinal) text += pf;
    if (f.isSupervisory()) text += " R" + std::to_string(f.nr);
    if (f.type == FrameType::kTEST) text += " " + f.info;
    if (f.type == FrameType::kXID) text += " [" + std::to_string(f.info.size()) + " bytes]";
    return text;
}

class DataLinkTest : public ::testing::Test {
  protected:
    void open(Modulo modulo = Modulo::k8, std::vector<Address> path = {}) {
        link_.emplace(own_, peer_, path, defaultTerms(modulo, settings_), settings_, channel_);
        link_->accept(true, now_);
        ASSERT_EQ(sent(), Lines{"UA F"});
    }

    Lines sent() {
        Lines lines;
        for (const Frame& f : link_->takeFrames()) {
            EXPECT_EQ(f.destination, peer_);
            EXPECT_TRUE(f.source.sameStation(own_));
            lines.push_back(summary(f));
        }
        return lines;
    }

    Frame fromPeer(FrameType type, bool command, bool pf) const {
        Frame f;
        f.destination = own_;
        f.source = peer_;
        f.type = type;
        f.command = command;
        f.pollFinal = pf;
        return f;
    }
    void peerI(uint8_t ns, uint8_t nr, std::string info, bool poll = false) {
        Frame f = fromPeer(FrameType::kI, true, poll);
        f.ns = ns;
        f.nr = nr;
        f.info = std::move(info);
        link_->receive(f, now_);
    }
    void peerS(FrameType type, uint8_t nr, bool command = false, bool pf = false,
               std::string info = {}) {
        Frame f = fromPeer(type, command, pf);
        f.nr = nr;
        f.info = std::move(info);
        link_->receive(f, now_);
    }
    void peerU(FrameType type, bool command, bool pf, std::string info = {}) {
        Frame f = fromPeer(type, command, pf);
        f.info = std::move(info);
        link_->receive(f, now_);
    }
    void send(std::string_view data) { link_->send(data, now_); }
    // Runs the link's next timer; the time it was due for.
    milliseconds nextTimer() {
        const std::optional<milliseconds> due = link_->nextTimer();
        EXPECT_TRUE(due);
        if (!due) return now_;
        now_ = std::max(now_, *due);
        link_->runTimers(now_);
        return *due;
    }
    void wait(milliseconds d) {
        now_ += d;
        link_->runTimers(now_);
    }
    // The channel has shown itself clean: the fate of a few frames is known.
    void channelShown() {
        for (unsigned i = 0; i < FrameSizer::kFatesForLong; ++i)
            channel_.sizer.transmitted(settings_.maxInfo, true);
    }
    // The channel has lost long frames and delivered short ones.
    void channelLosingBytes() {
        for (int i = 0; i < 40; ++i) {
            channel_.sizer.transmitted(128, i % 12 == 0);
            channel_.sizer.transmitted(24, i % 3 != 0);
        }
    }

    milliseconds now_{100000};
    const Address own_ = *Address::parse("JL1XYZ-1");
    const Address peer_ = *Address::parse("JA1ABC");
    LinkSettings settings_;
    ChannelModel channel_;
    std::optional<DataLink> link_;
};

TEST_F(DataLinkTest, DataBothWaysAndOneAcknowledgementForABurst) {
    open();
    send("hello");
    EXPECT_EQ(sent(), Lines{"I S0 R0 hello"});
    // Three frames of the peer's in a row: one RR after the last, once
    // RESPTIME and the air time of a frame like them have passed.
    peerI(0, 1, "one\r");
    peerI(1, 1, "two\r");
    const milliseconds last = now_;
    peerI(2, 1, "three\r");
    EXPECT_EQ(sent(), Lines{});
    EXPECT_EQ(link_->takeReceived(), "one\rtwo\rthree\r");
    const milliseconds due = nextTimer();
    EXPECT_GE(due - last, settings_.responseTime);
    EXPECT_EQ(sent(), Lines{"RR res R3"});
    // An answer ready before the delay carries the acknowledgement itself.
    peerI(3, 1, "four\r");
    send("reply");
    EXPECT_EQ(sent(), Lines{"I S1 R4 reply"});
    EXPECT_EQ(link_->nextTimer(), link_->nextTimer()) << "no RR still waiting";
    peerS(FrameType::kRR, 2);
    EXPECT_EQ(link_->unacknowledgedBytes(), 0u);
}

TEST_F(DataLinkTest, NoMoreFramesOutstandingThanTheWindowAndPaclen) {
    settings_.window8 = 2;
    settings_.maxInfo = 10;
    open();
    send(std::string(35, 'x'));
    EXPECT_EQ(sent(), (Lines{"I S0 R0 xxxxxxxxxx", "I S1 R0 xxxxxxxxxx"}));
    peerS(FrameType::kRR, 1);
    EXPECT_EQ(sent(), Lines{"I S2 R0 xxxxxxxxxx"});
    peerS(FrameType::kRR, 3);
    EXPECT_EQ(sent(), Lines{"I S3 R0 xxxxx"});
    EXPECT_EQ(link_->unacknowledgedBytes(), 5u);
}

TEST_F(DataLinkTest, AFrameOfOursLostIsSentAgainFromTheRejectOn) {
    channelShown();
    open();
    send("a");
    send("b");
    send("c");
    EXPECT_EQ(sent(), (Lines{"I S0 R0 a", "I S1 R0 b", "I S2 R0 c"}));
    peerS(FrameType::kREJ, 1);  // b lost (and c with it, modulo 8)
    EXPECT_EQ(sent(), (Lines{"I S1 R0 b", "I S2 R0 c"}));
    peerS(FrameType::kRR, 3);
    EXPECT_EQ(link_->unacknowledgedBytes(), 0u);
    // Found lost by a poll: from the answer's N(R) on.
    send("d");
    send("e");
    sent();
    nextTimer();
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
    peerS(FrameType::kRR, 4, false, true);
    EXPECT_EQ(sent(), (Lines{"I S4 R0 e"}));
    // With SREJ the peer may hold what came after: a frame goes as it was.
    open(Modulo::k128);
    send("a");
    send("b");
    send("c");
    sent();
    peerS(FrameType::kRR, 0, false, false);
    link_->runTimers(*link_->nextTimer());
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
    peerS(FrameType::kRR, 1, false, true);
    EXPECT_EQ(sent(), (Lines{"I S1 R0 b", "I S2 R0 c"}));
}

TEST_F(DataLinkTest, AFrameOfThePeersLostIsAskedForOnceWithReject) {
    open();
    peerI(0, 0, "a");
    peerI(2, 0, "c");  // b lost
    EXPECT_EQ(sent(), Lines{"REJ res R1"});
    peerI(3, 0, "d");
    EXPECT_EQ(sent(), Lines{}) << "one REJ at a time";
    peerI(1, 0, "b");
    peerI(2, 0, "c");
    peerI(3, 0, "d");
    EXPECT_EQ(link_->takeReceived(), "abcd");
    nextTimer();
    EXPECT_EQ(sent(), Lines{"RR res R4"});
}

TEST_F(DataLinkTest, ALostAcknowledgementIsFoundOutByThePollAndNothingIsSentAgain) {
    open();
    send("data");
    sent();
    nextTimer();  // T1: the RR that acknowledged "data" never came
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
    EXPECT_EQ(link_->state(), DataLink::State::kTimerRecovery);
    peerS(FrameType::kRR, 1, false, true);
    EXPECT_EQ(sent(), Lines{});
    EXPECT_EQ(link_->state(), DataLink::State::kConnected);
    EXPECT_EQ(link_->retryCount(), 0u);
}

TEST_F(DataLinkTest, ALostFrameFoundOutByThePollIsSentAgain) {
    open();
    send("data");
    sent();
    nextTimer();
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
    peerS(FrameType::kRR, 0, false, true);
    EXPECT_EQ(sent(), Lines{"I S0 R0 data"});
    peerS(FrameType::kRR, 1);
    EXPECT_EQ(link_->state(), DataLink::State::kConnected);
}

TEST_F(DataLinkTest, RetriesExhaustedEndTheLinkWithDm) {
    settings_.retry = 3;
    open();
    send("data");
    sent();
    Lines polls;
    while (link_->state() != DataLink::State::kDisconnected) {
        nextTimer();
        for (const std::string& line : sent()) polls.push_back(line);
    }
    EXPECT_EQ(polls, (Lines{"RR cmd P R0", "RR cmd P R0", "RR cmd P R0", "DM"}));
    EXPECT_EQ(link_->ending(), DataLink::Ending::kRetriesExceeded);
}

TEST_F(DataLinkTest, T1BacksOffAndWaitsForTheFramesStillInTheModem) {
    open();
    send(std::string(128, 'x'));
    const milliseconds handed = now_;
    sent();
    // 128 bytes and the frame's own take about a second at 1200 baud, the
    // turnaround starts at FRACK: T1 is due after both.
    const milliseconds first = nextTimer();
    EXPECT_GE(first - handed, milliseconds(3000 + 1000));
    sent();
    const milliseconds second = nextTimer();
    sent();
    const milliseconds third = nextTimer();
    EXPECT_GT(third - second, second - first) << "backed off";
}

// A window of long frames at 1200 baud is half a minute of air: new frames
// wait while the modem holds ten seconds of ours, and go once it has sent
// them, or once the peer shows it has.
TEST_F(DataLinkTest, NewFramesWaitWhileTheModemHoldsTenSecondsOfOurs) {
    channelShown();
    open(Modulo::k128);
    send(std::string(32 * 128, 'q'));
    const std::vector<Frame> first = link_->takeFrames();
    ASSERT_GE(first.size(), 4u);
    EXPECT_LT(first.size(), 32u) << "not the whole window at once";
    // The peer acknowledges them all: the modem holds nothing of ours.
    Frame rr = fromPeer(FrameType::kRR, false, false);
    rr.nr = static_cast<uint8_t>(first.back().ns + 1);
    link_->receive(rr, now_);
    const std::vector<Frame> second = link_->takeFrames();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front().ns, rr.nr);
    // Nothing heard now: more goes as soon as the modem should hold less
    // than ten seconds again (a frame's air time), long before T1.
    const milliseconds handed = now_;
    EXPECT_LT(nextTimer() - handed, milliseconds(2000));
    const std::vector<Frame> third = link_->takeFrames();
    ASSERT_FALSE(third.empty());
    for (const Frame& f : third) EXPECT_EQ(f.type, FrameType::kI) << "T1 is not due yet";
    EXPECT_EQ(third.front().ns, static_cast<uint8_t>(second.back().ns + 1));
}

// Where the channel loses bytes, the modem holds two seconds of ours at
// most, frames sent again included: they wait their turn before new ones.
TEST_F(DataLinkTest, OnAChannelLosingBytesTheModemHoldsTwoSecondsAndFramesSentAgainGoFirst) {
    channelLosingBytes();
    open(Modulo::k128);
    send(std::string(64 * 24, 'q'));
    const std::vector<Frame> first = link_->takeFrames();
    milliseconds air{0};
    for (const Frame& f : first) air += channel_.air.duration(encode(f, Modulo::k128).size() + 3);
    EXPECT_GE(first.size(), 2u);
    EXPECT_LT(air - channel_.air.duration(encode(first.back(), Modulo::k128).size() + 3),
              milliseconds(2000));
    // The peer asks for four of them again: they go before new frames, as
    // the modem has room.
    peerS(FrameType::kSREJ, 0, false, false,
          std::string{static_cast<char>(1 << 1), static_cast<char>(2 << 1),
                      static_cast<char>(3 << 1)});
    nextTimer();
    std::vector<uint8_t> order;
    for (int i = 0; i < 20 && order.size() < 5; ++i) {
        for (const Frame& f : link_->takeFrames())
            if (f.type == FrameType::kI && (order.empty() || order.back() != f.ns))
                order.push_back(f.ns);
        if (order.size() < 5) nextTimer();
    }
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(order.begin(), order.begin() + 4),
              (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(order[4], static_cast<uint8_t>(first.back().ns + 1)) << "then the new ones";
}

// While the channel has not shown itself (the fate of four frames) and
// nothing is lost, two frames at most are outstanding, so that few are cut
// to the cautious length; then the window is the agreed one and frames are
// PACLEN long.
TEST_F(DataLinkTest, WhileTheChannelIsUnknownTwoFramesAtMostAreOutstanding) {
    open(Modulo::k128);
    send(std::string(20 * 128, 'u'));
    EXPECT_EQ(sent(),
              (Lines{"I S0 R0 " + std::string(64, 'u'), "I S1 R0 " + std::string(64, 'u')}));
    peerS(FrameType::kRR, 2);
    EXPECT_EQ(sent().size(), 2u);
    peerS(FrameType::kRR, 4);
    const std::vector<Frame> shown = link_->takeFrames();
    ASSERT_GT(shown.size(), 2u);
    EXPECT_EQ(shown[0].info.size(), 128u);

    // A frame lost before that: the window opens (a small one would wait a
    // timeout for every frame or two on such a channel), the frames stay
    // cautious.
    channel_ = ChannelModel();
    open(Modulo::k128);
    send(std::string(20 * 128, 'u'));
    EXPECT_EQ(sent().size(), 2u);
    peerS(FrameType::kSREJ, 0);
    bool newFrame = false;
    for (const Frame& f : link_->takeFrames()) {
        if (f.type != FrameType::kI || f.ns < 2) continue;
        newFrame = true;
        EXPECT_EQ(f.info.size(), FrameSizer::kCautious);
    }
    EXPECT_TRUE(newFrame) << "a third frame outstanding";
}

// A T1 that runs keeps timing the oldest frame outstanding: new frames
// sent meanwhile do not put it off, or a peer that answers nothing would
// never be polled while data goes.
TEST_F(DataLinkTest, T1KeepsTimingTheOldestFrameWhileNewOnesGo) {
    channelShown();
    open();
    send("a");
    sent();
    const std::optional<milliseconds> due = link_->nextTimer();
    ASSERT_TRUE(due);
    wait(milliseconds(1000));
    send("b");
    EXPECT_EQ(sent(), Lines{"I S1 R0 b"});
    EXPECT_EQ(link_->nextTimer(), due);
    EXPECT_EQ(nextTimer(), *due);
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
}

// The peer's answer to a frame that took a timeout to come times nothing:
// its first answer may have been lost, and this one is a round late. A
// timely answer brings T1 towards the turnaround.
TEST_F(DataLinkTest, AnAnswerAfterATimeoutDoesNotLengthenT1) {
    for (const bool timedOut : {true, false}) {
        SCOPED_TRACE(timedOut ? "after a timeout" : "in time");
        channelShown();
        open();
        const milliseconds before = link_->t1Value();
        send("a");
        sent();
        if (timedOut) {
            nextTimer();
            nextTimer();
            EXPECT_EQ(sent(), (Lines{"RR cmd P R0", "RR cmd P R0"}));
            peerS(FrameType::kRR, 1);
            EXPECT_EQ(link_->t1Value(), before);
        } else {
            wait(milliseconds(1200));
            peerS(FrameType::kRR, 1);
            EXPECT_LT(link_->t1Value(), before);
        }
    }
}

// With SREJ a frame sent again for the peer's SREJ is not sent once more for
// an SREJ that came before that copy could reach the peer; and the answer
// to a poll asks again only for frames that were on the air before the poll
// (those handed over after it may be on their way still).
TEST_F(DataLinkTest, WithSrejAFrameOnItsWayIsNotSentAgain) {
    channelShown();
    open(Modulo::k128);
    for (const char* s : {"a", "b", "c"}) send(s);
    sent();
    peerS(FrameType::kSREJ, 1);
    EXPECT_EQ(sent(), Lines{"I S1 R0 b"});
    peerS(FrameType::kSREJ, 1);
    EXPECT_EQ(sent(), Lines{}) << "the copy is still on its way";
    wait(milliseconds(3000));
    peerS(FrameType::kSREJ, 1);
    EXPECT_EQ(sent(), Lines{"I S1 R0 b"}) << "that copy was lost too";

    channelShown();
    open(Modulo::k128);
    send("a");
    send("b");
    sent();
    nextTimer();
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
    send("c");
    EXPECT_EQ(sent(), Lines{"I S2 R0 c"});
    peerS(FrameType::kRR, 0, false, true);
    EXPECT_EQ(sent(), (Lines{"I S0 R0 a", "I S1 R0 b"})) << "c went after the poll";
}

// A long frame sent on a channel that then turns out to lose bytes: the
// poll for the peer's answer goes as an RR of its own after what goes
// again, as it gets through more often than the frame; and from its third
// transmission the frame goes several times in one (with SREJ: the peer
// keeps the first copy that gets through; with REJ a second copy would be
// out of sequence, so one goes).
TEST_F(DataLinkTest, OnAChannelLosingBytesAFrameGoesAgainInCopiesAndThePollApart) {
    for (const Modulo modulo : {Modulo::k128, Modulo::k8}) {
        SCOPED_TRACE(modulo == Modulo::k128 ? "SREJ" : "REJ");
        channel_ = ChannelModel();
        channelShown();
        open(modulo);
        send(std::string(2 * 128, 'w'));
        const std::vector<Frame> first = link_->takeFrames();
        ASSERT_EQ(first.size(), 2u);
        ASSERT_EQ(first[0].info.size(), 128u);
        channelLosingBytes();
        // The peer asks for the first frame; the modem still holds two
        // seconds of ours, so what goes again waits its turn, and the poll
        // follows the last of it.
        const auto askAgain = [&] {
            peerS(modulo == Modulo::k128 ? FrameType::kSREJ : FrameType::kREJ, 0);
            link_->endOfInput(now_);
            std::vector<Frame> again;
            while (again.empty() || again.back().type == FrameType::kI) {
                nextTimer();
                for (Frame& f : link_->takeFrames()) again.push_back(std::move(f));
                if (again.size() > 12) break;
            }
            return again;
        };
        const auto copiesOfFirst = [](const std::vector<Frame>& frames) {
            return std::count_if(frames.begin(), frames.end(), [](const Frame& f) {
                return f.type == FrameType::kI && f.ns == 0;
            });
        };
        const std::vector<Frame> second = askAgain();
        EXPECT_TRUE(link_->takeFrames().empty());
        EXPECT_EQ(copiesOfFirst(second), 1) << "its second transmission";
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(summary(second.back()), "RR cmd P R0");
        for (const Frame& f : second) {
            if (f.type == FrameType::kI) {
                EXPECT_FALSE(f.pollFinal);
            }
        }
        // Lost again, and asked for once that copy is off the air.
        wait(milliseconds(5000));
        link_->takeFrames();
        const std::vector<Frame> third = askAgain();
        if (modulo == Modulo::k128) {
            EXPECT_GE(copiesOfFirst(third), 2);
            EXPECT_LE(copiesOfFirst(third), 4);
        } else {
            EXPECT_EQ(copiesOfFirst(third), 1);
        }
    }
}

TEST_F(DataLinkTest, ThePeerBusyHoldsNewFramesAndPollingGoesOn) {
    open();
    send("a");
    sent();
    peerS(FrameType::kRNR, 1);
    send("b");
    EXPECT_EQ(sent(), Lines{}) << "busy";
    peerS(FrameType::kRR, 1);
    EXPECT_EQ(sent(), Lines{"I S1 R0 b"});
    peerS(FrameType::kRNR, 2);
    send("c");
    nextTimer();
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
    peerS(FrameType::kRR, 2, false, true);
    EXPECT_EQ(sent(), Lines{"I S2 R0 c"});
}

TEST_F(DataLinkTest, Modulo128AsksForTheMissingFrameAloneAndKeepsTheRest) {
    open(Modulo::k128);
    peerI(0, 0, "a");
    peerI(2, 0, "c");  // b lost
    EXPECT_EQ(sent(), Lines{"SREJ res F R1"});
    peerI(3, 0, "d");
    peerI(5, 0, "f");  // e lost too
    EXPECT_EQ(sent(), Lines{"SREJ res R4"});
    EXPECT_EQ(link_->takeReceived(), "a");
    peerI(1, 0, "b");
    EXPECT_EQ(link_->takeReceived(), "bcd");
    peerI(4, 0, "e");
    EXPECT_EQ(link_->takeReceived(), "ef");
    nextTimer();
    EXPECT_EQ(sent(), Lines{"RR res R6"});
}

TEST_F(DataLinkTest, ASelectiveRejectSendsOnlyTheFramesAskedFor) {
    channelShown();
    open(Modulo::k128);
    for (const char* s : {"a", "b", "c", "d", "e"}) send(s);
    sent();
    peerS(FrameType::kSREJ, 1);  // F clear: only asks
    EXPECT_EQ(sent(), Lines{"I S1 R0 b"});
    EXPECT_EQ(link_->unacknowledgedBytes(), 5u);
    // Multi-SREJ: N(R) and more numbers in the information field.
    peerS(FrameType::kSREJ, 2, false, true, std::string{static_cast<char>(4 << 1)});
    EXPECT_EQ(sent(), (Lines{"I S2 R0 c", "I S4 R0 e"}));
    EXPECT_EQ(link_->unacknowledgedBytes(), 3u) << "F set: a and b acknowledged";
    peerS(FrameType::kRR, 5);
    EXPECT_EQ(link_->unacknowledgedBytes(), 0u);
}

TEST_F(DataLinkTest, AFrameTwiceIsDeliveredOnceAndAcknowledgedAgain) {
    struct Case {
        Modulo modulo;
        const char* answer;
    } cases[] = {{Modulo::k8, "REJ res R1"}, {Modulo::k128, "RR res R1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.modulo));
        open(c.modulo);
        peerI(0, 0, "once");
        nextTimer();
        EXPECT_EQ(sent(), Lines{"RR res R1"});
        peerI(0, 0, "once");  // our RR was lost
        if (c.modulo == Modulo::k128) nextTimer();
        EXPECT_EQ(sent(), Lines{c.answer});
        EXPECT_EQ(link_->takeReceived(), "once");
    }
}

TEST_F(DataLinkTest, AnNrOutsideTheWindowResetsTheLinkAndNothingIsLost) {
    open();
    send("welcome");
    sent();
    peerS(FrameType::kRR, 5);  // we sent one frame: 5 acknowledges nothing we have
    EXPECT_EQ(sent(), Lines{"SABM P"});
    EXPECT_EQ(link_->state(), DataLink::State::kResetting);
    peerI(0, 0, "ignored while resetting");
    EXPECT_EQ(link_->takeReceived(), "");
    peerU(FrameType::kUA, false, true);
    EXPECT_EQ(link_->state(), DataLink::State::kConnected);
    EXPECT_EQ(sent(), Lines{"I S0 R0 welcome"});
}

TEST_F(DataLinkTest, TheCallersSabmAgainStartsOverAndResendsWhatItMissed) {
    // Our UA got lost: the caller calls again while our first frames wait.
    open();
    send("welcome");
    sent();
    peerU(FrameType::kSABM, true, true);
    EXPECT_EQ(sent(), (Lines{"UA F", "I S0 R0 welcome"}));
    peerS(FrameType::kRR, 1);
    EXPECT_EQ(link_->unacknowledgedBytes(), 0u);
}

TEST_F(DataLinkTest, AnFrmrIsAnsweredByResettingTheLinkAsV20) {
    open(Modulo::k128);
    send("x");
    sent();
    peerU(FrameType::kFRMR, false, false, "\x00\x00\x01");
    EXPECT_EQ(sent(), Lines{"SABM P"});
    EXPECT_EQ(link_->terms().modulo, Modulo::k8);
    peerU(FrameType::kUA, false, true);
    EXPECT_EQ(sent(), Lines{"I S0 R0 x"});
}

// A v2.2 link with more frames outstanding than modulo 8 numbers, which
// the caller sets up again as v2.0: with SABM (our UA to its SABME lost, it
// falls back as direwolf does) or, in the other direction, with an FRMR. What
// it has not acknowledged goes again, in order, numbered anew.
TEST_F(DataLinkTest, AV22LinkSetUpAgainAsV20ResendsWhatWasNotAcknowledged) {
    for (const FrameType how : {FrameType::kSABM, FrameType::kFRMR}) {
        SCOPED_TRACE(how == FrameType::kSABM ? "SABM" : "FRMR");
        channelShown();
        open(Modulo::k128);
        std::string data;
        for (int i = 0; i < 12; ++i) data += std::string(128, static_cast<char>('a' + i));
        send(data);
        const std::vector<Frame> first = link_->takeFrames();
        ASSERT_GT(first.size(), 8u) << "more than modulo 8 numbers";
        peerS(FrameType::kRR, 2);
        link_->takeFrames();
        if (how == FrameType::kSABM) {
            peerU(FrameType::kSABM, true, true);
        } else {
            peerU(FrameType::kFRMR, false, false, std::string("\x00\x00\x01", 3));
            EXPECT_EQ(sent(), Lines{"SABM P"});
            peerU(FrameType::kUA, false, true);
        }
        EXPECT_EQ(link_->terms().modulo, Modulo::k8);
        EXPECT_EQ(link_->unacknowledgedBytes(), data.size() - 2 * 128);
        std::string again;
        for (int round = 0; round < 20 && link_->unacknowledgedBytes() > 0; ++round) {
            uint8_t next = 0;
            for (const Frame& f : link_->takeFrames()) {
                if (f.type != FrameType::kI) continue;
                again += f.info;
                next = static_cast<uint8_t>((f.ns + 1) % 8);
            }
            peerS(FrameType::kRR, next);
        }
        EXPECT_EQ(again, data.substr(2 * 128));
    }
}

TEST_F(DataLinkTest, DisconnectFromEitherSide) {
    open();
    peerU(FrameType::kDISC, true, true);
    EXPECT_EQ(sent(), Lines{"UA F"});
    EXPECT_EQ(link_->ending(), DataLink::Ending::kPeerDisconnected);

    open();
    peerU(FrameType::kDM, false, false);
    EXPECT_EQ(link_->ending(), DataLink::Ending::kPeerDisconnected);

    // Ours: what is queued goes first, acknowledged, then DISC.
    settings_.window8 = 1;
    open();
    send("bye");
    send("73");
    link_->disconnect(now_);
    EXPECT_EQ(sent(), Lines{"I S0 R0 bye"});
    peerS(FrameType::kRR, 1);
    EXPECT_EQ(sent(), Lines{"I S1 R0 73"});
    peerS(FrameType::kRR, 2);
    EXPECT_EQ(sent(), Lines{"DISC P"});
    EXPECT_EQ(link_->state(), DataLink::State::kReleasing);
    peerU(FrameType::kUA, false, true);
    EXPECT_EQ(link_->ending(), DataLink::Ending::kReleased);

    settings_.window8 = 4;

    // A DISC never answered is given up after the retries.
    settings_.retry = 2;
    open();
    link_->disconnect(now_);
    EXPECT_EQ(sent(), Lines{"DISC P"});
    nextTimer();
    EXPECT_EQ(sent(), Lines{"DISC P"});
    nextTimer();
    EXPECT_EQ(link_->ending(), DataLink::Ending::kReleased);
}

TEST_F(DataLinkTest, T3ChecksAnIdleLink) {
    settings_.idleCheck = milliseconds(300000);
    open();
    const milliseconds start = now_;
    EXPECT_EQ(nextTimer() - start, milliseconds(300000));
    EXPECT_EQ(sent(), Lines{"RR cmd P R0"});
    peerS(FrameType::kRR, 0, false, true);
    EXPECT_EQ(link_->state(), DataLink::State::kConnected);
    settings_.idleCheck = milliseconds(0);
    open();
    EXPECT_FALSE(link_->nextTimer()) << "CHECK 0: no wake-ups on an idle link";
}

TEST_F(DataLinkTest, PollsFromThePeerAreAnswered) {
    open();
    peerS(FrameType::kRR, 0, true, true);
    EXPECT_EQ(sent(), Lines{"RR res F R0"});
    peerI(0, 0, "x", true);
    EXPECT_EQ(sent(), Lines{"RR res F R1"});
    peerU(FrameType::kTEST, true, true, "ping");
    EXPECT_EQ(sent(), Lines{"TEST F ping"});
    peerU(FrameType::kUA, false, true);
    EXPECT_EQ(sent(), Lines{}) << "a UA nobody asked for changes nothing";
    EXPECT_EQ(link_->state(), DataLink::State::kConnected);
}

TEST_F(DataLinkTest, AnXidSetsTheWindowAndTheIFieldLength) {
    open(Modulo::k128);
    XidParameters offer;
    offer.modulo = Modulo::k128;
    offer.rejectModes = kRej | kSrej;
    offer.iFieldRxBytes = 16;
    offer.windowRx = 2;
    offer.ackTimerMs = 5000;
    offer.retries = 12;
    peerU(FrameType::kXID, true, true, encodeXid(offer));
    const std::vector<Frame> frames = link_->takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(summary(frames[0]), "XID F [" + std::to_string(frames[0].info.size()) + " bytes]");
    const std::optional<XidParameters> response = decodeXid(frames[0].info);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->modulo, Modulo::k128);
    EXPECT_EQ(response->rejectModes, kSrej);
    EXPECT_EQ(response->ackTimerMs, 5000u);
    EXPECT_EQ(response->retries, 12u);
    send(std::string(40, 'y'));
    EXPECT_EQ(sent(),
              (Lines{"I S0 R0 " + std::string(16, 'y'), "I S1 R0 " + std::string(16, 'y')}));
    EXPECT_EQ(link_->terms().retry, 12u);
}

TEST_F(DataLinkTest, RepliesGoBackOverTheReversedPathNotYetRepeated) {
    // The caller came JA1ABC>JL1XYZ-1,RELAY1*,RELAY2*: back via RELAY2, RELAY1.
    Address second = *Address::parse("RELAY2");
    second.flag = true;
    Address first = *Address::parse("RELAY1");
    first.flag = true;
    open(Modulo::k8, {second, first});
    send("x");
    const std::vector<Frame> frames = link_->takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].digipeaters.size(), 2u);
    EXPECT_EQ(frames[0].digipeaters[0].text(), "RELAY2");
    EXPECT_EQ(frames[0].digipeaters[1].text(), "RELAY1");
    EXPECT_FALSE(frames[0].digipeaters[0].flag || frames[0].digipeaters[1].flag);
    // And T1 is longer through two digipeaters: FRACK x 5 to start with.
    EXPECT_GE(link_->t1Value(), milliseconds(5 * 3000));
}

TEST_F(DataLinkTest, FramesGetShorterWhileFramesAreBeingLost) {
    open(Modulo::k128);
    // The channel has lost long frames and delivered short ones.
    for (int i = 0; i < 40; ++i) {
        channel_.sizer.transmitted(128, i % 12 == 0);
        channel_.sizer.transmitted(24, i % 3 != 0);
    }
    send(std::string(256, 'z'));
    const std::vector<Frame> frames = link_->takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_LT(frames[0].info.size(), 64u);
    // The retry budget grows with the loss, beyond RETRY.
    EXPECT_GT(link_->retryBudgetNow(), settings_.retry);
}

}  // namespace
}  // namespace station::ax25
