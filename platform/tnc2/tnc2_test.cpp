// The TNC-2 model's radio side: what it asks of its radio, and what the
// radio's events become for the host. (Its command language is tested
// through tncsim, tools/tncsim/tnc_test.cpp.)
#include "platform/tnc2/tnc2.h"

#include <gtest/gtest.h>

namespace station::tnc2 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Stands in for the air: it keeps what the TNC asks for so a test can compare it afterwards, and
// it never calls back by itself. The test plays the far side by calling the TNC's station-side
// operations.
struct RecordingRadio : Radio {
    // The outer optional says whether a test chose an answer, the inner one is what setCall()
    // returns. An inner nullopt means "later", and the test must then call callRegistered()
    // itself.
    std::optional<std::optional<bool>> answer;  // unset: accepted at once
    std::vector<std::string> calls, packets;
    std::vector<std::pair<CallerId, std::string>> unproto;
    int disconnects = 0;
    std::vector<bool> monitoring;

    std::optional<bool> setCall(const std::string& call) override {
        calls.push_back(call);
        return answer.value_or(true);
    }
    void connected(const CallerId&) override {}
    void sendPacket(std::string_view packet) override { packets.emplace_back(packet); }
    void disconnect() override { ++disconnects; }
    void sendUnproto(const CallerId& to, std::string_view text) override {
        unproto.emplace_back(to, std::string(text));
    }
    void monitor(bool on) override { monitoring.push_back(on); }
};

class Tnc2Test : public ::testing::Test {
  protected:
    Tnc2Test() { tnc_.hostConnected(); }
    // Returns everything the TNC has said since output was last taken, not just the reply to
    // `bytes`, so tests empty the buffer before an exact comparison.
    std::string host(std::string_view bytes) {
        tnc_.hostData(bytes);
        return tnc_.takeHostOutput();
    }
    void connectInTransparentMode() {
        host("CONM TRANS\r");
        ASSERT_TRUE(tnc_.incomingCall({"JA1ABC", {}}));
        tnc_.takeHostOutput();
    }

    // The TNC's clock reads this, so time moves only when a test changes it, and a due timer fires
    // only at the next runTimers().
    milliseconds now_{1000};
    TrafficLog log_{nullptr};
    RecordingRadio radio_;
    // Declared last because it keeps references to log_ and radio_: they are built before it and
    // outlive it.
    Tnc2 tnc_{log_, radio_, "TNC-2", [this] { return now_; }};
};

TEST_F(Tnc2Test, WhatGoesToTheStationLeavesInPacketsOfPaclen) {
    struct Case {
        const char* paclen;
        std::size_t bytes;
        std::vector<std::size_t> packets;
    } cases[] = {
        {"PACLEN 10", 25, {10, 10, 5}},
        {"PACLEN 128", 128, {128}},
        {"PACLEN 0", 300, {256, 44}},  // 0 is the largest, 256
    };
    connectInTransparentMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paclen);
        tnc_.hostBreak();
        host(std::string(c.paclen) + "\rT\r");
        radio_.packets.clear();
        const std::string data(c.bytes, 'x');
        EXPECT_EQ(host(data), "");
        now_ += seconds(1);  // PACTIME: the rest of the last packet leaves
        tnc_.runTimers();
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const std::string& p : radio_.packets) sizes.push_back(p.size()), joined += p;
        EXPECT_EQ(sizes, c.packets);
        EXPECT_EQ(joined, data);
    }
}

// A packet the radio was given, and when.
struct TimedPacket {
    int atMs;
    std::string bytes;
    bool operator==(const TimedPacket&) const = default;
};
void PrintTo(const TimedPacket& p, std::ostream* os) {
    *os << p.atMs << " ms: " << ::testing::PrintToString(p.bytes);
}

