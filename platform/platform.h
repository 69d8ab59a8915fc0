// Every machine service the programs call, behind one interface.
//
// Programs are written against Platform only. LinuxPlatform (linux_platform.h)
// is the real machine: a terminal or headless console, a serial port, the
// system clock, processes. FakePlatform (tests/support/fake_platform.h) is a
// scripted machine for scenario tests whose clock jumps forward whenever the
// program waits, so a five-second pause costs no real time.
//
// Nothing here blocks except wait() and the process calls; wait() is the one
// place a program sleeps, and it presents the console before it sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_path.h"
#include "platform/console/console.h"

namespace platform {

// A key as the programs see it: a Shift-JIS byte (typed text arrives one
// byte at a time, a kanji as two events; Return is 13, backspace 8), or a
// trapped key numbered as the key traps number them: 1-10 for F1-F10,
// 30 for the system-end key and 31 for HELP.
struct Key {
    enum class Kind { Byte, Trap };
    Kind kind = Kind::Byte;
    uint8_t byte = 0;
    int trap = 0;
    static Key ofByte(uint8_t b) { return Key{Kind::Byte, b, 0}; }
    static Key ofTrap(int n) { return Key{Kind::Trap, 0, n}; }
    bool isByte(uint8_t b) const { return kind == Kind::Byte && byte == b; }
    bool isTrap(int n) const { return kind == Kind::Trap && trap == n; }
    bool operator==(const Key&) const = default;
};
constexpr int kSystemEndKey = 30;
constexpr int kHelpKey = 31;

// Where the carrier-detect signal comes from.
enum class CarrierSource {
    Line,     // the port's DCD line (RFC 2217: NOTIFY-MODEMSTATE)
    Reports,  // follows the TNC's "*** CONNECTED" / "*** DISCONNECTED" reports
};

class Platform {
  public:
    virtual ~Platform() = default;

    // --- console -----------------------------------------------------------
    virtual Console& console() = 0;
    // The beep of the machine (also counted as a console bell).
    virtual void beep() = 0;
    // A line for the operator outside the console, which may be gone by the
    // time it is read: a fatal error, a run-time error naming its file. It
    // goes to standard error; while the console is drawn on the terminal
    // that standard error also writes to, it waits until the terminal is
    // given back. Shift-JIS like everything the programs show.
    virtual void reportToOperator(const std::string& text) = 0;
    // A notice the program has put on its console (a TNC that does not
    // answer, the guard raised): where no console is drawn (headless) it goes
    // to standard error as one line, Shift-JIS like the console's text.
    virtual void consoleNotice(const std::string& text) { (void)text; }

    // --- keyboard ----------------------------------------------------------
    // The next key, without waiting.
    virtual std::optional<Key> readKey() = 0;
    // True once the keyboard's input has ended for good (a headless standard
    // input at its end) and every key it gave has been read: no key will
    // come again. A wait for keys returns when the input ends during it.
    virtual bool keyboardEnded() { return false; }
    // No console is drawn anywhere (display = headless): the keys come from
    // standard input, as a script gives them, and nobody reads the screen.
    virtual bool headless() const { return false; }

    // --- serial port COM1 --------------------------------------------------
    // Opens COM1 from its description, e.g. "COM1:9600,N,8,1,RS,RB2048"; the
    // device itself is named by the `com1` setting. Returns false (and says
    // why on the console) when the port cannot be opened now; the port keeps
    // trying again by itself at later waits.
    virtual bool serialOpen(const std::string& description) = 0;
    virtual void serialClose() = 0;
    // One received byte from the 2048-byte receive buffer, without waiting.
    virtual std::optional<uint8_t> serialRead() = 0;
    virtual bool serialHasInput() = 0;
    // Writes bytes as they are. Bytes written while the port is away are lost
    // (as on a line with nothing attached).
    virtual void serialWrite(std::string_view bytes) = 0;
    // From now on serialWrite() gathers its bytes and sends them at the next
    // wait (and before a break, a close or a hand-over), so that what is
    // written between two waits leaves in one write; a pause, being a wait,
    // still sends everything before it first.
    virtual void gatherSerialWrites() {}
    // Holds (true) or releases (false) the break state.
    virtual void serialBreak(bool on) = 0;
    // After a break the TNC did not answer with its prompt: when the break
    // went as the TNC-2's escape, its guard time doubled (up to 4 s) and the
    // new guard; nothing when there is no guard to raise.
    virtual std::optional<std::chrono::milliseconds> raiseBreakGuard() { return std::nullopt; }
    // The carrier-detect signal.
    virtual bool serialCarrier() = 0;
    // True once after the port came back from being missing or lost, so the
    // program can set the TNC up again.
    virtual bool serialReturned() = 0;
    // The link to the TNC is there now (false while it is missing or lost, or
    // the port was never opened): nothing written can reach a TNC then, and
    // no reply will come.
    virtual bool serialPresent() = 0;
    // The TNC is one this program runs itself (agw://, kiss://), not one on
    // a wire: its flow control is its link's own window, so the lines
    // written to it need no pause before them.
    virtual bool tncInsideProgram() const { return false; }
    // How long the program waits for the TNC's reply to a command before it
    // goes on without one (not scaled by pacing).
    virtual std::chrono::milliseconds tncReplyTimeout() const = 0;

