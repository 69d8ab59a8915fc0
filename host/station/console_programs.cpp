#include "host/station/console_programs.h"

#include <functional>

#include "common/sjis.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"
#include "host/station/startup.h"

namespace host {
namespace {

// Refuses connections, lets `run` have the terminal and the serial port,
// allows connections again, then starts the station again from its first step.
void handOverTerminal(Host& host, const std::function<void()>& run) {
    if (!host.isConsoleSession) {
        sendBreak(host);
        sendTncCommand(host, "CONO OFF");
        pauseFor(host, host.pauseLong);
    }
    host.platform.serialClose();
    run();
    auto& con = host.platform.console();
    con.setColour(7, 0);
    con.print(station::sjis("チャイルドプロセス...."));
    con.newLine();
    // The port was handed over; taken back here (the start-up keeps it open)
    // so the TNC hears that it may accept connections again.
    host.platform.serialOpen(comPortDescription(host));
    if (!host.isConsoleSession) sendTncCommand(host, "CONO ON");
    throw StartAgain{};
}

}  // namespace

void runTerminalProgram(Host& host) {
    if (host.sessionActive) return;
    writeStatusField(host, 17, station::sjis("通信"), 5);
    handOverTerminal(host, [&host] { host.platform.runCommand(host.config.terminalCommand); });
}

void runDosShell(Host& host) {
    if (host.sessionActive) return;
    writeStatusField(host, 24, "M-DOS", 6);
    handOverTerminal(host, [&host] {
        auto& con = host.platform.console();
        con.newLine();
        con.newLine();
        con.setColour(14, 0);
        con.print(station::sjis("MS-DOSが正常常駐しました。"));
        con.newLine();
        con.newLine();
        con.setColour(3, 0);
        con.print(station::sjis("ﾞEXITﾞ"));
        con.setColour(7, 0);
        con.print(station::sjis("で本起動します。"));
        con.newLine();
        host.platform.runShell();
    });
}

}  // namespace host
