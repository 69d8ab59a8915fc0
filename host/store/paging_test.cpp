/*
 * Tests the page and the chat with the station in session, from the counter's text up to a run of
 * the whole program. The fixture keeps virtual time, so keys are scheduled before the blocking
 * call they are meant to interrupt, and fifty seconds of ringing need no real waiting. The results
 * are read in the lines sent to the station, the cells of the console and the session's tags and
 * mode. ChatTest builds on the same login and switches the chat through runSysopKey, the way the
 * waits run the key's handler.
 */
#include "host/store/paging.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/sjis.h"
#include "host/commands/dispatcher.h"
#include "host/link/link_io.h"
#include "host/session/login.h"
#include "host/session/session_loop.h"
#include "host/station/sysop_keys.h"
#include "platform/display/terminal_display.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::FakeTnc;
using testing_support::StationFixture;
using Lines = std::vector<std::string>;

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PageCounter, BothNumbersRightAlignedInFourPlaces) {
    EXPECT_EQ(pageCounterText(1), station::sjis(" 呼出しタイム :    1/ 200 "));
    EXPECT_EQ(pageCounterText(57), station::sjis(" 呼出しタイム :   57/ 200 "));
    EXPECT_EQ(pageCounterText(200), station::sjis(" 呼出しタイム :  200/ 200 "));
}

class PagingTest : public ::testing::Test {
  protected:
    StationFixture station;

    Host& logIn() {
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        station.platform.tnc.mode = FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.session.callsign = "JA1ABC";
        h.session.connectPath = station::leftField("JA1ABC", 22);
        login(h);
        station.platform.tnc.transparentOut.clear();
        // A ring takes its length of virtual time, so a key can come during one.
        station.platform.pacing_ = 1;
        return h;
    }

    std::string counterRow(int ring) { return station::trimRightBlanks(pageCounterText(ring)); }

    // Presses a key while the console shows ring `ring`.
    void pressDuringRing(int ring) {
        // Looks every 50 ms of virtual time and schedules itself again until the wanted ring
        // shows. A ring lasts 250 ms, so none can slip between two looks, and the single key falls
        // inside the pause after which ring() looks for it.
        station.platform.at(station.platform.now() + milliseconds(50), [this, ring] {
            if (station.consoleRow(23) == counterRow(ring))
                station.platform.type("x");
            else
                pressDuringRing(ring);
        });
    }

    int rowShowing(const std::string& text) {
        for (int row = 1; row <= 25; ++row)
            if (station.consoleRow(row).find(text) != std::string::npos) return row;
        return 0;
    }

    Lines sent() const { return station.linesToStation(); }
};

TEST_F(PagingTest, AKeyDuringAnyRingAnswersThePage) {
    // Both ends are covered: at 200 the loop reaches its limit on the very ring that is answered,
    // and the key must still count as an answer.
    for (int answeredAt : {1, 2, 100, 199, 200}) {
        Host& h = logIn();
        int beepsBefore = station.platform.beeps;
        pressDuringRing(answeredAt);
        pageSysop(h);
        EXPECT_EQ(station.platform.beeps - beepsBefore, answeredAt) << "one bell per ring";
        Lines lines = sent();
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
                  (Lines{" ", "MSG164[]", " ", "MSG97[]", " "}))
            << "ring " << answeredAt << ": answered, then the prompt";
        EXPECT_EQ(h.session.sessionTags, ",T");
        EXPECT_NE(rowShowing(counterRow(answeredAt)), 0) << "the counter stopped at the ring";
        EXPECT_EQ(station.platform.keys.size(), 0u) << "the answering key is taken";
    }
}

TEST_F(PagingTest, NobodyAtTheConsoleGivesUpAfterTwoHundredQuarterSecondRings) {
    Host& h = logIn();
    int beepsBefore = station.platform.beeps;
    auto start = station.platform.now();
    pageSysop(h);
    EXPECT_EQ(station.platform.beeps - beepsBefore, kPageLimit);
    EXPECT_GE(station.platform.now() - start, kPageLimit * kRingLength) << "about 50 s at pacing 1";
    Lines lines = sent();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
              (Lines{" ", "MSG164[]", " ", "MSG165[]", " "}));
    EXPECT_NE(rowShowing(counterRow(200)), 0);
}

// The rings are a pause the sysop lives through: they follow the screen
// pacing, not the link's.
TEST_F(PagingTest, TheRingsFollowTheScreenPacing) {
    Host& h = logIn();
    // At the link's pacing the page would last 200 x 250 ms x 0.2 = 10 s, well under the 50 s
    // demanded below.
    station.platform.pacing_ = 0.2;
    station.platform.screenPacing_ = 1;
    auto start = station.platform.now();
    pageSysop(h);
    EXPECT_GE(station.platform.now() - start, kPageLimit * kRingLength);
    EXPECT_LT(station.platform.now() - start, kPageLimit * kRingLength * 2);
}

