#include "host/store/session_records.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/log_file.h"
#include "common/message_store.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

constexpr char kCr = '\r';

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The caller's callsign at the start of a connect report's remote part, as a
// TNC-2 gives it: one to six letters and digits, optionally "-" and an SSID
// of 0 to 15, then a blank or the end of the line. Upper-cased, with the
// SSID when there is one; nullopt for anything else (an empty report, other
// bytes, a path), so no report can give a callsign that is not one.
struct ReportedCallsign {
    std::string base;      // "JA1ABC"
    std::string withSsid;  // "JA1ABC-1", or the base alone
    std::size_t length;    // bytes of the report it took
};
std::optional<ReportedCallsign> reportedCallsign(std::string_view remote) {
    std::size_t i = 0;
    while (i < remote.size() && isAsciiLetterOrDigit(remote[i])) ++i;
    if (i == 0 || i > 6) return std::nullopt;
    ReportedCallsign call{station::upperAscii(std::string(remote.substr(0, i))), {}, 0};
    call.withSsid = call.base;
    if (i < remote.size() && remote[i] == '-') {
        std::size_t digits = i + 1;
        while (digits < remote.size() && remote[digits] >= '0' && remote[digits] <= '9') ++digits;
        std::string_view ssid = remote.substr(i + 1, digits - i - 1);
        if (ssid.empty() || ssid.size() > 2 || std::stoi(std::string(ssid)) > 15)
            return std::nullopt;
        call.withSsid += "-" + std::string(ssid);
        i = digits;
    }
    if (i < remote.size() && remote[i] != ' ' && remote[i] != kCr) return std::nullopt;
    call.length = i;
    return call;
}

// STATUS.DAT with its user count checked (station::readStatus); a count
// lowered to the register is shown on the console. The login writes the
// corrected count back, so the console shows the correction once.
void readCheckedStatus(Host& host, const station::StationFiles& files,
                       station::StatusFile& status) {
    const std::string told = station::readStatus(files, status);
    if (told.empty()) return;
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(" " + told);
    con.newLine();
    con.setColour(7, 0);
}

std::string nowHourMinute(Host& host) {
    return station::hourMinute(host.platform.timeText());
}

// The station's own record at logout. It is normally sessionUserNumber, but
// a deletion at the console during the session moves the records after the
// deleted one down; stamping the old number then would overwrite another
// station's record. So the number is checked and, when it no longer holds
// this station, looked up again; a station no longer registered gets no
// stamp at all.
int ownRecordNumber(Host& host, const station::StationFiles& files,
                    const station::UserRegister& users) {
    const Session& s = host.session;
    station::StatusFile status;
    readCheckedStatus(host, files, status);
    const int userCount = static_cast<int>(status.userCountValue());
    const std::string own = station::leftField(s.callsign, 6);
    if (s.sessionUserNumber >= 1 && s.sessionUserNumber <= userCount &&
        users.read(s.sessionUserNumber).callsign == own)
        return s.sessionUserNumber;
    return station::findUser(users, userCount, own);
}

}  // namespace

bool captureConnectPath(Host& host, const std::string& line, std::size_t reportPosition) {
    Session& s = host.session;
    std::string_view reported =
        std::string_view(line).substr(std::min(reportPosition + 8, line.size()));
    std::optional<ReportedCallsign> call = reportedCallsign(reported);
    if (!call) return false;
    s.callsign = station::leftField(call->base, 6);
    s.callsignWithSsid = station::leftField(call->withSsid, 8);

    // The route is kept up to thirteen characters past "VIA" (or past a
    // nine-character callsign field when there is none).
    std::string remote = call->withSsid + std::string(reported.substr(call->length));
    std::size_t via = remote.find("VIA");
    std::size_t keep = (via == std::string::npos ? 9 : via + 1) + 13;
    std::string path = remote.substr(0, keep);
    path = path.substr(0, path.find(kCr));
    s.connectPath = station::leftField(path, 22);
    return true;
}

