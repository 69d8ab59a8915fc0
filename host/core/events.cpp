#include "host/core/events.h"

#include <algorithm>

#include "host/core/console_screen.h"
#include "host/core/receiver.h"

namespace host {
namespace {

using std::chrono::milliseconds;

// Wake at least this often so the one-second tick is not late.
constexpr milliseconds kTickResolution{200};
// Keys beyond this many waiting for their turn are not kept: a sysop who
// leans on the keyboard while the station is busy cannot fill the memory.
constexpr std::size_t kQueuedKeyLimit = 256;

// The keyboard's keys into the queue, in the order they came.
void takeInKeys(Host& host) {
    while (auto key = host.platform.readKey())
        if (host.pendingKeys.size() < kQueuedKeyLimit) host.pendingKeys.push_back(*key);
}

// The keys of the station itself, which act only while no session runs.
bool isStationKey(int trap) {
    return trap == 1 || (trap >= 3 && trap <= 7) || trap == platform::kHelpKey;
}

}  // namespace

SessionState sessionStateOf(const Host& host) {
    if (!host.sessionActive || host.session.sessionClosed) return SessionState::None;
    return host.isConsoleSession ? SessionState::Console : SessionState::OverTheAir;
}

TrapAction trapPolicy(int trap, SessionState state, WaitKind kind) {
    const bool systemEnd = trap == platform::kSystemEndKey;
    switch (kind) {
        case WaitKind::Inner:
        case WaitKind::Answer:
            return TrapAction::Queue;
        case WaitKind::Page:
            return TrapAction::Run;
        case WaitKind::Restart:
            return systemEnd ? TrapAction::Run : TrapAction::Queue;
        case WaitKind::Line:
            break;
    }
    if (systemEnd) return TrapAction::Run;
    if (state == SessionState::None) return isStationKey(trap) ? TrapAction::Run : TrapAction::Drop;
    return trap == 2 ? TrapAction::Run : TrapAction::Drop;
}

void serviceEvents(Host& host) {
    // The receiver runs wherever a line is awaited, also inside a key's
    // handler that waits for the TNC's reply to its command; only a drain
    // never starts inside another.
    if (host.receiveEventEnabled && !host.draining && host.platform.serialHasInput()) {
        ScopedValue<bool> draining(host.draining, true);
        drainReceiver(host);
    }
    serveStopRequest(host);
    takeInKeys(host);
    // A handler or the system end runs to its end before anything else
    // starts.
    if (host.inKeyHandler || host.systemEnding) return;
    // A TNC link that was away lost what the station sent it; outside a
    // session, and once a session has been closed, the station starts again
    // and sets the TNC up afresh (a session over the air that lost its link
    // is ended first, by receiveLine).
    if ((!host.sessionActive || host.session.sessionClosed) && host.generalErrorHandlingArmed &&
        linkCameBack(host))
        throw StartAgain{};
    int second = host.platform.secondsSinceMidnight();
    if (host.tickEnabled && host.tickHolds == 0 && second != host.lastTickSecond) {
        // A clock that went backwards has passed midnight.
        bool passedMidnight = host.lastTickSecond >= 0 && second < host.lastTickSecond;
        host.lastTickSecond = second;
        if (passedMidnight) host.lastTransmission = 0;
        secondTick(host);
    }
}

std::optional<platform::Key> takeKey(Host& host, WaitKind kind) {
    takeInKeys(host);
    if (kind == WaitKind::Inner) return std::nullopt;
    const SessionState state = sessionStateOf(host);
    // A wait inside a key's handler takes typed text, but starts no handler.
    const WaitKind trapWait = host.inKeyHandler && kind == WaitKind::Line ? WaitKind::Inner : kind;
    auto& queue = host.pendingKeys;
    for (auto key = queue.begin(); key != queue.end();) {
        if (key->kind == platform::Key::Kind::Byte) {
            // Typed text before a restart is for the station started again.
            if (kind == WaitKind::Restart) {
                ++key;
                continue;
            }
        } else {
            const TrapAction action = trapPolicy(key->trap, state, trapWait);
            if (action == TrapAction::Queue) {
                ++key;
                continue;
            }
            if (action == TrapAction::Drop) {
                key = queue.erase(key);
                continue;
            }
        }
        platform::Key taken = *key;
        queue.erase(key);
        return taken;
    }
    return std::nullopt;
}

void requeueKey(Host& host, const platform::Key& key) {
    if (host.pendingKeys.size() < kQueuedKeyLimit) host.pendingKeys.push_back(key);
}

KeysSetAside::KeysSetAside(Host& host) : host_(host) {
    takeInKeys(host_);
    for (const platform::Key& key : host_.pendingKeys)
        if (key.kind == platform::Key::Kind::Trap) traps_.push_back(key);
    host_.pendingKeys.clear();
}

KeysSetAside::~KeysSetAside() {
    host_.pendingKeys.insert(host_.pendingKeys.begin(), traps_.begin(), traps_.end());
    while (host_.pendingKeys.size() > kQueuedKeyLimit) host_.pendingKeys.pop_back();
}

bool linkCameBack(Host& host) {
    if (host.platform.serialReturned()) host.linkReturned = true;
    return host.linkReturned;
}

void serveStopRequest(Host& host) {
    if (host.draining || host.systemEnding || !host.platform.stopRequested()) return;
    throw StopRequested{};
}

void waitForActivity(Host& host, bool serial, std::optional<milliseconds> deadline) {
    milliseconds timeout = host.platform.untilNextSecond();
    // A reply's deadline is kept to the millisecond, not to the next tick.
    if (deadline)
        timeout = std::clamp(*deadline - host.platform.monotonic(), milliseconds(0), timeout);
    host.platform.wait(timeout, {.keys = true, .serial = serial});
}

namespace {
void pausePaced(Host& host, milliseconds length, double pacing) {
    if (pacing <= 0 || length.count() <= 0) return;
    auto scaled = milliseconds(static_cast<long>(static_cast<double>(length.count()) * pacing));
    auto deadline = host.platform.monotonic() + scaled;
    while (true) {
        serviceEvents(host);
        auto now = host.platform.monotonic();
        if (now >= deadline) return;
        host.platform.wait(std::min(deadline - now, kTickResolution),
                           {.keys = false, .serial = false});
    }
}
}  // namespace

void pauseFor(Host& host, milliseconds length) {
    pausePaced(host, length, host.platform.pacing());
}

void pauseForScreen(Host& host, milliseconds length) {
    pausePaced(host, length, host.platform.screenPacing());
}

void waitUntilSecond(Host& host, int target) {
    for (int last = host.platform.secondsSinceMidnight(), now = last; now < target && now >= last;
         last = now, now = host.platform.secondsSinceMidnight()) {
        serviceEvents(host);
        host.platform.wait(kTickResolution, {.keys = false, .serial = false});
    }
}

void secondTick(Host& host) {
    int now = host.platform.secondsSinceMidnight();
    if (now == 0) host.lastTransmission = 0;
    showTncAbsence(host);
    if (!host.connected || host.isConsoleSession) return;
    if (now >= host.lastTransmission + host.config.idleTimeout) throw IdleCut{};
}

}  // namespace host
