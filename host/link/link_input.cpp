#include <algorithm>
#include <utility>

#include "common/file_stamp.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/core/receiver.h"
#include "host/link/link_internal.h"
#include "host/link/link_io.h"

namespace host {
namespace {

// The TNC's command-mode prompt; it has no line end after it.
constexpr std::string_view kTncPrompt = "cmd:";

// After an empty line, how long the TNC may be silent before the line is
// taken as the station's own empty answer rather than the line end that
// opens a disconnect report, and the longest that wait may last. The TNC's
// own timing, so not scaled by pacing.
constexpr std::chrono::milliseconds kReportGap{250};
constexpr std::chrono::milliseconds kReportWaitLimit{1000};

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

void runTrappedKey(Host& host, int trap) {
    if (host.sysopKeys != nullptr) host.sysopKeys(host, trap);
}

bool linkLost(Host& host) {
    return host.connected && !host.isConsoleSession && !host.session.sessionClosed &&
           (!host.platform.serialPresent() ||
            (linkCameBack(host) && !host.platform.serialCarrier()));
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
    // Only a wait with no deadline acts on keys; the others leave them
    // queued.
    const WaitKind kind = deadline ? WaitKind::Inner : WaitKind::Line;
    while (true) {
        // A TNC's reply comes over the serial port also in the console
        // session, its lines only from the keyboard. Asked at every turn: F1
        // taken in the wait for a caller starts the console session, and
        // this same wait goes on as its wait for the sysop's first line.
        const bool fromTnc = promptEnds || !host.isConsoleSession;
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
            host.keptFiles.beginStep();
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

std::string typedText(const Host& host) {
    return host.currentLine.substr(0, host.currentLine.find(kCr));
}

}  // namespace host
