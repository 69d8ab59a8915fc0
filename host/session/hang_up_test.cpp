// A station that hangs up while the station waits at a question. A TNC-2
// leaves transparent mode, prints a line end, then "*** DISCONNECTED", and
// drops the carrier line only a moment later, each in a read of its own: the
// line end is part of the report, not the station's answer.
#include <gtest/gtest.h>

#include "common/sjis.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::FakeTnc;
using testing_support::SeedMessage;
using testing_support::SeedUser;
using testing_support::StationFixture;
using Lines = std::vector<std::string>;

// A registered station with unread personal mail on the mail board and a
// board of twelve messages (more than a page of ten).
void seedStation(StationFixture& station) {
    testing_support::seedUsers(station, {SeedUser{.callsign = "JA1ABC"}});
    SeedMessage mail{.title = "MAIL", .messageState = "PN", .toCall = "JA1ABC"};
    testing_support::seedBoard(station, 0, {mail, mail});
    testing_support::seedBoard(station, 1, std::vector<SeedMessage>(12));
    for (int n = 1; n <= 2; ++n) station.write("BBS/BD0/" + std::to_string(n), "MAIL\r\n");
    for (int n = 1; n <= 12; ++n)
        station.write("BBS/BD1/" + std::to_string(n), "BODY " + std::to_string(n) + "\r\n");
    station.writeText("BOARD1.TXT", {"BOARDS"});
}

// The message files a question must leave as they were.
Lines messageFiles(const StationFixture& station) {
    Lines files;
    for (int board = 0; board <= 1; ++board) {
        const std::string dir = "BBS/BD" + std::to_string(board) + "/";
        files.push_back(station.read(dir + "INDEX.DAT"));
        files.push_back(station.read(dir + "FILENO.DAT"));
        for (int n = 1; n <= 13; ++n) files.push_back(station.read(dir + std::to_string(n)));
    }
    return files;
}

// What happened once the station hung up.
struct AfterHangUp {
    bool hungUp = false;
    std::string toStation;  // written while the TNC still passed lines on
    Lines commands;         // what the TNC's command interpreter received
    Lines messagesAtHangUp, messages;
    std::string users;
};

// JA1ABC calls, types `lines`, and hangs up at the next wait for its input:
// the line end, 20 ms later the report, `carrierDelay` later the carrier.
AfterHangUp hangUpAfter(const Lines& lines, milliseconds carrierDelay) {
    StationFixture station;
    seedStation(station);
    auto& p = station.platform;
    AfterHangUp after;
    std::size_t commandsBefore = 0, toStationBefore = 0;
    p.at(seconds(1), [&] { p.tnc.connect("JA1ABC", lines); });
    p.onWait = [&] {
        FakeTnc& tnc = p.tnc;
        if (after.hungUp || tnc.mode != FakeTnc::Mode::Transparent || !tnc.carrier ||
            tnc.transparentOut.empty() || !tnc.stationLines.empty() || !tnc.toHost.empty())
            return;
        after.hungUp = true;
        commandsBefore = tnc.written.size();
        toStationBefore = tnc.transparentOut.size();
        after.messagesAtHangUp = messageFiles(station);
        // The link has gone: from here the TNC is in command mode.
        tnc.mode = FakeTnc::Mode::Command;
        tnc.toHost += "\r\n";
        p.at(p.now() + milliseconds(20), [&p] { p.tnc.toHost += "*** DISCONNECTED\r\n"; });
        p.at(p.now() + milliseconds(20) + carrierDelay, [&p] { p.tnc.carrier = false; });
    };
    station.run();
    after.toStation = p.tnc.transparentOut.substr(toStationBefore);
    after.commands =
        Lines(p.tnc.written.begin() + static_cast<long>(commandsBefore), p.tnc.written.end());
    after.messages = messageFiles(station);
    // The station's record without the message counts the logout stamps in
    // (a message the question's command made before it asked is counted).
    after.users = station.read("USER.DAT").replace(79, 10, 10, '-');
    return after;
}

struct Question {
    const char* name;
    Lines lines;  // what the station types before the question
};
void PrintTo(const Question& q, std::ostream* os) {
    *os << q.name;
}

class HangUpAtAQuestion
    : public ::testing::TestWithParam<std::tuple<Question, int /* carrier delay, ms */>> {};

// At every question the hang-up ends the session as a hang-up at the prompt
// does: nothing goes out after it but the session end's own commands, the
// boards stay as the question found them and the station's record is as
// after a hang-up at the prompt.
TEST_P(HangUpAtAQuestion, EndsTheSessionAsAtThePrompt) {
    const auto& [question, delay] = GetParam();
    const AfterHangUp atPrompt = hangUpAfter({}, milliseconds(delay));
    const AfterHangUp atQuestion = hangUpAfter(question.lines, milliseconds(delay));
    ASSERT_TRUE(atPrompt.hungUp);
    ASSERT_TRUE(atQuestion.hungUp);
    EXPECT_EQ(atQuestion.toStation, "");
    EXPECT_EQ(atQuestion.commands, atPrompt.commands);
    ASSERT_GE(atPrompt.commands.size(), 3u);
    EXPECT_EQ(Lines(atPrompt.commands.begin(), atPrompt.commands.begin() + 3),
              (Lines{"<BREAK>", "D", "<BREAK>"}));
    EXPECT_TRUE(atQuestion.messages == atQuestion.messagesAtHangUp)
        << "INDEX.DAT, FILENO.DAT and the bodies";
    EXPECT_EQ(atQuestion.users, atPrompt.users);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, HangUpAtAQuestion,
    ::testing::Combine(
        ::testing::Values(Question{"NewMessageOption", {"N"}}, Question{"WriteTitle", {"W"}},
                          Question{"WriteBodyLine", {"W", "HELLO"}},
                          Question{"MailTitle", {"W JA1AAA"}}, Question{"UserMenu", {"U"}},
                          Question{"UserMenuNote", {"U", "1"}}, Question{"BoardChoice", {"C"}},
                          Question{"ListingPage", {"F"}}, Question{"ReadingList", {"R 1 2 3 4"}},
                          Question{"ByeNotice", {"B"}}),
        ::testing::Values(50, 200)),
    [](const auto& testCase) {
        return std::string(std::get<0>(testCase.param).name) + "_" +
               std::to_string(std::get<1>(testCase.param)) + "ms";
    });

// A station's own empty answer is still an answer, whether more follows or
// the station falls silent: at the new-message question it runs the scan,
// which reads the new messages out and counts the readings.
TEST(HangUp, AnEmptyAnswerWithoutAReportIsTheStationsAnswer) {
    for (const Lines& lines : {Lines{"N", "", "Y"}, Lines{"N", ""}}) {
        StationFixture station;
        seedStation(station);
        const std::string index = station.read("BBS/BD1/INDEX.DAT");
        station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ABC", lines); });
        station.run();
        EXPECT_NE(station.read("BBS/BD1/INDEX.DAT"), index) << lines.size();
    }
}

}  // namespace
}  // namespace host
