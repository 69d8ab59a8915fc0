#include <string>
#include <vector>

#include "common/text_file.h"
#include "host/core/events.h"
#include "host/core/receiver.h"
#include "host/link/link_internal.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"

namespace host {
namespace {

platform::Console& console(Host& host) {
    return host.platform.console();
}

}  // namespace

[[noreturn]] void endOnDisconnectReport(Host& host) {
    host.connected = false;
    sendBreak(host);
    sendLine(host, "D");
    throw SessionEnding{};
}

void sendLine(Host& host, std::string_view text) {
    showLine(host, text);
    sendToLink(host, text);
}

void showLine(Host& host, std::string_view text) {
    auto& con = console(host);
    con.setColour(7, 0);
    con.writeDevice("\x1b[24;1H" + std::string(text) + "\r");
    con.newLine();
}

void sendToLink(Host& host, std::string_view text) {
    if (host.isConsoleSession) return;
    writeToTnc(host, text);
}

void writeToTnc(Host& host, std::string_view text) {
    // Once the TNC has said the station is gone, a line would reach the
    // TNC's command interpreter, not the station.
    if (inSessionOverTheAir(host) && host.session.disconnectReported) endOnDisconnectReport(host);
    // Taken before the pause: the text may be a view of the station's own
    // values, and the line that goes out is the one asked for.
    const std::string line = std::string(text) + kCr;
    TickHold hold(host);
    // The pause keeps a TNC on a wire from being overrun, and serves the
    // events meanwhile. One inside the program has its link's window for
    // that; a stop request is still served between two lines, so a long
    // answer does not keep a station asked to end.
    if (host.platform.tncInsideProgram())
        serveStopRequest(host);
    else
        pauseFor(host, host.pauseSend);
    host.platform.serialWrite(line);
    host.lastTransmission = host.platform.secondsSinceMidnight();
}

// sendTextLine's console half: the text in green in the console's own text
// output.
void showTextLine(Host& host, std::string_view text) {
    auto& con = console(host);
    con.setColour(2, 0);
    con.print(text);
    con.newLine();
    con.setColour(7, 0);
}

void sendTextLine(Host& host, std::string_view text) {
    showTextLine(host, text);
    sendToLink(host, text);
}

std::string message(Host& host, int number, std::string_view argument) {
    if (host.configPath.empty()) host.configPath = host.platform.mapPath("CONFIG34.DAT");
    return host.messages.fetch(host.configPath, number, argument, host.colourCodes, host.keptFiles);
}

void sendMessage(Host& host, int number, std::string_view argument) {
    sendLine(host, message(host, number, argument));
}

void sendTextFile(Host& host, const std::string& name, WhenMissing whenMissing) {
    const std::string path = host.platform.mapPath(host.config.textDirectory + name);
    // Texts kept under 64 KB; a copy is sent, as the lines go out through
    // wait points where the file may be read again.
    constexpr unsigned long long kLargestKept = 64 * 1024;
    const std::vector<std::string>* kept = host.keptTexts.try_emplace(path, kLargestKept)
                                               .first->second.lines(path, host.keptFiles, name);
    std::vector<std::string> lines;
    if (kept != nullptr)
        lines = *kept;
    else if (whenMissing == WhenMissing::Fail)
        lines = station::requireTextLines(path, name);
    else
        return;
    for (const auto& line : lines) {
        checkCarrier(host);
        if (host.carrierLost) throw SessionEnding{};
        sendLine(host, line);
    }
}

}  // namespace host
