#include "host/commands/texts.h"

#include "common/text_file.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

// One line of a station text: to the station as it stands (the texts are
// the sysop's own, colour sequences included), on the console through its
// own text output, so that nothing in the file can move the console's
// cursor or clear its screen.
void sendStationTextLine(Host& host, const std::string& line) {
    auto& con = host.platform.console();
    con.locate(24, 1);
    con.setColour(7, 0);
    con.print(line);
    con.newLine();
    sendToLink(host, line);
}

// The whole file of the text directory, line by line, without paging. A
// missing file is the station's run-time error; a lost link ends the
// session before the next line.
void stationText(Host& host, const std::string& name, const char* tag) {
    station::TextReader text(host.platform.mapPath(host.config.textDirectory + name), name);
    addSessionTag(host.session, tag);
    while (!text.atEnd()) {
        checkCarrier(host);
        if (host.carrierLost) throw SessionEnding{};
        auto line = text.readLine();
        if (!line) break;
        sendStationTextLine(host, *line);
    }
    text.close();
    showPrompt(host);
}

// Byte for byte, as typed.
bool passwordMatches(std::string_view given, std::string_view configured) {
    // No password configured opens nothing: an empty answer must not unlock
    // the sysop's callsign for whoever calls with it.
    return !configured.empty() && given == configured;
}

}  // namespace

void helpText(Host& host) {
    stationText(host, "HELP.TXT", "H");
}

void infoText(Host& host) {
    stationText(host, "INFO.TXT", "I");
}

void messageText(Host& host) {
    stationText(host, "MESSAGE.TXT", "M");
}

void passwordCommand(Host& host) {
    addSessionTag(host.session, "P");
    sendMessage(host, 145);
    readInputLine(host);
    if (host.carrierLost) throw SessionEnding{};
    // Exactly as typed: this line is not upper-cased, trailing blanks count.
    // It is compared and forgotten; nothing of it is kept or written.
    const bool right = passwordMatches(typedText(host), host.config.maintenancePasswordCopy);
    host.currentLine.clear();
    if (right) {
        sendMessage(host, 186);
        host.session.remoteSysop = false;
    } else {
        sendMessage(host, 146);
    }
    showPrompt(host);
}

}  // namespace host
