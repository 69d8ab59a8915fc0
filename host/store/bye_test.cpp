/*
 * Checks the timed disconnect's target and the cut of a typed notice on bare values, then runs the
 * bye and version commands on a station fixture with a fake TNC and a clock of its own. A scenario
 * puts its settings and files in place, logs in, runs the command, and compares the lines sent,
 * the TNC commands and STATUS.DAT. The order matters: login settles whether a notice is wanted,
 * and logIn discards the login's own output so that the comparisons start at the command.
 */
#include "host/store/bye.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/errors.h"
#include "common/status_file.h"
#include "common/text.h"
#include "host/session/login.h"
#include "host/session/session_loop.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::FakeTnc;
using testing_support::StationFixture;

TEST(DisconnectTarget, FiveSecondsOnExceptJustBeforeMidnight) {
    EXPECT_EQ(disconnectTarget(0), 5);
    EXPECT_EQ(disconnectTarget(34200), 34205);
    // 86393 + 5 = 86398 is the largest target used as it is, one below the limit of kSecondsPerDay
    // - 1 = 86399.
    EXPECT_EQ(disconnectTarget(86393), 86398);
    // From 86394 on the target would reach 86399: it becomes 5, already past.
    EXPECT_EQ(disconnectTarget(86394), 5);
    EXPECT_EQ(disconnectTarget(86397), 5);
    EXPECT_EQ(disconnectTarget(86399), 5);
}

TEST(NoticeFromLine, ShortLinesTakeTheDefault) {
    EXPECT_EQ(noticeFromLine("\r\n"), "");
    EXPECT_EQ(noticeFromLine("123456789\r\n"), "");  // nine characters
    // The limit counts the line end: ten characters with CR LF make exactly 12 bytes and are kept,
    // nine make 11 and give the empty text that calls for the default.
    EXPECT_EQ(noticeFromLine("1234567890\r\n"), "1234567890");
}

TEST(NoticeFromLine, KeepsTheFirstSixtyBytes) {
    // The lengths put the line end on each side of the 60-byte cut: 58 + 2 just fits, 59 leaves
    // the CR as the 60th byte and loses the LF, 70 has no line end left to cut at.
    std::string typed58(58, 'a'), typed59(59, 'b'), typed70(70, 'c');
    // The line end inside the first 60 bytes is not part of the notice.
    EXPECT_EQ(noticeFromLine(typed58 + "\r\n"), typed58);
    EXPECT_EQ(noticeFromLine(typed59 + "\r\n"), typed59);
    EXPECT_EQ(noticeFromLine(typed70 + "\r\n"), std::string(60, 'c'));
}

TEST(NoticeFromLine, EndsOnAWholeCharacter) {
    // "A" and 30 kanji: the 60th byte is the lead byte of the 30th kanji,
    // which is left out whole rather than shown halved to every caller.
    std::string kanji30;
    for (int i = 0; i < 30; ++i) kanji30 += "\x88\x9f";
    // The A shifts the pairs by one byte: 29 kanji end at byte 1 + 58 = 59. Without it all 30 end
    // exactly at byte 60 and stay.
    EXPECT_EQ(noticeFromLine("A" + kanji30 + "\r\n"), "A" + kanji30.substr(0, 58));
    EXPECT_EQ(noticeFromLine(kanji30 + "\r\n"), kanji30);
}

// --- scenarios on a station in a scratch directory ---------------------------

class ByeTest : public ::testing::Test {
  protected:
    StationFixture station;

