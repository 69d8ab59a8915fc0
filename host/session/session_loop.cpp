#include "host/session/session_loop.h"

#include <algorithm>

#include "common/board_count_summary.h"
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

constexpr std::size_t kCallsignWidth = 6;

// The session end's one pass over the mail board, newest first: the beacon
// line, and whether unread mail waits for the sysop. The pass stops at the
// index's real end whatever the counter says, and once both are known.
struct MailBoardSummary {
    std::string beaconLine;
    bool mailForSysop = false;
};

MailBoardSummary summariseMailBoard(Host& host) {
    const station::StationFiles files = stationFiles(host);
    const std::string& directory = host.currentBoardDirectory;
    const std::string sysop = station::trimRightBlanks(host.config.sysopCallsign);
    BeaconLine beacon(host.config.beaconText, host.platform.tncLineLength());
    MailBoardSummary summary;
    const auto& mail = station::unreadMailOf(files, directory);
    for (auto record = mail.rbegin();
         record != mail.rend() && !(beacon.full() && (summary.mailForSysop || sysop.empty()));
         ++record) {
        MailEntry entry{"PN", std::string(record->addressee())};
        if (!sysop.empty() && station::trimRightBlanks(entry.toCall) == sysop)
            summary.mailForSysop = true;
        beacon.add(entry);
    }
    summary.beaconLine = beacon.text();
    return summary;
}

// STATUS.DAT lines 3-5: the last callsign, its tags and the session count.
void recordLastSession(Host& host) {
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    station::readStatus(files, status);
    status.lastCallsign = host.session.callsign;
    status.lastSessionTags = host.session.sessionTags;
    status.sessionCount = station::plainNumber(station::nextCount(status.sessionCountValue()));
    station::writeStatus(files, status);
}

}  // namespace

BeaconLine::BeaconLine(std::string_view beaconText, std::size_t maxLength)
    : line_("BT " + std::string(beaconText) + "\nMail for >"), maxLength_(maxLength) {
    full_ = line_.size() + kCallsignWidth > maxLength_;
}

void BeaconLine::add(const MailEntry& mail) {
    if (full_ || mail.messageState != "PN" || addressees_.contains(mail.toCall)) return;
    const std::size_t added = mail.toCall.size() + (listed_ > 0 ? 1 : 0);
    if (line_.size() + added > maxLength_) {
        full_ = true;  // every addressee is six bytes: none further fits
        return;
    }
    if (listed_ > 0) line_ += ',';
    line_ += mail.toCall;
    ++listed_;
    addressees_.insert(mail.toCall);
}

std::string buildBeaconLine(std::string_view beaconText, const std::vector<MailEntry>& mail,
                            std::size_t maxLength) {
    BeaconLine line(beaconText, maxLength);
    for (const MailEntry& entry : mail) line.add(entry);
    return line.text();
}

void cutIdleSession(Host& host) {
    host.tickEnabled = false;  // one cut; the session end arms the tick again
    sendMessage(host, 92);
    addSessionTag(host.session, "Out");
    delayedDisconnect(host);
}

void sessionStep(Host& host) {
    checkCarrier(host);
    if (host.carrierLost) endSession(host);
    dispatchCommand(host);
}

void endSession(Host& host) {
    host.tickEnabled = false;
    Session& s = host.session;
    // A session that ended before its login was counted (a caller that
    // dropped during the switch to transparent mode) leaves no trace.
    if (!s.sessionClosed && s.loginRecorded) {
        // Marked first, so that nothing the bookkeeping runs can start it again.
        s.sessionClosed = true;
        char last = s.sessionTags.empty() ? '\0' : s.sessionTags.back();
        if (last != 'B' && last != 'r') addSessionTag(s, "Over");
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
    const MailBoardSummary mail = summariseMailBoard(host);
    if (mail.mailForSysop) writeStatusField(host, 2, station::sjis("到着 "), 4);
    returnToWaiting(host, mail.beaconLine);
    throw SessionOver{};
}

}  // namespace host
