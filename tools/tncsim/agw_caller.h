// tncsim --agw: the stations port bridged to an AGW server (a software TNC
// such as direwolf), so a caller with nc or telnet calls a station on the
// air. A station that connects gives its callsign first, as on the
// simulator's own stations port (CALL, or CALL VIA DIGI1,DIGI2 for a call
// through digipeaters); then its call is registered with the server, which
// connects to the called station over the air. What the caller types goes
// out on that link and what the station sends comes back; the caller sees
// "*** CONNECTED to CALL" and "*** DISCONNECTED" as from a TNC-2, a call the
// station refuses as "*** CALL busy" before the disconnect. A caller
// that hangs up is disconnected on the air. One caller at a time (the next
// may come while the link of one that hung up is still being disconnected).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial/agw_frame.h"
#include "tools/tncsim/sockets.h"
#include "tools/tncsim/station_port.h"
#include "tools/tncsim/tnc.h"

namespace station::tncsim {

struct AgwCallerOptions {
    Endpoint stations{"127.0.0.1", 8002};
    Endpoint server{"127.0.0.1", 8000};  // the AGW server
    std::string call;                    // the station that is called
    uint8_t radioPort = 0;
    CallerCharset callerCharset = CallerCharset::kRaw;
};

class AgwCaller {
  public:
    // A caller that leaves this much unread no longer gets the air's data
    // read for it (the server's own buffers hold the rest).
    static constexpr std::size_t kCallerBacklog = 16384;
    // What a caller types before its link stands, kept for it.
    static constexpr std::size_t kMaxHeldInput = 4096;
    // Data goes on the link in frames of at most this many bytes.
    static constexpr std::size_t kPacketLength = 256;
    // How long a hung-up caller's link may take to be disconnected.
    static constexpr int kHangUpWaitMs = 10000;

    AgwCaller(AgwCallerOptions options, TrafficLog& log);
    ~AgwCaller();
    AgwCaller(const AgwCaller&) = delete;
    AgwCaller& operator=(const AgwCaller&) = delete;

    std::string open();
    uint16_t stationPort() const { return stationPort_; }
    // Serves until `stop` is set (see Simulator::run).
    void run(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask);

  private:
    enum class State { kIdle, kAwaitingCallsign, kRegistering, kCalling, kConnected };

    void serve(const sigset_t* waitMask);
    void acceptCaller();
    void readCaller();
    void readServer();
    void handle(const agw::Frame& frame);
    void callerLine();
    void callOut(const CallerId& caller);
    void toCaller(std::string_view text, bool logged = false);
    void sendData(std::string_view bytes);
    void toServer(const agw::Frame& frame);
    // The caller's side is finished: its last words go out and it is closed.
    void closeCaller();
    void closeServer();
    void logCallerBytes(std::string_view bytes);
    // The caller hung up: its link is disconnected on the air, on its own
    // server connection, while the next caller may already come.
    void hangUp();
    void readHungUp();

    AgwCallerOptions options_;
    TrafficLog& log_;
    int listener_ = -1;
    uint16_t stationPort_ = 0;
    int caller_ = -1;
    std::string callerOut_;
    std::optional<StationPort> callerLink_;
    int server_ = -1;
    std::string serverOut_;
    agw::Decoder decoder_;
    State state_ = State::kIdle;
    std::string callerLine_;
    int callsignTries_ = 0;
    std::string callsign_;  // the caller's, as registered
    std::string held_;      // typed before the link stood
    std::string logged_;    // the caller's line being typed, for the log
    int hungUp_ = -1;       // the server connection of a caller that hung up
    agw::Decoder hungUpDecoder_;
    std::chrono::steady_clock::time_point hangUpUntil_;
};

}  // namespace station::tncsim
