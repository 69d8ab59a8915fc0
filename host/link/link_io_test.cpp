#include "host/link/link_io.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::Idle;
using testing_support::StationFixture;

class LinkIo : public ::testing::Test {
  protected:
    StationFixture station;
    Host& host = station.makeHost();
    void received(std::string_view bytes) { station.platform.tnc.toHost += bytes; }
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

}  // namespace
}  // namespace host
