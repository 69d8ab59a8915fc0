// CONFIG34.DAT: the station's settings and its message catalogue.
//
// The sysop writes this Shift-JIS text file with any editor; no program of
// the station writes it. Lines 1-61 are settings, read once per start;
// line N from 62 on is configuration message N, read afresh at every use so
// an edited message takes effect at once.
//
// A setting line carries a free label in columns 1-24 and its value from
// column 25: either a fixed number of bytes (fewer when the line is shorter)
// or the rest of the line, untrimmed. A line shorter than 25 columns gives an
// empty value. Numbers are read by the decimal reading rule (leading blanks,
// digits up to the first non-digit, 0 for none) and kept within 16 bits.
// Directory values are plain prefixes that carry their own trailing "\".
//
//   line  width  field                  line  width  field
//   1-7   -      headings (ignored)     41    1 n    showBoardPrompt
//   8     9      stationCallsign        42    1 n    promptStyle
//   9     4      serialSpeed            43    rest   textDirectory
//   10    6      sysopCallsign          44    rest   startupUnprotoText
//   11    4 n    idleTimeout (0=14400)  45    rest   beaconText
//   12    rest n sessionTimeLimit       46    rest   terminalCommand
//   13    rest   baseDirectory          47    6      maintenancePassword
//   14-23 rest   boardSubdirectory[n]   48    1 n    fortuneAtLogin
//   24    2      boardCount (text)      49    1 n    showSessionTime
//   25-34 rest   boardTitle[n]          50    1 n    announceWriteCount
//   35    rest   mailDirectory          51    1 n    askForNames
//   36    1      mailBoardNumber        52    1 n    consolePaging
//   37    rest   (not used)             53    1 n    backgroundPattern
//   38    1      limitedBoard           54    1 n    monitorWhileWaiting
//   39    5      limitedBoardHours      55    1 n    showNotice
//   40    1 n    limitedBoardCountRule  56    1 n    fourthLetterRule
//   57    3 n    delayBias              58    1 n    tncRestartMode
//   59    1 n    indicatorScheme        60    3      monitorKeys
//   61    -      (ignored)              ("n" = number)
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_stamp.h"
#include "common/text_file.h"
#include "common/user_record.h"

namespace station {

inline constexpr int kSettingLines = 61;
inline constexpr int kBoardSlots = 10;
inline constexpr int kDefaultIdleTimeout = 14400;  // seconds, for an idleTimeout of 0

struct StationConfig {
    std::string stationCallsign;
    std::string serialSpeed;
    std::string sysopCallsign;
    int idleTimeout = kDefaultIdleTimeout;  // seconds
    int sessionTimeLimit = 0;               // seconds, 0 = none
    std::string baseDirectory;
    std::array<std::string, kBoardSlots> boardSubdirectory;
    std::string boardCount;                           // as text, e.g. "5"
    std::array<std::string, kBoardSlots> boardTitle;  // flag digit, then the name
    std::string mailDirectory;
    std::string mailBoardNumber;   // the one character as written
    int mailBoardNumberValue = 0;  // its numeric value
    std::string limitedBoard;
    std::string limitedBoardHours;  // "HH/HH"
    int limitedBoardCountRule = 0;
    int showBoardPrompt = 0;
    int promptStyle = 0;
    std::string textDirectory;
    std::string startupUnprotoText;
    std::string beaconText;
    std::string terminalCommand;
    std::string maintenancePassword;
    std::string maintenancePasswordCopy;  // what the password command compares with
    int fortuneAtLogin = 0;
    int showSessionTime = 0;
    int announceWriteCount = 0;
    int askForNames = 0;
    int consolePaging = 0;
    int backgroundPattern = 0;
    int monitorWhileWaiting = 0;
    int showNotice = 0;
    int fourthLetterRule = 0;
    int delayBias = 0;
    int tncRestartMode = 0;
    int indicatorScheme = 0;
    std::string monitorKeys;

    // The number of boards as a number.
    int boardCountValue() const;
    // The path prefix of board n: baseDirectory + boardSubdirectory[n]; ""
    // for a number outside 0-9.
    std::string boardDirectory(int board) const;
    // baseDirectory + mailDirectory, where personal mail is written.
    std::string mailBoardDirectory() const { return baseDirectory + mailDirectory; }

    bool operator==(const StationConfig&) const = default;
};

// The settings from the 61 (or more) lines of CONFIG34.DAT. Fewer than 61
// lines is a StationError naming `name` and the first missing line.
StationConfig parseStationConfig(const std::vector<std::string>& lines,
                                 std::string_view name = "CONFIG34.DAT");
// Reads the file at `path` (a path on this machine). A missing file or one of
// fewer than 61 lines is a StationError naming `name`.
StationConfig loadStationConfig(const std::string& path, std::string_view name = "CONFIG34.DAT");

// The nine colour strings of a session's screen type.
struct ColourCodes {
    std::string red, green, yellow, blue, magenta, cyan, reset, blink, reverse;
    bool operator==(const ColourCodes&) const = default;
};

// The escape sequences for colour texts, else nine empty texts.
ColourCodes setColourCodes(ScreenType screenType);

// Message text with its colour marks replaced: a mark is "#", a code and one
// further byte of any value, all three replaced by the code's text (the
// colour strings of `colours` for 1-7, B, R; `argument` for "?"; the code
// itself for any other). At most 50 marks are replaced; later ones stay.
// Replaced text is not searched again, so a "#" inside the argument (a
// station's own text) stays as it is.
std::string expandColourMarks(std::string_view text, std::string_view argument,
                              const ColourCodes& colours);

// Configuration message `number` (its line of the file at `path`), read from
// the start of the file at every call, with its marks replaced. A missing
// file or line is a StationError naming `name` and the line.
std::string fetchMessage(const std::string& path, int number, std::string_view argument,
                         const ColourCodes& colours, std::string_view name = "CONFIG34.DAT");

// fetchMessage with the file kept in memory between calls. The file's stamp
// (see FileStamp) is looked at once per step of the program, and the file is
// read again when it changed, so an edit of the sysop's shows at the next
// command.
class MessageCatalogue {
  public:
    std::string fetch(const std::string& path, int number, std::string_view argument,
                      const ColourCodes& colours, const KeptFiles& kept,
                      std::string_view name = "CONFIG34.DAT");

  private:
    KeptTextFile file_;
};

}  // namespace station
