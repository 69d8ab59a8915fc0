#include "host/session/session_loop.h"

#include "common/message_store.h"
#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "host/commands/dispatcher.h"
#include "host/core/console_screen.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"
#include "host/store/bye.h"
#include "host/store/paging.h"
#include "host/store/session_records.h"

namespace host {
namespace {

// The personal mails of the mail board, newest first.
std::vector<MailEntry> mailBoardEntries(Host& host) {
    const station::StationFiles files = stationFiles(host);
    const std::string& directory = host.currentBoardDirectory;
    int last = station::readBoardCounter(files, directory);
    station::BoardIndex index = station::openBoardIndex(files, directory);
    std::vector<MailEntry> mail;
    for (int n = last; n >= 1; --n) {
        station::IndexRecord r = index.read(n);
        mail.push_back({r.messageState, station::leftField(r.toCall, 6)});
    }
    index.close();
    return mail;
}

// STATUS.DAT lines 3-5: the last callsign, its tags and the session count.
void recordLastSession(Host& host) {
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    station::readStatus(files, status);
    status.lastCallsign = host.session.callsign;
    status.lastSessionTags = host.session.sessionTags;
    status.sessionCount = station::plainNumber(status.sessionCountValue() + 1);
    station::writeStatus(files, status);
}

}  // namespace

std::string buildBeaconLine(std::string_view beaconText, const std::vector<MailEntry>& mail) {
    std::string line = "BT " + std::string(beaconText) + "\nMail for >";
    std::vector<std::string> addressees;
    for (const auto& entry : mail) {
        if (entry.messageState != "PN") continue;
        bool listed = false;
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

void endSession(Host& host) {
    host.tickEnabled = false;
    Session& s = host.session;
    if (!s.sessionClosed) {
        // Marked first, so that nothing the bookkeeping runs can start it again.
        s.sessionClosed = true;
        char last = s.sessionTags.empty() ? '\0' : s.sessionTags.back();
        if (last != 'B' && last != 'r') s.sessionTags += ",Over";
        recordLastSession(host);
        recordLogout(host);
        showStatusLine(host);
    }
    host.isConsoleSession = false;
    s.callsignWithSsid = std::string(8, ' ');
    s.callsign.clear();

    auto& con = host.platform.console();
    con.newLine();
    con.setColour(20, 0);
    con.print(station::sjis(" <<< ﾞDISCONNECTﾞ致します >>>"));
    con.setColour(7, 0);
    con.newLine();

    s.sessionClosed = true;
    host.currentBoardDirectory = host.config.mailBoardDirectory();
    restoreLoginIndicator(host);
    clearChatIndicator(host);
    std::vector<MailEntry> mail = mailBoardEntries(host);
    std::string sysop = station::trimRightBlanks(host.config.sysopCallsign);
    for (const auto& entry : mail) {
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
