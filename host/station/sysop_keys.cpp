/*
 * Carries out the sysop's keys and switches the log count on the status line. armSysopKeys hands
 * runSysopKey to the host as its key handler, and the pause before a restart calls it directly.
 * The monitor and log count actions do nothing during a session, so their TNC commands cannot fall
 * into it.
 */
#include "host/station/sysop_keys.h"

#include "common/sjis.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/link/link_io.h"
#include "host/station/console_programs.h"
#include "host/station/startup.h"
#include "host/store/paging.h"

namespace host {
namespace {

// The lines of LOG.DAT, read one at a time: a long log is never held whole.
long countLogLines(Host& host) {
    const std::string path = host.platform.mapPath("LOG.DAT");
    // A missing log counts as 0 lines instead of raising an error.
    if (!station::fileExists(path)) return 0;
    station::TextReader log(path, "LOG.DAT");
    long count = 0;
    while (log.readLine()) ++count;
    return count;
}

}  // namespace

void runSysopKey(Host& host, int trap) {
    // The flag is put back even when the action leaves by exception, as systemEnd does with
    // SystemEnded.
    ScopedValue<bool> running(host.inKeyHandler, true);
    switch (trap) {
        case 1:
            consoleLogin(host);
            break;
        case 2:
            toggleChat(host);
            break;
        case 3:
            runTerminalProgram(host);
            break;
        case 4:
            runDosShell(host);
            break;
        case 5:
            handOver(host);
            break;
        case 6:
            if (host.config.monitorKeys != "OFF") monitorOn(host);
            break;
        case 7:
            if (host.config.monitorKeys != "OFF") monitorOff(host);
            break;
        case platform::kHelpKey:
            toggleLogCount(host);
            break;
        case platform::kSystemEndKey:
            systemEnd(host);
            break;
        default:
            break;
    }
}

void armSysopKeys(Host& host) {
    host.sysopKeys = runSysopKey;
}

void monitorOn(Host& host) {
    if (!host.sessionActive) sendTncCommand(host, "M ON");
}

void monitorOff(Host& host) {
    if (!host.sessionActive) sendTncCommand(host, "M OFF");
}

void toggleLogCount(Host& host) {
    if (host.sessionActive) return;
    if (host.logCountShown) {
        host.logCountShown = false;
        showStatusLine(host);
    } else {
        // Shown first, because counting reads the whole log.
        writeStatusField(host, 38, station::sjis("     ただ今、LOG件数を計算中しています　   "), 7);
        const long count = countLogLines(host);
        // Set after the count: if reading fails, the next press counts again instead of restoring
        // the status line.
        host.logCountShown = true;
        writeStatusField(host, 38,
                         station::sjis(" 現在のLOG件数 :[") + station::numberText(count) +
                             station::sjis("] 件 /復旧はﾞHELPﾞｷｰ "),
                         2);
    }
    sendTncCommand(host, "D");
}

}  // namespace host