TEST_F(PagingTest, KeysTypedBeforeThePageDoNotAnswerIt) {
    Host& h = logIn();
    // pageSysop sets these aside before the first ring, so it rings to the end; they are not left
    // over for a later wait either.
    station.platform.type("abc\r");
    pageSysop(h);
    EXPECT_TRUE(contains(sent(), "MSG165[]"));
    EXPECT_FALSE(contains(sent(), "MSG97[]"));
    EXPECT_TRUE(station.platform.keys.empty());
}

TEST_F(PagingTest, TheConsoleShowsWhoCallsInGreen) {
    Host& h = logIn();
    pageSysop(h);
    const std::string line = station::sjis("《 JA1ABC が呼出しをかけました！ 》");
    int row = rowShowing(line);
    ASSERT_NE(row, 0);
    EXPECT_EQ(station.platform.console().text().at(row, 1).colour, 2);
    EXPECT_EQ(station.consoleRow(row - 1), "") << "an empty line before";
    EXPECT_EQ(station.consoleRow(row + 1), counterRow(kPageLimit)) << "the counter under it";
}

TEST_F(PagingTest, F2DuringThePageAnswersItAndStartsTheChat) {
    Host& h = logIn();
    // Comes at about the twelfth ring of 250 ms. The page itself takes the key and then calls
    // toggleChat, so message 97 goes out before the chat's 178.
    station.platform.at(station.platform.now() + seconds(3), [&] { station.platform.press(2); });
    pageSysop(h);
    Lines lines = sent();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
              (Lines{" ", "MSG164[]", " ", "MSG97[]", "MSG178[]"}));
    EXPECT_EQ(h.session.sessionMode, SessionMode::kChat);
}

// --- chat -----------------------------------------------------------------------

class ChatTest : public PagingTest {
  protected:
    const platform::Cell& chatLabel() { return station.platform.console().text().at(25, 10); }
    // Column 10 is index 9, and the four half-width kana take one byte each in Shift-JIS.
    std::string chatLabelText() { return station.consoleRow(25).substr(9, 4); }
};

TEST_F(ChatTest, F2TwiceChatsAndComesBackWithOneTagAndThePrompt) {
    Host& h = logIn();
    // A tag already there shows that the chat's tag is appended; it comes when the chat ends, not
    // when it starts.
    h.session.sessionTags = ",V";
    runSysopKey(h, 2);
    EXPECT_EQ(h.session.sessionMode, SessionMode::kChat);
    EXPECT_EQ(sent(), (Lines{"MSG178[]"}));
    EXPECT_EQ(chatLabelText(), station::sjis("ﾁｬｯﾄ"));
    EXPECT_EQ(chatLabel().colour, 3);

    runSysopKey(h, 2);
    EXPECT_EQ(h.session.sessionMode, SessionMode::kCommands);
    Lines lines = sent();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), (Lines{"MSG178[]", "MSG179[]", " "}))
        << "the prompt follows the end of the chat";
    EXPECT_EQ(chatLabel().colour, 7) << "the label is at rest again";
    EXPECT_EQ(h.session.sessionTags, ",V,Chat");

    runSysopKey(h, 2);
    runSysopKey(h, 2);
    EXPECT_EQ(h.session.sessionTags, ",V,Chat,Chat") << "one tag per chat";
}

TEST_F(ChatTest, TheLabelComesBackInTheIndicatorColourOfTheScheme) {
    // With this setting indicatorTextColour gives 0 where the test above finds 7, so a fixed
    // resting colour would fail.
    station.setSetting(59, "1");
    Host& h = logIn();
    runSysopKey(h, 2);
    runSysopKey(h, 2);
    EXPECT_EQ(chatLabel().colour, 0);
}

TEST_F(ChatTest, F2OutsideASessionDoesNothing) {
    // There is no logIn here: sessionActive is not set, and toggleChat returns before it touches
    // anything.
    Host& h = station.makeHost();
    // auto copies the console here, so the last check compares two screens and not one with
    // itself.
    auto before = station.platform.console();
    runSysopKey(h, 2);
    EXPECT_EQ(h.session.sessionMode, SessionMode::kCommands);
    EXPECT_TRUE(station.platform.tnc.transparentOut.empty());
    EXPECT_TRUE(station.platform.tnc.written.empty());
    EXPECT_TRUE(station.platform.console() == before);
}

