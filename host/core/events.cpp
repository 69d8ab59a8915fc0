#include "host/core/events.h"

#include <algorithm>

#include "common/sjis.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/core/console_screen.h"
#include "host/link/link_io.h"
#include "host/station/console_programs.h"
#include "host/station/startup.h"
#include "host/store/bye.h"
#include "host/store/paging.h"

namespace host {
namespace {

using std::chrono::milliseconds;

// Wake at least this often so the one-second tick is not late.
constexpr milliseconds kTickResolution{200};

// Marks a handler as running; events that come meanwhile wait.
class HandlerScope {
  public:
    explicit HandlerScope(Host& host) : host_(host) { host_.inEventHandler = true; }
    ~HandlerScope() { host_.inEventHandler = false; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

  private:
    Host& host_;
};

void runTrap(Host& host, int trap) {
    HandlerScope scope(host);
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

}  // namespace

void serviceEvents(Host& host) {
    // The receiver runs wherever a line is awaited, also inside a key's
    // handler that waits for the TNC's reply to its command; only a drain
    // never starts inside another.
    if (host.receiveEventEnabled && !host.draining && host.platform.serialHasInput()) {
        host.draining = true;
        try {
            drainReceiver(host);
        } catch (...) {
            host.draining = false;
            throw;
        }
        host.draining = false;
    }
    serveStopRequest(host);
    if (host.inEventHandler) return;
    // A TNC link that was away lost what the station sent it; outside a
    // session, and once a session has been closed, the station starts again
    // and sets the TNC up afresh (a session over the air that lost its link
    // is ended first, by receiveLine).
    if ((!host.sessionActive || host.session.sessionClosed) && host.generalErrorHandlingArmed &&
        linkCameBack(host))
        throw StartAgain{};
    int second = host.platform.secondsSinceMidnight();
    if (host.tickEnabled && host.tickHolds == 0 && second != host.lastTickSecond) {
        // A clock that went backwards has passed midnight.
        bool passedMidnight = host.lastTickSecond >= 0 && second < host.lastTickSecond;
        host.lastTickSecond = second;
        HandlerScope scope(host);
        if (passedMidnight) host.lastTransmission = 0;
        secondTick(host);
    }
    while (!host.pendingTraps.empty()) {
        int trap = host.pendingTraps.front();
        host.pendingTraps.erase(host.pendingTraps.begin());
        runTrap(host, trap);
    }
}

bool linkCameBack(Host& host) {
    if (host.platform.serialReturned()) host.linkReturned = true;
    return host.linkReturned;
}

void serveStopRequest(Host& host) {
    // Not inside a drain (the end's own commands need the receiver) and not
    // twice.
    if (host.draining || host.systemEnding || !host.platform.stopRequested()) return;
    HandlerScope scope(host);
    endSystem(host);
}

void handleFunctionKey(Host& host, int trap) {
    if (host.inEventHandler) {
        host.pendingTraps.push_back(trap);
        return;
    }
    runTrap(host, trap);
}

void waitForActivity(Host& host, bool serial, std::optional<milliseconds> deadline) {
    milliseconds timeout = host.platform.untilNextSecond();
    // A reply's deadline is kept to the millisecond, not to the next tick.
    if (deadline)
        timeout = std::clamp(*deadline - host.platform.monotonic(), milliseconds(0), timeout);
    host.platform.wait(timeout, {.keys = true, .serial = serial});
}

namespace {
void pausePaced(Host& host, milliseconds length, double pacing) {
    if (pacing <= 0 || length.count() <= 0) return;
    auto scaled = milliseconds(static_cast<long>(static_cast<double>(length.count()) * pacing));
    auto deadline = host.platform.monotonic() + scaled;
    while (true) {
        serviceEvents(host);
        auto now = host.platform.monotonic();
        if (now >= deadline) return;
        host.platform.wait(std::min(deadline - now, kTickResolution),
                           {.keys = false, .serial = false});
    }
}
}  // namespace

void pauseFor(Host& host, milliseconds length) {
    pausePaced(host, length, host.platform.pacing());
}

void pauseForScreen(Host& host, milliseconds length) {
    pausePaced(host, length, host.platform.screenPacing());
}

void waitUntilSecond(Host& host, int target) {
    for (int last = host.platform.secondsSinceMidnight(), now = last; now < target && now >= last;
         last = now, now = host.platform.secondsSinceMidnight()) {
        serviceEvents(host);
        host.platform.wait(kTickResolution, {.keys = false, .serial = false});
    }
}

void secondTick(Host& host) {
    int now = host.platform.secondsSinceMidnight();
    if (now == 0) host.lastTransmission = 0;
    showTncAbsence(host);
    if (!host.connected || host.isConsoleSession) return;
    if (now >= host.lastTransmission + host.config.idleTimeout) {
        sendMessage(host, 92);
        host.session.sessionTags += ",Out";
        delayedDisconnect(host);
    }
}

void monitorOn(Host& host) {
    if (!host.sessionActive) sendTncCommand(host, "M ON");
}

void monitorOff(Host& host) {
    if (!host.sessionActive) sendTncCommand(host, "M OFF");
}

namespace {

// The lines of LOG.DAT, read one at a time: a long log is never held whole.
long countLogLines(Host& host) {
    const std::string path = host.platform.mapPath("LOG.DAT");
    if (!station::fileExists(path)) return 0;
    station::TextReader log(path, "LOG.DAT");
    long count = 0;
    while (log.readLine()) ++count;
    return count;
}

}  // namespace

void toggleLogCount(Host& host) {
    if (host.sessionActive) return;
    if (host.logCountShown) {
        host.logCountShown = false;
        showStatusLine(host);
    } else {
        writeStatusField(host, 38, station::sjis("     ただ今、LOG件数を計算中しています　   "), 7);
        const long count = countLogLines(host);
        host.logCountShown = true;
        writeStatusField(host, 38,
                         station::sjis(" 現在のLOG件数 :[") + station::numberText(count) +
                             station::sjis("] 件 /復旧はﾞHELPﾞｷｰ "),
                         2);
    }
    sendTncCommand(host, "D");
}

}  // namespace host
