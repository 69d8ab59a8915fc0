#include "host/link/link_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::milliseconds;
using testing_support::Idle;
using testing_support::StationFixture;

class LinkIo : public ::testing::Test {
  protected:
    StationFixture station;
    Host& host = station.makeHost();
    void received(std::string_view bytes) { station.platform.tnc.toHost += bytes; }
    int consoleRowsWith(const std::string& text) {
        int rows = 0;
        for (int row = 1; row <= 25; ++row)
            if (station.consoleRow(row).find(text) != std::string::npos) ++rows;
        return rows;
    }
};

TEST_F(LinkIo, ReceiverDropsLineFeedsAndKeepsTheRestForLater) {
    received("abc\r\nde");
    receiveLine(host);
    EXPECT_EQ(host.currentLine, "abc\r\n");
    EXPECT_EQ(host.receivedText, "de");
}

TEST_F(LinkIo, TwoLinesOfOneDrainAreTakenOneAfterTheOther) {
    received("one\rtwo\r");
    receiveLine(host);
    EXPECT_EQ(host.currentLine, "one\r\n");
    EXPECT_TRUE(station.platform.tnc.toHost.empty());
    receiveLine(host);
    EXPECT_EQ(host.currentLine, "two\r\n");
}

TEST_F(LinkIo, ColourSequencesAreShownNotKept) {
    struct Case {
        const char* bytes;
        const char* line;
        int colour;  // console colour of the text after the sequence
    } cases[] = {
        {"a\x1b[33mbc\r", "abc\r\n", 6},  // yellow
        {"\x1b[31mred\r", "red\r\n", 4},  // red
        {"\x1b[0;32mgo\r", "go\r\n", 2},  // two steps: zero, semicolon, then green
        {"\x1b[44mxy\r", "xy\r\n", 9},    // a background colour is shown bright
        {"\x1b[0mXok\r", "ok\r\n", 7},    // three bytes after ESC: the X goes too
    };
    for (const auto& c : cases) {
        host.receivedText.clear();
        host.consoleColour = 7;
        received(c.bytes);
        receiveLine(host);
        EXPECT_EQ(host.currentLine, c.line) << c.bytes;
        EXPECT_FALSE(host.colourLatched) << "the carriage return ends the colour";
        // The last text byte before CR sits on the row above the cursor.
        auto& con = station.platform.console();
        int row = con.cursorRow() - 1;
        int column = static_cast<int>(std::string(c.line).size()) - 2;
        EXPECT_EQ(con.text().at(row, column).colour, c.colour) << c.bytes;
    }
}

TEST_F(LinkIo, ADisconnectReportOutsideASessionIsJustALine) {
    received("*** DISCONNECTED\r");
    receiveLine(host);
    EXPECT_EQ(host.currentLine, "*** DISCONNECTED\r\n");
    EXPECT_TRUE(station.platform.tnc.written.empty());
}

TEST_F(LinkIo, SendLineReachesTheTncExceptInTheConsoleSession) {
    sendLine(host, "hello");
    EXPECT_EQ(station.platform.tnc.written, std::vector<std::string>{"hello"});
    EXPECT_EQ(station.consoleRow(23), "hello");
    host.isConsoleSession = true;
    sendLine(host, "console only");
    EXPECT_EQ(station.platform.tnc.written.size(), 1u);
    EXPECT_EQ(station.consoleRow(23), "console only");
}

TEST_F(LinkIo, ATncCommandAwaitsItsReplyAndDropsIt) {
    sendTncCommand(host, "MON OFF");
    EXPECT_EQ(station.platform.tnc.written, std::vector<std::string>{"MON OFF"});
    EXPECT_TRUE(host.currentLine.empty());
    EXPECT_EQ(host.receivedText, "cmd:") << "the prompt has no line end; it heads the next line";
}

TEST_F(LinkIo, ATncReplyEndsAtALineEndOrAtThePromptWhicheverComesFirst) {
    station.platform.tnc.answerCommands = false;
    struct Case {
        const char* arrived;  // what the TNC has sent when the command goes out
        const char* left;     // what stays in the received text after the reply
    } cases[] = {
        {"CONOK was ON\r\ncmd:", "cmd:"},  // echo off: the reply line
        {"cmd:", ""},                      // echo off, a reply of the prompt alone
        {"cmd:D\r\nNot while disconnected\r\n", "D\r\nNot while disconnected\r\n"},
        {"\r\ncmd:", "cmd:"},  // the line end after a break
    };
    for (const auto& c : cases) {
        host.receivedText.clear();
        received(c.arrived);
        sendTncCommand(host, "D");
        EXPECT_EQ(host.receivedText, c.left) << ::testing::PrintToString(std::string(c.arrived));
        EXPECT_TRUE(host.currentLine.empty());
    }
}

