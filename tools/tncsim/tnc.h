// The simulated TNC: the TNC-2 model (platform/tnc2) whose radio is the
// stations port, where one calling station at a time connects over TCP.
// Pure logic: the simulator's socket loop feeds it what arrived and sends
// what it produced.
//
// A station that opens a connection is asked for its callsign first (with
// an optional route, see caller_id.h); it gets three tries. Then it calls the
// TNC: with CONOK ON it is connected ("*** CONNECTED to MYCALL" on its
// side, the TNC's report on the host's), else it gets "*** BUSY fm MYCALL"
// and is closed. When the link ends the station gets "*** DISCONNECTED" and
// is closed. Station data reaches the host with CR line ends (see
// station_port.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/tnc2/caller_id.h"
#include "platform/tnc2/tnc2.h"
#include "platform/tnc2/traffic_log.h"

namespace station::tncsim {

using tnc2::CallerId;
using tnc2::Direction;
using tnc2::Mode;
using tnc2::TncSettings;
using tnc2::TrafficLog;

class Tnc : private tnc2::Radio {
  public:
    // Longest first line a caller may send.
    static constexpr std::size_t kMaxCallerLine = 128;
    // Tries a caller gets to send a valid callsign.
    static constexpr int kCallsignTries = 3;
    static constexpr std::size_t kMaxCommandLine = tnc2::Tnc2::kMaxCommandLine;

    enum class StationState { kNone, kAwaitingCallsign, kConnected, kClosing };

    // `clock` times PACTIME and the beacon, as a TNC-2's own timer does.
    Tnc(TrafficLog& log, tnc2::Tnc2::Clock clock)
        : log_(log), model_(log, *this, "tncsim TNC-2 simulator 1.0", std::move(clock)) {}

    // --- the host's serial line --------------------------------------------
    // The TNC-2's CMDTIME around the command characters (Tnc2::setCommandTime).
    void setCommandTime(std::chrono::milliseconds time, tnc2::Tnc2::Clock now) {
        model_.setCommandTime(time, std::move(now));
    }
    std::optional<std::chrono::milliseconds> tickDue() const { return model_.tickDue(); }
    void tick() { model_.tick(); }
    // The TNC's own timers: a packet whose PACTIME is up, the beacon.
    std::optional<std::chrono::milliseconds> nextTimer() const { return model_.nextTimer(); }
    void runTimers() { model_.runTimers(); }
    void hostConnected() { model_.hostConnected(); }
    void hostData(std::string_view bytes) { model_.hostData(bytes); }
    // The break signal (held, then released).
    void hostBreak() { model_.hostBreak(); }
    // The host's connection is gone; a connected station is disconnected.
    void hostGone() { model_.hostGone(); }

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
    std::string takeHostOutput() { return model_.takeHostOutput(); }
    std::string takeStationOutput() { return std::exchange(stationOut_, {}); }
    // Carrier detect: a station is connected.
    bool carrier() const { return model_.carrier(); }

    Mode mode() const { return model_.mode(); }
    const TncSettings& settings() const { return model_.settings(); }

  private:
    // The radio: the station on the stations port.
    std::optional<bool> setCall(const std::string&) override { return true; }
    void connected(const CallerId& caller) override;
    void sendPacket(std::string_view packet) override;
    void disconnect() override;
    void sendUnproto(const CallerId&, std::string_view) override;
    void monitor(bool) override {}

    void replyToStation(std::string_view text);  // logged, sent as is
    void callerLine();

    TrafficLog& log_;
    tnc2::Tnc2 model_;
    std::string stationOut_;
    StationState station_ = StationState::kNone;
    std::string callerLine_;
    int callsignTries_ = 0;
};

}  // namespace station::tncsim