    // --- clock -------------------------------------------------------------
    virtual std::string dateText() = 0;      // "YYYY-MM-DD"
    virtual std::string timeText() = 0;      // "HH:MM:SS"
    virtual int secondsSinceMidnight() = 0;  // 0-86399
    virtual std::chrono::milliseconds monotonic() = 0;
    // Seconds since the epoch by the clock the file system stamps files
    // with: whether a file changed too recently for its stamp to tell the
    // next change (common/file_stamp.h).
    virtual std::int64_t fileClock() = 0;

    // --- waiting -----------------------------------------------------------
    // What ends a wait early. A pause that must not be cut short by waiting
    // input (because the caller will not take it now) waits for nothing.
    struct WaitFor {
        bool keys = true;
        bool serial = true;
    };
    // Presents the console, then sleeps until a key or serial input (as asked)
    // is waiting or `timeout` has passed. Never spins.
    virtual void wait(std::chrono::milliseconds timeout, WaitFor what) = 0;
    void wait(std::chrono::milliseconds timeout) { wait(timeout, WaitFor{}); }
    // Time left until the clock's next whole second, so a program that waits
    // for its one-second tick wakes once a second and no more.
    virtual std::chrono::milliseconds untilNextSecond() { return std::chrono::milliseconds(200); }
    // The factor the programs scale their timed pauses by (0 = no pauses).
    virtual double pacing() const = 0;
    // The factor for the pauses in which a person reads a screen (keeprun's
    // results, greetrun's title and its promised ten seconds, the page's
    // rings): a station whose link is quick may still want those real.
    virtual double screenPacing() const { return pacing(); }
    // The longest command line the TNC takes, in bytes.
    virtual std::size_t tncLineLength() const { return 128; }
    // True from the moment the operating system asked the program to end
    // (an interrupt, a termination request, the terminal hanging up). The
    // request only wakes wait(); the program ends itself in an orderly way
    // at its next wait point.
    virtual bool stopRequested() = 0;

    // --- processes ---------------------------------------------------------
    // Starts the sibling program `name` ("hostrun", "keeprun", ...) in place
    // of this one. Returns only when that fails (with a reason).
    virtual std::string replaceWith(const std::string& name,
                                    const std::vector<std::string>& args) = 0;
    // Runs a command line through the shell and waits; the terminal is handed
    // over in its normal mode and taken back afterwards. Returns the exit status.
    virtual int runCommand(const std::string& commandLine) = 0;
    // The interactive shell, until the operator leaves it.
    virtual int runShell() = 0;
    // The command tail the program was started with (arguments joined by blanks).
    virtual std::string commandTail() = 0;

    // --- the station directory ----------------------------------------------
    // Takes the station directory for this program: one station program at a
    // time works in a directory, and keeps it across the hand-over to its
    // sibling (replaceWith). "" when taken; otherwise why not, naming the
    // directory and the pid of the program that has it.
    virtual std::string holdStation() { return ""; }

    // --- files -------------------------------------------------------------
    // What DOS paths (drive letters, backslashes, upper-case names) stand for
    // on this machine.
    virtual const station::DosPaths& dosPaths() const = 0;
    std::string mapPath(std::string_view dosPath) const { return dosPaths().map(dosPath); }
};

}  // namespace platform
