// COM1: the station's serial port, whatever carries it.
//
// A SerialLink is one way of reaching the TNC (a serial device, a remote
// serial port over RFC 2217, raw TCP); it never blocks for long and never
// buffers received data of its own. SerialPort puts the PC's behaviour on top
// of any link: the receive buffer of the size the port was opened with (what
// arrives while the program does not read waits there, and beyond its size in
// the kernel), carrier detect from the line or from the TNC's reports, and a
// link that is missing or goes away being tried again every few seconds
// after one message to the sysop, so the station keeps running.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

// How the station's break reaches the TNC.
enum class BreakWay {
    Line,    // the line's break signal (RFC 2217: SET-CONTROL break on, then off)
    Escape,  // the TNC-2's own way back to command mode: the guard time, the
             // command character Ctrl-C three times, the guard time, then a CR
             // (a TNC already in command mode rejects that one line)
};

// The port description the programs open COM1 with: "COM1:9600,N,8,1,RS,RB2048".
struct ComDescription {
    int speedBps = 9600;
    std::size_t receiveBufferBytes = 2048;
};
// nullopt when the text is no COM1 description or asks for something other
// than 8 data bits, no parity and 1 stop bit.
std::optional<ComDescription> parseComDescription(std::string_view description);

class SerialLink {
  public:
    virtual ~SerialLink() = default;

    enum class State { Open, Connecting, Failed };
    // Starts opening. Connecting: wait for the descriptor to be writable, then
    // call finishOpen(). Failed: error() says why.
    virtual State open(int speedBps) = 0;
    virtual State finishOpen() = 0;
    virtual void close() = 0;
    virtual int fd() const = 0;  // -1 when closed
    virtual const std::string& error() const = 0;

    // Appends at most `room` received data bytes to `data`, without waiting.
    // False when the link has gone away (error() says why).
    virtual bool receive(std::string& data, std::size_t room) = 0;
    // Sends all of `bytes`; false when the link has gone away.
    virtual bool send(std::string_view bytes) = 0;
    // Break on or off; false when this link cannot send a break.
    virtual bool setBreak(bool on) = 0;
    // The carrier-detect line; nullopt when this link has no modem lines.
    virtual std::optional<bool> carrier() = 0;
    // The far end refuses the serial-port controls for now (an RFC 2217
    // server that said DONT COM-PORT-OPTION): no break and no modem lines
    // until it takes them again.
    virtual bool controlsRefused() const { return false; }
    // What the link has to tell the sysop since it was last asked (a link
    // that runs a TNC of its own has its say here).
    virtual std::vector<std::string> takeNotices() { return {}; }
    // The link runs the TNC itself (see Platform::tncInsideProgram). Such a
    // TNC takes the break as setBreak's call only: the TNC-2's escape is
    // never sent to it as bytes (they would be a station's data).
    virtual bool tncInsideProgram() const { return false; }
};

// What some links take besides the `com1` setting itself.
struct LinkOptions {
    int agwPort = 0;          // com1.agw-port: the AGW server's radio port
    std::string tncLog;       // com1.log: where the virtual TNC logs its traffic ("": nowhere)
    int kissPort = 0;         // com1.kiss-port: the KISS port, 0-15
    std::string kissStart;    // com1.kiss-start: bytes sent to a KISS TNC before any frame
    bool kissReturn = false;  // com1.kiss-return: the KISS return frame when closing
    // The program's stop request (SIGINT, SIGTERM, SIGHUP): `stopFd` becomes
    // readable when one comes (-1: no such descriptor), `stopRequested` says
    // whether one came. A link that runs a TNC waits on its own while its
    // queue is full; that wait ends at a stop request, so the station can
    // end (its close still waits for what the TNC holds, see link_waits.h).
    int stopFd = -1;
    std::function<bool()> stopRequested;
};

// A link for a `com1` setting: a device path, rfc2217://HOST:PORT,
// tcp://HOST:PORT, agw://HOST:PORT, kiss://HOST:PORT or kiss:/dev/...
std::unique_ptr<SerialLink> makeSerialLinkWith(const std::string& name, const LinkOptions& options);
std::unique_ptr<SerialLink> makeSerialLink(const std::string& name);

// Follows the TNC's "*** CONNECTED" and "*** DISCONNECTED" reports in the
// received bytes, also when a report is split between two reads.
class ReportCarrier {
  public:
    void see(std::string_view received);
    bool carrier() const { return carrier_; }
    void reset() { carrier_ = false, tail_.clear(); }

