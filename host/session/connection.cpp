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

void mainLoop(Host& host) {
    while (true) {
        try {
            runSessionPart(host, [&host] {
                if (auto key = host.platform.readKey()) {
                    if (key->kind == platform::Key::Kind::Trap)
                        handleFunctionKey(host, key->trap);
                    else
                        consoleLineEntry(host, *key);
                }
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
    host.tickEnabled = false;
    host.session = Session{};
    captureConnectPath(host, host.currentLine, reportPosition);
    enterTransparent(host);
    startSessionFromConsoleStep(host);
}

void startSessionFromConsoleStep(Host& host) {
    std::string connectLine = " CONNECT: " + host.session.callsign + " (" +
                              host.platform.dateText() + " / " + host.platform.timeText() + ")    ";
    writeStatusField(host, 38, connectLine, 6);
    host.connected = true;
    host.sessionActive = true;
    // The per-session values start afresh; what the connect path or the
    // console login has just set is kept.
    Session fresh;
    fresh.callsign = host.session.callsign;
    fresh.callsignWithSsid = host.session.callsignWithSsid;
    fresh.connectPath = host.session.connectPath;
    host.session = fresh;

    sendLine(host, "    ");
    sendLine(host, host.identificationText);
    host.colourCodes = station::setColourCodes("0");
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
    host.session.sessionMode = "RBBS";
    host.colourCodes = station::setColourCodes("0");
    login(host);
}

}  // namespace host
