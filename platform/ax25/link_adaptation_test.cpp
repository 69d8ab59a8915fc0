#include "platform/ax25/link_adaptation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace station::ax25 {
namespace {

using std::chrono::milliseconds;

TEST(AirTime, FramesQueueBehindEachOtherAndOnlyAnIdleModemsBurstIsMeasured) {
    AirTime air;
    const milliseconds t0{1000};
    const AirTime::HandOver a = air.handOver(100, t0);
    const AirTime::HandOver b = air.handOver(50, t0);
    EXPECT_EQ(a.expectedEnd, t0 + milliseconds(700));
    EXPECT_EQ(b.expectedEnd, t0 + milliseconds(1050));
    EXPECT_EQ(b.bytesAhead, 150u);
    EXPECT_TRUE(a.measurable && b.measurable);
    // Handed while the burst is still on the air: what is ahead is a guess.
    const AirTime::HandOver c = air.handOver(10, t0 + milliseconds(500));
    EXPECT_FALSE(c.measurable);
    EXPECT_EQ(c.expectedEnd, t0 + milliseconds(1120));
    // Once the modem is idle again, a new burst starts.
    const AirTime::HandOver d = air.handOver(10, t0 + milliseconds(5000));
    EXPECT_TRUE(d.measurable);
    EXPECT_EQ(d.bytesAhead, 10u);
}

TEST(AirTime, AnswersBoundTheTimePerByteFromAboveAndOnlyBringItDown) {
    struct Case {
        const char* what;
        std::size_t bytes;
        milliseconds roundTrip;
        double expected;
    } cases[] = {
        {"slower than assumed: no change", 100, milliseconds(2000), 7.0},
        {"a little faster: the bound", 1000, milliseconds(5000), 5.0},
        {"far faster: halved at most", 1000, milliseconds(500), 3.5},
    };
    for (const Case& c : cases) {
        AirTime air;
        const milliseconds t0{0};
        const AirTime::HandOver h = air.handOver(c.bytes, t0);
        air.answered(h, t0, t0 + c.roundTrip);
        EXPECT_DOUBLE_EQ(air.msPerByte(), c.expected) << c.what;
    }
    // Repeated fast answers converge on the channel, never beyond the fastest.
    AirTime air;
    for (int i = 0; i < 40; ++i) {
        const milliseconds at{100000 * (i + 1)};
        const AirTime::HandOver h = air.handOver(1000, at);
        air.answered(h, at, at + milliseconds(20));
    }
    EXPECT_DOUBLE_EQ(air.msPerByte(), AirTime::kFastestMsPerByte);
}

// An answer to a frame says it is off the air: when the estimate had it
// later (the channel is faster than 1200 baud, or the modem sent sooner),
// what was queued behind it is brought forward by as much; an answer later
// than the estimate changes nothing.
TEST(AirTime, AnAnswerBringsTheQueueBehindTheFrameForward) {
    AirTime air;
    const milliseconds t0{1000};
    const AirTime::HandOver first = air.handOver(100, t0);  // off the air 700 ms on
    air.handOver(100, t0);                                  // 1400 ms
    air.handOver(100, t0);                                  // 2100 ms
    air.leftAir(first, t0 + milliseconds(900));
    EXPECT_EQ(air.queueEnd(), t0 + milliseconds(2100)) << "unchanged: answered late";
    air.leftAir(first, t0 + milliseconds(300));
    EXPECT_EQ(air.queueEnd(), t0 + milliseconds(1700)) << "400 ms sooner";
    // Never before now.
    const AirTime::HandOver last = air.handOver(10, t0 + milliseconds(300));
    air.leftAir(last, t0 + milliseconds(301));
    EXPECT_EQ(air.queueEnd(), t0 + milliseconds(301));
}

// A channel that loses whole transmissions with one chance and each byte
// with another, and a sizer choosing its frames on it for a while.
struct Channel {
    double whole, perByte;
};

std::size_t settle(FrameSizer& sizer, const Channel& channel, std::mt19937& random, int frames,
                   std::size_t longest = 128) {
    std::uniform_real_distribution<double> draw(0, 1);
    std::size_t length = longest;
    for (int i = 0; i < frames; ++i) {
        length = sizer.nextLength(longest);
        const double p =
            channel.whole *
            std::pow(channel.perByte, static_cast<double>(length + kFrameOverheadBytes));
        sizer.transmitted(length, draw(random) < p);
    }
    return sizer.length(longest);
}

TEST(FrameSizer, LongFramesOnAGoodChannelAndOnOneThatLosesWholeTransmissions) {
    std::mt19937 random(7);
    FrameSizer fresh;
    EXPECT_EQ(fresh.length(128), FrameSizer::kCautious) << "no evidence yet: cautious";
    EXPECT_EQ(fresh.length(10), 10u) << "never above the longest allowed";
    // Cautious until the fate of four frames is known, however old.
    for (unsigned i = 1; i < FrameSizer::kFatesForLong; ++i) fresh.transmitted(64, true);
    EXPECT_FALSE(fresh.channelShown());
    EXPECT_EQ(fresh.length(128), FrameSizer::kCautious);
    fresh.transmitted(64, true);
    EXPECT_TRUE(fresh.channelShown());
    EXPECT_EQ(fresh.length(128), 128u);
    FrameSizer clean;
    EXPECT_EQ(settle(clean, {1.0, 1.0}, random, 200), 128u);
    FrameSizer wholeLost;
    EXPECT_GE(settle(wholeLost, {0.7, 1.0}, random, 300), 80u);
    EXPECT_NEAR(wholeLost.chance(128), 0.7, 0.15);
}

TEST(FrameSizer, ShortFramesWhereBytesAreLost) {
    // 3 % of 10.7 ms audio datagrams lost at 1200 baud: a 128-byte frame
    // (about 147 bytes on the air) gets through about 6 % of the time.
    std::mt19937 random(11);
    FrameSizer sizer;
    const Channel lossy{1.0, 0.981};
    const std::size_t length = settle(sizer, lossy, random, 300);
    EXPECT_GE(length, FrameSizer::kShortest);
    EXPECT_LE(length, 48u);
    // Where it has evidence, the estimate is near the channel's truth.
    EXPECT_NEAR(sizer.chance(length), std::pow(0.981, length + kFrameOverheadBytes), 0.1);
    EXPECT_LT(sizer.chance(128), 0.25);
}

TEST(FrameSizer, FollowsAChannelThatChanges) {
    std::mt19937 random(3);
    FrameSizer sizer;
    EXPECT_EQ(settle(sizer, {1.0, 1.0}, random, 100), 128u);
    EXPECT_LE(settle(sizer, {1.0, 0.981}, random, 200), 64u) << "the channel got bad";
    EXPECT_EQ(settle(sizer, {1.0, 1.0}, random, 200), 128u) << "and good again";
}

TEST(RetryBudget, FitsTheLossBetweenRetryAndFourTimesRetry) {
    struct Case {
        uint32_t retry;
        double roundChance;
        uint32_t expected;
    } cases[] = {
        {10, 0.99, 10},  // a clean channel: RETRY as set
        {10, 0.70, 10},  // ln(1e-5) / ln(0.3) = 9.6
        {10, 0.46, 19},  // ln(1e-5) / ln(0.54) = 18.7
        {10, 0.10, 40},  // would be 110: four times RETRY
        {3, 0.46, 12},   // four times RETRY again
        {15, 0.46, 19},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retryBudget(c.retry, c.roundChance), c.expected)
            << c.retry << " at " << c.roundChance;
    EXPECT_EQ(retryBudget(0, 0.5), std::numeric_limits<uint32_t>::max()) << "RETRY 0: for ever";
}

TEST(RetryBudget, TheRoundsOfSpellsThatEndedInProgressSetIt) {
    RoundHistory history;
    EXPECT_EQ(retryBudget(10, history.successRate()), 10u) << "nothing seen yet: RETRY";
    // A channel where a round gets through one time in three.
    for (int i = 0; i < 30; ++i) history.spellEnded(3);
    EXPECT_NEAR(history.successRate(), 1.0 / 3, 0.05);
    EXPECT_EQ(retryBudget(10, history.successRate()), 29u);
    // A clean spell brings it back down over time.
    for (int i = 0; i < 60; ++i) history.spellEnded(1);
    EXPECT_EQ(retryBudget(10, history.successRate()), 10u);
    history.spellEnded(0);  // no timeout at all: nothing to learn
    EXPECT_EQ(retryBudget(10, history.successRate()), 10u);
}

}  // namespace
}  // namespace station::ax25
