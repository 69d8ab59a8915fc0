// Guards the demo station in demo/: its CONFIG34.DAT must read right by the
// station's column rules, every message line must be there as clean Shift-JIS
// whose marks swallow only the blank put after them, and every file the
// configuration points at must exist in the form the station reads.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_records.h"
#include "common/config.h"
#include "common/text.h"
#include "platform/settings.h"

namespace station {
namespace {

namespace fs = std::filesystem;

const fs::path kDemo = fs::path(STATION_SOURCE_DIR) / "demo";

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a text file whose every line ends in CR LF; a lone CR or LF,
// or a last line without its end, is reported as a failure.
std::vector<std::string> crlfLines(const fs::path& file) {
    const std::string bytes = readBytes(file);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            lines.push_back(bytes.substr(start, i - start));
            start = ++i + 1;
        } else if (bytes[i] == '\r' || bytes[i] == '\n') {
            ADD_FAILURE() << file << ": lone line-end byte after line " << lines.size();
        }
    }
    if (start != bytes.size()) ADD_FAILURE() << file << ": last line has no CR LF";
    return lines;
}

// True when the bytes decode as CP932 (Shift-JIS as MS-DOS has it); iconv
// refuses a lead byte without its trail byte and unassigned codes.
bool isShiftJis(std::string_view bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) {
        ADD_FAILURE() << "iconv has no CP932";
        return false;
    }
    std::string in(bytes);
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                    inLeft == 0;
    iconv_close(cd);
    return ok;
}

bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The byte offsets at which the characters of a Shift-JIS text begin.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); i += isLeadByte(text[i]) ? 2 : 1) starts.push_back(i);
    return starts;
}

// True when every escape in the text is a whole colour sequence (ESC "[", digits, "m").
bool escapesAreWhole(std::string_view text) {
    for (std::size_t i = text.find('\x1b'); i != std::string_view::npos;
         i = text.find('\x1b', i + 1)) {
        std::size_t end = i + 2;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (i + 1 >= text.size() || text[i + 1] != '[' || end >= text.size() || text[end] != 'm')
            return false;
    }
    return true;
}

class DemoConfig : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { lines_ = crlfLines(kDemo / "CONFIG34.DAT"); }

    // Line n (from 1) of CONFIG34.DAT; empty when missing (reported elsewhere).
    static std::string line(std::size_t n) { return n <= lines_.size() ? lines_[n - 1] : ""; }
    // The value of setting line n: column 25 to the end of the line.
    static std::string value(std::size_t n) {
        return line(n).size() > 24 ? line(n).substr(24) : "";
    }
    static fs::path textFile(const std::string& name) { return kDemo / (value(43) + name); }

    static std::vector<std::string> lines_;
};
std::vector<std::string> DemoConfig::lines_;

TEST_F(DemoConfig, HoldsEverySettingAndEveryMessageTheHostAsksFor) {
    // Settings 1-61, then messages up to 216; the station reads the file from
    // its start for each message, so a missing line shifts every later one.
    EXPECT_GE(lines_.size(), 216u);
}

TEST_F(DemoConfig, SettingValuesStartAtColumn25) {
    for (std::size_t n = 8; n <= 61; ++n) {
        const std::string text = line(n);
        ASSERT_GT(text.size(), 24u) << "setting line " << n << " has no value";
        const std::string label = text.substr(0, 24);
        // A label that is not whole Shift-JIS characters would put half a kanji
        // into the value; a blank in column 24 shows where the label ends.
        EXPECT_TRUE(isShiftJis(label)) << "label of line " << n;
        EXPECT_EQ(label.back(), ' ') << "label of line " << n << " runs into column 24";
        EXPECT_NE(text[24], ' ') << "value of line " << n << " does not start at column 25";
        EXPECT_TRUE(isShiftJis(value(n))) << "value of line " << n;
    }
}

TEST_F(DemoConfig, FixedWidthSettingsFitTheirWidth) {
    // The station takes exactly this many bytes from column 25, so a longer
    // value would be cut and trailing blanks would be part of the value (the
    // callsign, for one, goes to the TNC as it stands).
    struct Width {
        std::size_t line, bytes;
    } widths[] = {{8, 9},  {9, 4},  {10, 6}, {11, 4}, {24, 2}, {36, 1}, {38, 1}, {39, 5}, {40, 1},
                  {41, 1}, {42, 1}, {47, 6}, {48, 1}, {49, 1}, {50, 1}, {51, 1}, {52, 1}, {53, 1},
                  {54, 1}, {55, 1}, {56, 1}, {57, 3}, {58, 1}, {59, 1}, {60, 3}};
    for (const auto& w : widths) {
        const std::string v = value(w.line);
        EXPECT_LE(v.size(), w.bytes) << "line " << w.line << ": \"" << v << '"';
        EXPECT_FALSE(!v.empty() && v.back() == ' ') << "line " << w.line << " ends in a blank";
    }
}

