/*
 * Checks the settings parser, the colour marks and both ways of fetching a message, using files
 * written to scratch directories. sampleSettings supplies a complete set of lines, which tests
 * parse as it is, alter in single places or cut short. Two shared sets of colour codes let the
 * same text be checked with escape sequences and with empty ones. Message tests build on a fixture
 * whose file continues past the settings, while the catalogue test writes its own smaller file.
 */
#include "common/config.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/scratch_directory.h"
#include "common/text_file.h"

namespace station {
namespace {

// A setting line: a 24-column label, then the value from column 25.
std::string setting(std::string_view value) {
    return std::string(24, '.') + std::string(value);
}

// Lines 1-61 of a complete configuration, every value distinct.
std::vector<std::string> sampleSettings() {
    // Lines not set below, such as 61, keep the bare 24-column label and so have an empty value.
    std::vector<std::string> lines(61, setting(""));
    for (int i = 0; i < 7; ++i) lines[static_cast<std::size_t>(i)] = "heading line";
    auto set = [&](int line, std::string_view value) {
        lines[static_cast<std::size_t>(line - 1)] = setting(value);
    };
    set(8, "JA1ZZZ-10XX");  // 9 bytes taken
    set(9, "9600bps");
    set(10, "JA1SYSX");
    set(11, "600");
    set(12, "3600 seconds");
    set(13, "B:\\BBS\\");
    // The digit in front of the titles alternates between 0 and 1, and the two blanks at the end
    // show whether the rest of a line is kept untrimmed.
    for (int n = 0; n < 10; ++n) {
        set(14 + n, "BOARD" + std::to_string(n) + "\\");
        set(25 + n, std::to_string(n % 2) + "Board " + std::to_string(n) + "  ");
    }
    set(24, "5 boards");
    set(35, "MAIL\\");
    set(36, "9x");
    set(37, "unused");
    set(38, "3");
    set(39, "22/06 and more");
    set(40, "1");
    set(41, "1");
    set(42, "1");
    set(43, "A:\\TEXT\\");
    set(44, "0 no unproto text ");
    set(45, "Mailbox JA1ZZZ");
    set(46, "TERM.EXE /X");
    set(47, "SECRET1");
    set(48, "1");
    set(49, "1");
    set(50, "1");
    set(51, "1");
    set(52, "1");
    set(53, "2");
    set(54, "1");
    set(55, "1");
    set(56, "1");
    set(57, "123");
    set(58, "2");
    set(59, "1");
    set(60, "OFFX");
    return lines;
}

// Many sample values are longer than their field, so a wrong width shows up as extra or missing
// characters, not only a wrong column.
TEST(StationConfig, TakesEveryValueFromColumn25) {
    StationConfig c = parseStationConfig(sampleSettings());
    EXPECT_EQ(c.stationCallsign, "JA1ZZZ-10");
    EXPECT_EQ(c.serialSpeed, "9600");
    EXPECT_EQ(c.sysopCallsign, "JA1SYS");
    EXPECT_EQ(c.idleTimeout, 600);
    // This field has no width; reading stops at the blank after the digits of "3600 seconds".
    EXPECT_EQ(c.sessionTimeLimit, 3600);
    EXPECT_EQ(c.baseDirectory, "B:\\BBS\\");
    EXPECT_EQ(c.boardSubdirectory[0], "BOARD0\\");
    EXPECT_EQ(c.boardSubdirectory[9], "BOARD9\\");
    // Two bytes of "5 boards" are taken, so the text keeps a blank that the numeric reading below
    // stops at.
    EXPECT_EQ(c.boardCount, "5 ");
    EXPECT_EQ(c.boardCountValue(), 5);
    EXPECT_EQ(c.boardTitle[0], "0Board 0  ");  // the rest of the line, blanks and all
    EXPECT_EQ(c.boardTitle[9], "1Board 9  ");
    EXPECT_EQ(c.mailDirectory, "MAIL\\");
    EXPECT_EQ(c.mailBoardNumber, "9");
    EXPECT_EQ(c.mailBoardNumberValue, 9);
    EXPECT_EQ(c.limitedBoard, "3");
    EXPECT_EQ(c.limitedBoardHours, "22/06");
    EXPECT_EQ(c.limitedBoardCountRule, 1);
    EXPECT_EQ(c.showBoardPrompt, 1);
    EXPECT_EQ(c.promptStyle, 1);
    EXPECT_EQ(c.textDirectory, "A:\\TEXT\\");
    EXPECT_EQ(c.startupUnprotoText, "0 no unproto text ");
    EXPECT_EQ(c.beaconText, "Mailbox JA1ZZZ");
    EXPECT_EQ(c.terminalCommand, "TERM.EXE /X");
    EXPECT_EQ(c.maintenancePassword, "SECRET");
    EXPECT_EQ(c.maintenancePasswordCopy, "SECRET");
    EXPECT_EQ(c.fortuneAtLogin, 1);
    EXPECT_EQ(c.showSessionTime, 1);
    EXPECT_EQ(c.announceWriteCount, 1);
    EXPECT_EQ(c.askForNames, 1);
    EXPECT_EQ(c.consolePaging, 1);
    EXPECT_EQ(c.backgroundPattern, 2);
    EXPECT_EQ(c.monitorWhileWaiting, 1);
    EXPECT_EQ(c.showNotice, 1);
    EXPECT_EQ(c.fourthLetterRule, 1);
    EXPECT_EQ(c.delayBias, 123);
    EXPECT_EQ(c.tncRestartMode, 2);
    EXPECT_EQ(c.indicatorScheme, 1);
    EXPECT_EQ(c.monitorKeys, "OFF");
    EXPECT_EQ(c.boardDirectory(0), "B:\\BBS\\BOARD0\\");
    EXPECT_EQ(c.boardDirectory(9), "B:\\BBS\\BOARD9\\");
    // 10 is the first number past the ten slots.
    EXPECT_EQ(c.boardDirectory(10), "");
    EXPECT_EQ(c.mailBoardDirectory(), "B:\\BBS\\MAIL\\");
}

// Each altered line hits one edge of the column and number rules; the untouched lines stay valid,
// so parsing as a whole still succeeds.
TEST(StationConfig, ShortAndOddLines) {
    auto lines = sampleSettings();
    lines[7] = "JA1ZZZ";              // shorter than 24 columns: empty
    lines[8] = std::string(24, '.');  // exactly 24: empty
    lines[9] = setting("JA1");        // shorter than its width: what there is
    lines[10] = setting("0");         // idle 0: four hours
    lines[11] = setting("  70000");   // beyond 16 bits
    lines[12] = setting(" x12");      // not a number
    lines[46] = setting("AB");
    lines[56] = setting(" 7");  // leading blank inside the width
    lines[58] = "short";
    StationConfig c = parseStationConfig(lines);
    EXPECT_EQ(c.stationCallsign, "");
    EXPECT_EQ(c.serialSpeed, "");
    EXPECT_EQ(c.sysopCallsign, "JA1");
    EXPECT_EQ(c.idleTimeout, 14400);
    // The leading blanks are skipped and 70000 is held at the largest signed 16-bit value.
    EXPECT_EQ(c.sessionTimeLimit, 32767);
    EXPECT_EQ(c.baseDirectory, " x12");
    EXPECT_EQ(c.maintenancePassword, "AB");
    EXPECT_EQ(c.delayBias, 7);
    // "short" ends before column 25, so the number is read from an empty text and gives 0.
    EXPECT_EQ(c.indicatorScheme, 0);

    lines[10] = "idle";  // an empty idle timeout is the same as 0
    EXPECT_EQ(parseStationConfig(lines).idleTimeout, 14400);
    // The digits end at the "x", which leaves 0 and therefore the default.
    lines[10] = setting("0x");
    EXPECT_EQ(parseStationConfig(lines).idleTimeout, 14400);
}

// Goes through three states of one path: no file, a file that is too short, and a complete one.
TEST(StationConfig, MissingFileOrLinesNameTheFileAndLine) {
    ScratchDirectory dir;
    try {
        loadStationConfig(dir.file("CONFIG34.DAT"));
        // Reached only when nothing was thrown; FAIL() records the failure and leaves the test.
        FAIL() << "no error";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "CONFIG34.DAT");
    }
    auto lines = sampleSettings();
    lines.resize(40);
    writeTextLines(dir.file("CONFIG34.DAT"), lines);
    try {
        loadStationConfig(dir.file("CONFIG34.DAT"));
        FAIL() << "no error";
    } catch (const StationError& e) {
        EXPECT_EQ(e.file(), "CONFIG34.DAT");
        EXPECT_NE(std::string(e.what()).find("line 41"), std::string::npos) << e.what();
    }
    // The complete file replaces the short one at the same path and must load normally.
    writeTextLines(dir.file("CONFIG34.DAT"), sampleSettings());
    EXPECT_EQ(loadStationConfig(dir.file("CONFIG34.DAT")).serialSpeed, "9600");
}

const ColourCodes kColour = setColourCodes(ScreenType::kColour);
const ColourCodes kPlain = setColourCodes(ScreenType::kPlain);

TEST(ColourCodes, EscapeSequencesOnlyForScreenTypeOne) {
    EXPECT_EQ(kColour.red, "\x1B[31m");
    EXPECT_EQ(kColour.green, "\x1B[32m");
    EXPECT_EQ(kColour.yellow, "\x1B[33m");
    EXPECT_EQ(kColour.blue, "\x1B[34m");
    EXPECT_EQ(kColour.magenta, "\x1B[35m");
    EXPECT_EQ(kColour.cyan, "\x1B[36m");
    EXPECT_EQ(kColour.reset, "\x1B[0m");
    EXPECT_EQ(kColour.blink, "\x1B[5m");
    EXPECT_EQ(kColour.reverse, "\x1B[7m");
    // The comparison covers all nine strings, so a single non-empty code would fail it.
    EXPECT_EQ(kPlain, ColourCodes{});
}

TEST(ColourMarks, ReplaceThreeCharactersEach) {
    // One text with its expected result for each of the two code sets; with plain codes the colour
    // marks disappear, while argument and unknown codes still leave text.
    struct Case {
        const char* text;
        const char* argument;
        std::string colour;
        std::string plain;
    } cases[] = {
        // The mark takes the character after its code with it.
        {"#1Hello", "", "\x1B[31mello", "ello"},
        {"#1Hello#7 World", "", "\x1B[31mello\x1B[0mWorld", "elloWorld"},
        {"You have #?  messages", "12", "You have 12 messages", "You have 12 messages"},
        {"#?x", " 5", " 5", " 5"},
        {"#Qxyz", "", "Qyz", "Qyz"},  // unknown code: the code alone
        {"#B*#R*#2*#3*#4*#5*#6*", "", "\x1B[5m\x1B[7m\x1B[32m\x1B[33m\x1B[34m\x1B[35m\x1B[36m", ""},
        {"no marks", "", "no marks", "no marks"},
        {"end#1", "", "end\x1B[31m", "end"},  // a mark cut short at the end
        {"end#", "", "end", "end"},
        {"##x#", "", "#", "#"},              // a replaced "#" is not a new mark
        {"[#?x]", "#1x", "[#1x]", "[#1x]"},  // nor is one inside the argument
    };
    // In "##x#" the first three bytes become "#". The search goes on behind it, finds the last "#"
    // without a code and removes it, which leaves one "#".
    for (const auto& c : cases) {
        EXPECT_EQ(expandColourMarks(c.text, c.argument, kColour), c.colour) << c.text;
        EXPECT_EQ(expandColourMarks(c.text, c.argument, kPlain), c.plain) << c.text;
    }
}

TEST(ColourMarks, AtMostFiftyAreReplaced) {
    std::string text;
    // "A" is not a known code, so each replaced mark shrinks to one "A" and the replacements can
    // be counted. Of 52 marks the last two must remain whole.
    for (int i = 0; i < 52; ++i) text += "#Ax";
    std::string expected = std::string(50, 'A') + "#Ax#Ax";
    EXPECT_EQ(expandColourMarks(text, "", kPlain), expected);
}

// GoogleTest constructs the fixture anew for each TEST_F, so an edit made in one test does not
// reach the next.
class FetchMessage : public ::testing::Test {
  protected:
    FetchMessage() {
        auto lines = sampleSettings();
        while (lines.size() < 79) lines.push_back("message " + std::to_string(lines.size() + 1));
        // The "x" and one of the two blanks after "#?" are the third bytes of their marks and go
        // with them.
        lines.push_back("#6xEighty #?  here");  // line 80
        writeTextLines(path, lines);
        // Added to the raw bytes, so that the file ends without a line end.
        appendLastLine("last");  // line 81, without a line end
    }
    void appendLastLine(const std::string& text) {
        dir.write("CONFIG34.DAT", dir.read("CONFIG34.DAT") + text);
    }
    ScratchDirectory dir;
    // Initialised from `dir`, which therefore has to be declared before it. Both are ready when
    // the constructor body runs.
    std::string path = dir.file("CONFIG34.DAT");
};

TEST_F(FetchMessage, ReadsTheLineOfTheNumberWithMarksReplaced) {
    EXPECT_EQ(fetchMessage(path, 80, "7", kColour), "\x1B[36mEighty 7 here");
    EXPECT_EQ(fetchMessage(path, 80, "7", kPlain), "Eighty 7 here");
    EXPECT_EQ(fetchMessage(path, 62, "", kPlain), "message 62");
    // A last line without a line end still counts as a line.
    EXPECT_EQ(fetchMessage(path, 81, "", kPlain), "last");
}

TEST_F(FetchMessage, ReadsTheFileAfreshAtEveryCall) {
    EXPECT_EQ(fetchMessage(path, 81, "", kPlain), "last");
    auto lines = requireTextLines(path);
    lines[80] = "edited";
    writeTextLines(path, lines);
    EXPECT_EQ(fetchMessage(path, 81, "", kPlain), "edited");
}

TEST_F(FetchMessage, MissingLineOrFileIsAnErrorNamingTheLine) {
    for (int number : {82, 216, 0}) {
        try {
            fetchMessage(path, number, "", kPlain);
            FAIL() << "no error for " << number;
        } catch (const StationError& e) {
            EXPECT_EQ(e.file(), "CONFIG34.DAT");
            EXPECT_NE(std::string(e.what()).find("line " + std::to_string(number)),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(fetchMessage(dir.file("NONE.DAT"), 80, "", kPlain, "CONFIG34.DAT"), StationError);
}

}  // namespace
}  // namespace station

namespace station {
namespace {

// The second text has the same length and is written at once, so neither size nor a coarse
// timestamp need differ; the fetch must show the new text all the same.
TEST(MessageCatalogue, AnEditShowsAtTheNextFetchEvenWithTheSameSize) {
    ScratchDirectory dir;
    std::string head;
    for (int n = 1; n < 62; ++n) head += "setting\r\n";
    dir.write("CONFIG34.DAT", head + "first #?\r\n");
    MessageCatalogue catalogue;
    KeptFiles kept(systemFileClock);
    const std::string path = dir.file("CONFIG34.DAT");
    EXPECT_EQ(catalogue.fetch(path, 62, "A", {}, kept), "first A");
    dir.write("CONFIG34.DAT", head + "other #?\r\n");  // same size, at once
    EXPECT_EQ(catalogue.fetch(path, 62, "B", {}, kept), "other B");
    EXPECT_THROW(catalogue.fetch(path, 63, "", {}, kept), StationError);
    EXPECT_THROW(catalogue.fetch(path, 0, "", {}, kept), StationError);
    // Once the file is gone, the copy kept from the earlier fetches must not be served.
    std::filesystem::remove(path);
    EXPECT_THROW(catalogue.fetch(path, 62, "", {}, kept), StationError);
}

}  // namespace
}  // namespace station
