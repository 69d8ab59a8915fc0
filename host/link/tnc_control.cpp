#include "host/link/tnc_control.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "common/text_file.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/core/receiver.h"
#include "host/link/link_io.h"

namespace host {
namespace {

void sendMonitorSetting(Host& host) {
    sendTncCommand(host, host.config.monitorWhileWaiting == 1 ? "M ON" : "M OFF");
}

// Every waiting byte onto the console and into the received text, with the
// serial-receive event let through as the wait for a connection does.
void drainAndListen(Host& host) {
    drainReceiver(host);
    host.receiveEventEnabled = true;
}

// How long the TNC must stay silent after a command before what it said is
// taken as complete, and the longest this wait may last. The TNC's own answer time,
// so not scaled by pacing.
constexpr std::chrono::milliseconds kTncQuiet{200};
constexpr std::chrono::milliseconds kTncQuietLimit{2000};
// How often the wait looks whether the echo of "T" has come.
constexpr std::chrono::milliseconds kEchoLook{2};

// Whether the text received since `from` holds the TNC's echo of "T": the
// last thing a TNC with its echo on says before it goes transparent.
bool echoOfTSeen(const Host& host, std::size_t from) {
    const std::string& text = host.receivedText;
    for (std::size_t at = text.find("T\r\n", from); at != std::string::npos;
         at = text.find("T\r\n", at + 1)) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == ':') return true;
    }
    return false;
}

// Drains what the TNC says until it has been quiet for a moment, or, with
// `beforeT`, until the echo of "T" sent at that point has come.
void awaitTncQuiet(Host& host, std::optional<std::size_t> beforeT) {
    ScopedValue<bool> tickAsItWas(host.tickEnabled, host.tickEnabled);  // the drain would arm it
    auto start = host.platform.monotonic();
    auto quietSince = start;
    while (true) {
        std::size_t before = host.receivedText.size();
        drainReceiver(host);
        if (beforeT && echoOfTSeen(host, std::min(*beforeT, host.receivedText.size()))) break;
        auto now = host.platform.monotonic();
        if (host.receivedText.size() != before) quietSince = now;
        if (now - quietSince >= kTncQuiet || now - start >= kTncQuietLimit) break;
        // Short sleeps, so the echo is seen soon after it comes. Input does
        // not cut them short: the loop itself tells the echo from the rest.
        host.platform.wait(std::min(kEchoLook, kTncQuiet - (now - quietSince)),
                           {.keys = false, .serial = false});
    }
}

// Everything the TNC said before it went transparent (command echoes,
// replies, prompts, the line end after a break) is command-mode output: it
// goes to the console and is dropped, so the session's first line is the
// caller's own. A disconnect report among it is kept for the session to see.
// `beforeT` is where the received text stood when "T" was sent: once its
// echo is there nothing more comes, else the TNC's silence ends the wait.
void dropCommandModeOutput(Host& host, std::size_t beforeT) {
    awaitTncQuiet(host, beforeT);
    bool disconnected = host.receivedText.find("*** DISCONNECTED") != std::string::npos;
    host.receivedText = disconnected ? "*** DISCONNECTED\r\n" : "";
}

// What the TNC said while it was set back to waiting goes, except a caller's
// connect report: once connects are allowed one may come at any moment, and
// the TNC would hold a caller the station never noticed.
void keepOnlyAConnectReport(Host& host) {
    std::size_t report = host.receivedText.find("CTED to ");
    if (report == std::string::npos) {
        host.receivedText.clear();
        return;
    }
    std::size_t lineStart = host.receivedText.rfind('\n', report);
    host.receivedText.erase(0, lineStart == std::string::npos ? 0 : lineStart + 1);
}

// How often a break is tried when the TNC does not prompt after it (each
// further one with the escape's guard doubled), and how long the prompt may
// take: the TNC's own time, so not scaled by pacing.
constexpr int kBreakTries = 3;
constexpr std::chrono::milliseconds kPromptWait{1000};

// Whether the TNC prompts ("cmd:") in what it says after `from` within a
// moment.
bool tncPromptAfter(Host& host, std::size_t from) {
    ScopedValue<bool> tickAsItWas(host.tickEnabled, host.tickEnabled);  // the drain would arm it
    const auto deadline = host.platform.monotonic() + kPromptWait;
    bool seen = false;
    while (true) {
        drainReceiver(host);
        from = std::min(from, host.receivedText.size());
        seen = host.receivedText.find("cmd:", from) != std::string::npos;
        const auto now = host.platform.monotonic();
        if (seen || now >= deadline) break;
        host.platform.wait(deadline - now, {.keys = false, .serial = true});
    }
    return seen;
}

}  // namespace

void dropTncReplies(Host& host) {
    awaitTncQuiet(host, std::nullopt);
    host.receivedText.clear();
}

