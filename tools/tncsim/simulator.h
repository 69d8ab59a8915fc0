// The simulator's sockets: the host port (one RFC 2217 client at a time)
// and the stations port (one calling station at a time), served by one
// poll() loop that never blocks on a slow peer. With `pty` the host's side
// is a pseudo-terminal instead of the host port: the station opens its
// other end as a serial device, and bytes pass raw, as on a cable (no
// break and no carrier line; the command character is the way back).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tncsim/host_port.h"
#include "tools/tncsim/sockets.h"
#include "tools/tncsim/station_port.h"
#include "tools/tncsim/tnc.h"

namespace station::tncsim {

struct SimulatorOptions {
    Endpoint host{"127.0.0.1", 8003};  // not 8001 or 8000, direwolf's KISS and AGW ports
    Endpoint stations{"127.0.0.1", 8002};
    bool pty = false;
    CallerCharset callerCharset = CallerCharset::kRaw;
    // The TNC-2's CMDTIME around the command characters (0: no escape but
    // the break, as on a TNC-2).
    std::chrono::milliseconds commandTime{1000};
};

class Simulator {
  public:
    // While this much waits for the host, neither side is read any further:
    // the peers' own buffers hold the rest, nothing is lost.
    static constexpr std::size_t kHostBacklog = 2048;
    // A station that leaves this much unread has lost its link.
    static constexpr std::size_t kStationBacklog = 16384;

    Simulator(SimulatorOptions options, TrafficLog& log);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds and listens on both ports; returns an error text, empty on success.
    std::string open();
    std::string openPty();
    uint16_t hostPort() const { return hostPort_; }
    uint16_t stationPort() const { return stationPort_; }
    // The pseudo-terminal the station opens (with `pty`).
    const std::string& ptyName() const { return ptyName_; }

    // Serves until `stop` is set. Signals are taken only while waiting, with
    // `waitMask` as the signal mask (ppoll), so a stop is never missed.
    void run(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask);

  private:
    struct Peer {
        int fd = -1;
        std::string out;     // bytes on their way, already framed
        bool socket = true;  // else a pseudo-terminal, written with write()
    };

    void serve(const sigset_t* waitMask);
    void acceptHost();
    void acceptStation();
    void readHost();
    void readStation();
    void closeHost();
    void closeStation();
    // Moves what the TNC produced to the peers and follows its state.
    void pump();
    // Writes what the socket takes now; false when the peer is gone.
    static bool flush(Peer& peer);

    SimulatorOptions options_;
    TrafficLog& log_;
    Tnc tnc_;
    int hostListener_ = -1;
    int ptyKeeper_ = -1;  // the terminal side, held open so the pty never hangs up
    std::string ptyName_;
    int stationListener_ = -1;
    uint16_t hostPort_ = 0;
    uint16_t stationPort_ = 0;
    Peer host_;
    Peer station_;
    std::optional<HostPort> hostLink_;
    std::optional<StationPort> stationLink_;
};

}  // namespace station::tncsim
