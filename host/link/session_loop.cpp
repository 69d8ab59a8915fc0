/*
 * Carries a session from one received line to the next and closes it down. A line waiting in
 * currentLine goes through a carrier test to the command dispatcher; the prompt is put together
 * from the clock, the board counter and the configuration messages. Prompt, time check and closing
 * pass their results to each other through host.session rather than by return values. Closing does
 * its bookkeeping once, rebuilds the beacon from the mail board and leaves by throwing
 * SessionOver, so no statement after a call to endSession runs.
 */
#include "host/link/session_loop.h"

#include "common/message_store.h"
#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "host/commands/dispatcher.h"
#include "host/core/startup.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"
#include "host/store/bye.h"
#include "host/store/session_records.h"

namespace host {
namespace {

constexpr char kBell = 7;
constexpr int kMinutesPerDay = 24 * 60;

// "YYMMDD" from the clock's "YYYY-MM-DD".
std::string sixDigitDate(const std::string& date) {
    // The offsets step over the century and the hyphens: "1994-03-09" gives "940309". A text
    // shorter than eight characters would make substr throw.
    return date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2);
}

int lastFileNumberOf(Host& host, const std::string& boardDirectory) {
    return station::readBoardCounter(stationFiles(host), boardDirectory);
}

// The personal mails of the mail board, newest first.
std::vector<MailEntry> mailBoardEntries(Host& host) {
    const station::StationFiles files = stationFiles(host);
    const std::string& directory = host.currentBoardDirectory;
    int last = station::readBoardCounter(files, directory);
    station::BoardIndex index = station::openBoardIndex(files, directory);
    std::vector<MailEntry> mail;
    // Records are numbered from 1 and the counter is the highest number, so a counter of 0 gives
    // an empty list. Counting down sets the order in which the beacon names the addressees.
    for (int n = last; n >= 1; --n) {
        station::IndexRecord r = index.read(n);
        mail.push_back({r.messageState, station::leftField(r.toCall, 6)});
    }
    index.close();
    return mail;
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
    // The order matters: the first call refreshes the minutes and clears timeOver, the second
    // reads those minutes and may set timeOver. Swapped, the limit would be judged on old minutes
    // and the flag cleared before the test below.
    computeConnectedMinutes(host);
    checkSessionTime(host);
    Session& s = host.session;
    if (s.timeOver) {
        sendLine(host, s.timeText);
        sendLine(host, std::string(1, kBell) + host.colourCodes.reset + message(host, 128));
        readInputLine(host);  // the station's answer is not used
        // endSession throws, so the bye runs only while the carrier holds.
        if (host.carrierLost) endSession(host);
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
    // The label's first character is not shown: "1MAIL" appears as "MAIL". The size test keeps
    // substr(1) from throwing on an empty label.
    sendLine(host, " [" + c.cyan + host.session.boardNumberText + c.reset + "] " + c.yellow +
                       c.reverse + (label.size() > 1 ? label.substr(1) : "") + c.reset + " >");
}

// A prompt shown at second 10 of a minute wins the prize; the log line
// remembers it.
void prize(Host& host) {
    // 10:10:10 is second 36610 of the day, and 36610 % 60 is 10, so that prompt wins.
    if (host.isConsoleSession || host.platform.secondsSinceMidnight() % 60 != 10) return;
    sendLine(host, std::string(1, kBell) + message(host, 140));
    sendLine(host, ">");
    host.session.endMark = station::sjis("＊");
}

// STATUS.DAT lines 3-5: the last callsign, its tags and the session count.
void recordLastSession(Host& host) {
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    // Read first and written back whole, so the fields not set here keep what the file held.
    station::readStatus(files, status);
    status.lastCallsign = host.session.callsign;
    status.lastSessionTags = host.session.sessionTags;
    status.sessionCount = station::plainNumber(status.sessionCountValue() + 1);
    station::writeStatus(files, status);
}

}  // namespace

int connectedMinutesAt(int loginMinute, int hour, int minute) {
    // A login at 23:50 is minute 1430; at 00:10 the difference is 10 - 1430 = -1420, and adding
    // 1440 gives 20.
    int minutes = hour * 60 + minute - loginMinute;
    // The clock restarts at midnight. No session is expected to last a whole
    // day, so a negative difference means it began yesterday, whatever the
    // hour it began.
    if (minutes < 0) minutes += kMinutesPerDay;
    return minutes;
}

std::string commandMenuFile(std::string_view screenType, std::string_view menuLevel) {
    // Level "0" is tested first and wins for either screen type. Any level other than "0" and "1"
    // gets the long menu, and any screen type other than "1" the MON files.
    if (menuLevel == "0") return "";
    bool colour = screenType == "1";
    bool shortMenu = menuLevel == "1";
    if (colour) return shortMenu ? "CMD_ESC2.TXT" : "CMD_ESC1.TXT";
    return shortMenu ? "CMD_MON2.TXT" : "CMD_MON1.TXT";
}

std::string buildBeaconLine(std::string_view beaconText, const std::vector<MailEntry>& mail) {
    std::string line = "BT " + std::string(beaconText) + "\nMail for >";
    std::vector<std::string> addressees;
    for (const auto& entry : mail) {
        if (entry.messageState != "PN") continue;
        bool listed = false;
        // The comparison is exact, blanks included, and the first occurrence keeps its place:
        // unread mail to A, B and A again gives "A,B".
        for (const auto& a : addressees) listed = listed || a == entry.toCall;
        if (!listed) addressees.push_back(entry.toCall);
    }
    for (std::size_t i = 0; i < addressees.size(); ++i) {
        if (i > 0) line += ",";
        line += addressees[i];
    }
    return line;
}

void sessionStep(Host& host) {
    checkCarrier(host);
    if (host.carrierLost) endSession(host);
    dispatchCommand(host);
}

void showPrompt(Host& host) {
    // Cleared at each prompt, so a value left by one command does not reach the next.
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
        // Returning here also skips the limit test below, so timeOver stays as
        // computeConnectedMinutes left it.
        s.timeText = " ";
        return;
    }
    if (host.config.sessionTimeLimit != 0 && !host.isConsoleSession) {
        // The limit is held in seconds, and 60.0 keeps the fraction. With 3600, minute 57 leaves 3
        // and shows the plain text, minutes 58 to 60 add the warning, and minute 61 leaves -1 and
        // ends the time. A limit of 0 means none.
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

void endSession(Host& host) {
    host.tickEnabled = false;
    Session& s = host.session;
    if (!s.sessionClosed) {
        // Marked first, so that nothing the bookkeeping runs can start it again.
        s.sessionClosed = true;
        char last = s.sessionTags.empty() ? '\0' : s.sessionTags.back();
        // A session whose tags end in neither 'B' nor 'r' is marked as broken off; empty tags
        // become ",Over".
        if (last != 'B' && last != 'r') s.sessionTags += ",Over";
        recordLastSession(host);
        recordLogout(host);
        showStatusLine(host);
    }
    host.isConsoleSession = false;
    s.callsignWithSsid = std::string(8, ' ');
    // Cleared only after the bookkeeping, because recordLastSession stores this callsign.
    s.callsign.clear();

    auto& con = host.platform.console();
    con.newLine();
    con.setColour(20, 0);
    // Printed directly instead of through sendLine, so the notice stays on the console and is not
    // sent to the TNC.
    con.print(station::sjis(" <<< ﾞDISCONNECTﾞ致します >>>"));
    con.setColour(7, 0);
    con.newLine();

    s.sessionClosed = true;
    // mailBoardEntries reads whichever board is current. Without this switch the beacon would be
    // built from the board the user left last.
    host.currentBoardDirectory = host.config.mailBoardDirectory();
    restoreLoginIndicator(host);
    std::vector<MailEntry> mail = mailBoardEntries(host);
    std::string sysop = station::trimRightBlanks(host.config.sysopCallsign);
    for (const auto& entry : mail) {
        // Both callsigns are trimmed because toCall carries padding blanks. An empty sysop
        // callsign is ruled out first, since it would match a mail with a blank addressee.
        if (entry.messageState == "PN" && !sysop.empty() &&
            station::trimRightBlanks(entry.toCall) == sysop) {
            writeStatusField(host, 2, station::sjis("到着 "), 4);
            break;
        }
    }
    host.outLine = buildBeaconLine(host.config.beaconText, mail);
    returnToWaiting(host);
    throw SessionOver{};
}

}  // namespace host
