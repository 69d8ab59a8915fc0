#include <algorithm>
#include <string>

#include "common/text.h"
#include "host/core/events.h"
#include "host/core/receiver.h"
#include "host/link/link_internal.h"
#include "host/link/link_io.h"

namespace host {
namespace {

platform::Console& console(Host& host) {
    return host.platform.console();
}

}  // namespace

void consoleLineEntry(Host& host, platform::Key first) {
    auto& con = console(host);
    con.setColour(3, 0);
    if (first.isByte(kCr)) {
        con.newLine();
        if (host.isConsoleSession)
            host.receivedText = "\r\n";
        else
            sendToLink(host, "");
        con.setColour(7, 0);
        return;
    }
    host.consoleKeys.clear();
    auto typed = [&](uint8_t b) {
        char c = static_cast<char>(b);
        con.setColour(3, 0);  // the receiver may have shown the caller's text meanwhile
        con.print(std::string_view(&c, 1));
        host.consoleKeys += c;
    };
    if (first.kind == platform::Key::Kind::Byte && first.byte != 8) typed(first.byte);
    // While the sysop types, the link is served as at the prompt: the caller's
    // text is taken in (and shown), and a caller that goes ends the line.
    const bool overTheAir = inSessionOverTheAir(host);
    while (true) {
        host.receiveEventEnabled = overTheAir;
        {
            ScopedValue<bool> mayHold(host.receiverMayHold, true);
            serviceEvents(host);
        }
        host.receiveEventEnabled = false;
        if (overTheAir && (host.session.disconnectReported || linkLost(host))) {
            // Half a line for a station that has gone goes nowhere; the wait
            // the entry belongs to ends the session.
            host.consoleKeys.clear();
            con.newLine();
            break;
        }
        auto key = takeKey(host, WaitKind::Line);
        if (!key) {
            waitForActivity(host, overTheAir);
            continue;
        }
        if (key->kind == platform::Key::Kind::Trap) {
            runTrappedKey(host, key->trap);
            continue;
        }
        if (key->byte == kCr) {
            con.newLine();
            if (host.isConsoleSession)
                host.receivedText = host.consoleKeys + "\r\n";
            else
                sendToLink(host, host.consoleKeys);
            break;
        }
        if (key->byte == 8) {
            if (host.consoleKeys.empty()) continue;
            std::size_t width = station::lastCharacterWidth(host.consoleKeys);
            if (con.cursorColumn() != 1) {
                int column = con.cursorColumn();
                con.cursorLeft(static_cast<int>(width));
                con.print(std::string(width, ' '));
                con.locate(con.cursorRow(), std::max(1, column - static_cast<int>(width)));
            }
            host.consoleKeys.erase(host.consoleKeys.size() - width);
            continue;
        }
        typed(key->byte);
    }
    con.setColour(7, 0);
}

}  // namespace host