void sendBreak(Host& host) {
    for (int attempt = 1;; ++attempt) {
        const std::size_t before = host.receivedText.size();
        host.platform.serialBreak(true);
        pauseFor(host, host.pauseLong);
        host.platform.serialBreak(false);
        pauseFor(host, host.pauseLong);
        // A TNC back in command mode prompts; an escape inside the TNC's own
        // guard time, or a break a link does not pass, leaves it where it
        // was, and the station's commands would go to the caller as text.
        // A TNC that left a command unanswered is not waited for again.
        if (!host.platform.serialPresent() || host.tncSilent ||
            (host.systemEnding && host.tncMuteAtEnd))
            return;
        if (tncPromptAfter(host, before)) return;
        // At the end a TNC that does not prompt is taken as mute.
        if (host.systemEnding) {
            host.tncMuteAtEnd = true;
            showNotice(host, " TNC: no prompt after the break; the end goes on without replies");
            return;
        }
        // A longer guard can help only a TNC that has been heard at all: a
        // mute one would only hold the station longer.
        std::optional<std::chrono::milliseconds> guard =
            attempt < kBreakTries && host.tncHeard ? host.platform.raiseBreakGuard() : std::nullopt;
        if (!guard) return;
        if (!std::exchange(host.breakGuardRaised, true)) {
            const std::string text = " TNC: no prompt after the escape; the guard is raised to " +
                                     std::to_string(guard->count()) +
                                     " ms (com1.guard must be at least the TNC's CMDTIME)";
            showNotice(host, text);
            host.platform.reportToOperator("hostrun:" + text);
        }
    }
}

void sendCommandFile(Host& host, const std::string& name) {
    auto lines = station::readTextLines(host.platform.mapPath(host.config.textDirectory + name));
    if (!lines) return;  // no file: the sysop has no settings of their own to send
    for (const auto& line : *lines) sendTncCommand(host, line);
}

void sendUnprotoText(Host& host) {
    const std::string& text = host.config.startupUnprotoText;
    if (!text.empty() && text[0] == '0') return;
    sendLine(host, "CONV");
    sendLine(host, text + "\n");
}

void showConnectWait(Host& host) {
    auto& con = host.platform.console();
    con.setColour(26, 0);
    con.print(" << CONNECT Wait >> ");
    con.newLine();
    con.setColour(7, 0);
}

void initialiseTnc(Host& host) {
    drainAndListen(host);
    sendBreak(host);
    sendTncCommand(host, "CONO OFF");
    sendTncCommand(host, "D");
    sendCommandFile(host, "TNC_OPEN.TXT");
    sendMonitorSetting(host);
    sendTncCommand(host, "MY " + host.config.stationCallsign);
    sendTncCommand(host, "BT");
    sendUnprotoText(host);
    drainAndListen(host);
    sendBreak(host);
    sendTncCommand(host, "CONO OFF");
    sendTncCommand(host, "CONO ON");
    host.tickEnabled = true;
    host.platform.beep();
    host.logSuppressed = false;
    showConnectWait(host);
    if (host.config.tncRestartMode == 2) sendTncCommand(host, "RESTART");
    sendTncCommand(host, "CONO ON");
}

void enterTransparent(Host& host) {
    sendBreak(host);
    sendTncCommand(host, "CONO OFF");
    host.receiveEventEnabled = false;
    host.connected = true;
    sendTncCommand(host, "MON OFF");
    sendTncCommand(host, "CONM TRANS");
    pauseFor(host, host.pauseLong);
    const std::size_t beforeT = host.receivedText.size();
    sendToLink(host, "T");
    pauseFor(host, host.pauseLong);
    dropCommandModeOutput(host, beforeT);
}

void returnToWaiting(Host& host, const std::string& beaconLine) {
    sendBreak(host);
    sendTncCommand(host, beaconLine);
    pauseFor(host, host.pauseLong);
    host.connected = false;
    host.session.sessionMode = SessionMode::kCommands;
    drainAndListen(host);
    sendTncCommand(host, "D");
    sendTncCommand(host, "CONO OFF");
    sendTncCommand(host, "CONM CONV");
    sendUnprotoText(host);
    drainAndListen(host);
    sendBreak(host);
    sendTncCommand(host, "CONO OFF");
    host.logSuppressed = false;
    showConnectWait(host);
    if (host.config.tncRestartMode == 1 || host.config.tncRestartMode == 2)
        sendTncCommand(host, "RESTART");
    sendMonitorSetting(host);
    pauseFor(host, host.pauseLong);
    sendTncCommand(host, "CONO ON");
    pauseFor(host, host.pauseLong);
    sendTncCommand(host, "CONO ON");
    pauseFor(host, host.pauseLong);
    host.currentLine.clear();
    keepOnlyAConnectReport(host);
    host.tickEnabled = true;
    host.sessionActive = false;
}

}  // namespace host
