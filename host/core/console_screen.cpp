/*
 * Draws the station's console picture and keeps its bottom row up to date. drawConsoleFrame paints
 * the background, border and title line and sets rows 2 to 24 to scroll; drawIndicators then fills
 * the key boxes, writes their labels and ends with the status line. Text for row 25 goes through
 * writeStatusField, which puts the cursor back, so it can come between two pieces of scrolling
 * text. The status line and the missing-TNC message share the field from column 38, while
 * showNotice prints at the cursor instead.
 */
#include "host/core/console_screen.h"

#include <algorithm>

#include "common/sjis.h"
#include "common/status_file.h"
#include "common/text.h"

namespace host {
namespace {

platform::Console& console(Host& host) {
    return host.platform.console();
}

// The key boxes are filled 24 under labels in 0, or 1 under labels in 7.
int indicatorFillColour(const Host& host) {
    return host.config.indicatorScheme != 0 ? 24 : 1;
}

struct Indicator {
    int column;
    const char* label;
};
constexpr Indicator kIndicators[] = {
    {2, "ﾛｸﾞｲﾝ"}, {10, "ﾁｬｯﾄ"}, {17, "通信"}, {24, "M-DOS"}, {32, "管理"},
};

void drawBackgroundPattern(Host& host) {
    int colour = host.config.backgroundPattern == 1   ? 9
                 : host.config.backgroundPattern == 2 ? 24
                                                      : 0;
    if (colour == 0) {
        // The setting may also name the colour itself.
        if (host.config.backgroundPattern == 9 || host.config.backgroundPattern == 24)
            colour = host.config.backgroundPattern;
        else
            return;
    }
    auto& g = console(host).graphic();
    // The pattern 0x8888 sets one dot in four, and the second line starts two pixels further
    // right, so the dots are staggered: x = 4 at y = 20, x = 6 at y = 22.
    for (int y = 0; y <= 396; y += 4) {
        g.dashedLine(0, y, 639, y, static_cast<uint8_t>(colour), 0x8888);
        g.dashedLine(2, y + 2, 639, y + 2, static_cast<uint8_t>(colour), 0x8888);
    }
}

}  // namespace

// Must test indicatorScheme the same way as indicatorFillColour, or label and box no longer match.
int indicatorTextColour(const Host& host) {
    return host.config.indicatorScheme != 0 ? 0 : 7;
}

void writeStatusField(Host& host, int column, std::string_view text, int colour) {
    // Row 25 ends at column 80: a longer text (many tags, a huge count) must
    // not run on into the start of the row over the key labels. A kanji that
    // does not fit whole is left out.
    const std::size_t room = static_cast<std::size_t>(std::max(81 - column, 0));
    std::size_t fits = 0;
    // At column 38 the room is 43 bytes; a kanji starting at offset 42 would need 44, so the text
    // ends after 42.
    while (fits < text.size()) {
        const std::size_t width =
            station::isLeadByte(static_cast<unsigned char>(text[fits])) ? 2 : 1;
        if (fits + width > room) break;
        fits += width;
    }
    auto& con = console(host);
    // Only the cursor is saved; the colour is not put back but set to 7.
    int row = con.cursorRow(), col = con.cursorColumn();
    con.locate(25, column);
    con.setColour(colour, 0);
    con.print(text.substr(0, fits));
    con.setColour(7, 0);
    con.locate(row, col);
}

void drawConsoleFrame(Host& host) {
    auto& con = console(host);
    auto& g = con.graphic();
    drawBackgroundPattern(host);
    // Clears the strip the key boxes stand in, so the frame has to be drawn before drawIndicators.
    g.fillBox(0, 385, 639, 399, 0);
    g.box(0, 0, 639, 385, 7);
    g.line(0, 16, 639, 16, 7);
    g.fillBox(2, 2, 637, 14, 3);
    g.fillBox(562, 2, 637, 14, 5);
    con.locate(1, 1);
    con.setColour(0, 0);
    con.print(" (( Zedarad MailBox KAPRIN(2) PLUS " + host.versionText + " )) " +
              host.config.stationCallsign + "'s RBBS System ");
    con.locate(1, 71);
    con.setColour(8, 0);
    con.print("       ");
    con.locate(1, 71);
    con.setColour(10, 0);
    con.print(host.platform.dateText());
    con.setScrollRegion(2, 24);
    con.setColour(7, 0);
}

// Column and label repeat the first entry of kIndicators and have to change with it.
void restoreLoginIndicator(Host& host) {
    writeStatusField(host, 2, station::sjis("ﾛｸﾞｲﾝ"), indicatorTextColour(host));
}

void drawIndicators(Host& host) {
    auto& g = console(host).graphic();
    console(host).setColour(3, 0);
    auto fill = static_cast<uint8_t>(indicatorFillColour(host));
    // The last box ends at pixel 290, just short of the status field.
    for (int i = 0; i < 5; ++i) {
        g.box(60 * i, 383, 60 * i + 50, 399, 0);
        g.fillBox(60 * i + 1, 384, 60 * i + 49, 398, fill);
    }
    for (const auto& indicator : kIndicators)
        writeStatusField(host, indicator.column, station::sjis(indicator.label),
                         indicatorTextColour(host));
    showStatusLine(host);
    // secondTick counts the idle time from this value, so drawing the labels starts it afresh.
    host.lastTransmission = host.platform.secondsSinceMidnight();
}

void showStatusLine(Host& host) {
    station::StatusFile status;
    station::readStatus(stationFiles(host), status);
    // Skips the first character and keeps up to eight: ",R,R,R,R,R,R,Over" gives "R,R,R,R,". The
    // size test keeps substr from throwing on an empty field.
    std::string tags = status.lastSessionTags.size() > 1 ? status.lastSessionTags.substr(1, 8) : "";
    std::string date = host.platform.dateText();
    // The closing blanks overwrite the tail of a slightly longer line shown before.
    std::string line = " LOG: " + status.lastCallsign + " (" + tags + " /" +
                       date.substr(date.size() - 5) + "/" +
                       station::hourMinute(host.platform.timeText()) + ") [" +
                       station::trimBlanks(status.sessionCount) + "]" + std::string(8, ' ');
    writeStatusField(host, 38, line, 7);
}

std::string_view noTncText() {
    // Padded to 43 characters, exactly columns 38 to 80, so nothing of the earlier text remains.
    return " COM1: no TNC; the station waits for it    ";
}

void showTncAbsence(Host& host) {
    constexpr int kColumn = 38;
    if (host.sessionActive || host.platform.serialPresent()) return;
    // Written again whenever something else (the HELP key) took the field.
    const std::string shown = console(host).text().rowBytes(25).substr(kColumn - 1);
    if (shown.starts_with(noTncText())) return;
    writeStatusField(host, kColumn, noTncText(), 4);
}

void showNotice(Host& host, const std::string& text) {
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(text);
    con.newLine();
    con.setColour(7, 0);
    host.platform.consoleNotice(station::trimBlanks(text));
}

}  // namespace host