TEST_F(DemoConfig, MessagesAreShiftJisAndEveryMarkSwallowsOneSingleByte) {
    const std::string codes = "1234567BR?";
    for (std::size_t n = 62; n <= 216; ++n) {
        const std::string text = line(n);
        ASSERT_TRUE(isShiftJis(text)) << "message " << n;
        int marks = 0;
        for (std::size_t i : characterStarts(text)) {
            if (text[i] != '#') continue;
            ++marks;
            // "#", the code, then one character that the mark takes with it: a
            // kanji there would lose its first byte, a mark at the line end
            // would have nothing to take.
            ASSERT_LT(i + 2, text.size()) << "message " << n << ": mark cut off at the line end";
            EXPECT_NE(codes.find(text[i + 1]), std::string::npos)
                << "message " << n << ": unknown mark #" << text[i + 1];
            EXPECT_FALSE(isLeadByte(text[i + 2]))
                << "message " << n << ": mark swallows half a kanji";
        }
        EXPECT_LE(marks, 50) << "message " << n << ": marks after the fiftieth stay unexpanded";
    }
}

TEST_F(DemoConfig, EveryMessageExpandsToWholeShiftJisForBothScreenTypes) {
    const std::string path = (kDemo / "CONFIG34.DAT").string();
    for (const ScreenType screenType : {ScreenType::kPlain, ScreenType::kColour}) {
        const ColourCodes colours = setColourCodes(screenType);
        for (int n = 80; n <= 216; ++n) {
            const std::string text = fetchMessage(path, n, "JA1AAA", colours);
            EXPECT_TRUE(isShiftJis(text))
                << "message " << n << ", screen type " << digitOf(screenType);
            if (colours.reset.empty()) {
                EXPECT_EQ(text.find('\x1b'), std::string::npos) << "message " << n;
            }
        }
        // The mail-board notice drops the last byte of message 141 when nobody
        // has mail, and the title prompt (85) is cut to 35 bytes on the mail
        // board: neither cut may split a kanji or an escape sequence.
        const std::string notice = fetchMessage(path, 141, "", colours);
        ASSERT_FALSE(notice.empty());
        EXPECT_EQ(characterStarts(notice).back(), notice.size() - 1) << "141 ends in a kanji";
        const std::string title = fetchMessage(path, 85, "", colours);
        EXPECT_TRUE(isShiftJis(title.substr(0, 35))) << "the 35-byte cut of 85 splits a kanji";
        EXPECT_TRUE(escapesAreWhole(title.substr(0, 35)))
            << "the 35-byte cut of 85 falls inside a colour";
    }
}

TEST_F(DemoConfig, ListingHeadingsCarryNoMarks) {
    // 148 and 149 line up with the listing columns byte for byte; a mark
    // would shift them for one kind of terminal and not the other.
    for (std::size_t n : {148, 149, 162, 167, 211}) {
        EXPECT_EQ(line(n).find('#'), std::string::npos) << "message " << n;
        EXPECT_LE(line(n).size(), 79u) << "message " << n << " wider than the screen";
    }
}

TEST_F(DemoConfig, EveryNamedTextFileIsThere) {
    for (const char* name :
         {"TNC_OPEN.TXT", "TNC_END.TXT", "TNC_MENT.TXT", "SP_USER.TXT", "OPEN_MON.TXT",
          "OPEN_ESC.TXT", "CMD_MON1.TXT", "CMD_MON2.TXT", "CMD_ESC1.TXT", "CMD_ESC2.TXT",
          "END_MON.TXT", "END_ESC.TXT", "OMIKUJI.TXT", "BOARD1.TXT", "BOARD2.TXT", "HELP.TXT",
          "INFO.TXT", "MESSAGE.TXT"}) {
        const fs::path file = textFile(name);
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        for (const std::string& text : crlfLines(file))
            EXPECT_TRUE(isShiftJis(text)) << file << ": " << text;
    }
    // A fortune is drawn from lines 1 to 9.
    EXPECT_GE(crlfLines(textFile("OMIKUJI.TXT")).size(), 9u);
}

TEST_F(DemoConfig, TncCommandFilesHoldOnlyCommands) {
    // The host waits for an answer line to every line it sends, and a TNC-2
    // answers an empty line with its prompt alone.
    for (const char* name : {"TNC_OPEN.TXT", "TNC_END.TXT", "TNC_MENT.TXT"}) {
        for (const std::string& command : crlfLines(textFile(name))) {
            EXPECT_FALSE(command.empty()) << name << " has an empty line";
            EXPECT_EQ(command.find_first_not_of(' '), 0u) << name << ": \"" << command << '"';
        }
    }
}

