/*
 * Checks the station's text commands and the sysop's password, partly through the whole program
 * with a scripted call and partly on a single host that is logged in by hand. The scripted tests
 * queue a connection on the fake TNC, run the station and then compare the lines sent and the
 * files written. The fixture classes below build a connected host instead, so that one command can
 * be called directly and its session looked at afterwards. In both, the fourth line of STATUS.DAT
 * shows which commands left a tag.
 */
#include "host/commands/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/sjis.h"
#include "host/commands/dispatcher.h"
#include "host/session/login.h"
#include "host/session/session_loop.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::FakeTnc;
using testing_support::StationFixture;
using Lines = std::vector<std::string>;

// Where `wanted` appears as consecutive lines of `lines`; npos when not.
std::size_t findRun(const Lines& lines, const Lines& wanted) {
    // An empty `wanted` would match at position 0, so callers should pass at least one line.
    auto it = std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end());
    return it == lines.end() ? std::string::npos : static_cast<std::size_t>(it - lines.begin());
}

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// --- the text commands, through the whole program ---------------------------

struct TextCase {
    const char* command;
    const char* file;
    // With its leading comma, as the tag stands in STATUS.DAT.
    const char* tag;
};

// Each command runs in a station of its own, so the tags and output of one cannot pass for those
// of the next. The lower-case "i" also covers the upper-casing of the command line.
TEST(StationTexts, EachCommandSendsItsFileWholeThenTheTagAndThePrompt) {
    const TextCase cases[] = {
        {"H", "HELP.TXT", ",H"},
        {"?", "HELP.TXT", ",H"},
        {"i", "INFO.TXT", ",I"},
        {"M", "MESSAGE.TXT", ",M"},
    };
    for (const auto& c : cases) {
        StationFixture station;
        // More lines than a page: a text is never paged.
        Lines help;
        for (int n = 1; n <= 25; ++n) help.push_back("help line " + std::to_string(n));
        station.writeText("HELP.TXT", help);
        station.writeText("INFO.TXT", {station::sjis("局の案内"), "", "  QTH Tokyo"});
        station.writeText("MESSAGE.TXT", {station::sjis("お知らせ 73!")});
        station.platform.at(seconds(1), [&] {
            station.platform.tnc.connect("JA1ABC", {c.command, "B"});
        });
        station.run();

        // Read back from the file on disk, so the comparison is with its real lines, including the
        // empty one and the leading blanks.
        Lines expected = station.readLines(std::string("TEXT/") + c.file);
        Lines sent = station.linesToStation();
        std::size_t at = findRun(sent, expected);
        ASSERT_NE(at, std::string::npos) << c.command;
        // Guards the index in the next check: at least one line must follow the text.
        ASSERT_LT(at + expected.size(), sent.size());
        EXPECT_EQ(sent[at + expected.size()], " ") << c.command << ": the prompt follows";
        // MSG144 answers an unknown command, so its absence shows that the command was recognised.
        EXPECT_FALSE(contains(sent, "MSG144[]")) << c.command;
        EXPECT_EQ(station.readLines("STATUS.DAT").at(3), std::string(c.tag) + ",B") << c.command;
    }
}

TEST(StationTexts, AMissingTextIsTheRunTimeErrorAndTheStationStartsAgain) {
    for (const auto& [command, text] :
         {std::pair{"H", "HELP.TXT"}, {"I", "INFO.TXT"}, {"M", "MESSAGE.TXT"}}) {
        StationFixture station;
        std::filesystem::remove(station.directory.file(std::string("TEXT/") + text));
        station.platform.at(seconds(1), [&] {
            station.platform.tnc.connect("JA1ABC", {command, "B"});
        });
        station.run();
        Lines sent = station.linesToStation();
        EXPECT_TRUE(contains(sent, " ERROR !!! ")) << command;
        const auto& w = station.platform.tnc.written;
        // One "MY" line belongs to the first start and the second to the restart after the error.
        EXPECT_EQ(std::count(w.begin(), w.end(), "MY JR1HST"), 2)
            << command << ": the TNC is set up again";
        // The session broken off by the error leaves no line in the log.
        EXPECT_EQ(station.readLines("LOG.DAT").size(), 0u) << command;
    }
}

// --- the text commands on one host -------------------------------------------

class TextCommandTest : public ::testing::Test {
  protected:
    StationFixture station;

    // Puts a host into the state of an established call without running the main loop: link flags,
    // TNC mode and carrier are set by hand before login() runs.
    Host& logIn(const std::string& callsign = "JA1ABC") {
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        station.platform.tnc.mode = FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.session.callsign = callsign;
        h.session.connectPath = station::leftField(callsign, 22);
        login(h);
        // Drops what the login sent, so that a test's first line is the first reply to its own
        // command.
        station.platform.tnc.transparentOut.clear();
        return h;
    }
};