TEST_F(LinkIo, ATncReplyIsWhatCameAfterTheCommandTheRestStays) {
    // Echo on: the earlier command's reply and prompt were still waiting.
    host.receivedText = "MONITOR was ON\r\ncmd:";
    station.platform.tnc.answerCommands = false;
    received("CONO OFF\r\nCONOK was ON\r\ncmd:");
    sendTncCommand(host, "CONO OFF");
    EXPECT_EQ(host.receivedText, "MONITOR was ON\r\ncmd:CONOK was ON\r\ncmd:");
}

TEST_F(LinkIo, ConsoleTypingInTheConsoleSession) {
    host.isConsoleSession = true;
    struct Case {
        std::string keys;
        std::string line;
    } cases[] = {
        {"\r", "\r\n"},                                 // Return alone: an empty line
        {"ab\bc\r", "ac\r\n"},                          // backspace
        {"\b\bx\r", "x\r\n"},                           // nothing to rub out
        {"a" + station::sjis("漢") + "\b\r", "a\r\n"},  // a kanji goes whole
        {station::sjis("亜") + "b\b\r",
         station::sjis("亜") + "\r\n"},  // 0x88 0x9F: its trail byte looks like a lead byte
    };
    for (const auto& c : cases) {
        station.platform.type(c.keys);
        readInputLine(host);
        EXPECT_EQ(host.currentLine, c.line);
        EXPECT_FALSE(host.carrierLost);
    }
}

TEST_F(LinkIo, ConsoleTypingWhileWaitingGoesToTheTnc) {
    station.platform.type("MYCALL\r");
    station.platform.tnc.answerCommands = false;
    try {
        receiveLine(host);
    } catch (const Idle&) {
    }
    EXPECT_EQ(station.platform.tnc.written, std::vector<std::string>{"MYCALL"});
}

TEST_F(LinkIo, CarrierFollowsTheSignalButNeverFailsTheConsole) {
    station.platform.tnc.carrier = false;
    checkCarrier(host);
    EXPECT_TRUE(host.carrierLost);
    station.platform.tnc.carrier = true;
    checkCarrier(host);
    EXPECT_FALSE(host.carrierLost);
    station.platform.tnc.carrier = false;
    host.isConsoleSession = true;
    checkCarrier(host);
    EXPECT_FALSE(host.carrierLost);
}

TEST_F(LinkIo, ATncThatDoesNotAnswerIsWaitedForOnlyTheReplyTime) {
    station.platform.tnc.answerCommands = false;
    station.platform.replyTimeout = std::chrono::milliseconds(5000);
    auto start = station.platform.now();
    sendTncCommand(host, "MON OFF");
    auto waited = station.platform.now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(5000));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    EXPECT_EQ(station.platform.tnc.written, std::vector<std::string>{"MON OFF"});
    EXPECT_EQ(consoleRowsWith("no reply to \"MON OFF\""), 1) << "the sysop is told";
}

TEST_F(LinkIo, WithoutALinkATncCommandIsShownAndNothingIsAwaited) {
    station.platform.linkPresent = false;
    auto start = station.platform.now();
    sendTncCommand(host, "CONO ON");
    EXPECT_EQ(station.platform.now(), start);
    EXPECT_TRUE(station.platform.tnc.written.empty());
    EXPECT_EQ(consoleRowsWith("CONO ON"), 1) << "shown as every command is";
}

// At pacing 1 each line waits half a second before it goes to a TNC on a
// wire, so the TNC is not overrun; a TNC inside the program (agw://) takes
// them at once, its link's window being its flow control. The bytes are the
// same either way.
TEST_F(LinkIo, LinesWaitBeforeATncOnAWireAndGoAtOnceToOneInsideTheProgram) {
    std::string sentOverAWire;
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside the program" : "on a wire");
        StationFixture fresh;
        Host& session = fresh.makeHost();
        fresh.platform.pacing_ = 1;
        fresh.platform.tncInside = inside;
        fresh.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
        session.connected = true;
        const auto start = fresh.platform.now();
        for (int i = 1; i <= 10; ++i) sendLine(session, "line " + std::to_string(i));
        const auto took = fresh.platform.now() - start;
        if (inside) {
            EXPECT_EQ(took.count(), 0);
            EXPECT_EQ(fresh.platform.tnc.transparentOut, sentOverAWire);
        } else {
            EXPECT_GE(took, 10 * std::chrono::milliseconds(500));
            EXPECT_EQ(took, 10 * session.pauseSend);
            sentOverAWire = fresh.platform.tnc.transparentOut;
            EXPECT_EQ(sentOverAWire.substr(0, 14), "line 1\rline 2\r");
        }
    }
}

