// A TNC-2 at its factory settings: the command interpreter, its modes and
// parameters, and the one link to a calling station. Pure logic between two
// sides: the host's serial line (bytes in, bytes out) and a Radio, which
// carries the link on the air (tncsim's simulated stations, an AGW server).
//
// Line ends. The host ends its lines with CR; LF from the host is not a line
// end (a beacon text may carry one) and a leading one is skipped, so a host
// that sends CR LF works too. Everything the TNC says to the host (echo,
// replies, reports, sign-on, monitored frames) ends its lines with CR LF, as
// the classic firmware does with its automatic line feed: a host that drops
// LF and splits on CR sees exactly one line per reply. The prompt "cmd:" has
// no line end. A station's data reaches the host as it came.
//
//   command mode      each byte echoed, CR ends a command line (echoed as
//                     CR LF), the reply follows, then "cmd:"; with ECHO OFF
//                     only the reply and the prompt
//   converse mode     lines echoed and sent to the station (or, with no one
//                     connected, as an unconnected frame to UNPROTO); Ctrl-C
//                     or a break ends it
//   transparent mode  bytes pass to the station unchanged, no echo; a break
//                     ends it, and on a TNC on a wire the command character
//                     Ctrl-C three times in a row with CMDTIME's silence
//                     before and after them (CMDTIME 0: the break alone). A
//                     TNC inside the program takes the host's break as a
//                     call and nothing of the data as a command: its CMDTIME
//                     reads 0 and stays so (takeBreakOnly)
//
// After a break (or the command character) the TNC starts a fresh line and
// prompts: CR LF "cmd:". What goes to the station leaves in packets of at
// most PACLEN bytes (0: 256): in converse mode each line as it ends, in
// transparent mode as PACLEN fills, the rest once the host has been quiet
// for PACTIME (factory AFTER 10: 1 s; EVERY n: n tenths after the packet's
// first byte; a clock is needed for the wait, runTimers() sends it).
// With MONITOR ON, frames heard on the air are
// shown in command mode as "FROM>TO[,DIGI...]: text". BEACON EVERY n sends
// BTEXT to UNPROTO every n x 10 seconds (with a clock). The other parameters
// a TNC-2 knows are taken and answered "NAME was OLD" with the TNC-2
// defaults; the radio hears of each one set, and one that runs the link
// itself (the KISS radio) takes MAXFRAME, PACLEN, FRACK, RETRY and the like
// up, for the others they do nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tnc2/caller_id.h"
#include "platform/tnc2/traffic_log.h"

namespace station::tnc2 {

struct TncSettings {
    std::string myCall = "NOCALL";
    bool echo = true;  // command and converse mode echo what the host types
    bool monitor = false;
    bool connectsAllowed = true;      // CONOK
    bool connectTransparent = false;  // CONMODE TRANS, else CONVERS
    std::string beaconText;
    // The other TNC-2 parameters a sysop's command file sets (AWLEN, PACLEN,
    // BEACON, ...), by full name, as the TNC shows their values.
    std::map<std::string, std::string> parameters;
    TncSettings();
};

// A frame heard on the air, for the monitor.
struct HeardFrame {
    std::string from;
    std::string to;
    std::vector<std::string> via;  // as heard, "RELAY*" for one that repeated it
    std::string text;
};

// What carries the TNC's link on the air. The TNC calls it; what the radio
// hears comes back through the TNC's station-side operations.
class Radio {
  public:
    virtual ~Radio() = default;
    // MYCALL is now `call`, the call the radio takes connections for
    // ("NOCALL": none). The answer now, or nullopt when the radio gives it
    // later with Tnc2::callRegistered().
    virtual std::optional<bool> setCall(const std::string& call) = 0;
    // The TNC took a calling station (after incomingCall() said yes).
    virtual void connected(const CallerId& caller) = 0;
    // One packet of data for the connected station, at most PACLEN bytes.
    virtual void sendPacket(std::string_view packet) = 0;
    // The TNC ends the link to the connected station (the host's "D", a
    // restart, the host gone, a station that takes nothing). Also called
    // when the link already ended from the far side.
    virtual void disconnect() = 0;
    // An unconnected frame: the beacon, or converse mode with no one connected.
    virtual void sendUnproto(const CallerId& destination, std::string_view text) = 0;
    // Frames heard are wanted (MONITOR ON) or not.
    virtual void monitor(bool on) = 0;
    // The host set a parameter (MAXFRAME, PACLEN, TXDELAY, ...) to `value`,
    // as the TNC shows it; a radio that runs the link itself takes it up.
    virtual void parameterSet(std::string_view /*name*/, std::string_view /*value*/) {}
};

class Tnc2 {
  public:
    using Clock = std::function<std::chrono::milliseconds()>;

    // A command line longer than this is cut; the rest up to its CR is dropped.
    static constexpr std::size_t kMaxCommandLine = 256;
    // Longest stretch of data logged as one entry.
    static constexpr std::size_t kMaxLoggedLine = 256;
    // What the host may type while the TNC waits for the radio's answer;
    // it is taken once the answer is there, and beyond this it is dropped.
    static constexpr std::size_t kMaxHeldInput = 4096;