TEST_F(TextCommandTest, BytesOfTheFileGoToTheStationButCannotMoveTheConsole) {
    // The sequences clear the screen, move the cursor to the top left corner and change the
    // colour. Acted on by the console, the first two would destroy the title row checked below.
    const std::string escapes = "\x1b[2J\x1b[1;1Hmoved \x1b[31mred\x1b[0m";
    const std::string longLine(10000, 'x');
    station.writeText("INFO.TXT", {longLine, escapes, "end"});
    Host& h = logIn();
    auto& con = station.platform.console();
    con.locate(1, 1);
    con.print("TITLE ROW");
    infoText(h);

    Lines sent = station.linesToStation();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 3), (Lines{longLine, escapes, "end"}))
        << "the sysop's texts reach the station as they are";
    EXPECT_EQ(station.consoleRow(1), "TITLE ROW") << "no clear, no cursor move to row 1";
    bool shown = false;
    // The text is printed on row 24 and scrolls up from there, so its final row depends on what
    // follows; the search covers every row but the title's.
    for (int row = 2; row <= 24; ++row)
        shown = shown || station.consoleRow(row).find("moved") != std::string::npos;
    EXPECT_TRUE(shown) << "the line is shown in the scrolling area";
}

TEST_F(TextCommandTest, ALostLinkStopsTheTextBeforeTheNextLine) {
    Lines help;
    for (int n = 1; n <= 40; ++n) help.push_back("line " + std::to_string(n));
    station.writeText("HELP.TXT", help);
    Host& h = logIn();
    // Each line waits before it goes out; the carrier drops after a few.
    station.platform.pacing_ = 1;
    // Set relative to the present clock, because the login has already used up some time.
    station.platform.at(station.platform.now() + milliseconds(1700),
                        [&] { station.platform.tnc.carrier = false; });
    // helpText throws SessionEnding at the lost carrier; what has to come out of runSessionPart is
    // SessionOver.
    EXPECT_THROW(runSessionPart(h, [&h] { helpText(h); }), SessionOver);

    Lines sent = station.linesToStation();
    // Counts how many lines arrived unbroken from the start. The exact number depends on the
    // pacing, so the test asks only for more than none and fewer than all 40.
    std::size_t lines = 0;
    while (lines < sent.size() && lines < help.size() && sent[lines] == help[lines]) ++lines;
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, help.size()) << "the rest of the text is not sent";
    // Looks past the unbroken part too, so a text that skipped a line and then went on would also
    // be noticed.
    for (std::size_t i = lines; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].find("line "), std::string::npos) << "no text after the loss";
    // The tag is added before the first line is sent, so a text that was broken off still shows
    // its "H".
    EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",H,Over");
}

// --- the password -------------------------------------------------------------

class PasswordTest : public TextCommandTest {
  protected:
    // A station logged in with the sysop's callsign, waiting for the password.
    Host& remoteSysop() {
        Host& h = logIn("JR1SYS");
        // While this flag is set the password is still owed; passwordCommand clears it when the
        // answer is right.
        h.session.remoteSysop = true;
        return h;
    }
    // The answer is queued before the command runs and waits there until it reads its input line;
    // the carriage return ends it.
    void answers(const std::string& line) { station.platform.tnc.toHost += line + "\r"; }
};

struct PasswordCase {
    std::string configured;  // line 47 from column 25
    std::string typed;
    bool accepted;
    const char* why;
};

TEST_F(PasswordTest, OnlyTheExactPasswordAsTypedIsAccepted) {
    // The cases with a NUL give their length explicitly, since a plain C string would end at the
    // NUL and turn the first of them into the correct password. The last two are both 10,000 bytes
    // long.
    const PasswordCase cases[] = {
        {"SECRET", "SECRET", true, "the password"},
        {"secret", "secret", true, "not upper-cased like the command line"},
        {"SECRET", "secret", false, "case counts"},
        {"SECRET", "SECRET ", false, "a trailing blank counts"},
        {"SECRET", " SECRET", false, "a leading blank counts"},
        {"SECRET", "SECRE", false, "a part is not enough"},
        {"SECRET", "SECRETS", false, "nor more"},
        {"SECRET", "", false, "an empty answer"},
        {"AB  ", "AB  ", true, "blanks configured after it count too"},
        {"AB  ", "AB", false, "and must be typed"},
        {"", "", false, "no password configured opens nothing"},
        {"SECRET", std::string("SECRET\0", 7), false, "a NUL after it"},
        {"SECRET", std::string("SEC\0RET", 7), false, "a NUL inside"},
        {"SECRET", std::string(10000, 'S'), false, "a line of 10,000 bytes"},
        {"SECRET", "SECRET" + std::string(9994, ' '), false, "the password and 9,994 blanks"},
    };
    for (const auto& c : cases) {
        // The setting is written before remoteSysop() makes the host for this case.
        station.setSetting(47, c.configured);
        Host& h = remoteSysop();
        h.currentLine = "p\r\n";  // the command line itself is upper-cased
        answers(c.typed);
        // Goes through the dispatcher, so the lower-case command also shows that only the command
        // line is upper-cased, not the answer.
        dispatchCommand(h);

        Lines sent = station.linesToStation();
        ASSERT_GE(sent.size(), 3u) << c.why;
        EXPECT_EQ(sent[0], "MSG145[]") << c.why;
        EXPECT_EQ(sent[1], c.accepted ? "MSG186[]" : "MSG146[]") << c.why;
        EXPECT_EQ(sent[2], " ") << c.why << ": the prompt follows";
        EXPECT_EQ(h.session.remoteSysop, !c.accepted) << c.why;
        // The tag is added before the question, so a wrong answer leaves it as well.
        EXPECT_EQ(h.session.sessionTags, ",P") << c.why;
        EXPECT_TRUE(h.currentLine.empty()) << c.why << ": the answer is not kept";
    }
}

