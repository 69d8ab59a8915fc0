// A TNC-2 on a KISS modem: the TNC-2 model (platform/tnc2) whose radio is
// this program's own AX.25 data link (data_link.h) on KISS frames. Pure
// logic between the host's serial line and the modem's byte stream, on the
// clock passed in; the link in platform/serial gives it the modem.
//
//   MYCALL        the call links are taken for (NOCALL: none)
//   SABM, SABME   to MYCALL, every digipeater of the path repeated: the
//                 TNC-2 model decides (CONOK, one station at a time); UA and
//                 "*** CONNECTED to CALL [VIA DIGI1,DIGI2]", or DM, which a
//                 TNC-2 caller shows as busy
//   AX25L2V2 OFF  a v2.0 station: SABME and XID are answered with FRMR, so a
//                 v2.2 caller falls back to SABM
//   XID first     (a node's connect) answered, its terms kept for the SABME
//                 that follows within a minute
//   TEST          answered, connected or not
//   heard frames  not for MYCALL, or through a digipeater that has not yet
//                 repeated them: only the monitor's (UI and I frames, in the
//                 TNC-2's form, with MONITOR ON in command mode)
//   D, RESTART, the host gone: the link sends what it holds, then DISC (for
//                 at most kDrainLimit); the next caller may come meanwhile
//   a link failing: "*** retry count exceeded", then "*** DISCONNECTED"
//   TXDELAY, PERSIST, SLOTTIME, FULLDUP: KISS parameter frames, when the host
//                 sets them and again whenever the modem comes back (until
//                 one is set, the modem keeps its own setting)
//   MAXFRAME, PACLEN, FRACK, RETRY, RESPTIME, CHECK, AX25L2V2: the link's
//                 settings (data_link.h), taken when a link starts; a v2.2
//                 link's window is eight times MAXFRAME (a TNC-2 has no
//                 setting for modulo 128)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax25/data_link.h"
#include "platform/ax25/kiss.h"
#include "platform/tnc2/tnc2.h"

namespace station::ax25 {

class KissTnc : private tnc2::Radio {
  public:
    using Clock = std::function<Millis()>;

    // A closed link's data still going out is given up after this long.
    static constexpr Millis kDrainLimit{120000};
    // How long an XID's terms wait for their SABME.
    static constexpr Millis kXidHold{60000};

    KissTnc(tnc2::TrafficLog& log, Clock clock, uint8_t kissPort, std::string signOn);

    // --- the host's serial line (as Tnc2's) -------------------------------------
    void hostConnected();
    void hostData(std::string_view bytes);
    void hostBreak();
    void hostGone();
    std::string takeHostOutput() { return model_.takeHostOutput(); }
    bool hasHostOutput() const { return model_.hasHostOutput(); }
    bool carrier() const { return model_.carrier(); }
    const tnc2::Tnc2& model() const { return model_; }

    // --- the modem ---------------------------------------------------------------
    // The modem is there (again): the parameters set go to it, and a link
    // that stands polls its station, since frames may have been lost.
    void modemUp();
    // It has gone: what goes to it is dropped until it is back.
    void modemDown();
    void fromModem(std::string_view bytes);
    std::string takeToModem() { return std::exchange(toModem_, {}); }
    bool hasToModem() const { return !toModem_.empty(); }

    // --- time ----------------------------------------------------------------------
    std::optional<Millis> nextTimer() const;
    void runTimers();

    // The connected station's data not yet acknowledged (a write waits while
    // too much is).
    std::size_t queuedBytes() const;
    // The same over every link still open, the closing ones too.
    std::size_t unacknowledgedBytes() const;
    // Links still open (the connected one and those closing).
    std::size_t openLinks() const;
    // The settings a link starting now would take.
    LinkSettings linkSettings() const;

  private:
    struct Calling {
        Address own, peer;
        std::vector<Address> path;
        LinkTerms terms;
        bool poll = false;
    };
    struct HeldTerms {
        LinkTerms terms;
        Millis until;
    };
    struct Closing {
        std::unique_ptr<DataLink> link;
        Millis giveUpAt;
    };

    // tnc2::Radio
    std::optional<bool> setCall(const std::string& call) override;
    void connected(const tnc2::CallerId& caller) override;
    void sendPacket(std::string_view packet) override;
    void disconnect() override;
    void sendUnproto(const tnc2::CallerId& destination, std::string_view text) override;
    void monitor(bool on) override;
    void parameterSet(std::string_view name, std::string_view value) override;

    Millis now() const { return clock_(); }
    std::optional<Address> myAddress() const;
    void frameHeard(std::string_view bytes);
    void noLinkFrame(const Frame& f, const std::vector<Address>& path);
    void newCall(const Frame& f, const std::vector<Address>& path);
    void answer(const Frame& f, const std::vector<Address>& path, FrameType type, bool pollFinal,
                std::string info = {});
    void showHeard(const Frame& f);
    void transmit(const Frame& f, Modulo modulo);
    void sendParameter(kiss::Command command, uint8_t value);
    // After every event: frames out, data in, links that ended.
    void collect();

    tnc2::TrafficLog& log_;
    Clock clock_;
    uint8_t port_;
    tnc2::Tnc2 model_;
    ChannelModel channel_;
    kiss::Decoder decoder_;
    bool modemUp_ = false;
    std::string toModem_;
    std::map<kiss::Command, uint8_t> parameters_;  // set by the host

    std::unique_ptr<DataLink> link_;  // the connected station's
    std::list<Closing> closing_;
    std::optional<Calling> calling_;
    std::map<std::string, HeldTerms> xidTerms_;  // by the caller's call
};

}  // namespace station::ax25