    // `signOn` is what RESTART shows. Without a clock there is no beacon.
    Tnc2(TrafficLog& log, Radio& radio, std::string signOn, Clock clock = {})
        : log_(log), radio_(radio), signOn_(std::move(signOn)), clock_(std::move(clock)) {}

    // --- the host's serial line --------------------------------------------
    // The TNC-2's CMDTIME (1 s at the factory, and what the CMDTIME command
    // sets): the silence that must come before and after the three command
    // characters in transparent mode, timed on `now` (without a clock the
    // silences are not timed); 0 leaves the break the only way back, as on a
    // TNC-2. An escape that waits for its silence is ended by tick() once
    // tickDue() has come (or by the next byte).
    void setCommandTime(std::chrono::milliseconds time, Clock now);
    // The TNC inside the program, whose host gives its break as a call
    // (hostBreak), never as bytes: in transparent mode every byte is the
    // station's data, so no stored text a station reads can take the TNC
    // back to command mode. CMDTIME answers 0 from then on.
    void takeBreakOnly();
    std::optional<std::chrono::milliseconds> tickDue() const;
    void tick();
    void hostConnected();
    void hostData(std::string_view bytes);
    // The break signal (held, then released).
    void hostBreak();
    // The host's connection is gone; a connected station is disconnected.
    void hostGone();
    std::string takeHostOutput() { return std::exchange(hostOut_, {}); }
    bool hasHostOutput() const { return !hostOut_.empty(); }

    // --- the radio ---------------------------------------------------------
    // A station calls; true when the TNC takes it (CONOK ON and no one
    // connected), and the link stands from then on.
    bool incomingCall(const CallerId& caller);
    // Data from the connected station.
    void stationData(std::string_view bytes);
    // The link to the station has ended (`why`, for the log): the station
    // hung up, or the link failed.
    void stationGone(std::string_view why);
    // The link failed because the station stopped answering: the host gets
    // "*** retry count exceeded" before "*** DISCONNECTED", as from a TNC-2.
    void stationRetriesExceeded();
    // A frame heard on the air.
    void heard(const HeardFrame& frame);
    // The radio's answer to setCall().
    void callRegistered(bool accepted);

    // --- time ----------------------------------------------------------------
    // When runTimers() has something to do: a packet whose PACTIME is up,
    // the beacon.
    std::optional<std::chrono::milliseconds> nextTimer() const;
    void runTimers();

    // Carrier detect: a station is connected.
    bool carrier() const { return connected_; }
    const CallerId& caller() const { return caller_; }
    Mode mode() const { return mode_; }
    const TncSettings& settings() const { return settings_; }
    // The packet size PACLEN asks for.
    std::size_t packetLength() const;

  private:
    void takeHostBytes(std::string_view bytes);
    void commandByte(char c);
    void converseByte(char c);
    void transparentByte(char c);
    void transparentData(char c);
    void executeCommand(const std::string& line);
    void myCallCommand(const std::string& argument);
    void answerMyCall(const std::string& call, bool accepted);
    void enterCommandMode();
    void showCommandTime();

    void sendToHost(std::string_view text);
    void echoToHost(std::string_view text);   // only with ECHO ON
    void replyToHost(std::string_view line);  // a logged line, CR LF added
    void startHostLine();
    void prompt();
    void sendToStation(std::string_view text);  // gathered, see gatherForStation
    void flushToStation();                      // all of it, in packets of PACLEN
    void gatherForStation();                    // full packets now, the rest after PACTIME
    void sendUnproto(std::string_view text);

    void flushHostLog(std::string_view note, bool lineEnded = false);
    void connectCaller(const CallerId& caller);
    // Ends a connected link: the radio is told, the host gets
    // "*** DISCONNECTED" (when `reportToHost`) and the prompt.
    void dropLink(std::string_view why, bool reportToHost, bool retriesExceeded = false);
    void scheduleBeacon();

    TrafficLog& log_;
    Radio& radio_;
    std::string signOn_;
    Clock clock_;
    TncSettings settings_;
    Mode mode_ = Mode::kCommand;
    bool hostPresent_ = false;
    bool hostAtLineStart_ = true;
    std::string hostOut_;
    std::string stationOut_;  // gathered for the station, less than PACLEN between calls
    std::optional<std::chrono::milliseconds> packetDue_;  // when the gathered rest leaves

    std::string line_;                             // command or converse line being typed
    int commandChars_ = 0;                         // Ctrl-Cs in a row in transparent mode
    std::chrono::milliseconds commandTime_{1000};  // CMDTIME
    bool breakOnly_ = false;                       // the TNC is inside the program
    Clock commandClock_;
    std::optional<std::chrono::milliseconds> lastHostByte_;
    std::optional<std::chrono::milliseconds> escapeSince_;  // three taken, silence awaited
    std::string hostLogged_;  // the host's bytes of the current line, raw
    bool lineCut_ = false;
    // MYCALL waiting for the radio's answer, and what the host typed since.
    std::optional<std::string> pendingCall_;
    std::string heldInput_;

    bool connected_ = false;
    CallerId caller_;
    std::string stationLogged_;
    std::optional<std::chrono::milliseconds> nextBeacon_;
};

}  // namespace station::tnc2