  private:
    bool carrier_ = false;
    std::string tail_;  // the end of what was seen, for reports cut in two
};

class SerialPort {
  public:
    using Notice = std::function<void(const std::string&)>;
    using Clock = std::function<std::chrono::milliseconds()>;
    using LinkMaker = std::function<std::unique_ptr<SerialLink>(const std::string&)>;
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds kRetryInterval{3000};

    // `name` is the com1 setting; `notice` shows a line to the sysop.
    SerialPort(std::string name, CarrierSource source, Notice notice, Clock clock,
               LinkMaker makeLink = makeSerialLink,
               std::chrono::milliseconds retryInterval = kRetryInterval);
    ~SerialPort();

    // Opens the port (see Platform::serialOpen). False when the link is not
    // there now; it is then tried again at later calls of maintain().
    bool open(const std::string& description);
    void close();
    bool isOpen() const { return state_ == State::Open; }
    // Gives up the link for a while (another program wants the device) and
    // takes it again, as it was opened.
    void release();
    void reclaim();

    // True once after the link came back from being missing or lost: what
    // was written meanwhile never reached the TNC.
    bool takeReturned() { return std::exchange(returned_, false); }

    std::optional<uint8_t> read();
    bool hasInput();
    // Bytes already taken in, without looking at the line.
    bool hasBuffered() const { return buffered() > 0; }
    void write(std::string_view bytes);
    void setBreak(bool on);
    bool carrier();
    // The link runs the TNC itself; false before the port is opened.
    bool tncInsideProgram() const { return link_ && link_->tncInsideProgram(); }

    // How setBreak() reaches the TNC (Line unless set); `guard` is the TNC's
    // guard time around the escape, `sleep` waits it out. A link that cannot
    // send a break, or refuses to for now, gets the escape too.
    void setBreakWay(BreakWay way, std::chrono::milliseconds guard, Sleep sleep);
    // After an escape the TNC did not take: the guard doubled, up to
    // kMaxGuard; nothing when the last break was no escape or the guard is
    // at its bound.
    std::optional<std::chrono::milliseconds> raiseGuard();
    static constexpr std::chrono::milliseconds kMaxGuard{4000};

    // --- for the platform's wait ------------------------------------------
    // Tries a missing link again when its time has come.
    void maintain();
    // What to poll: the descriptor (-1 for none) and the events.
    int pollFd() const;
    short pollEvents() const;
    // When maintain() wants to run next, if a retry is pending.
    std::optional<std::chrono::milliseconds> retryAt() const;
    // After poll(): what happened on pollFd().
    void service(short revents);

  private:
    enum class State { Closed, Connecting, Open, Waiting };
    void attempt();
    void connected();
    void lost(const std::string& why);
    void fill();
    void showLinkNotices();
    bool escapes();  // the break goes as the escape now (and says so once)
    void escapeStep(bool on);
    std::string escapeText() const;  // "1 s quiet, Ctrl-C three times, ..."
    // Waits until `guard_` has passed since `since`.
    void guardAfter(std::chrono::milliseconds since);
    std::size_t buffered() const { return buffer_.size() - head_; }

    std::string name_;
    CarrierSource source_;
    Notice notice_;
    Clock clock_;
    LinkMaker makeLink_;
    std::chrono::milliseconds retryInterval_;

    std::unique_ptr<SerialLink> link_;
    State state_ = State::Closed;
    ComDescription description_;
    std::chrono::milliseconds nextAttempt_{0};
    bool troubleShown_ = false;   // a "cannot open" / "lost" message is standing
    bool noLinesShown_ = false;   // "cannot report its modem lines" said once
    bool noBreakShown_ = false;   // "cannot send a break" said once
    bool breakWayShown_ = false;  // "the break goes as the escape" said once
    bool refusedShown_ = false;   // "refuses the serial-port controls" said once
    bool callShown_ = false;      // "takes the break as a call" said once
    BreakWay breakWay_ = BreakWay::Line;
    std::chrono::milliseconds guard_{1000};
    Sleep sleep_;
    bool escaping_ = false;  // the break is on, sent as the escape
    bool escaped_ = false;   // the last break went as the escape
    std::chrono::milliseconds lastWrite_{0};
    bool released_ = false;
    bool returned_ = false;
    std::string buffer_;
    std::size_t head_ = 0;
    ReportCarrier reports_;
};

}  // namespace platform
