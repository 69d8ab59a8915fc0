#include "host/store/bye.h"

#include "common/station_files.h"
#include "common/status_file.h"
#include "common/text.h"
#include "host/core/events.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"
#include "host/store/prompt.h"

namespace host {
namespace {

constexpr int kSecondsPerDay = 86400;
constexpr std::size_t kShortestNoticeLine = 12;  // nine characters, CR and LF
constexpr std::size_t kNoticeWidth = 60;

// A station that leaves at bye may replace a notice not dated today.
void noticeDialogue(Host& host) {
    sendMessage(host, 200);
    sendMessage(host, 201);
    readInputLine(host);
    if (host.carrierLost) throw SessionEnding{};
    std::string notice = noticeFromLine(host.currentLine);
    bool useDefault = notice.empty();
    if (useDefault) notice = message(host, 202);
    // Read now rather than before the dialogue: while the station typed,
    // other writers of STATUS.DAT may have run.
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    station::readStatus(files, status);
    status.noticeLine = host.platform.dateText() + " " + host.session.callsign + " " + notice;
    station::writeStatus(files, status);
    sendMessage(host, useDefault ? 203 : 204);
}

}  // namespace

int disconnectTarget(int now) {
    int target = now + 5;
    if (target >= kSecondsPerDay - 1) target = 5;
    return target;
}

std::string noticeFromLine(std::string_view line) {
    if (line.size() < kShortestNoticeLine) return "";
    // The first 60 bytes of a short line hold its CR (and LF). The notice is
    // stored without them, so STATUS.DAT keeps its seven lines and line 7
    // reads back as the text alone. A long line is cut before a kanji the
    // 60th byte would halve: every caller is shown the notice at login.
    const std::string notice = station::cutToWholeCharacters(line, kNoticeWidth);
    return notice.substr(0, notice.find('\r'));
}

void versionCommand(Host& host) {
    addSessionTag(host.session, "V");
    sendLine(host, " ");
    std::string version = message(host, 187, host.versionText);
    sendLine(host, version + message(host, 81, host.session.callsign));
    showPrompt(host);
}

void byeCommand(Host& host) {
    Session& s = host.session;
    addSessionTag(s, "B");
    if (s.noticeWanted && !host.isConsoleSession) noticeDialogue(host);
    host.currentBoardDirectory = host.config.mailBoardDirectory();
    if (host.config.promptStyle != 0)
        sendLine(host, message(host, 188, s.callsign) + message(host, 93, s.connectedMinutes));
    sendLine(host, ">");
    sendTextFile(host, s.screenType == station::ScreenType::kColour ? "END_ESC.TXT" : "END_MON.TXT",
                 WhenMissing::Fail);
    sendLine(host, "    ");
    sendMessage(host, 80, host.versionText);
    if (host.isConsoleSession) throw SessionEnding{};
    delayedDisconnect(host);
}

void delayedDisconnect(Host& host) {
    waitUntilSecond(host, disconnectTarget(host.platform.secondsSinceMidnight()));
    host.connected = false;
    sendBreak(host);
    sendLine(host, "D");
    throw SessionEnding{};
}

}  // namespace host
