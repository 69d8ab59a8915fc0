#include "host/link/link_io.h"

#include <algorithm>
#include <utility>

#include "common/file_stamp.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/core/receiver.h"
#include "host/link/tnc_control.h"

namespace host {
namespace {

constexpr char kCr = '\r';
// The TNC's command-mode prompt; it has no line end after it.
constexpr std::string_view kTncPrompt = "cmd:";

// After an empty line, how long the TNC may be silent before the line is
// taken as the station's own empty answer rather than the line end that
// opens a disconnect report, and the longest that wait may last. The TNC's
// own timing, so not scaled by pacing.
constexpr std::chrono::milliseconds kReportGap{250};
constexpr std::chrono::milliseconds kReportWaitLimit{1000};

platform::Console& console(Host& host) {
    return host.platform.console();
}

// Width in bytes of the last character of a Shift-JIS text, found by walking
// it from the start (a trail byte may look like a lead byte, so looking only
// at the next-to-last byte can cut a character in half).
std::size_t lastCharacterWidth(const std::string& text) {
    std::size_t i = 0, width = 0;
    while (i < text.size()) {
        width = (station::isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size())
                    ? 2
                    : 1;
        i += width;
    }
    return width;
}

// One past the end of the first line of `text` that starts at `from` (its
// CR and the LF the receiver put after it), or npos while no line is
// complete; `searched` is where the text is known to hold no line end yet.
// With `promptEnds`, a "cmd:" prompt before that CR also ends it: a TNC with
// echo off may answer a command with nothing but its prompt.
std::size_t lineEnd(const std::string& text, std::size_t from, std::size_t searched,
                    bool promptEnds) {
    std::size_t p = text.find(kCr, searched);
    std::size_t end = p == std::string::npos ? p : std::min(p + 2, text.size());
    if (promptEnds) {
        // A prompt may have begun just before the searched part.
        std::size_t start = std::max(from, searched - std::min(searched, kTncPrompt.size() - 1));
        std::size_t prompt = text.find(kTncPrompt, start);
        if (prompt != std::string::npos && prompt < p) end = prompt + kTncPrompt.size();
    }
    return end;
}

// awaitLine takes the first line; the wait for a TNC's reply takes the first
// line end or prompt after `from`, what came before it staying.
bool takeLine(Host& host, std::optional<std::chrono::milliseconds> deadline, bool promptEnds,
              std::size_t from);

// The line to the TNC, whatever the session: pauseSend, the bytes, the time.
void writeToTnc(Host& host, std::string_view text);
void showTextLine(Host& host, std::string_view text);

// A trapped key the wait may act on, to its handler.
void runTrappedKey(Host& host, int trap) {
    if (host.sysopKeys != nullptr) host.sysopKeys(host, trap);
}

// The TNC link of a session over the air went away, or came back to a TNC
// without the caller: the session has lost its station.
bool linkLost(Host& host) {
    return host.connected && !host.isConsoleSession && !host.session.sessionClosed &&
           (!host.platform.serialPresent() ||
            (linkCameBack(host) && !host.platform.serialCarrier()));
}

// The station has gone: the break and "D", then the session end. The
// session no longer counts as connected, so the "D" is the last line it
// sends.
[[noreturn]] void endOnDisconnectReport(Host& host) {
    host.connected = false;
    sendBreak(host);
    sendLine(host, "D");
    throw SessionEnding{};
}

// Whether `text` could still become the disconnect report (it is a part of
// its beginning, or empty).
bool mayBeginReport(std::string_view text) {
    return kDisconnectReport.starts_with(text.substr(0, kDisconnectReport.size()));
}

// An empty line in a session over the air may be the line end a TNC prints
// before its disconnect report, the report itself still on its way: waits
// until what follows shows which it is (the report, other text, or the
// TNC's silence).
void awaitWhatFollowsAnEmptyLine(Host& host) {
    auto start = host.platform.monotonic();
    auto quietSince = start;
    while (!host.session.disconnectReported && mayBeginReport(host.receivedText)) {
        if (host.receivedText.size() >= kDisconnectReport.size()) break;
        auto now = host.platform.monotonic();
        if (now - quietSince >= kReportGap || now - start >= kReportWaitLimit) break;
        host.platform.wait(kReportGap - (now - quietSince), {.keys = false, .serial = true});
        if (host.platform.serialHasInput()) {
            drainReceiver(host);
            quietSince = host.platform.monotonic();
        }
    }
}

}  // namespace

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

namespace {
void writeToTnc(Host& host, std::string_view text) {
    // Once the TNC has said the station is gone, a line would reach the
    // TNC's command interpreter, not the station.
    if (inSessionOverTheAir(host) && host.session.disconnectReported) endOnDisconnectReport(host);
    // Taken before the pause: the text may be a view of the station's own
    // values, and the line that goes out is the one asked for.
    const std::string line = std::string(text) + kCr;
    TickHold hold(host);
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
}  // namespace

void sendTextLine(Host& host, std::string_view text) {
    showTextLine(host, text);
    sendToLink(host, text);
}

void sendTncCommand(Host& host, std::string_view command) {
    // The reply is what comes after the command, complete at a line end or
    // at the prompt, whichever comes first. A TNC with its echo on says more
    // than one line to a command: what it said before this one is not the
    // reply, so the station never runs ahead of the TNC. The rest is shown
    // on the console and left in the received text.
    std::size_t before = host.receivedText.size();
    // Commands and their replies pass over the serial port also while the
    // sysop is logged in at the console.
    showTextLine(host, command);
    writeToTnc(host, command);
    // With the link missing or lost the command went nowhere: there is no
    // reply to wait for.
    if (!host.platform.serialPresent()) return;
    pauseFor(host, host.pauseSend);
    // A TNC that does not answer must not hold the station: after the
    // reply time the station goes on as if answered.
    auto timeout = host.platform.tncReplyTimeout();
    // At the end of the station, once the TNC has left one command
    // unanswered, the others are sent without a wait: a mute or missing TNC
    // must not hold the end for a reply time per command.
    if (host.systemEnding && host.tncMuteAtEnd) return;
    if (!takeLine(host, host.platform.monotonic() + timeout, true, before)) {
        host.tncSilent = true;
        if (host.systemEnding) host.tncMuteAtEnd = true;
        showNotice(host, " TNC: no reply to \"" + std::string(command) + "\" within " +
                             std::to_string((timeout.count() + 999) / 1000) + " s; going on");
    }
    host.currentLine.clear();
}

void receiveLine(Host& host) {
    awaitLine(host, std::nullopt);
}

bool awaitLine(Host& host, std::optional<std::chrono::milliseconds> deadline) {
    return takeLine(host, deadline, false, 0);
}

namespace {
bool takeLine(Host& host, std::optional<std::chrono::milliseconds> deadline, bool promptEnds,
              std::size_t from) {
    // The part of receivedText known to hold no line end: the search goes on
    // from there instead of reading a long line again at every wake-up.
    std::size_t searched = from;
    // A TNC's reply comes over the serial port also in the console session.
    const bool fromTnc = promptEnds || !host.isConsoleSession;
    // Only a wait with no deadline acts on keys; the others leave them
    // queued.
    const WaitKind kind = deadline ? WaitKind::Inner : WaitKind::Line;
    while (true) {
        std::size_t before = host.receivedText.size();
        host.receiveEventEnabled = fromTnc;
        {
            // Only a wait for the first line may hold the receiver: a TNC's
            // reply comes after lines that wait.
            ScopedValue<bool> mayHold(host.receiverMayHold, from == 0);
            serviceEvents(host);
        }
        host.receiveEventEnabled = false;
        auto key = takeKey(host, kind);
        if (key) {
            if (key->kind == platform::Key::Kind::Trap)
                runTrappedKey(host, key->trap);
            else
                consoleLineEntry(host, *key);
        }
        // A handler or the console line entry may have put new text there.
        from = std::min(from, host.receivedText.size());
        if (key || host.receivedText.size() < before) searched = from;
        std::size_t end = lineEnd(host.receivedText, from, searched, promptEnds);
        if (end != std::string::npos) {
            host.currentLine = host.receivedText.substr(from, end - from);
            host.receivedText.erase(from, end - from);
            // What the line asks for looks at each kept file once.
            station::beginFileCheckStep();
            break;
        }
        searched = host.receivedText.size();
        if (deadline) {
            // A reply: no more to come once the time is up or the link is gone.
            if (host.platform.monotonic() >= *deadline || !host.platform.serialPresent())
                return false;
        } else if (linkLost(host)) {
            throw SessionEnding{};
        }
        if (!key) waitForActivity(host, fromTnc, deadline);
    }
    if (!promptEnds && host.currentLine == "\r\n" && inSessionOverTheAir(host))
        awaitWhatFollowsAnEmptyLine(host);
    // Whatever line was taken: once the report is in, the station has gone
    // and what it sent before is no longer answered.
    if ((inSessionOverTheAir(host) && host.session.disconnectReported) ||
        (host.connected && !host.session.sessionClosed &&
         host.currentLine.find(kDisconnectReport) != std::string::npos))
        endOnDisconnectReport(host);
    host.lastTransmission = host.platform.secondsSinceMidnight();
    return true;
}
}  // namespace

bool lineWaiting(const Host& host) {
    return host.receivedText.find(kCr) != std::string::npos;
}

void readInputLine(Host& host) {
    host.currentLine.clear();
    receiveLine(host);
    checkCarrier(host);
}

void checkCarrier(Host& host) {
    host.carrierLost =
        !host.isConsoleSession &&
        ((host.connected && host.session.disconnectReported) || !host.platform.serialCarrier());
}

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
            std::size_t width = lastCharacterWidth(host.consoleKeys);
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

std::string message(Host& host, int number, std::string_view argument) {
    if (host.configPath.empty()) host.configPath = host.platform.mapPath("CONFIG34.DAT");
    return host.messages.fetch(host.configPath, number, argument, host.colourCodes);
}

void sendMessage(Host& host, int number, std::string_view argument) {
    sendLine(host, message(host, number, argument));
}

void sendTextFile(Host& host, const std::string& name, WhenMissing whenMissing) {
    const std::string path = host.platform.mapPath(host.config.textDirectory + name);
    // Texts kept under 64 KB; a copy is sent, as the lines go out through
    // wait points where the file may be read again.
    constexpr unsigned long long kLargestKept = 64 * 1024;
    const std::vector<std::string>* kept =
        host.keptTexts.try_emplace(path, kLargestKept).first->second.lines(path, name);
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

std::string typedText(const Host& host) {
    return host.currentLine.substr(0, host.currentLine.find(kCr));
}

}  // namespace host
