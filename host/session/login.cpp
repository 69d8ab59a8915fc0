/*
 * Takes a newly connected station through its login, from the registration of its visit to the
 * login notices. The steps run in a fixed order and pass their results on through host.session:
 * the screen type, menu level, login time and previous logout that one step leaves there are read
 * by later ones. The greeting and the statistics are joined more closely: greet returns the
 * beginning of a line that statistics completes and sends. A carrier lost while the special user
 * list is read ends the session before the station is sent its opening text.
 */
#include "host/session/login.h"

#include <algorithm>

#include "common/board_count_summary.h"
#include "common/message_store.h"
#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/commands/login_notices.h"
#include "host/commands/new_messages.h"
#include "host/core/console_screen.h"
#include "host/link/link_io.h"
#include "host/session/session_loop.h"
#include "host/store/session_records.h"
#include "host/store/user_menu.h"

namespace host {
namespace {

// Class from SP_USER.TXT: an entry is a callsign in columns 1-6 and the class
// mark in column 7 ("/" 3, "*" 2, anything else 1).
void classifySpecialUser(Host& host) {
    Session& s = host.session;
    // Reset first, so that a missing list or a station without an entry ends up with class 0.
    s.specialUserClass = 0;
    auto lines =
        station::readTextLines(host.platform.mapPath(host.config.textDirectory + "SP_USER.TXT"));
    if (!lines) return;
    // Entries match on all six columns, blanks included. For the callsign "JA1DD " the entry
    // "JA1DD /" matches and gives class 3, while "JA1EE/" has its mark in column 6 and never
    // matches "JA1EE ".
    std::string own = s.callsign.substr(0, 6);
    for (const auto& line : *lines) {
        checkCarrier(host);
        if (host.carrierLost) endSession(host);
        if (line.substr(0, 6) != own) continue;
        char mark = line.size() > 6 ? line[6] : ' ';
        s.specialUserClass = mark == '/' ? 3 : mark == '*' ? 2 : 1;
        break;
    }
    // Indexed by class. Entry 0 is a filler that keeps classes 1 to 3 aligned, as class 0 draws no
    // indicator.
    static constexpr int kIndicatorColours[] = {0, 4, 5, 2};
    if (s.specialUserClass > 0)
        writeStatusField(host, 48, s.callsign, kIndicatorColours[s.specialUserClass]);
}

// Splits the stored notice by position: date in 0-9, sender in 11-16, text from 18. "2026-12-19
// JA1ZZZ HELLO ALL" gives the sender "JA1ZZZ" and the text "HELLO ALL".
void showNotice(Host& host) {
    Session& s = host.session;
    // Cleared before the setting is tested, so a switched-off notice leaves it false.
    s.noticeWanted = false;
    if (host.config.showNotice == 0) return;
    station::StatusFile status;
    station::readStatus(stationFiles(host), status);
    const std::string& notice = status.noticeLine;
    // The length tests matter because substr throws when it starts beyond the end; an empty or
    // short notice gives empty parts instead.
    std::string from = notice.size() > 11 ? notice.substr(11, 6) : "";
    std::string text = notice.size() > 18 ? notice.substr(18) : "";
    sendLine(host, station::sjis("ﾞ") + host.colourCodes.cyan + from + host.colourCodes.reset +
                       station::sjis("ﾞ局より/ ") + text);
    sendLine(host, "  ");
    // True when the notice does not carry today's date, which includes an empty notice line.
    s.noticeWanted = notice.substr(0, 10) != host.platform.dateText();
}

void startBoardOne(Host& host) {
    Session& s = host.session;
    s.boardNumberText = "1";
    s.boardLabel = host.config.boardTitle[1];
    host.currentBoardDirectory = host.config.boardDirectory(1);
    s.currentBoard = 1;
    s.ownOnly = false;
    s.noOwnMessages = false;
    s.sessionTags.clear();
    s.loginTimeText = host.platform.timeText();
    // Minutes since midnight from the hour and minute digits: "09:30:00" gives 9 * 60 + 30 = 570.
    s.loginMinute = static_cast<int>(station::readDecimal(s.loginTimeText.substr(0, 2)) * 60 +
                                     station::readDecimal(s.loginTimeText.substr(3, 2)));
}

// The greeting of a regular station by the hour: 121 at night (17-3 o'clock),
// 119 in the morning (4-10), 120 in the afternoon (11-16).
int greetingByHour(int hour) {
    if (hour < 4 || (hour > 16 && hour < 24)) return 121;
    if (hour <= 10) return 119;
    return 120;
}

// Sends the greeting; returns the start of the short statistics line.
std::string greet(Host& host) {
    Session& s = host.session;
    const auto& c = host.colourCodes;
    bool askNames = host.config.askForNames != 0;
    // These early returns replace the greeting by the hour and also skip the lines about the
    // previous visit. The empty string tells statistics that no line has been started.
    if (s.newUser) {
        sendLine(host, station::sjis(" 初めまして！") + s.callsign + station::sjis(" さん。"));
        return "";
    }
    if (s.sessionRegistrationState == "0") {
        sendMessage(host, host.config.askForNames == 1 ? 135 : 136);
        return "";
    }
    // State "2" gets its reminder only while askForNames is 1; with another setting the station
    // falls through to the normal greeting.
    if (s.sessionRegistrationState == "2" && host.config.askForNames == 1) {
        sendMessage(host, 137);
        return "";
    }
    int hour = static_cast<int>(station::readDecimal(host.platform.timeText().substr(0, 2)));
    std::string greeting = message(host, greetingByHour(hour));
    if (askNames)
        sendLine(host, greeting + c.green + station::trimRightBlanks(s.userName) + c.reset +
                           station::sjis("さん。") + " //USER No." + c.cyan +
                           station::plainNumber(s.sessionUserNumber) + c.reset + "//");
    else
        sendLine(host, greeting + c.green + s.callsign + c.reset + station::sjis("さん。"));
    sendLine(host, " ");
    if (s.menuLevel == station::MenuLevel::kFull) {
        sendMessage(host, 118, s.previousLogoutDate + " / " + s.previousLogoutTime);
        return "";
    }
    std::string start = message(host, 190, s.callsign);
    // Drops the century, "2026-12-18" becoming "26-12-18"; a date of two characters or fewer, as
    // after a session without a logout, becomes empty.
    std::string lastVisit = s.previousLogoutDate.size() > 2 ? s.previousLogoutDate.substr(2) : "";
    return start + " " + message(host, 191, lastVisit + " " + s.previousLogoutTime);
}

// The full menu gets each figure on its own line. The short form collects messages in welcomeText
// and sends them joined, so the parameter doubles as a line buffer and is refilled once its line
// has gone out.
void statistics(Host& host, std::string welcomeText) {
    Session& s = host.session;
    bool shortForm = s.menuLevel != station::MenuLevel::kFull;
    std::string logins = station::trimBlanks(s.loginCountText);
    std::string writes = station::trimBlanks(s.writeCountText);
    if (shortForm) {
        welcomeText += " " + message(host, 192, logins);
        sendLine(host, welcomeText + message(host, 193, writes));
    } else {
        sendMessage(host, 117, logins);
        sendMessage(host, 116, writes);
    }
    s.loginCount = station::readDecimal(logins);
    s.writeCount = station::readDecimal(writes);

    long concern = station::countMessagesForUser(stationFiles(host), s.callsign, s.specialUserClass)
                       .messageCount;
    std::string concernText = concern < 1 ? "0" : station::plainNumber(concern);

    // Must be set before countNewMessages, which is handed nothing but host. The date "2026-12-18"
    // and time "21:05" make "202612182105".
    s.sinceStamp = makeSinceStamp(s.previousLogoutDate, s.previousLogoutTime);
    NewMessageCounts counts = countNewMessages(host);

    if (!shortForm) sendLine(host, std::string(11, ' '));
    if (shortForm)
        welcomeText = message(host, 194, concernText);
    else
        sendMessage(host, 115, concernText);

    int n = counts.newTotal;
    if (shortForm) {
        // The short form reports zero new messages with text 196; the full form below stays silent
        // in that case.
        if (n <= 0) {
            sendLine(host, welcomeText + message(host, 196));
        } else if (!s.newUser) {
            sendLine(host, welcomeText + message(host, 195, station::plainNumber(n)));
            s.hasNewMessages = true;
        }
    } else if (n > 0 && !s.newUser) {
        sendMessage(host, 114, station::plainNumber(n));
        s.hasNewMessages = true;
    }

    if (counts.mailAllCount > 0 && !s.newUser) {
        std::string m = station::plainNumber(counts.mailAllCount);
        welcomeText = message(host, shortForm ? 197 : 113, m);
        sendLine(host,
                 welcomeText + message(host, shortForm ? 198 : 112, host.config.mailBoardNumber));
        host.platform.console().setColour(7, 0);
    }
    if (counts.mailLikeTotal > 0 && !s.newUser) {
        sendLine(host, "  ");
        sendMessage(host, 212, station::numberText(counts.mailLikeTotal));
    }
}

// ",12,9": the unread personal mail for the station, newest first.
void gatherUnreadMail(Host& host) {
    // Leaves currentBoardDirectory on the mail board, undoing what startBoardOne set. Each number
    // is added with a comma before it, so the list is either empty or starts with a comma.
    Session& s = host.session;
    s.unreadMailNumbers.clear();
    host.currentBoardDirectory = host.config.mailBoardDirectory();
    const std::string own = station::leftField(s.callsign, 6);
    const auto& mail = station::unreadMailOf(stationFiles(host), host.currentBoardDirectory);
    // Walks the mail backwards to put the newest first: files 1 and 4 for this station give
    // ",4,1".
    for (auto entry = mail.rbegin(); entry != mail.rend(); ++entry) {
        if (entry->addressee() == own)
            s.unreadMailNumbers += "," + station::plainNumber(entry->fileNumber);
    }
}

}  // namespace

void login(Host& host) {
    Session& s = host.session;
    registerLogin(host);
    decodeTerminalCode(host, s.terminalCode);

    // Has to come before statistics, which passes the class to the count of messages concerning
    // the station.
    classifySpecialUser(host);
    sendTextFile(host,
                 s.screenType == station::ScreenType::kColour ? "OPEN_ESC.TXT" : "OPEN_MON.TXT");
    showNotice(host);
    startBoardOne(host);

    const auto& c = host.colourCodes;
    sendLine(host, " Welcome to " + c.cyan + c.blink + s.callsign + c.reset + "' at " +
                       host.platform.dateText() + " in " + s.loginTimeText);
    sendLine(host, "     ");
    // greet is evaluated as the argument, so its lines reach the station before those of
    // statistics.
    statistics(host, greet(host));
    gatherUnreadMail(host);
    loginNotices(host);
}

}  // namespace host
