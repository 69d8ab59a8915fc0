/*
 * Checks the start-up notices at two levels. The table tests call missingTextsNotice and
 * stationCallsignNotice directly with a hand-made configuration, so no station runs. The other two
 * run a whole station on the fixture, look at its console through timed callbacks while it waits
 * for calls, and compare the operator reports once run() has returned.
 */
#include "host/station/start_notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/text.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::StationFixture;
using Lines = std::vector<std::string>;

struct MissingCase {
    const char* what;
    // The names the test's `exists` denies; all others count as present.
    std::set<std::string> missing;
    int fortuneAtLogin;
    std::string textDirectory;
    // In the order of the code's own list, not the set's: TNC_OPEN.TXT comes before CMD_MON1.TXT
    // although the set sorts them the other way.
    Lines notice;
};

// GoogleTest finds this through the parameter's namespace, so it has to stay beside MissingCase; a
// failing case is then shown by its `what`.
void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.what;
}

class MissingTexts : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingTexts, NamedByWhatASessionDoesWithoutThem) {
    const MissingCase& c = GetParam();
    station::StationConfig config;
    config.fortuneAtLogin = c.fortuneAtLogin;
    config.textDirectory = c.textDirectory;
    EXPECT_EQ(missingTextsNotice(config,
                                 [&c](const std::string& name) { return !c.missing.count(name); }),
              c.notice);
}

// Spelled out again rather than shared with the code, so a change of wording there has to be
// repeated here.
const std::string kFails = " (a session that needs one ends with ERROR): ";
const std::string kLeftOut = " (left out where they are sent): ";

// These run as Cases/MissingTexts, a suite apart from the plain MissingTexts test further down.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingTexts,
    ::testing::Values(
        MissingCase{"all there", {}, 1, "TEXT\\", {}},
        MissingCase{"a text the help needs",
                    {"HELP.TXT"},
                    0,
                    "TEXT\\",
                    {"Missing in \"TEXT\\\"" + kFails + "HELP.TXT"}},
        MissingCase{"the fortune, drawn",
                    {"OMIKUJI.TXT", "TNC_OPEN.TXT", "CMD_MON1.TXT"},
                    1,
                    "TEXT\\",
                    {"Missing in \"TEXT\\\"" + kFails + "OMIKUJI.TXT",
                     "Missing in \"TEXT\\\"" + kLeftOut + "TNC_OPEN.TXT, CMD_MON1.TXT"}},
        // No fortune at login: its file is no session's business.
        MissingCase{"the fortune, not drawn", {"OMIKUJI.TXT"}, 0, "TEXT\\", {}},
        MissingCase{"texts beside CONFIG34.DAT",
                    {"END_MON.TXT", "END_ESC.TXT"},
                    0,
                    "",
                    {"Missing in the station directory" + kFails + "END_MON.TXT, END_ESC.TXT"}}));
TEST(StationCallsign, OneNoTncTakesIsNamed) {
    struct Case {
        const char* callsign;  // line 8's nine bytes
        // True where a notice is expected. The cases sit on both sides of the limits: SSID 15
        // passes and 16 does not, and a blank inside the callsign fails where trailing ones pass.
        bool named;
    } cases[] = {
        {"JL1XYZ-1 ", false}, {"JL1XYZ   ", false}, {"JA1A-15  ", false}, {"jl1xyz   ", false},
        {"JL1XYZ-99", true},  {"JL1XYZABC", true},  {"JL1XYZ-16", true},  {"JL1 XYZ  ", true},
        {"         ", true},  {"JL1XYZ-  ", true},
    };
    for (const Case& c : cases) {
        station::StationConfig config;
        config.stationCallsign = c.callsign;
        const std::string notice = stationCallsignNotice(config);
        EXPECT_EQ(!notice.empty(), c.named) << c.callsign;
        if (c.named) {
            // The notice quotes the trimmed callsign, so the nine bytes cannot be searched for as
            // they stand.
            EXPECT_NE(notice.find("\"" + station::trimBlanks(c.callsign) + "\""), std::string::npos)
                << notice;
        }
    }
}

// A TNC answers "EH?" to such a MY and keeps its own callsign; the station
// starts as before and says why no caller will come.
TEST(StationCallsign, OneNoTncTakesIsToldAtTheStart) {
    StationFixture station;
    station.setSetting(8, "JL1XYZ-99");
    bool shown = false;
    // Half a second in, the start-up has drawn its notices and is still on the screen; after run()
    // the console may show something else.
    station.platform.at(milliseconds(500), [&] {
        for (int row = 1; row <= 25; ++row)
            shown = shown || station.consoleRow(row).find("\"JL1XYZ-99\" is no callsign") !=
                                 std::string::npos;
    });
    station.run();
    EXPECT_TRUE(shown);
    // Exactly one report also means the fixture's texts are all there. ASSERT stops the test
    // before [0] is read from an empty list.
    ASSERT_EQ(station.platform.operatorReports.size(), 1u);
    station::StationConfig config;
    config.stationCallsign = "JL1XYZ-99";
    EXPECT_EQ(station.platform.operatorReports[0], "hostrun: " + stationCallsignNotice(config));
    const auto& w = station.platform.tnc.written;
    EXPECT_NE(std::find(w.begin(), w.end(), "MY JL1XYZ-99"), w.end())
        << "the TNC is asked as before";
}

// The station starts without them, as it always has; the start-up names them
// on the console and on standard error once, and not again when the start-up
// runs again in the same program (here after the system end's N).
TEST(MissingTexts, AreNamedOnceAtTheStart) {
    StationFixture station;
    // One text of either kind, so that both lines must appear.
    for (const char* name : {"HELP.TXT", "TNC_OPEN.TXT"})
        std::filesystem::remove(station.directory.file(std::string("TEXT/") + name));
    auto& p = station.platform;
    const std::string fails = "Missing in \"TEXT/\"" + kFails + "HELP.TXT";
    const std::string leftOut = "Missing in \"TEXT/\"" + kLeftOut + "TNC_OPEN.TXT";
    bool shown = false;
    p.at(milliseconds(500), [&] {
        std::string screen;
        for (int row = 1; row <= 25; ++row) screen += station.consoleRow(row) + "\n";
        // The start-up prints a blank before a notice, and the newline added per row makes the
        // match run to the row's end: no further name may follow.
        shown = screen.find(" " + fails + "\n") != std::string::npos &&
                screen.find(" " + leftOut + "\n") != std::string::npos;
    });
    // Later than the look at the screen, because N begins the start-up again and that clears the
    // console.
    p.at(seconds(2), [&] {
        p.press(platform::kSystemEndKey);
        p.type("N\r");
    });
    station.run();
    EXPECT_TRUE(shown);
    // Two reports after two starts: the second found the same lines in startNoticesTold and kept
    // quiet.
    EXPECT_EQ(p.operatorReports, (Lines{"hostrun: " + fails, "hostrun: " + leftOut}));
    const auto& w = p.tnc.written;
    // Without this count the check above would also pass if N had never restarted the station.
    EXPECT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 2) << "the station started twice";
}

}  // namespace
}  // namespace host