    // Sets by hand what a connect would, with the path padded to 22 columns as captureConnectPath
    // leaves it, then logs in. For a console session the fake TNC's mode and carrier are left as
    // they are.
    Host& logIn(bool atConsole = false) {
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        if (atConsole) {
            h.isConsoleSession = true;
        } else {
            station.platform.tnc.mode = FakeTnc::Mode::Transparent;
            station.platform.tnc.carrier = true;
        }
        h.session.callsign = "JA1ABC";
        h.session.connectPath = station::leftField("JA1ABC", 22);
        login(h);
        station.platform.tnc.transparentOut.clear();
        station.platform.tnc.written.clear();
        return h;
    }
    // Must run before logIn, which settles noticeWanted from it. STATUS.DAT gets its seven lines,
    // the notice last; the tests find the session tags in the fourth.
    void withNotice(const std::string& noticeLine) {
        station.setSetting(55, "1");
        station.write("STATUS.DAT", "0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n" + noticeLine + "\r\n");
    }
    // The station types `line` when asked.
    void answers(const std::string& line) { station.platform.tnc.toHost += line + "\r"; }
    // byeCommand leaves by throwing SessionEnding; runSessionPart carries out the session end and
    // throws SessionOver, so the files hold their final state when this returns.
    void bye(Host& h) {
        EXPECT_THROW(runSessionPart(h, [&h] { byeCommand(h); }), SessionOver);
    }
    std::vector<std::string> sent() const { return station.linesToStation(); }
    bool wasSent(const std::string& line) const {
        auto lines = sent();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(ByeTest, FarewellTextVersionAndTheDisconnectFiveSecondsLater) {
    station.writeText("END_MON.TXT", {"SAYONARA", "73"});
    Host& h = logIn();
    auto before = station.platform.now();
    bye(h);
    EXPECT_EQ(sent(), (std::vector<std::string>{">", "SAYONARA", "73", "    ", "MSG80[Ver3.40]"}));
    auto waited = station.platform.now() - before;
    // The target is counted in whole seconds: begun at 10.9 s, the wait aims at second 15 and
    // lasts 4.1 s, hence a range instead of exactly five.
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_LT(waited, std::chrono::seconds(6));
    // Break and "D" come before the session end's own break and beacon.
    const auto& written = station.platform.tnc.written;
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 3),
              (std::vector<std::string>{"<BREAK>", "D", "<BREAK>"}));
    EXPECT_TRUE(written[3].starts_with("BT ")) << written[3];
    EXPECT_EQ(station.readLines("STATUS.DAT")[3], ",B");
}

TEST_F(ByeTest, AMissingFarewellTextIsTheRunTimeError) {
    std::filesystem::remove(station.directory.file("TEXT/END_MON.TXT"));
    Host& h = logIn();
    try {
        // Called without runSessionPart, so the StationError arrives as sendTextFile raised it.
        // FAIL is reached only if byeCommand returns.
        byeCommand(h);
        FAIL() << "the bye went on";
    } catch (const station::StationError& error) {
        EXPECT_EQ(error.file(), "END_MON.TXT");
    }
}

TEST_F(ByeTest, ColourStationGetsTheColourFarewellAndPromptStyle1ItsLine) {
    station.setSetting(42, "1");
    station.writeText("END_ESC.TXT", {"\x1b[33mSAYONARA"});
    station.writeText("END_MON.TXT", {"PLAIN"});
    Host& h = logIn();
    h.session.screenType = station::ScreenType::kColour;
    h.session.connectedMinutes = " 12";
    bye(h);
    EXPECT_EQ(sent(), (std::vector<std::string>{"MSG188[JA1ABC]MSG93[ 12]", ">", "\x1b[33mSAYONARA",
                                                "    ", "MSG80[Ver3.40]"}));
}

TEST_F(ByeTest, LostCarrierDuringTheFarewellEndsTheSessionWithItsTag) {
    station.writeText("END_MON.TXT", {"ONE", "TWO"});
    Host& h = logIn();
    // The carrier goes after the login: the ">" is still sent, the farewell text is not. The tag
    // survives because byeCommand adds it before it sends anything.
    station.platform.tnc.carrier = false;
    bye(h);
    EXPECT_EQ(sent(), (std::vector<std::string>{">"}));
    EXPECT_EQ(station.readLines("STATUS.DAT")[3], ",B");
    EXPECT_EQ(station.readLines("LOG.DAT").size(), 1u);
}