// The receiver's pause before each drain, half a second at pacing 1, lets a
// TNC on a wire finish the line it is sending; a TNC inside the program has
// handed over what its link took, so the station answers a caller's line at
// once. The lines taken are the same either way.
TEST_F(LinkIo, ADrainWaitsForATncOnAWireAndNotForOneInsideTheProgram) {
    std::vector<std::string> takenOverAWire;
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside the program" : "on a wire");
        StationFixture fresh;
        Host& session = fresh.makeHost();
        fresh.platform.pacing_ = 1;
        fresh.platform.tncInside = inside;
        session.connected = true;
        session.lastTransmission = fresh.platform.secondsSinceMidnight();
        std::vector<std::string> taken;
        milliseconds longest{0};
        for (const char* line : {"W\r", "a title\r", "a body line\r", ".\r"}) {
            fresh.platform.tnc.toHost += line;
            const auto start = fresh.platform.now();
            receiveLine(session);
            longest = std::max(longest, fresh.platform.now() - start);
            taken.push_back(session.currentLine);
            session.currentLine.clear();
        }
        if (inside) {
            EXPECT_LT(longest, session.pauseSend) << "no line waits for the pause";
            EXPECT_EQ(taken, takenOverAWire);
        } else {
            EXPECT_GE(longest, milliseconds(500));
            takenOverAWire = taken;
            EXPECT_EQ(taken.front(), "W\r\n");
        }
    }
}

TEST_F(LinkIo, AnEscapeCutShortByTheLineEndDoesNotSwallowTheLine) {
    received("*** CONNECTED to JA1ABC\x1b[3\rnext\r");
    receiveLine(host);
    EXPECT_EQ(host.currentLine, "*** CONNECTED to JA1ABC\r\n");
    receiveLine(host);
    EXPECT_EQ(host.currentLine, "next\r\n");
}

TEST_F(LinkIo, AnOverlongLineIsCutWithOneNoticeAndTheNextLineComesWhole) {
    // A megabyte without a line end, then a line: the first is cut at 4 KB,
    // the rest of it dropped; the next line is taken as it came.
    station.platform.tnc.queueBulk(std::string(1 << 20, 'x') + "\rV\r");
    receiveLine(host);
    EXPECT_EQ(host.currentLine, std::string(4096, 'x') + "\r\n");
    receiveLine(host);
    EXPECT_EQ(host.currentLine, "V\r\n");
    EXPECT_TRUE(host.receivedText.empty());
    EXPECT_EQ(consoleRowsWith("longer than 4096 bytes"), 1);
    EXPECT_FALSE(host.droppingLongLine);
}

TEST(LinkIoSession, ACommandAfterAMegabyteLineIsAnsweredAtOnce) {
    StationFixture station;
    auto& p = station.platform;
    p.at(std::chrono::seconds(1), [&] { p.tnc.connect("JA1ABC"); });
    p.at(std::chrono::seconds(5), [&] { p.tnc.queueBulk(std::string(1 << 20, 'x') + "\rB\r"); });
    // The bye follows the long line at once: its timed disconnect (5 s) has
    // run a few seconds later.
    std::string tags;
    p.at(std::chrono::seconds(12), [&] { tags = station.readLines("STATUS.DAT").at(3); });
    station.run();
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back(), 'B') << tags;
    for (const auto& line : station.linesToStation())
        EXPECT_LT(line.size(), 5000u) << "no line of the megabyte goes out whole";
}

// The sysop types while a station floods the link with lines: the receiver
// stops at its bound and leaves the rest in the port, and the line entry
// then sleeps until a key comes instead of looking at the port again and
// again; the typed line goes out, the station's lines are all taken after.
TEST(LinkIoSession, TheSysopTypingWhileAStationFloodsTheLinkWaitsWithoutSpinning) {
    StationFixture station;
    Host& host = station.makeHost();
    auto& p = station.platform;
    host.connected = true;
    host.sessionActive = true;
    p.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
    p.tnc.carrier = true;
    host.lastTransmission = p.secondsSinceMidnight();  // not idle
    std::string flood;
    for (int line = 0; line < 400; ++line) flood += std::string(99, 'x') + "\r";
    p.tnc.queueBulk(flood);
    p.at(p.now() + std::chrono::seconds(2), [&p] { p.type("i\r"); });
    long waits = 0;
    p.onWait = [&waits] {
        if (++waits > 1000) throw std::runtime_error("the line entry spins");
    };
    consoleLineEntry(host, platform::Key::ofByte('h'));
    p.onWait = nullptr;
    EXPECT_LT(waits, 100);
    EXPECT_NE(p.tnc.transparentOut.find("hi\r"), std::string::npos);
    int lines = 0;
    while (lineWaiting(host) || p.serialHasInput()) {
        receiveLine(host);
        ++lines;
    }
    EXPECT_EQ(lines, 400);
}

}  // namespace
}  // namespace host
