#include "host/station/station_main.h"

#include "common/errors.h"
#include "host/core/events.h"
#include "host/host.h"
#include "host/link/link_io.h"
#include "host/station/startup.h"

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

// The pause before a restart. The system-end key and a stop request work
// here (SystemEnded, or StartAgain for the N answer).
void pauseBeforeRestart(Host& host, milliseconds length) {
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(" starting again in " + std::to_string(length.count() / 1000) + " s");
    con.newLine();
    con.setColour(7, 0);
    auto deadline = host.platform.monotonic() + length;
    for (auto now = host.platform.monotonic(); now < deadline; now = host.platform.monotonic()) {
        serveStopRequest(host);
        if (auto key = host.platform.readKey(); key && key->isTrap(platform::kSystemEndKey))
            systemEnd(host);
        host.platform.wait(std::min(deadline - now, milliseconds(200)),
                           {.keys = true, .serial = false});
    }
}

}  // namespace

int runHost(platform::Platform& platform) {
    // What the station sends between two waits goes to the TNC in one write.
    platform.gatherSerialWrites();
    milliseconds restartPause{0};
    std::vector<std::string> startNoticesTold;
    while (true) {
        Host host(platform);
        host.startNoticesTold = startNoticesTold;
        // Whichever way this start ends, the next one knows what was said.
        struct CarryOver {
            Host& host;
            std::vector<std::string>& told;
            ~CarryOver() { told = host.startNoticesTold; }
        } carryOver{host, startNoticesTold};
        try {
            runStation(host);
        } catch (const StartAgain&) {
            continue;
        } catch (const SystemEnded&) {
            return 0;
        } catch (const SessionOver&) {
            continue;  // a session ended outside the main loop's own catch
        } catch (const station::StationError& error) {
            if (!host.generalErrorHandlingArmed) {
                // Before the start-up is complete there is no station to
                // start again: the console is given up, so the reason goes
                // where it outlives the console.
                std::string why = "hostrun: the station cannot start: " + std::string(error.what());
                if (error.file() == "CONFIG34.DAT")
                    why += " (hostrun runs in a station directory; see hostrun --help)";
                platform.reportToOperator(why);
                return 1;
            }
            restartPause = nextRestartPause(restartPause, host.waitingForCalls);
            try {
                host.tickEnabled = false;
                host.receiveEventEnabled = false;
                reportRunTimeError(host, error);
                pauseBeforeRestart(host, restartPause);
            } catch (const SystemEnded&) {
                return 0;
            } catch (...) {
                // Reporting failed too, or the sysop asked for the start at
                // once: the fresh start is all that is left.
            }
        }
    }
}

}  // namespace host
