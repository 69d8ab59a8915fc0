#include "host/session/connection.h"

#include "common/text.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"
#include "host/session/login.h"
#include "host/session/session_loop.h"
#include "host/store/session_records.h"

namespace host {
namespace {

// A connect report without a callsign the station can take: the caller is
// disconnected at once.
void refuseCaller(Host& host) {
    auto& con = host.platform.console();
    con.setColour(6, 0);
    con.print(" *** CONNECT REFUSED: no valid callsign in the connect report");
    con.newLine();
    con.setColour(7, 0);
    sendBreak(host);
    sendToLink(host, "D");
}

}  // namespace

void mainLoop(Host& host) {
    while (true) {
        try {
            runSessionPart(host, [&host] {
                // The wait for a caller, or for the session's next line: the
                // one wait where the sysop's keys act.
                receiveLine(host);
                if (!host.isConsoleSession && !host.connected)
                    checkConnectReport(host);
                else
                    sessionStep(host);
                host.currentLine.clear();
            });
        } catch (const SessionOver&) {
            // The session has been closed and the TNC waits again.
            host.currentLine.clear();
        }
    }
}

void checkConnectReport(Host& host) {
    std::size_t position = host.currentLine.find("CTED to ");
    if (position == std::string::npos) return;
    for (int test = 0; test < 9; ++test) {
        checkCarrier(host);
        if (!host.carrierLost) {
            startSession(host, position);
            return;
        }
        pauseFor(host, host.pauseRetry);
    }
    auto& con = host.platform.console();
    con.setColour(7, 0);
    con.print("*** CONNECT ERROR PSE D/C AND RETRY");
    con.newLine();
}

void startSession(Host& host, std::size_t reportPosition) {
    // The session's values start afresh before the TNC is switched over, so
    // a caller that drops during the switch meets this session's own values
    // and not those of the one before.
    host.session = Session{};
    if (!captureConnectPath(host, host.currentLine, reportPosition)) {
        refuseCaller(host);
        return;
    }
    host.tickEnabled = false;
    enterTransparent(host);
    startSessionFromConsoleStep(host);
}

void startSessionFromConsoleStep(Host& host) {
    std::string connectLine = " CONNECT: " + host.session.callsign + " (" +
                              host.platform.dateText() + " / " + host.platform.timeText() + ")    ";
    writeStatusField(host, 38, connectLine, 6);
    host.connected = true;
    host.sessionActive = true;

    sendLine(host, "    ");
    sendLine(host, host.identificationText);
    host.colourCodes = station::setColourCodes(station::ScreenType::kPlain);
    sendLine(host, "   ");
    if (!host.isConsoleSession) {
        const std::string& own = host.config.stationCallsign;
        if (host.session.callsign == station::cutToWidth(own, 6) ||
            host.session.callsign == host.config.sysopCallsign) {
            sendMessage(host, 133);
            sendMessage(host, 134);
            sendLine(host, "  ");
            host.session.remoteSysop = true;
        }
    }
    host.session.sessionMode = SessionMode::kCommands;
    host.colourCodes = station::setColourCodes(station::ScreenType::kPlain);
    // A caller gone before the login is not logged in: its session end
    // writes nothing.
    checkCarrier(host);
    if (host.carrierLost) throw SessionEnding{};
    login(host);
}

}  // namespace host