TEST(PasswordOverTheAir, WrongTriesCostOnlyAMessageAndThePasswordIsNeverStored) {
    StationFixture station;
    station.setSetting(47, "Zq9#x!");
    station.writeText("HELP.TXT", {"help"});
    station.platform.at(seconds(1), [&] {
        station.platform.tnc.connect(
            "JR1SYS", {"H", "P", "hunter", "V", "P", "zq9#x!", "P", "Zq9#x!", "H", "B"});
    });
    station.run();

    Lines sent = station.linesToStation();
    // Skips the login's output: the comparison starts at the first refusal.
    auto from = std::find(sent.begin(), sent.end(), "MSG142[]");
    ASSERT_NE(from, sent.end()) << "the help is refused before the password";
    const Lines watched = {"MSG142[]", "MSG145[]", "MSG146[]", "MSG186[]", "help"};
    Lines replies;
    // Keeps order and number of the watched lines and drops the rest, such as prompts. A repeated
    // or missing reply would therefore show up in the comparison.
    for (auto it = from; it != sent.end(); ++it)
        if (contains(watched, *it)) replies.push_back(*it);
    EXPECT_EQ(replies, (Lines{"MSG142[]", "MSG145[]", "MSG146[]",
                              "MSG142[]",  // "V" is refused until the password is given
                              "MSG145[]", "MSG146[]", "MSG145[]", "MSG186[]", "help"}));
    // The refused "H" and "V" leave no tag; the three "P" entries are the two wrong tries and the
    // right one.
    EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",P,P,P,H,B");

    // Neither the password nor a wrong try is in any file the station wrote.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(station.directory.path())) {
        // The configuration file is left out because it has to hold the configured password.
        if (!entry.is_regular_file() || entry.path().filename() == "CONFIG34.DAT") continue;
        std::string bytes = station.read(
            std::filesystem::relative(entry.path(), station.directory.path()).string());
        EXPECT_EQ(bytes.find("Zq9#x!"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("zq9#x!"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("hunter"), std::string::npos) << entry.path();
    }
}

// In the first case a complete answer arrives together with the loss. passwordCommand checks the
// carrier before it compares, so neither the accepting nor the refusing message may be sent.
TEST_F(PasswordTest, ALinkLostDuringTheAnswerEndsTheSession) {
    struct Case {
        const char* why;
        void (*loseLink)(FakeTnc&);
    } cases[] = {
        {"the carrier drops as the answer comes",
         [](FakeTnc& tnc) {
             tnc.toHost += "SECRET\r";
             tnc.carrier = false;
         }},
        {"the TNC reports the disconnect", [](FakeTnc& tnc) { tnc.hangUp(); }},
    };
    for (const auto& c : cases) {
        Host& h = remoteSysop();
        c.loseLink(station.platform.tnc);
        EXPECT_THROW(runSessionPart(h, [&h] { passwordCommand(h); }), SessionOver) << c.why;
        Lines sent = station.linesToStation();
        EXPECT_FALSE(contains(sent, "MSG186[]")) << c.why;
        EXPECT_FALSE(contains(sent, "MSG146[]")) << c.why;
        EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",P,Over") << c.why;
    }
}

TEST(PasswordOverTheAir, AStationThatIsNotTheSysopGetsNoPasswordQuestion) {
    StationFixture station;
    station.platform.at(seconds(1), [&] {
        station.platform.tnc.connect("JA1ABC", {"P", "SECRET", "B"});
    });
    station.run();
    Lines sent = station.linesToStation();
    EXPECT_FALSE(contains(sent, "MSG145[]"));
    // Without the sysop's callsign "P" is not a command, so no question is asked and the next line
    // is taken as a command too. Neither leaves a tag, only the final "B" does.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "MSG144[]"), 2)
        << "both lines are unknown commands";
    EXPECT_EQ(station.readLines("STATUS.DAT").at(3), ",B");
}

}  // namespace
}  // namespace host