void registerLogin(Host& host) {
    Session& s = host.session;
    const station::StationFiles files = stationFiles(host);
    station::UserRegister users = station::openUserRegister(files);
    station::StatusFile status;
    readCheckedStatus(host, files, status);
    const int userCount = static_cast<int>(status.userCountValue());
    status.logNumber = station::plainNumber(station::nextCount(status.logNumberValue()));
    status.userCount = station::plainNumber(userCount);
    station::writeStatus(files, status);

    if (!host.logSuppressed) {
        s.logStation = host.isConsoleSession ? s.callsign + std::string(16, ' ') : s.connectPath;
        s.logLoginDate = host.platform.dateText();
        s.logLoginTime = nowHourMinute(host);
    }

    s.newUser = false;
    s.writeCountText = "0";
    station::UserRecord record;
    s.sessionUserNumber = station::findUser(users, userCount, s.callsign);
    if (s.sessionUserNumber > 0) {
        record = users.read(s.sessionUserNumber);
        s.loginCountText = station::numberText(record.loginCount);
        s.writeCountText = station::numberText(record.writeCount);
        s.userName = station::trimRightBlanks(record.userName);
        s.sessionRegistrationState = record.registrationState;
        s.terminalCode = record.terminalCode;
        s.sessionLinesPerPage = record.linesPerPage;
        s.previousLogoutDate = record.logoutDate;
        s.previousLogoutTime = record.logoutTime;
    } else {
        s.sessionUserNumber = userCount + 1;
        s.loginCountText = "0";
        s.newUser = true;
        sendMessage(host, 180);
        sendMessage(host, 181);
        sendMessage(host, host.config.askForNames != 0 ? 182 : 183);
        sendMessage(host, 184);
        // A fresh record holds the defaults of a registration.
        s.writeCountText = " 0  ";
        s.sessionLinesPerPage = record.linesPerPage;
        s.sessionRegistrationState = record.registrationState;
        s.terminalCode = record.terminalCode;
    }

    record.callsign = s.callsign;
    record.loginCount = station::nextCount(station::readDecimal(s.loginCountText));
    s.loginCountText = station::numberText(record.loginCount);
    record.loginDate = host.platform.dateText();
    record.loginTime = nowHourMinute(host);
    record.logoutDate.clear();
    record.logoutTime.clear();
    record.writeCount = station::readDecimal(s.writeCountText);
    users.write(s.sessionUserNumber, record);
    users.close();

    if (s.newUser) {
        station::readStatus(files, status);
        status.userCount = station::plainNumber(s.sessionUserNumber);
        station::writeStatus(files, status);
    }
    s.loginRecorded = true;
}

void recordLogout(Host& host) {
    Session& s = host.session;
    const station::StationFiles files = stationFiles(host);
    if (!host.logSuppressed) {
        if (s.userMissing) return;
        computeConnectedMinutes(host);
        station::LogLine line{
            s.logStation,       s.logLoginDate, s.logLoginTime, nowHourMinute(host),
            s.connectedMinutes, s.sessionTags,  s.endMark};
        station::prependLogLine(files, station::composeLogLine(line));
    }
    station::MessageCounts counts =
        station::countMessagesForUser(files, s.callsign, s.specialUserClass);
    station::UserRegister users = station::openUserRegister(files);
    int number = ownRecordNumber(host, files, users);
    if (number > 0) {
        station::UserRecord record = users.read(number);
        record.logoutDate = record.lastLogoutDate = host.platform.dateText();
        record.logoutTime = record.lastLogoutTime = nowHourMinute(host);
        record.messageCount = counts.messageCount;
        record.mailBoardMessageCount = counts.mailBoardMessageCount;
        users.write(number, record);
    }
    users.close();
}

void showLog(Host& host) {
    Session& s = host.session;
    sendLine(host, "  ");
    sendMessage(host, 163);
    sendMessage(host, 162);
    std::string heading = message(host, 211);
    heading.erase(0, 1);  // its first character is not shown (an empty message stays empty)
    sendLine(host, heading);
    station::TextReader log(host.platform.mapPath(station::kLogFile), station::kLogFile);
    const std::string own = station::leftField(s.callsign, 6);
    int onPage = 0;
    while (auto line = log.readLine()) {
        if (onPage == 10) {
            sendMessage(host, 94);
            readInputLine(host);
            if (host.carrierLost) {
                log.close();
                throw SessionEnding{};
            }
            std::string answer = station::upperAscii(typedText(host));
            if (answer.empty() || answer[0] != 'Y') {
                log.close();
                showPrompt(host);
                return;
            }
            onPage = 0;
        }
        checkCarrier(host);
        if (host.carrierLost) {
            log.close();
            throw SessionEnding{};
        }
        if (line->substr(0, 6) == own)
            *line = host.colourCodes.cyan + *line + host.colourCodes.reset;
        sendLine(host, *line);
        ++onPage;
    }
    log.close();
    addSessionTag(s, "L");
    showPrompt(host);
}

}  // namespace host
