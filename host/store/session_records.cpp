#include "host/store/session_records.h"

#include <algorithm>

#include "common/log_file.h"
#include "common/message_store.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

constexpr char kCr = '\r';

// A callsign cut out of a connect report must not carry the report's line
// end into USER.DAT or the log (a callsign shorter than five characters
// would otherwise bring its CR LF along).
std::string withoutLineEnd(const std::string& text) {
    return station::leftField(text.substr(0, text.find_first_of("\r\n")), text.size());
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
    station::readStatus(files, status);
    int userCount = static_cast<int>(status.userCountValue());
    const std::string own = station::leftField(s.callsign, 6);
    if (s.sessionUserNumber >= 1 && s.sessionUserNumber <= userCount &&
        users.read(s.sessionUserNumber).callsign == own)
        return s.sessionUserNumber;
    return station::findUser(users, userCount, own);
}

}  // namespace

void captureConnectPath(Host& host, const std::string& line, std::size_t reportPosition) {
    Session& s = host.session;
    std::string remote = line.substr(std::min(reportPosition + 8, line.size()));

    std::string withSsid = station::leftField(remote, 8);
    std::string call = withSsid.substr(0, 6);

    // The route is kept up to thirteen characters past "VIA" (or past a
    // nine-character callsign field when there is none).
    std::size_t via = remote.find("VIA");
    std::size_t keep = (via == std::string::npos ? 9 : via + 1) + 13;
    std::string path = remote.substr(0, keep);
    path = path.substr(0, path.find(kCr));
    s.connectPath = station::leftField(path, 22);

    if (withSsid[5] == '-') {
        call = withSsid.substr(0, 5) + " ";
        withSsid = withSsid.substr(0, 7) + " ";
    } else if (withSsid[5] == kCr) {
        call = withSsid.substr(0, 5) + " ";
        withSsid = withSsid.substr(0, 5) + "   ";
    } else if (withSsid[6] != '-') {
        withSsid = call + "  ";
    }
    s.callsign = withoutLineEnd(call);
    s.callsignWithSsid = withoutLineEnd(withSsid);
}

void registerLogin(Host& host) {
    Session& s = host.session;
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    station::readStatus(files, status);
    int userCount = static_cast<int>(status.userCountValue());
    status.logNumber = station::plainNumber(status.logNumberValue() + 1);
    status.userCount = station::plainNumber(userCount);
    station::writeStatus(files, status);

    if (!host.logSuppressed) {
        s.logStation = host.isConsoleSession ? s.callsign + std::string(16, ' ') : s.connectPath;
        s.logLoginDate = host.platform.dateText();
        s.logLoginTime = nowHourMinute(host);
    }

    station::UserRegister users = station::openUserRegister(files);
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
    record.loginCount = station::readDecimal(s.loginCountText) + 1;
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
    s.sessionTags += ",L";
    showPrompt(host);
}

}  // namespace host