TEST_F(DemoConfig, BoardDirectoriesAndDataFilesAreThere) {
    const StationConfig config = loadStationConfig((kDemo / "CONFIG34.DAT").string());
    ASSERT_GE(config.boardCountValue(), 1);
    ASSERT_LE(config.boardCountValue(), kBoardSlots);
    for (int b = 0; b < config.boardCountValue(); ++b) {
        const fs::path dir = kDemo / config.boardDirectory(b);
        EXPECT_TRUE(fs::is_directory(dir)) << "board " << b << ": " << dir;
    }
    // The listing picks its headings by the mail board's number and its line
    // layout by the mail directory: both must name the same board.
    ASSERT_LT(config.mailBoardNumberValue, config.boardCountValue());
    EXPECT_EQ(config.mailBoardDirectory(), config.boardDirectory(config.mailBoardNumberValue));

    const std::vector<std::string> status = crlfLines(kDemo / "STATUS.DAT");
    ASSERT_EQ(status.size(), 7u);
    // Line 2 counts the records of USER.DAT.
    EXPECT_EQ(std::to_string(fs::file_size(kDemo / "USER.DAT") / 128), status[1]);
    EXPECT_EQ(fs::file_size(kDemo / "USER.DAT") % 128, 0u);
    EXPECT_TRUE(fs::is_regular_file(kDemo / "LOG.DAT"));
}

TEST_F(DemoConfig, BoardMessagesAreWholeAndInTheOrderOfWriting) {
    // The new-message scan stops at the first message older than the
    // station's previous visit, so every board must be in the order of
    // writing; sizes, numbers and bodies must be what the host writes.
    const StationConfig config = loadStationConfig((kDemo / "CONFIG34.DAT").string());
    int withMessages = 0;
    for (int b = 0; b < config.boardCountValue(); ++b) {
        const fs::path dir = kDemo / config.boardDirectory(b);
        const std::string index = readBytes(dir / "INDEX.DAT");
        const std::string counter = readBytes(dir / "FILENO.DAT");
        ASSERT_EQ(index.size() % kRecordSize, 0u) << dir;
        const long last =
            counter.empty() ? 0 : FileNumberRecord::decode(recordFrom(counter)).lastFileNumber;
        ASSERT_EQ(static_cast<std::size_t>(last), index.size() / kRecordSize) << dir;
        if (last > 0) ++withMessages;
        std::string previous;
        for (long n = 1; n <= last; ++n) {
            const IndexRecord r = IndexRecord::decode(
                recordFrom(std::string_view(index).substr((n - 1) * kRecordSize)));
            const std::string where = dir.string() + " message " + std::to_string(n);
            EXPECT_EQ(r.fileNumber, n) << where;
            EXPECT_EQ(r.encode(), recordFrom(std::string_view(index).substr((n - 1) * kRecordSize)))
                << where << ": not in the form the host writes";
            EXPECT_TRUE(isShiftJis(r.title)) << where;
            const std::string stamp = r.postDate + r.postTime;
            EXPECT_LE(previous, stamp) << where << " is older than the one before";
            previous = stamp;
            const fs::path body = dir / std::to_string(n);
            ASSERT_TRUE(fs::is_regular_file(body)) << where;
            EXPECT_EQ(trimBlanks(r.sizeText), std::to_string(fs::file_size(body))) << where;
            const std::vector<std::string> lines = crlfLines(body);
            ASSERT_FALSE(lines.empty()) << where;
            for (const std::string& line : lines) EXPECT_TRUE(isShiftJis(line)) << where;
            // The header line the writer puts first, unless the message came
            // by way of other stations and begins with their routing lines.
            if (!lines[0].starts_with("R:")) {
                const std::string head = (r.messageState[0] == 'P' ? "P " : " ") +
                                         trimRightBlanks(r.toCall) + " " + r.postDate + " " +
                                         r.postTime + ":";
                EXPECT_TRUE(lines[0].starts_with(head)) << where << ": " << lines[0];
            }
        }
    }
    EXPECT_EQ(withMessages, config.boardCountValue()) << "every board has something to read";
}

TEST(DemoPlatform, SettingsAreAllAcceptedAndPointAtTheSimulator) {
    const auto loaded = platform::loadSettings((kDemo / "PLATFORM.INI").string());
    for (const std::string& message : loaded.messages) ADD_FAILURE() << message;
    EXPECT_EQ(loaded.settings.com1.rfind("rfc2217://", 0), 0u) << loaded.settings.com1;
}

}  // namespace
}  // namespace station