TEST_F(ByeTest, AtMidnightTheDisconnectDoesNotWait) {
    Host& h = logIn();
    // 23:59:57 is second 86397, whose target is 5, already past.
    station.platform.setClock({2026, 12, 20, 23, 59, 57});
    auto before = station.platform.now();
    bye(h);
    EXPECT_LT(station.platform.now() - before, std::chrono::seconds(1));
    EXPECT_EQ(station.readLines("STATUS.DAT")[3], ",B");
}

TEST_F(ByeTest, TodaysNoticeIsNotAskedFor) {
    withNotice("2026-12-20 JA1ZZZ hello from today");
    Host& h = logIn();
    EXPECT_FALSE(h.session.noticeWanted);
    bye(h);
    EXPECT_FALSE(wasSent("MSG200[]"));
    EXPECT_EQ(station.readLines("STATUS.DAT")[6], "2026-12-20 JA1ZZZ hello from today");
}

TEST_F(ByeTest, TheConsoleIsNotAskedForANotice) {
    // This notice is as old as the one NoticeTest replaces over the air, so its date is not what
    // spares it.
    withNotice("2026-12-19 JA1ZZZ old");
    Host& h = logIn(true);
    bye(h);
    EXPECT_EQ(station.readLines("STATUS.DAT")[6], "2026-12-19 JA1ZZZ old");
}

struct NoticeCase {
    std::string typed;
    std::string stored;  // line 7 after the date, the callsign and a blank
    const char* answer;  // the confirmation
};
void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << "typed " << testing_support::shown(c.typed);
}

class NoticeTest : public ByeTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeTest, StoredInStatusLine7) {
    const NoticeCase& c = GetParam();
    withNotice("2026-12-19 JA1ZZZ old");
    Host& h = logIn();
    ASSERT_TRUE(h.session.noticeWanted);
    // Queued beforehand, since bye does not return until the session is over; readInputLine takes
    // it when the dialogue asks.
    answers(c.typed);
    bye(h);
    std::vector<std::string> lines = sent();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "MSG200[]");
    EXPECT_EQ(lines[1], "MSG201[]");
    EXPECT_EQ(lines[2], c.answer);

    std::string expected7 = "2026-12-20 JA1ABC " + c.stored;
    // Read as raw bytes: a CR kept in the notice would show as extra bytes or an extra line.
    std::string file = station.read("STATUS.DAT");
    EXPECT_TRUE(file.ends_with("\r\n" + expected7 + "\r\n")) << file;
    EXPECT_EQ(station.readLines("STATUS.DAT").size(), 7u);
    // Every reader takes line 7 as the notice alone.
    station::StatusFile status;
    station::readStatusFile(station.directory.file("STATUS.DAT"), status);
    EXPECT_EQ(status.noticeLine, expected7);
    // The session end writes the tags after the dialogue has stored the notice, and neither write
    // may lose the other's line.
    EXPECT_EQ(status.lastSessionTags, ",B");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, NoticeTest,
    ::testing::Values(NoticeCase{std::string(70, 'x'), std::string(60, 'x'), "MSG204[]"},
                      NoticeCase{"Hello there", "Hello there", "MSG204[]"},
                      NoticeCase{std::string(58, 'y'), std::string(58, 'y'), "MSG204[]"},
                      NoticeCase{std::string(59, 'z'), std::string(59, 'z'), "MSG204[]"},
                      NoticeCase{"123456789", "MSG202[]", "MSG203[]"},
                      NoticeCase{"", "MSG202[]", "MSG203[]"}));

TEST_F(ByeTest, VersionIsOneLineThenThePrompt) {
    station.setSetting(41, "0");
    Host& h = logIn();
    versionCommand(h);
    EXPECT_EQ(sent(), (std::vector<std::string>{" ", "MSG187[Ver3.40]MSG81[JA1ABC]", " ",
                                                "JA1ABC de JR1HST :at 0Z on 261220MSG123[]"}));
    EXPECT_EQ(h.session.sessionTags, ",V");
}

}  // namespace
}  // namespace host
