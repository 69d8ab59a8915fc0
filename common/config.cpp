/*
 * Cuts settings out of fixed columns of numbered text lines and turns message lines into text
 * ready to show. Parsing needs the line count checked first, since the helpers below index the
 * lines without a test of their own. A message is taken either from a fresh read or from the
 * catalogue's kept copy. Both routes end in expandColourMarks, and both report a missing line
 * through missingMessage, so callers see the same errors either way.
 */
#include "common/config.h"

#include "common/errors.h"
#include "common/text.h"
#include "common/text_file.h"

namespace station {
namespace {

constexpr std::size_t kValueColumn = 24;  // column 25, counted from 0
// As a count, substr takes npos to mean "up to the end", so value() needs no second branch for
// open-ended settings.
constexpr std::size_t kRest = std::string::npos;
constexpr int kMaxMarks = 50;

// The value of setting line `number` (from 1): `width` bytes from column 25,
// or the rest of the line.
std::string value(const std::vector<std::string>& lines, int number, std::size_t width = kRest) {
    const std::string& line = lines[static_cast<std::size_t>(number - 1)];
    // substr throws when its start lies beyond the end, so shorter lines have to leave here.
    if (line.size() <= kValueColumn) return {};
    return line.substr(kValueColumn, width);
}

int number(const std::vector<std::string>& lines, int line, std::size_t width = kRest) {
    // The width cuts first and the digits are read from what remains: "12345" with width 4 gives
    // 1234.
    return readDecimal16(value(lines, line, width));
}

// What the mark with code `code` stands for.
std::string markText(char code, std::string_view argument, const ColourCodes& colours) {
    switch (code) {
        case '1':
            return colours.red;
        case '2':
            return colours.green;
        case '3':
            return colours.yellow;
        case '4':
            return colours.blue;
        case '5':
            return colours.magenta;
        case '6':
            return colours.cyan;
        case '7':
            return colours.reset;
        case 'B':
            return colours.blink;
        case 'R':
            return colours.reverse;
        case '?':
            return std::string(argument);
        default:
            // A code without a meaning leaves itself behind, "#" included: "##x" becomes "#".
            return std::string(1, code);
    }
}

}  // namespace

int StationConfig::boardCountValue() const {
    // The two-byte field can hold more than kBoardSlots; boardDirectory answers "" for numbers
    // beyond the slots.
    return readDecimal16(boardCount);
}

std::string StationConfig::boardDirectory(int board) const {
    // Tested before the cast below, which would turn a negative number into a huge index.
    if (board < 0 || board >= kBoardSlots) return {};
    return baseDirectory + boardSubdirectory[static_cast<std::size_t>(board)];
}

StationConfig parseStationConfig(const std::vector<std::string>& lines, std::string_view name) {
    if (lines.size() < static_cast<std::size_t>(kSettingLines)) {
        throw StationError(std::string(name),
                           "line " + std::to_string(lines.size() + 1) + " is missing: the " +
                               std::to_string(kSettingLines) + " setting lines are incomplete");
    }
    StationConfig c;
    c.stationCallsign = value(lines, 8, 9);
    c.serialSpeed = value(lines, 9, 4);
    c.sysopCallsign = value(lines, 10, 6);
    c.idleTimeout = number(lines, 11, 4);
    // An empty or non-numeric value also reads as 0 and so gets the default.
    if (c.idleTimeout == 0) c.idleTimeout = kDefaultIdleTimeout;
    c.sessionTimeLimit = number(lines, 12);
    c.baseDirectory = value(lines, 13);
    for (int board = 0; board < kBoardSlots; ++board) {
        auto slot = static_cast<std::size_t>(board);
        c.boardSubdirectory[slot] = value(lines, 14 + board);
        c.boardTitle[slot] = value(lines, 25 + board);
    }
    c.boardCount = value(lines, 24, 2);
    c.mailDirectory = value(lines, 35);
    c.mailBoardNumber = value(lines, 36, 1);
    c.mailBoardNumberValue = readDecimal16(c.mailBoardNumber);
    c.limitedBoard = value(lines, 38, 1);
    c.limitedBoardHours = value(lines, 39, 5);
    c.limitedBoardCountRule = number(lines, 40, 1);
    c.showBoardPrompt = number(lines, 41, 1);
    c.promptStyle = number(lines, 42, 1);
    c.textDirectory = value(lines, 43);
    c.startupUnprotoText = value(lines, 44);
    c.beaconText = value(lines, 45);
    c.terminalCommand = value(lines, 46);
    c.maintenancePassword = value(lines, 47, 6);
    c.maintenancePasswordCopy = c.maintenancePassword;
    c.fortuneAtLogin = number(lines, 48, 1);
    c.showSessionTime = number(lines, 49, 1);
    c.announceWriteCount = number(lines, 50, 1);
    c.askForNames = number(lines, 51, 1);
    c.consolePaging = number(lines, 52, 1);
    c.backgroundPattern = number(lines, 53, 1);
    c.monitorWhileWaiting = number(lines, 54, 1);
    c.showNotice = number(lines, 55, 1);
    c.fourthLetterRule = number(lines, 56, 1);
    c.delayBias = number(lines, 57, 3);
    c.tncRestartMode = number(lines, 58, 1);
    c.indicatorScheme = number(lines, 59, 1);
    c.monitorKeys = value(lines, 60, 3);
    return c;
}

StationConfig loadStationConfig(const std::string& path, std::string_view name) {
    return parseStationConfig(requireTextLines(path, name), name);
}

ColourCodes setColourCodes(ScreenType screenType) {
    // With empty codes the marks still go through the same expansion and simply vanish from the
    // text.
    if (screenType != ScreenType::kColour) return {};
    const std::string esc = "\x1B[";
    // Filled by position, so the order must stay that of the members of ColourCodes.
    return ColourCodes{esc + "31m", esc + "32m", esc + "33m", esc + "34m", esc + "35m",
                       esc + "36m", esc + "0m",  esc + "5m",  esc + "7m"};
}

std::string expandColourMarks(std::string_view text, std::string_view argument,
                              const ColourCodes& colours) {
    std::string out(text);
    std::size_t from = 0;
    // Counts marks, not bytes, so the loop ends after kMaxMarks even when more follow.
    for (int marks = 0; marks < kMaxMarks; ++marks) {
        std::size_t at = out.find('#', from);
        if (at == std::string::npos) break;
        std::string replacement;
        // A "#" at the very end has no code; it goes, and nothing with it.
        if (at + 1 < out.size()) replacement = markText(out[at + 1], argument, colours);
        // replace shortens the count to what is left, so a mark cut off at the end, as in "end#1",
        // needs no special case.
        out.replace(at, 3, replacement);
        // Continues behind the inserted text: "[#?x]" with the argument "#1x" becomes "[#1x]" and
        // the search goes on at the "]".
        from = at + replacement.size();
    }
    return out;
}

namespace {

// Never returns, so the callers can use the line right after their check.
[[noreturn]] void missingMessage(std::string_view name, int number) {
    const std::string lineName = "line " + std::to_string(number);
    if (number < 1) throw StationError(std::string(name), "there is no message " + lineName);
    throw StationError(std::string(name),
                       lineName + " is missing (message " + std::to_string(number) + ")");
}

}  // namespace

std::string fetchMessage(const std::string& path, int number, std::string_view argument,
                         const ColourCodes& colours, std::string_view name) {
    // Without this test the loop would not run for 0, and `line` would be dereferenced empty.
    if (number < 1) missingMessage(name, number);
    TextReader reader(path, name);
    std::optional<std::string> line;
    for (int read = 0; read < number; ++read) {
        line = reader.readLine();
        if (!line) missingMessage(name, number);
    }
    return expandColourMarks(*line, argument, colours);
}

std::string MessageCatalogue::fetch(const std::string& path, int number, std::string_view argument,
                                    const ColourCodes& colours, const KeptFiles& kept,
                                    std::string_view name) {
    if (number < 1) missingMessage(name, number);
    // A command shows several messages: the file is looked at once for them.
    const std::vector<std::string>* lines = file_.lines(path, kept, name);
    // The fresh read normally throws the fitting error; if the file can be read by then, its
    // message is returned.
    if (lines == nullptr)
        return fetchMessage(path, number, argument, colours, name);  // says why it cannot be read
    // A number equal to the line count is still valid: it is the last line.
    if (static_cast<std::size_t>(number) > lines->size()) missingMessage(name, number);
    return expandColourMarks((*lines)[static_cast<std::size_t>(number) - 1], argument, colours);
}

}  // namespace station