TEST_F(ChatTest, TheStationsLinesAreChatAndTheSysopsLinesGoToTheStation) {
    Host& h = logIn();
    runSysopKey(h, 2);
    // Drops the chat's opening message, so the exact comparison below holds only what the two
    // lines cause.
    station.platform.tnc.transparentOut.clear();
    station.platform.type("Hello from the console\r");
    // V would run versionCommand and leave a tag if it were taken as a command.
    station.platform.tnc.toHost += "V\r";
    receiveLine(h);
    dispatchCommand(h);
    EXPECT_EQ(station.platform.tnc.transparentOut, "Hello from the console\r")
        << "the typed line, and no answer to the station's line";
    EXPECT_EQ(h.session.sessionTags, "") << "nothing ran";
    EXPECT_NE(rowShowing("Hello from the console"), 0);
}

TEST_F(ChatTest, EscapeSequencesInChatNeverReachTheSysopsTerminal) {
    Host& h = logIn();
    runSysopKey(h, 2);
    auto& con = station.platform.console();
    // A text on row 1 betrays a clear or a cursor sent home; the cursor is then moved away from it
    // to row 24.
    con.locate(1, 1);
    con.print("TITLE ROW");
    con.locate(24, 1);
    platform::TerminalRenderer renderer;
    // The first drawing is discarded, so drawn holds only what the renderer gives after the
    // station's line.
    renderer.update(con);
    // The line carries a title change closed by BEL, a clear, a cursor move, a reset and a device
    // control string. The literal is split before the c because c is a hexadecimal digit: joined,
    // it would be read as part of the \x1b escape.
    station.platform.tnc.toHost +=
        "hi there \x1b]0;owned\x07 \x1b[2J\x1b[1;1H\x1b"
        "c\x1bP+q\x1b\\ and the end\r";
    receiveLine(h);
    dispatchCommand(h);
    std::string drawn = renderer.update(con);
    EXPECT_NE(rowShowing("hi there"), 0) << "the text is shown";
    EXPECT_EQ(station.consoleRow(1), "TITLE ROW") << "nothing cleared or moved";
    EXPECT_EQ(drawn.find("\x1b]"), std::string::npos) << "no title change";
    EXPECT_EQ(drawn.find("\x1b[2J"), std::string::npos) << "no clear";
    EXPECT_EQ(drawn.find("\x1b"
                         "c"),
              std::string::npos)
        << "no reset";
    EXPECT_EQ(drawn.find("\x1bP"), std::string::npos) << "no device control";
    EXPECT_EQ(drawn.find('\a'), std::string::npos) << "no bell";
}

TEST_F(ChatTest, ASessionThatEndsInChatPutsTheLabelToRest) {
    Host& h = logIn();
    runSysopKey(h, 2);
    // Hung up while the chat is on: the session end must rest the label first and reset the mode
    // after, since clearChatIndicator does nothing once the mode is no longer kChat.
    station.platform.tnc.hangUp();
    EXPECT_THROW(runSessionPart(h,
                                [&h] {
                                    receiveLine(h);
                                    sessionStep(h);
                                }),
                 SessionOver);
    EXPECT_EQ(chatLabel().colour, 7);
    EXPECT_EQ(h.session.sessionMode, SessionMode::kCommands);
}

// --- through the whole program -------------------------------------------------

TEST(PagingOverTheAir, APageAnsweredThenAChatBothWays) {
    StationFixture station;
    auto& p = station.platform;
    p.at(seconds(1), [&] { p.tnc.connect("JA1ABC", {"T"}); });
    // At pacing 0 the rings take no time: nobody answers, and the sysop
    // starts the chat afterwards.
    p.at(seconds(5), [&] { p.press(2); });
    // In command mode L would list the log and add its tag; in the chat it is only text, so the
    // tags at the end go from T to Chat to B.
    p.at(seconds(6), [&] { p.tnc.stationLines.push_back("L"); });
    p.at(seconds(7), [&] { p.type("Nice to meet you\r"); });
    p.at(seconds(8), [&] { p.press(2); });
    // The second F2 must come before this: B is a command again only after the chat has ended, and
    // it closes the session.
    p.at(seconds(9), [&] { p.tnc.stationLines.push_back("B"); });
    station.run();
    Lines lines = station.linesToStation();
    EXPECT_TRUE(contains(lines, "MSG165[]"));
    EXPECT_TRUE(contains(lines, "MSG178[]"));
    EXPECT_TRUE(contains(lines, "Nice to meet you"));
    EXPECT_TRUE(contains(lines, "MSG179[]"));
    EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",T,Chat,B")
        << "the station's line in the chat ran nothing";
}

}  // namespace
}  // namespace host
