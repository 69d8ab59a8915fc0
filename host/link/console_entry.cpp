#include <algorithm>
#include <string>

#include "host/core/events.h"
#include "host/core/receiver.h"
#include "host/link/link_internal.h"
#include "host/link/link_io.h"
#include "platform/console/line_editor.h"

namespace host {
namespace {

platform::Console& console(Host& host) {
    return host.platform.console();
}

}  // namespace

void consoleLineEntry(Host& host, platform::Key first) {
    auto& con = console(host);
    platform::LineEditor editor(con);
    // The typed line goes to the TNC (while waiting for a connection it is a
    // TNC command, in a session over the air text for the station), or in
    // the console session it is the session's next line.
    auto finish = [&] {
        con.newLine();
        if (host.isConsoleSession)
            host.receivedText = editor.line() + "\r\n";
        else
            sendToLink(host, editor.line());
        con.setColour(7, 0);
    };
    con.setColour(3, 0);
    if (editor.take(first.byte) == platform::LineEditor::Step::Done) return finish();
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
            con.newLine();
            con.setColour(7, 0);
            return;
        }
        auto key = takeKey(host, WaitKind::Line);
        if (!key) {
            waitForActivity(host, overTheAir && !receiverFull(host));
            continue;
        }
        if (key->kind == platform::Key::Kind::Trap) {
            runTrappedKey(host, key->trap);
            continue;
        }
        con.setColour(3, 0);  // the receiver may have shown the caller's text meanwhile
        if (editor.take(key->byte) == platform::LineEditor::Step::Done) return finish();
    }
}

}  // namespace host
