// The TNC itself: command mode, converse and transparent mode, the link to
// one calling station, and the reports the host relies on. Pure logic: the
// simulator's socket loop feeds it what arrived and sends what it produced.
//
// Line ends. The host ends its lines with CR; LF from the host is not a line
// end (a beacon text may carry one) and a leading one is skipped, so a host
// that sends CR LF works too. Everything the TNC says to the host (echo,
// replies, reports, sign-on) ends its lines with CR LF, as the classic
// firmware does with its automatic line feed: a host that drops LF and splits
// on CR sees exactly one line per reply. The prompt "cmd:" has no line end.
// Station data reaches the host with CR line ends (see station_port.h).
//
//   command mode      each byte echoed, CR ends a command line (echoed as
//                     CR LF), the reply follows, then "cmd:"; with ECHO OFF
//                     only the reply and the prompt
//   converse mode     lines echoed and sent to the station (or transmitted
//                     to no one when not connected); Ctrl-C or a break ends it
//   transparent mode  bytes pass to the station unchanged, no echo; a break
//                     or the command character Ctrl-C three times in a row
//                     ends it, with CMDTIME (setCommandTime) of silence before
//                     and after them; a byte within it makes them data
//
// After a break (or the command character) the TNC starts a fresh line and
// prompts: CR LF "cmd:". The parameters a TNC-2 knows besides the ones the
// host uses are taken and answered "NAME was OLD" with the TNC-2 defaults,
// and do nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/tncsim/caller_id.h"
#include "tools/tncsim/traffic_log.h"

namespace station::tncsim {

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

class Tnc {
  public:
    // A command line longer than this is cut; the rest up to its CR is dropped.
    static constexpr std::size_t kMaxCommandLine = 256;
    // Longest stretch of data logged as one entry.
    static constexpr std::size_t kMaxLoggedLine = 256;
    // Longest first line a caller may send.
    static constexpr std::size_t kMaxCallerLine = 128;
    // Tries a caller gets to send a valid callsign.
    static constexpr int kCallsignTries = 3;

    enum class StationState { kNone, kAwaitingCallsign, kConnected, kClosing };

    explicit Tnc(TrafficLog& log) : log_(log) {}

    // --- the host's serial line --------------------------------------------
    // The TNC-2's CMDTIME: the silence that must come before and after the
    // three command characters (0: not checked). `now` is the simulator's
    // clock. An escape that waits for its silence is ended by tick().
    void setCommandTime(std::chrono::milliseconds time,
                        std::function<std::chrono::milliseconds()> now);
    // When tick() is due, while an escape waits for its silence.
    std::optional<std::chrono::milliseconds> tickDue() const;
    void tick();
    void hostConnected();
    void hostData(std::string_view bytes);
    // The break signal (held, then released).
    void hostBreak();
    // The host's connection is gone; a connected station is disconnected.
    void hostGone();

    // --- the calling station -------------------------------------------------
    // A station opened a connection; it is asked for its callsign.
    void stationOpened();
    // Bytes from the station, its line ends already turned into CR.
    void stationData(std::string_view bytes);
    // The station's connection is gone (hung up, or closed on request).
    void stationGone();
    // The station does not take what is sent to it: the link fails.
    void stationNotReading();
    // The text for a further station while one is there; logs the refusal.
    std::string refuseExtraStation();
    StationState stationState() const { return station_; }

    // --- what the TNC produced -----------------------------------------------
    std::string takeHostOutput() { return std::exchange(hostOut_, {}); }
    std::string takeStationOutput() { return std::exchange(stationOut_, {}); }
    // Carrier detect: a station is connected.
    bool carrier() const { return station_ == StationState::kConnected; }

    Mode mode() const { return mode_; }
    const TncSettings& settings() const { return settings_; }

  private:
    void commandByte(char c);
    void converseByte(char c);
    void transparentByte(char c);
    void transparentData(char c);
    void executeCommand(const std::string& line);
    void enterCommandMode();

    void sendToHost(std::string_view text);
    void echoToHost(std::string_view text);   // only with ECHO ON
    void replyToHost(std::string_view line);  // a logged line, CR LF added
    void startHostLine();
    void prompt();
    void sendToStation(std::string_view text);
    void replyToStation(std::string_view text);  // logged, sent as is

    void flushHostLog(std::string_view note, bool lineEnded = false);
    void connectCaller(const CallerId& caller);
    void callerLine();
    // Ends a connected link: the station is told and closed, the host gets
    // "*** DISCONNECTED" (when `reportToHost`) and the prompt.
    void dropLink(std::string_view why, bool reportToHost);

    TrafficLog& log_;
    TncSettings settings_;
    Mode mode_ = Mode::kCommand;
    bool hostPresent_ = false;
    bool hostAtLineStart_ = true;
    std::string hostOut_;
    std::string stationOut_;

    std::string line_;      // command or converse line being typed
    int commandChars_ = 0;  // Ctrl-Cs in a row in transparent mode
    std::chrono::milliseconds commandTime_{0};
    std::function<std::chrono::milliseconds()> now_;
    std::optional<std::chrono::milliseconds> lastHostByte_;
    std::optional<std::chrono::milliseconds> escapeSince_;  // three taken, silence awaited
    std::string hostLogged_;  // the host's bytes of the current line, raw
    bool lineCut_ = false;

    StationState station_ = StationState::kNone;
    CallerId caller_;
    std::string callerLine_;
    int callsignTries_ = 0;
    std::string stationLogged_;
};

}  // namespace station::tncsim
