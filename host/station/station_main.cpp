#include "host/station/station_main.h"

#include <deque>
#include <optional>
#include <utility>

#include "common/errors.h"
#include "host/core/events.h"
#include "host/host.h"
#include "host/link/link_io.h"
#include "host/station/startup.h"
#include "host/station/sysop_keys.h"

namespace host {
namespace {

// The general error handler: bell, the error line to the console (and to the
// station in a session over the air), then a fresh start. The operator also
// gets the file's name outside the console, which scrolls on.
void reportRunTimeError(Host& host, const station::StationError& error) {
    host.platform.reportToOperator("hostrun: " + std::string(error.what()) +
                                   "; the station starts again");
    host.platform.beep();
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(" " + std::string(error.what()));
    con.newLine();
    sendLine(host, host.colourCodes.red + " ERROR !!! " + host.colourCodes.reset);
}

using std::chrono::milliseconds;

// Restarts after run-time errors are spaced: the first a second after the
// error, each further one twice as long after the last, up to a minute, until
// a start reaches the wait for calls again. An error that comes back at every
// start (a damaged TNC_OPEN.TXT) then neither hammers the TNC and the disk
// nor keeps the sysop from ending the station.
constexpr milliseconds kFirstRestartPause{1000};
constexpr milliseconds kLongestRestartPause{60000};

milliseconds nextRestartPause(milliseconds last, bool reachedWaiting) {
    if (reachedWaiting || last.count() == 0) return kFirstRestartPause;
    return std::min(last * 2, kLongestRestartPause);
}

// A start that fails once the station has run (a full disk, a directory
// made read-only under it) is tried again this often, until the files can
// be written again.
constexpr milliseconds kStartRetryPause{5000};

// The pause before a restart. The system-end key and a stop request work
// here (SystemEnded, or StartAgain for the N answer).
void waitBeforeRestart(Host& host, milliseconds length) {
    auto deadline = host.platform.monotonic() + length;
    for (auto now = host.platform.monotonic(); now < deadline; now = host.platform.monotonic()) {
        serveStopRequest(host);
        if (auto key = takeKey(host, WaitKind::Restart)) runSysopKey(host, key->trap);
        host.platform.wait(std::min(deadline - now, milliseconds(200)),
                           {.keys = true, .serial = false});
    }
}

void pauseBeforeRestart(Host& host, milliseconds length) {
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(" starting again in " + std::to_string(length.count() / 1000) + " s");
    con.newLine();
    con.setColour(7, 0);
    waitBeforeRestart(host, length);
}

// A start after the station has run failed on a file: said once (console
// and operator) for the whole run of failures, then tried again.
void retryStartLater(Host& host, const station::StationError& error, bool tellOperator) {
    const std::string text = std::string(error.what()) +
                             "; the station tries to start again every " +
                             std::to_string(kStartRetryPause.count() / 1000) + " s";
    if (tellOperator) host.platform.reportToOperator("hostrun: " + text);
    // The start clears the console: the one line stands there alone.
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(" " + text);
    con.newLine();
    con.setColour(7, 0);
    waitBeforeRestart(host, kStartRetryPause);
}

// The operating system asked the program to end: the system end's Y answer,
// from wherever the station was (the stack is left, the host's values stay).
int endOnStopRequest(Host& host) {
    try {
        endSystem(host);
    } catch (const SystemEnded&) {
    }
    return 0;
}

}  // namespace

int runHost(platform::Platform& platform) {
    // What the station sends between two waits goes to the TNC in one write.
    platform.gatherSerialWrites();
    milliseconds restartPause{0};
    bool stationRan = false;        // a start of this run got as far as serving
    bool startFailureTold = false;  // ... and a later one failed, told once
    // What outlives one start: the sysop's keys not acted on yet, and the
    // start-up notices already said.
    std::deque<platform::Key> keys;
    std::vector<std::string> startNoticesTold;
    while (true) {
        Host host(platform);
        host.pendingKeys = std::move(keys);
        host.startNoticesTold = startNoticesTold;
        struct CarryOver {
            Host& host;
            std::deque<platform::Key>& keys;
            std::vector<std::string>& told;
            ~CarryOver() {
                keys = std::move(host.pendingKeys);
                told = host.startNoticesTold;
            }
        } carryOver{host, keys, startNoticesTold};
        std::optional<station::StationError> failure;
        try {
            runStation(host);
        } catch (const StartAgain&) {
        } catch (const SystemEnded&) {
            return 0;
        } catch (const SessionOver&) {
            // a session ended outside the main loop's own catch
        } catch (const StopRequested&) {
            return endOnStopRequest(host);
        } catch (const station::StationError& error) {
            failure = error;
        }
        if (host.generalErrorHandlingArmed) {
            stationRan = true;
            startFailureTold = false;
        }
        if (!failure) continue;
        const station::StationError& error = *failure;
        if (!host.generalErrorHandlingArmed && !stationRan) {
            // Before the first start is complete there is no station to
            // start again: the console is given up, so the reason goes
            // where it outlives the console.
            std::string why = "hostrun: the station cannot start: " + std::string(error.what());
            if (error.file() == "CONFIG34.DAT")
                why += " (hostrun runs in a station directory; see hostrun --help)";
            platform.reportToOperator(why);
            return 1;
        }
        try {
            host.tickEnabled = false;
            host.receiveEventEnabled = false;
            if (!host.generalErrorHandlingArmed) {
                retryStartLater(host, error, !std::exchange(startFailureTold, true));
                continue;
            }
            restartPause = nextRestartPause(restartPause, host.waitingForCalls);
            reportRunTimeError(host, error);
            pauseBeforeRestart(host, restartPause);
        } catch (const SystemEnded&) {
            return 0;
        } catch (const StopRequested&) {
            return endOnStopRequest(host);
        } catch (...) {
            // Reporting failed too, or the sysop asked for the start at
            // once: the fresh start is all that is left.
        }
    }
}

}  // namespace host
