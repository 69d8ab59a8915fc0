/*
 * Runs the user command: it reads the user count, opens the user register, asks for a choice and
 * either changes the caller's own settings or lists the registered stations, with a deletion
 * offered on the console. Answers come through one reader that throws SessionEnding when the link
 * is lost, so no step goes on with the input of a vanished caller. New settings are collected
 * completely before the record and the session are changed. The resulting terminal code is then
 * decoded into screen type, menu level and colour codes, which have to change together.
 */
#include "host/store/user_menu.h"

#include <algorithm>
#include <optional>

#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"
#include "host/store/session_records.h"

namespace host {
namespace {

// Reads a station's answer; a link lost meanwhile ends the session.
std::string readAnswer(Host& host) {
    // The carrier is checked after the read, because a line cut short by a lost link must not pass
    // for an answer.
    readInputLine(host);
    if (host.carrierLost) throw SessionEnding{};
    return typedText(host);
}

// The number value of a typed answer, taken to the nearest integer.
long nearestInteger(std::string_view text) {
    // Only the first digit after the point decides: "2.5" gives 3 and "2.49" gives 2. The test of
    // digits + 1 against the size keeps a text that ends in the point from being read past its
    // end.
    long value = station::readDecimal(text);
    const std::string rest = station::trimLeftBlanks(text);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits + 1 < rest.size() && rest[digits] == '.' && rest[digits + 1] >= '5' &&
        rest[digits + 1] <= '9')
        ++value;
    return value;
}

// "YY/MM/DD" of a stored date, "MM/DD" of it; blanks stay blanks.
std::string yearMonthDay(const std::string& date) {
    // Padding to ten characters first keeps the fixed substr positions valid for a short or empty
    // date. "2026-12-20" gives "26/12/20".
    std::string d = station::leftField(date, 10);
    return d.substr(2, 2) + "/" + d.substr(5, 2) + "/" + d.substr(8, 2);
}

// One line of the user list. A session that never ended in order (or is
// still open) has a blank logout stamp, shown as blanks across the column.
std::string userListLine(int number, const station::UserRecord& r) {
    std::string logout;
    if (station::trimBlanks(r.logoutDate).empty()) {
        // Eleven is the width of "MM/DD HH:MM", so the columns after it stay aligned.
        logout = std::string(11, ' ');
    } else {
        std::string d = station::leftField(r.logoutDate, 10);
        logout = d.substr(5, 2) + "/" + d.substr(8, 2) + " " + station::leftField(r.logoutTime, 5);
    }
    std::string numberColumn = station::plainNumber(number);
    // Right-aligns the number in four columns. The size test is needed because the unsigned
    // subtraction would wrap for a longer number.
    if (numberColumn.size() < 4) numberColumn.insert(0, 4 - numberColumn.size(), ' ');
    return numberColumn + "|" + station::leftField(r.callsign, 6) + "|" +
           station::leftField(station::decimalField(r.loginCount, 4), 4) + " | " +
           yearMonthDay(r.loginDate) + " " + station::leftField(r.loginTime, 5) +
           station::sjis(" ～ ") + logout + " | " +
           station::leftField(station::decimalField(r.writeCount, 4), 4) + " | " +
           station::leftField(r.userNote, 8) + "|" + station::leftField(r.userName, 8);
}

void userList(Host& host, const station::StationFiles& files, station::UserRegister& users,
              int userCount) {
    Session& s = host.session;
    sendLine(host, "  ");
    sendMessage(host, 167);
    std::string heading = message(host, 211);
    heading.erase(0, 1);  // its first character is not shown (an empty message stays empty)
    sendLine(host, heading);
    // The count of shown lines is compared after it is raised, so a page length of 0 never matches
    // and the list runs without a stop.
    long pageLength = station::readDecimal(s.sessionLinesPerPage);
    long onPage = 0;
    // A damaged count may name records the register does not hold.
    const int listed = std::min(userCount, users.recordCount());
    for (int n = 1; n <= listed; ++n) {
        station::UserRecord r = users.read(n);
        std::string line = userListLine(n, r);
        // Record callsigns are six characters wide, so the session's is padded to the same width
        // before comparing. The caller's own line is the one shown in colour.
        if (r.callsign == station::leftField(s.callsign, 6))
            line = host.colourCodes.cyan + line + host.colourCodes.reset;
        sendLine(host, line);
        // The question also follows the last station when it fills a page: ten stations with ten
        // lines per page end with it.
        if (++onPage == pageLength) {
            sendLine(host, " ");
            sendMessage(host, 94);
            std::string answer = station::trimLeftBlanks(readAnswer(host));
            // Only an answer starting with N stops the list; an empty line goes on. Stopping
            // leaves just the loop, so the console is still offered the deletion.
            if (!answer.empty() && (answer[0] == 'N' || answer[0] == 'n')) break;
            onPage = 0;
        }
    }
    sendLine(host, "    ");
    if (!host.isConsoleSession) return;

    sendMessage(host, 208);
    long r = nearestInteger(readAnswer(host));
    // Zero, which is also what an answer without a number reads as, deletes nobody.
    if (r < 1 || r > userCount) return;
    sendMessage(host, 209, station::numberText(r));
    // deleteUser works on the files themselves, so this open register is closed first. userCommand
    // closes it once more on return.
    users.close();
    station::StatusFile status;
    station::deleteUser(files, static_cast<int>(r), status);
}

// The settings asked one after the other; nothing is stored until every
// answer has passed its test.
struct Answers {
    // When the station does not ask for names, these asterisks are what is stored for both texts.
    std::string userNote = "********";
    std::string userName = "********";
    std::string linesPerPage;
    station::TerminalSettings terminal;
};

// The stored text is shown in the question, but an empty answer does not keep it: anything under
// two bytes refuses the whole change. One double-byte Shift-JIS character is long enough.
std::optional<std::string> askPersonalText(Host& host, int number, const std::string& stored) {
    sendLine(host, message(host, number) + station::trimRightBlanks(stored) + station::sjis(" ）"));
    std::string typed = readAnswer(host);
    if (typed.size() < 2) return std::nullopt;
    return typed;
}

// A one-character digit answer of at most `highest`. A non-digit would read
// as 0 and match no row of the code table, so it is refused as well.
std::optional<int> askDigit(Host& host, int number, int highest) {
    sendMessage(host, number);
    std::string typed = readAnswer(host);
    // With `highest` 1, "0" and "1" pass while "2", "01" and an empty line are refused. The size
    // test comes first so that typed[0] exists.
    if (typed.size() != 1 || typed[0] < '0' || typed[0] > '0' + highest) return std::nullopt;
    return typed[0] - '0';
}

// The first refused answer ends the questions with nullopt. Neither the record nor the session has
// been touched by then.
std::optional<Answers> askSettings(Host& host, const station::UserRecord& r) {
    Answers a;
    if (host.config.askForNames != 0) {
        auto note = askPersonalText(host, 169, r.userNote);
        if (!note) return std::nullopt;
        a.userNote = *note;
        auto name = askPersonalText(host, 170, r.userName);
        if (!name) return std::nullopt;
        a.userName = *name;
    }
    sendLine(host,
             message(host, 171) + station::trimRightBlanks(r.linesPerPage) + station::sjis(" ）"));
    std::string lines = readAnswer(host);
    long value = station::readDecimal(lines);
    // Accepts 1 to 50 in at most two characters; "50" passes, "51" and "050" do not.
    if (lines.empty() || lines.size() > 2 || value < 1 || value > 50) return std::nullopt;
    a.linesPerPage = lines;
    auto screen = askDigit(host, 172, 1);
    if (!screen) return std::nullopt;
    // The cast relies on askDigit having limited the digit to 0 or 1; the menu level below relies
    // on 0 to 2 in the same way.
    a.terminal.screenType = static_cast<station::ScreenType>(*screen);
    auto menu = askDigit(host, 173, 2);
    if (!menu) return std::nullopt;
    a.terminal.menuLevel = static_cast<station::MenuLevel>(*menu);
    return a;
}

void personalSettings(Host& host, station::UserRegister& users, int userCount) {
    Session& s = host.session;
    const station::ScreenType keptScreenType = s.screenType;
    const std::string keptLinesPerPage = s.sessionLinesPerPage;
    const station::MenuLevel keptMenuLevel = s.menuLevel;

    // Record numbers start at 1, so 0 means the callsign is not among the first userCount records.
    // The userMissing flag then keeps the logout from writing to the log or the register.
    int number = station::findUser(users, userCount, s.callsign);
    if (number == 0) {
        s.userMissing = true;
        sendMessage(host, 168);
        return;
    }

    station::UserRecord record = users.read(number);
    std::optional<Answers> answers = askSettings(host, record);
    // A refusal writes nothing to USER.DAT. Only the running session is set, and what it gets
    // depends on whether the station asks for names.
    if (!answers) {
        s.screenType = keptScreenType;
        sendMessage(host, 177);
        if (host.config.askForNames != 0) {
            s.sessionLinesPerPage = keptLinesPerPage;
            s.menuLevel = keptMenuLevel;
        } else {
            s.sessionLinesPerPage = "10";
            // The screen type's digit taken as a terminal code: the
            // full menu, in the texts of the kept screen type.
            decodeTerminalCode(host, station::digitOf(keptScreenType));
        }
        return;
    }

    const std::string code = station::encodeTerminalCode(answers->terminal);
    record.userNote = answers->userNote;
    record.userName = answers->userName;
    record.linesPerPage = answers->linesPerPage;
    record.terminalCode = code;
    // Records which form of the questions was answered: "1" with the names, "2" without.
    record.registrationState = host.config.askForNames != 0 ? "1" : "2";
    users.write(number, record);
    // The session follows the record only after the write, so both hold the same settings for the
    // rest of the visit.
    s.sessionLinesPerPage = answers->linesPerPage;
    s.sessionRegistrationState = record.registrationState;
    s.terminalCode = code;

    decodeTerminalCode(host, code);
    // A known station gets one confirmation; a newly registered one gets a text that depends on
    // whether names were asked.
    if (!s.newUser)
        sendMessage(host, 176);
    else
        sendMessage(host, host.config.askForNames != 0 ? 174 : 175);
}

}  // namespace

void userCommand(Host& host) {
    // Added before the first question, so the visit's tags show the command even if the link is
    // lost while it waits.
    addSessionTag(host.session, "U");
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    int userCount = static_cast<int>(
        station::readCounters(files, host.currentBoardDirectory, status).userCount);
    station::UserRegister users = station::openUserRegister(files);
    sendMessage(host, 166);
    // A choice other than 1 or 2 changes nothing and leads straight back to the prompt.
    long choice = station::readDecimal(readAnswer(host));
    if (choice == 1)
        personalSettings(host, users, userCount);
    else if (choice == 2)
        userList(host, files, users, userCount);
    users.close();
    showPrompt(host);
}

void decodeTerminalCode(Host& host, const std::string& code) {
    Session& s = host.session;
    // The present menu level is passed in along with the code, so it has to be read before the
    // assignment below replaces it.
    station::TerminalSettings settings = station::decodeTerminalCode(code, s.menuLevel);
    s.screenType = settings.screenType;
    s.menuLevel = settings.menuLevel;
    // Comes last because the colours are derived from the screen type just set; without it the
    // session would go on in the colours of the old screen type.
    host.colourCodes = station::setColourCodes(s.screenType);
}

}  // namespace host
