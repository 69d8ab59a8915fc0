// The station's events and its one place of waiting.
//
// Three event sources are served one at a time, only at the wait points of
// the main flow: the one-second tick, the serial-receive handler and the
// sysop's trapped keys. The contract of the waits:
//
// - Every wait serves the receiver (where it is let through), the stop
//   request and the tick (serviceEvents); the TNC's own short waits (its
//   quiet, its prompt, what follows an empty line) drain the receiver alone.
//   A stop request and the tick's idle cut leave the wait as control
//   transfers (StopRequested, IdleCut), caught at the top of the station and
//   of the session; nothing here calls up.
// - Only a wait for a line with no deadline (WaitKind::Line) runs a key's
//   handler, and only as trapPolicy says: outside a session the keys of the
//   station (F1, F3-F7, HELP), inside one the chat (F2); the system end in
//   both (and in the pause before a restart). Every other wait leaves the
//   keys that come meanwhile queued, in the order they came, for the next
//   wait that may act on them, and so leaves the ones queued before it; the
//   page and the console's questions take their answers from the same queue
//   (a question only typed text). A key is dropped only where it acts on
//   nothing: a station key in a session's wait for a line, the chat outside
//   one, a key no handler has.
// - A key's handler is started by the layer that owns it (Host::sysopKeys),
//   never inside another one: a wait inside a handler queues the keys.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "host/host.h"

namespace host {

// What a wait is waiting for, as far as the sysop's keys are concerned.
enum class WaitKind {
    // A line with no deadline: the main loop's wait (for a caller while no
    // session runs, for the session's next line while one does) and a
    // command's wait for its station's answer.
    Line,
    // The sysop's answer to a question of the console (the console login,
    // the system end): typed text only, the trapped keys left queued.
    Answer,
    // The page's rings: any key answers.
    Page,
    // Everything else: a line or the TNC's reply with a deadline, a pause,
    // the TNC's prompt or its quiet.
    Inner,
    // The pause before the station starts again after a run-time error:
    // the system end runs, every other key (typed text too) stays queued
    // for the station started again.
    Restart,
};

// Whose session runs, as the keys see it.
enum class SessionState {
    None,  // no session, or one already closed
    OverTheAir,
    Console,
};
SessionState sessionStateOf(const Host& host);

enum class TrapAction {
    Run,    // the wait hands the key to its handler now
    Queue,  // the key waits for a wait that may act on it
    Drop,   // the key does nothing here
};

// What becomes of the trapped key `trap` (1-10 F1-F10, the system-end key,
// HELP) pressed during a wait of `kind` in `state`.
TrapAction trapPolicy(int trap, SessionState state, WaitKind kind);

// Runs what is due at every wait: the receiver (when let through and bytes
// wait), the stop request (StopRequested), a TNC link that came back
// (StartAgain), the tick (IdleCut); and takes the keys that came into the
// queue. Inside a key's handler and during the system end only the receiver
// and the stop request are served.
void serviceEvents(Host& host);

// The next key a wait of `kind` acts on, the queue first, then the keyboard:
// typed text (for Line and Answer waits, and Page), or a trap whose policy
// here is Run. Traps to be queued stay in the queue in their order, those
// that do nothing here are gone. Nothing for an inner wait.
std::optional<platform::Key> takeKey(Host& host, WaitKind kind);

// Puts a key back at the end of the queue, for the next wait that acts on
// it (the page's answering key).
void requeueKey(Host& host, const platform::Key& key);

// Keys typed before a moment are no answer to what comes after it (the
// page's rings): for its lifetime the typed text in the queue and the
// keyboard is gone and the trapped keys are set aside; they come back to the
// front of the queue when it ends.
class KeysSetAside {
  public:
    explicit KeysSetAside(Host& host);
    ~KeysSetAside();
    KeysSetAside(const KeysSetAside&) = delete;
    KeysSetAside& operator=(const KeysSetAside&) = delete;

  private:
    Host& host_;
    std::deque<platform::Key> traps_;
};

// Sleeps until a key (or, with `serial`, serial input) may be waiting, or
// the tick is due, or `deadline` (on the monotonic clock) has come.
void waitForActivity(Host& host, bool serial,
                     std::optional<std::chrono::milliseconds> deadline = std::nullopt);

// A timed pause that keeps serving events; zero-length with pacing 0.
void pauseFor(Host& host, std::chrono::milliseconds length);
// The same for a pause in which a person reads the console (the page's
// rings): scaled by the platform's screen pacing.
void pauseForScreen(Host& host, std::chrono::milliseconds length);

// Waits on the seconds-of-day clock while it is below `target`, serving
// events; a clock that passes midnight meanwhile ends the wait.
void waitUntilSecond(Host& host, int target);

// True once the TNC link has come back from being missing or lost (and
// from then on, for this start of the station).
bool linkCameBack(Host& host);

// When the operating system has asked the program to end: StopRequested,
// for the top of the station to run the system end as its Y answer runs it.
// Not inside a drain (the end's own commands need the receiver) and not
// during the system end itself.
void serveStopRequest(Host& host);

// The one-second tick: the midnight reset, and the idle cut of a session
// over the air (IdleCut).
void secondTick(Host& host);

// Sets a value for as long as it lives and puts the one before back, also
// when an exception leaves the scope: the flags of a handler, a drain, the
// tick held around the TNC's own drains.
template <typename T>
class ScopedValue {
  public:
    ScopedValue(T& value, T during)
        : value_(value), saved_(std::exchange(value, std::move(during))) {}
    ~ScopedValue() { value_ = std::move(saved_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

  private:
    T& value_;
    T saved_;
};

}  // namespace host
