#include "host/core/receiver.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "host/core/console_screen.h"
#include "host/core/events.h"

namespace host {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEsc = 27;

// A received line longer than this (far beyond any TNC frame) is cut here;
// the rest of it, up to its CR, is dropped.
constexpr std::size_t kLineBound = 4096;
// One drain takes at most this many bytes, so that a flood cannot keep the
// keys and the received lines waiting.
constexpr std::size_t kDrainBound = 4096;
// While this much received text waits, a whole line among it, the receiver
// stops reading: the rest stays in the port and the link's own flow control
// slows a fast sender, instead of the station holding a burst of any size.
constexpr std::size_t kReceiveHold = 8192;

platform::Console& console(Host& host) {
    return host.platform.console();
}

// One received byte, waiting up to a second for it: the tail of a colour
// sequence is taken at once, but a station that stops in the middle of one
// must not hang the receiver.
std::optional<uint8_t> readSequenceByte(Host& host) {
    auto deadline = host.platform.monotonic() + std::chrono::seconds(1);
    while (true) {
        if (auto b = host.platform.serialRead()) return b;
        auto now = host.platform.monotonic();
        if (now >= deadline) return std::nullopt;
        host.platform.wait(
            std::min<std::chrono::milliseconds>(deadline - now, std::chrono::milliseconds(50)),
            {.keys = false, .serial = true});
    }
}

// The received escape colour digits red, green, yellow, blue, magenta, cyan,
// white in the console's numbering.
int consoleColourOfDigit(char digit) {
    static constexpr int colours[] = {4, 2, 6, 1, 5, 3, 7};
    return colours[digit - '1'];
}

// After an ESC: four bytes at once, read as a colour for the rest of the line.
// A CR ends the sequence early, so a cut sequence cannot swallow the end of
// the line; true when that happened (the caller then takes the CR).
bool takeColourSequence(Host& host) {
    host.colourLatched = true;
    bool sawCr = false;
    auto take = [&host, &sawCr](std::size_t count) {
        std::string s;
        for (std::size_t i = 0; i < count && !sawCr; ++i) {
            auto b = readSequenceByte(host);
            if (!b) break;
            if (*b == kCr)
                sawCr = true;
            else
                s += static_cast<char>(*b);
        }
        return s;
    };
    std::string s = take(4);
    std::size_t q = 3;  // 1-based position of the colour digit
    // A sequence of the form ESC [ 0 ; 3 2 m continues with two more bytes;
    // the loop is bounded so a stream of semicolons cannot keep it going.
    for (int round = 0; round < 8; ++round) {
        if (s.size() >= q) {
            char c = s[q - 1];
            if (c >= '1' && c <= '7') host.consoleColour = consoleColourOfDigit(c);
        }
        if (s.size() >= 2 && s[1] == '4') host.consoleColour += 8;
        if (s.size() >= q && s[q - 1] == ';' && !sawCr) {
            s = take(2);
            q = 1;
            continue;
        }
        break;
    }
    return sawCr;
}

}  // namespace

bool receiverFull(const Host& host) {
    const std::string& text = host.receivedText;
    return text.size() >= kReceiveHold && text.rfind(kLf) != std::string::npos;
}

bool inSessionOverTheAir(const Host& host) {
    return host.connected && !host.isConsoleSession && !host.session.sessionClosed;
}

void drainReceiver(Host& host) {
    TickHold hold(host);
    console(host).setColour(7, 0);
    // A TNC on a wire sends a line byte by byte: the pause lets it come
    // whole. One inside the program hands over what its link took at once,
    // and a pause there would only hold every answer to a caller's line.
    if (!host.platform.tncInsideProgram()) pauseFor(host, host.pauseSend);
    const std::string& text = host.receivedText;
    const std::size_t drainedFrom = text.size();
    std::size_t lastLineFeed = text.rfind(kLf);
    std::size_t lineLength =
        text.size() - (lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
    auto endLine = [&host, &lineLength] {
        console(host).newLine();
        host.colourLatched = false;
        host.droppingLongLine = false;
        host.receivedText += "\r\n";
        lineLength = 0;
    };
    for (std::size_t taken = 0; taken < kDrainBound; ++taken) {
        if (host.receiverMayHold && text.size() >= kReceiveHold && text.size() > lineLength) break;
        auto byte = host.platform.serialRead();
        if (!byte) {
            // Give a burst a moment to continue before calling it done.
            pauseFor(host, host.pauseReceive);
            byte = host.platform.serialRead();
            if (!byte) break;
        }
        host.tncHeard = true;
        host.tncSilent = false;
        char c = static_cast<char>(*byte);
        if (c == kLf) continue;
        if (c == kEsc) {
            if (takeColourSequence(host)) endLine();
            continue;
        }
        if (c == kCr) {
            endLine();
            continue;
        }
        if (host.droppingLongLine) continue;
        if (lineLength >= kLineBound) {
            host.droppingLongLine = true;
            // Said once a session: a station that sends such lines again
            // and again must not fill the console with the notice.
            if (!std::exchange(host.session.longLineNoticed, true)) {
                console(host).newLine();
                showNotice(host, " Received line longer than " + std::to_string(kLineBound) +
                                     " bytes: cut there (said once a session)");
            }
            continue;
        }
        if (!host.colourLatched) host.consoleColour = 7;
        auto& con = console(host);
        con.setColour(host.consoleColour, 0);
        con.print(std::string_view(&c, 1));
        host.receivedText += c;
        ++lineLength;
    }
    // The report may have begun in the drain before.
    if (inSessionOverTheAir(host) &&
        text.find(kDisconnectReport,
                  drainedFrom - std::min(drainedFrom, kDisconnectReport.size())) !=
            std::string::npos)
        host.session.disconnectReported = true;
    console(host).setColour(7, 0);
    // The drain lets the tick run again: this is what arms it in a session,
    // whose start held it off.
    host.tickEnabled = true;
}

}  // namespace host
