/*
 * Draws the prompt a caller sees once a command is done and works out the session time shown in
 * it. showPrompt clears two session flags and picks the style. Style 1 runs
 * computeConnectedMinutes and then checkSessionTime, which hand their results on through
 * host.session as connectedMinutes, timeText and timeOver. When the limit is used up, the bye
 * command runs in place of the rest of the prompt; otherwise the board line, if configured, and
 * the prize check follow.
 */
#include "host/store/prompt.h"

#include "common/message_store.h"
#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "host/link/link_io.h"
#include "host/store/bye.h"

namespace host {
namespace {

constexpr char kBell = 7;
constexpr int kMinutesPerDay = 24 * 60;

// "YYMMDD" from the clock's "YYYY-MM-DD".
std::string sixDigitDate(const std::string& date) {
    // The cuts count on fixed positions: "2026-12-20" gives "26", "12" and "20", so "261220".
    // substr throws on a text too short for them.
    return date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2);
}

int lastFileNumberOf(Host& host, const std::string& boardDirectory) {
    return station::readBoardCounter(stationFiles(host), boardDirectory);
}

void promptStyle0(Host& host) {
    int last = lastFileNumberOf(host, host.currentBoardDirectory);
    std::string tail = message(host, 123);
    sendLine(host, host.session.callsign + " de " +
                       station::cutToWidth(host.config.stationCallsign, 6) + " :at " +
                       station::plainNumber(last) + "Z on " +
                       sixDigitDate(host.platform.dateText()) + tail);
}

// Returns false when the prompt ends here (the time limit ran the bye).
bool promptStyle1(Host& host) {
    // This order matters: computeConnectedMinutes clears timeOver and writes the connectedMinutes
    // from which checkSessionTime sets timeOver and timeText.
    computeConnectedMinutes(host);
    checkSessionTime(host);
    Session& s = host.session;
    if (s.timeOver) {
        sendLine(host, s.timeText);
        sendLine(host, std::string(1, kBell) + host.colourCodes.reset + message(host, 128));
        readInputLine(host);  // the station's answer is not used
        // A carrier lost during the wait ends the session by exception, so byeCommand is not run
        // from here.
        if (host.carrierLost) throw SessionEnding{};
        byeCommand(host);
        return false;
    }
    int last = lastFileNumberOf(host, host.currentBoardDirectory);
    sendLine(host, message(host, 91, station::numberText(last)) + s.timeText);
    std::string menu = commandMenuFile(s.screenType, s.menuLevel);
    if (!menu.empty()) sendTextFile(host, menu);
    return true;
}

void boardLine(Host& host) {
    const auto& c = host.colourCodes;
    const std::string& label = host.session.boardLabel;
    // The label's first character is left out; a label of one character or none shows as nothing.
    sendLine(host, " [" + c.cyan + host.session.boardNumberText + c.reset + "] " + c.yellow +
                       c.reverse + (label.size() > 1 ? label.substr(1) : "") + c.reset + " >");
}

// A prompt shown at second 10 of a minute wins the prize; the log line
// remembers it.
void prize(Host& host) {
    // Second 34210 of the day is 09:30:10 and leaves 10, so that prompt wins.
    if (host.isConsoleSession || host.platform.secondsSinceMidnight() % 60 != 10) return;
    sendLine(host, std::string(1, kBell) + message(host, 140));
    sendLine(host, ">");
    host.session.endMark = station::sjis("＊");
}

}  // namespace

int connectedMinutesAt(int loginMinute, int hour, int minute) {
    // Login at 23:50 is minute 1430; at 00:10 the difference is 10 - 1430 = -1420, and adding 1440
    // gives 20.
    int minutes = hour * 60 + minute - loginMinute;
    // The clock restarts at midnight. No session is expected to last a whole
    // day, so a negative difference means it began yesterday, whatever the
    // hour it began.
    if (minutes < 0) minutes += kMinutesPerDay;
    return minutes;
}

std::string commandMenuFile(station::ScreenType screenType, station::MenuLevel menuLevel) {
    if (menuLevel == station::MenuLevel::kNone) return "";
    bool colour = screenType == station::ScreenType::kColour;
    bool shortMenu = menuLevel == station::MenuLevel::kShort;
    if (colour) return shortMenu ? "CMD_ESC2.TXT" : "CMD_ESC1.TXT";
    return shortMenu ? "CMD_MON2.TXT" : "CMD_MON1.TXT";
}

void showPrompt(Host& host) {
    host.session.ownOnly = false;
    host.session.noOwnMessages = false;
    host.platform.console().newLine();
    sendLine(host, " ");
    if (host.config.promptStyle == 0)
        promptStyle0(host);
    else if (!promptStyle1(host))
        return;
    if (host.config.showBoardPrompt == 1) boardLine(host);
    prize(host);
}

void computeConnectedMinutes(Host& host) {
    host.session.timeOver = false;
    std::string now = host.platform.timeText();  // HH:MM:SS
    int hour = static_cast<int>(station::readDecimal(now.substr(0, 2)));
    int minute = static_cast<int>(station::readDecimal(now.substr(3, 2)));
    host.session.connectedMinutes =
        station::numberText(connectedMinutesAt(host.session.loginMinute, hour, minute));
}

void checkSessionTime(Host& host) {
    Session& s = host.session;
    if (host.config.showSessionTime != 1) {
        s.timeText = " ";
        return;
    }
    if (host.config.sessionTimeLimit != 0 && !host.isConsoleSession) {
        // The limit is held in seconds. With 600 the caller has 10 minutes: at 7 minutes 3 are
        // left and the plain text shows, at 8 the warning is added, at 10 nothing is left but the
        // session goes on, and at 11 the rest is -1 and it is over.
        double minutesLeft = host.config.sessionTimeLimit / 60.0 -
                             static_cast<double>(station::readDecimal(s.connectedMinutes));
        if (minutesLeft < 0) {
            s.timeText = message(host, 129);
            s.timeOver = true;
            return;
        }
        if (minutesLeft < 3) {
            s.timeText = message(host, 108, s.connectedMinutes) + message(host, 130);
            return;
        }
    }
    s.timeText = message(host, 109, s.connectedMinutes);
}

}  // namespace host
