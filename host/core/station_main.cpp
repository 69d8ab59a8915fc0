#include "host/core/station_main.h"

#include "common/errors.h"
#include "host/core/startup.h"
#include "host/host.h"
#include "host/link/link_io.h"

namespace host {
namespace {

// The general error handler: bell, the error line to the console (and to the
// station in a session over the air), then a fresh start.
void reportRunTimeError(Host& host, const station::StationError& error) {
    host.platform.beep();
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(" " + std::string(error.what()));
    con.newLine();
    sendLine(host, host.colourCodes.red + " ERROR !!! " + host.colourCodes.reset);
}

}  // namespace

int runHost(platform::Platform& platform) {
    // What the station sends between two waits goes to the TNC in one write.
    platform.gatherSerialWrites();
    while (true) {
        Host host(platform);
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
                auto& con = platform.console();
                con.setColour(4, 0);
                con.print(" hostrun: " + std::string(error.what()));
                con.newLine();
                con.setColour(7, 0);
                platform.wait(std::chrono::milliseconds(0), {.keys = false, .serial = false});
                return 1;
            }
            try {
                host.tickEnabled = false;
                host.receiveEventEnabled = false;
                reportRunTimeError(host, error);
            } catch (...) {
                // Reporting failed too; the fresh start is all that is left.
            }
        }
    }
}

}  // namespace host
