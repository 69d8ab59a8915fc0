#include "host/link/link_io.h"

#include <algorithm>
#include <utility>

#include "common/file_stamp.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/link/tnc_control.h"

namespace host {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEsc = 27;
// The TNC's command-mode prompt; it has no line end after it.
constexpr std::string_view kTncPrompt = "cmd:";

// A received line longer than this (far beyond any TNC frame) is cut here;
// the rest of it, up to its CR, is dropped.
constexpr std::size_t kLineBound = 4096;
// The TNC's report that the station has gone. A TNC-2 prints a line end
// before it, and drops the carrier line only a moment after it.
constexpr std::string_view kDisconnectReport = "*** DISCONNECTED";
// After an empty line, how long the TNC may be silent before the line is
// taken as the station's own empty answer rather than the line end that
// opens a disconnect report, and the longest that wait may last. The TNC's
// own timing, so not scaled by pacing.
constexpr std::chrono::milliseconds kReportGap{250};
constexpr std::chrono::milliseconds kReportWaitLimit{1000};
// One drain takes at most this many bytes, so that a flood cannot keep the
// keys and the received lines waiting.
constexpr std::size_t kDrainBound = 4096;
// While this much received text waits, a whole line among it, the receiver
// stops reading: the rest stays in the port and the link's own flow control
// slows a fast sender, instead of the station holding a burst of any size.
constexpr std::size_t kReceiveHold = 8192;

// Holds the one-second tick off for as long as it lives.
class TickHold {
  public:
    explicit TickHold(Host& host) : host_(host) { ++host_.tickHolds; }
    ~TickHold() { --host_.tickHolds; }
    TickHold(const TickHold&) = delete;
    TickHold& operator=(const TickHold&) = delete;

  private:
    Host& host_;
};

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

// A session over the air that has not been closed yet.
bool inSessionOverTheAir(const Host& host) {
    return host.connected && !host.isConsoleSession && !host.session.sessionClosed;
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

void sendLine(Host& host) {
    showLine(host);
    sendToLink(host);
}

void showLine(Host& host) {
    auto& con = console(host);
    con.setColour(7, 0);
    con.writeDevice("\x1b[24;1H" + host.outLine + "\r");
    con.newLine();
}

void sendLine(Host& host, std::string_view text) {
    host.outLine = std::string(text);  // text may be a part of outLine itself
    sendLine(host);
}

void sendToLink(Host& host) {
    if (host.isConsoleSession) return;
    // Once the TNC has said the station is gone, a line would reach the
    // TNC's command interpreter, not the station.
    if (inSessionOverTheAir(host) && host.session.disconnectReported) endOnDisconnectReport(host);
    TickHold hold(host);
    // The pause keeps a TNC on a wire from being overrun; one inside the
    // program has its link's window for that.
    if (!host.platform.tncInsideProgram()) pauseFor(host, host.pauseSend);
    host.platform.serialWrite(host.outLine + kCr);
    host.lastTransmission = host.platform.secondsSinceMidnight();
}

void sendTextLine(Host& host) {
    auto& con = console(host);
    con.setColour(2, 0);
    con.print(host.outLine);
    con.newLine();
    con.setColour(7, 0);
    sendToLink(host);
}

void sendTextLine(Host& host, std::string_view text) {
    host.outLine = std::string(text);
    sendTextLine(host);
}

void sendTncCommand(Host& host, std::string_view command) {
    // Commands and their replies pass over the serial port even while the
    // sysop is logged in at the console.
    struct SerialPortScope {
        Host& host;
        bool console = host.isConsoleSession;
        explicit SerialPortScope(Host& h) : host(h) { host.isConsoleSession = false; }
        ~SerialPortScope() { host.isConsoleSession = console; }
    } scope(host);
    // The reply is what comes after the command, complete at a line end or
    // at the prompt, whichever comes first. A TNC with its echo on says more
    // than one line to a command: what it said before this one is not the
    // reply, so the station never runs ahead of the TNC. The rest is shown
    // on the console and left in the received text.
    std::size_t before = host.receivedText.size();
    sendTextLine(host, command);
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
    while (true) {
        std::size_t before = host.receivedText.size();
        host.receiveEventEnabled = !host.isConsoleSession;
        // Only a wait for the first line may hold the receiver: a TNC's reply
        // comes after lines that wait.
        const bool mayHold = std::exchange(host.receiverMayHold, from == 0);
        serviceEvents(host);
        host.receiverMayHold = mayHold;
        auto key = host.platform.readKey();
        host.receiveEventEnabled = false;
        if (key) {
            if (key->kind == platform::Key::Kind::Trap)
                handleFunctionKey(host, key->trap);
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
        } else if (host.connected && !host.isConsoleSession && !host.session.sessionClosed &&
                   (!host.platform.serialPresent() ||
                    (linkCameBack(host) && !host.platform.serialCarrier()))) {
            // The TNC link of a session over the air went away, or came back
            // to a TNC without the caller: the session has lost its station.
            throw SessionEnding{};
        }
        if (!key) waitForActivity(host, !host.isConsoleSession, deadline);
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

void drainReceiver(Host& host) {
    TickHold hold(host);
    console(host).setColour(7, 0);
    pauseFor(host, host.pauseSend);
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

void consoleLineEntry(Host& host, platform::Key first) {
    host.receiveEventEnabled = false;
    auto& con = console(host);
    con.setColour(3, 0);
    if (first.isByte(kCr)) {
        con.newLine();
        if (host.isConsoleSession) {
            host.outLine = "\r\n";
            host.receivedText = host.outLine;
        } else {
            host.outLine.clear();
            sendToLink(host);
        }
        con.setColour(7, 0);
        return;
    }
    host.consoleKeys.clear();
    auto typed = [&](uint8_t b) {
        char c = static_cast<char>(b);
        con.print(std::string_view(&c, 1));
        host.consoleKeys += c;
    };
    if (first.kind == platform::Key::Kind::Byte && first.byte != 8) typed(first.byte);
    while (true) {
        auto key = host.platform.readKey();
        if (!key) {
            serviceEvents(host);
            host.platform.wait(std::chrono::milliseconds(200), {.keys = true, .serial = false});
            continue;
        }
        if (key->kind == platform::Key::Kind::Trap) {
            handleFunctionKey(host, key->trap);
            continue;
        }
        if (key->byte == kCr) {
            con.newLine();
            host.outLine = host.consoleKeys;
            if (host.isConsoleSession)
                host.receivedText = host.outLine + "\r\n";
            else
                sendToLink(host);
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