// The host's data is gathered into packets as a TNC-2 in transparent mode
// gathers it: a packet leaves when PACLEN (10 here) is full, the rest once
// PACTIME has passed. Each case writes at the given times and expects the
// packets at the given times, the clock going in steps of 100 ms.
TEST_F(Tnc2Test, PactimeGathersTheHostsDataIntoPackets) {
    struct Write {
        int atMs;
        const char* bytes;
    };
    struct Case {
        const char* what;
        const char* pactime;  // the command, "" for the factory AFTER 10
        std::vector<Write> writes;
        std::vector<TimedPacket> packets;
    } cases[] = {
        {"the factory AFTER 10: the rest 1 s after the host's last byte",
         "",
         {{0, "abc"}, {500, "def"}},
         {{1500, "abcdef"}}},
        {"a full packet leaves at once",
         "",
         {{0, "0123456789ab"}},
         {{0, "0123456789"}, {1000, "ab"}}},
        {"lines half a second apart fill packets",
         "",
         {{0, "aaaa\r"}, {500, "bbbb\r"}, {1000, "cccc\r"}},
         {{500, "aaaa\rbbbb\r"}, {2000, "cccc\r"}}},
        {"EVERY 10: 1 s after the packet's first byte",
         "PACTIME EVERY 10",
         {{0, "abc"}, {500, "def"}},
         {{1000, "abcdef"}}},
        {"AFTER 3", "PACT A 3", {{0, "abc"}, {200, "d"}}, {{500, "abcd"}}},
        {"AFTER 0: at once",
         "PACTIME AFTER 0",
         {{0, "abc"}, {500, "def"}},
         {{0, "abc"}, {500, "def"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!tnc_.carrier()) connectInTransparentMode();
        tnc_.hostBreak();
        host(std::string("PACLEN 10\rPACTIME AFTER 10\r") + c.pactime + "\rT\r");
        radio_.packets.clear();
        const milliseconds start = now_;
        std::vector<TimedPacket> sent;
        for (int t = 0; t <= 3000; t += 100) {
            now_ = start + milliseconds(t);
            if (const auto due = tnc_.nextTimer()) {
                EXPECT_GE(*due, now_ - milliseconds(100)) << "a timer left behind at " << t;
            }
            tnc_.runTimers();
            for (const Write& w : c.writes)
                if (w.atMs == t) host(w.bytes);
            for (const std::string& p : radio_.packets) sent.push_back({t, p});
            radio_.packets.clear();
        }
        EXPECT_EQ(sent, c.packets);
    }
}

TEST_F(Tnc2Test, TheGatheredRestLeavesAtOnceOnABreakAndConverseLinesEachAlone) {
    connectInTransparentMode();
    tnc_.hostBreak();
    host("PACLEN 10\rT\r");
    radio_.packets.clear();
    host("abc");
    EXPECT_EQ(tnc_.nextTimer(), now_ + seconds(1)) << "the platform's wait wakes for it";
    tnc_.hostBreak();
    EXPECT_EQ(radio_.packets, std::vector<std::string>{"abc"});
    EXPECT_EQ(tnc_.nextTimer(), std::nullopt);

    radio_.packets.clear();
    host("CONV\rone\rtwo\r");
    EXPECT_EQ(radio_.packets, (std::vector<std::string>{"one\r", "two\r"}))
        << "each CR sends its line, PACTIME or not";
}

// With a command time (CMDTIME) the three command characters leave
// transparent mode only with that much silence before them and after them;
// otherwise they are the station's data.
TEST_F(Tnc2Test, TheCommandCharactersCountOnlyWithTheCommandTimeAroundThem) {
    struct Case {
        const char* what;
        milliseconds before, after;
        bool leaves;
    } cases[] = {
        {"silence on both sides", seconds(1), seconds(1), true},
        {"too soon after data", milliseconds(300), seconds(1), false},
        {"data too soon after them", seconds(1), milliseconds(300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tnc2 tnc(log_, radio_, "TNC-2");
        tnc.setCommandTime(seconds(1), [this] { return now_; });
        tnc.hostConnected();
        tnc.hostData("CONM TRANS\r");
        ASSERT_TRUE(tnc.incomingCall({"JA1ABC", {}}));
        tnc.takeHostOutput();
        radio_.packets.clear();
        tnc.hostData("data\r");
        now_ += c.before;
        tnc.hostData("\x03\x03\x03");
        now_ += c.after;
        tnc.tick();
        tnc.hostData("\r");
        EXPECT_EQ(tnc.mode() == Mode::kCommand, c.leaves);
        std::string sent;
        for (const std::string& p : radio_.packets) sent += p;
        EXPECT_EQ(sent.find('\x03') == std::string::npos, c.leaves) << testing::PrintToString(sent);
        tnc.stationGone("the station disconnected");
    }
}

// CMDTIME is the guard the escape is checked with: what the command sets,
// what it shows; 0 leaves the break the only way back, as on a TNC-2.
TEST_F(Tnc2Test, CmdtimeIsTheGuardTheEscapeIsCheckedWith) {
    struct Case {
        const char* command;
        const char* shown;
        milliseconds silence;
        bool leaves;
    } cases[] = {
        {"CMDTIME 2", "CMDTIME 2", seconds(1), false},
        {"CMDTIME 2", "CMDTIME 2", seconds(2), true},
        {"CMDTIME 0", "CMDTIME 0", seconds(20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ", " + std::to_string(c.silence.count()) + " ms");
        Tnc2 tnc(log_, radio_, "TNC-2");
        tnc.setCommandTime(seconds(1), [this] { return now_; });
        tnc.hostConnected();
        tnc.hostData("CMDTIME\r");
        EXPECT_NE(tnc.takeHostOutput().find("CMDTIME 1\r\n"), std::string::npos);
        tnc.hostData(std::string(c.command) + "\rCMDTIME\rCONM TRANS\r");
        EXPECT_NE(tnc.takeHostOutput().find(std::string(c.shown) + "\r\n"), std::string::npos);
        ASSERT_TRUE(tnc.incomingCall({"JA1ABC", {}}));
        tnc.takeHostOutput();
        tnc.hostData("data\r");
        now_ += c.silence;
        tnc.hostData("\x03\x03\x03");
        now_ += c.silence;
        tnc.tick();
        EXPECT_EQ(tnc.mode() == Mode::kCommand, c.leaves);
        tnc.hostBreak();
        EXPECT_EQ(tnc.mode(), Mode::kCommand) << "the break always";
        tnc.stationGone("the station disconnected");
    }
}

// The TNC inside the program: its host's break is a call, so in transparent
// mode nothing of the data is a command, however quiet the line around it.
TEST_F(Tnc2Test, InsideTheProgramEveryByteInTransparentModeIsTheStationsData) {
    Tnc2 tnc(log_, radio_, "TNC-2", [this] { return now_; });
    tnc.takeBreakOnly();
    tnc.setCommandTime(seconds(1), [this] { return now_; });
    tnc.hostConnected();
    tnc.hostData("CMDTIME\rCMDTIME 1\rCMDTIME\rMY JA1ZZZ\rCONM TRANS\r");
    const std::string replies = tnc.takeHostOutput();
    // Asked, set and asked again (each line echoed): it checks no guard.
    EXPECT_TRUE(
        replies.starts_with("CMDTIME\r\nCMDTIME 0\r\ncmd:CMDTIME 1\r\nCMDTIME was 0\r\n"
                            "cmd:CMDTIME\r\nCMDTIME 0\r\ncmd:"))
        << testing::PrintToString(replies);
    ASSERT_TRUE(tnc.incomingCall({"JA1ABC", {}}));
    tnc.takeHostOutput();
    radio_.packets.clear();
    radio_.calls.clear();
    // What a stored message could hold: the escape with silence around it,
    // then a command.
    now_ += seconds(5);
    tnc.hostData("\x03\x03\x03");
    now_ += seconds(5);
    tnc.tick();
    tnc.hostData("\rMYCALL EVIL3\r");
    EXPECT_EQ(tnc.mode(), Mode::kTransparent);
    now_ += seconds(2);  // past PACTIME: the rest of the data leaves
    tnc.runTimers();
    std::string sent;
    for (const std::string& p : radio_.packets) sent += p;
    EXPECT_EQ(sent, "\x03\x03\x03\rMYCALL EVIL3\r");
    EXPECT_TRUE(radio_.calls.empty());
    EXPECT_EQ(tnc.settings().myCall, "JA1ZZZ");
    EXPECT_EQ(tnc.takeHostOutput(), "");
    tnc.hostBreak();
    EXPECT_EQ(tnc.mode(), Mode::kCommand);
    EXPECT_EQ(tnc.takeHostOutput(), "\r\ncmd:");
}

TEST_F(Tnc2Test, CallsItDoesNotTakeAreLeftToTheRadio) {
    host("CONO OFF\r");
    EXPECT_FALSE(tnc_.incomingCall({"JA1ABC", {}}));
    EXPECT_FALSE(tnc_.carrier());
    host("CONO ON\r");
    EXPECT_TRUE(tnc_.incomingCall({"JA1ABC", {}}));
    tnc_.takeHostOutput();
    EXPECT_FALSE(tnc_.incomingCall({"JA1XXX", {}})) << "one station at a time";
    EXPECT_EQ(tnc_.caller().callsign, "JA1ABC");
    EXPECT_EQ(tnc_.takeHostOutput(), "");
    tnc_.stationGone("the station disconnected");
    EXPECT_EQ(tnc_.takeHostOutput(), "*** DISCONNECTED\r\ncmd:");
    // Exactly one: neither refused call made the TNC ask for a disconnect.
    EXPECT_EQ(radio_.disconnects, 1) << "the radio hears of it even so";
}

TEST_F(Tnc2Test, MycallWaitsForTheRadiosAnswerAndWhatTheHostTypesWaitsWithIt) {
    // An engaged outer optional holding an empty one. Plain std::nullopt would leave it unset, and
    // the call would be accepted at once.
    radio_.answer = std::optional<bool>{};  // the answer comes later
    EXPECT_EQ(host("MY JA1ZZZ\rCONO OFF\r"), "MY JA1ZZZ\r\n");
    EXPECT_EQ(radio_.calls, std::vector<std::string>{"JA1ZZZ"});
    tnc_.callRegistered(true);
    // CONO OFF was not even echoed while held; it is echoed and run only after MYCALL's own reply
    // and prompt.
    EXPECT_EQ(tnc_.takeHostOutput(), "MYCALL was NOCALL\r\ncmd:CONO OFF\r\nCONOK was ON\r\ncmd:");
    EXPECT_EQ(tnc_.settings().myCall, "JA1ZZZ");

    EXPECT_EQ(host("MY JA1YYY\r"), "MY JA1YYY\r\n");
    tnc_.callRegistered(false);
    EXPECT_EQ(tnc_.takeHostOutput(), "EH?\r\ncmd:");
    EXPECT_EQ(tnc_.settings().myCall, "JA1ZZZ");
    tnc_.callRegistered(true);  // an answer nobody waits for
    EXPECT_EQ(tnc_.takeHostOutput(), "");
}

TEST_F(Tnc2Test, TheBeaconGoesEveryNTimesTenSecondsToUnproto) {
    host("BT JL1XYZ-1 Mailbox\rU BEACON VIA RELAY\r");
    EXPECT_EQ(tnc_.nextTimer(), std::nullopt);
    host("BEACON EVERY 3\r");
    // Clock at 1000 ms, so due at 31000: nothing goes at 30000, the beacon goes at 31000, and the
    // next is due at 61000.
    ASSERT_EQ(tnc_.nextTimer(), now_ + seconds(30));
    now_ += seconds(29);
    tnc_.runTimers();
    EXPECT_TRUE(radio_.unproto.empty());
    now_ += seconds(1);
    tnc_.runTimers();
    ASSERT_EQ(radio_.unproto.size(), 1u);
    EXPECT_EQ(radio_.unproto[0].first, (CallerId{"BEACON", {"RELAY"}}));
    EXPECT_EQ(radio_.unproto[0].second, "JL1XYZ-1 Mailbox");
    EXPECT_EQ(tnc_.nextTimer(), now_ + seconds(30));
    host("BEACON EVERY 0\r");
    EXPECT_EQ(tnc_.nextTimer(), std::nullopt);

    // Converse mode with no one connected sends its lines the same way.
    host("CONV\rhello\r");
    ASSERT_EQ(radio_.unproto.size(), 2u);
    EXPECT_EQ(radio_.unproto[1].second, "hello\r");
}

TEST_F(Tnc2Test, FramesHeardAreShownWithMonitorOnInCommandModeOnly) {
    const HeardFrame frame{"JA1AAA", "CQ", {"RELAY*"}, "hello\rworld\r"};
    tnc_.heard(frame);
    EXPECT_EQ(tnc_.takeHostOutput(), "") << "MONITOR OFF";
    EXPECT_EQ(host("M ON\r"), "M ON\r\nMONITOR was OFF\r\ncmd:");
    EXPECT_EQ(radio_.monitoring, std::vector<bool>{true});
    tnc_.heard(frame);
    // The leading CR LF leaves the line where "cmd:" stands. The CR inside the text becomes CR LF,
    // and the one at its end adds no blank line.
    EXPECT_EQ(tnc_.takeHostOutput(), "\r\nJA1AAA>CQ,RELAY*: hello\r\nworld\r\n");
    host("CONV\r");
    tnc_.heard(frame);
    EXPECT_EQ(tnc_.takeHostOutput(), "") << "converse mode";
}

}  // namespace
}  // namespace station::tnc2
