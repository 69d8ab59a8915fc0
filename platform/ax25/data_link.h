// One AX.25 connection, taken from the station that called: the data-link
// state machine of AX.25 v2.2 (its 2017 revision's SDL) for the side that
// answers. Pure logic: frames in, frames out, data both ways, timers on the
// time passed in; the TNC around it (kiss_tnc.h) decides whether a call is
// taken and carries the frames.
//
// States: connected, timer recovery (T1 ran out, the peer is polled), resetting
// (the link is set up again after an FRMR or an N(R) outside the window:
// SABM(E) sent), releasing (DISC sent) and disconnected, the end. v2.0
// links are modulo 8 and ask again with REJ; v2.2 links are modulo 128 and
// ask with SREJ for the frames missing, keeping those that came out of
// order. An XID command is answered (window, I field length, T1, retries,
// SREJ) and TEST is echoed.
//
// Where the SDL leaves a choice or the revision's notes improve on it:
// - Data the peer has not acknowledged when the link is reset (its SABM
//   again, our reset after FRMR) is sent again after the reset instead of
//   dropped: the common case is a caller that missed our UA and calls again,
//   and then nothing of ours has reached it.
// - A disconnect from the TNC first sends what is queued and waits for its
//   acknowledgement, then DISC (the SDL's disconnect request gives the rest
//   up; the station's callers are owed what it sent them).
// - After what arrived together, the last frame sent again for it carries
//   P, so the peer answers at once instead of T1 starting the next round;
//   where such a frame gets through less often than not, the poll is an RR
//   of its own after it.
// - T1 waits for the frames still queued in the modem (link_adaptation.h)
//   plus twice the smoothed turnaround (measured on frames sent once and
//   answered before any timeout, and on answered polls), at least a second
//   and at most twice what a TNC-2 waits; it starts as FRACK x (2 x
//   digipeaters + 1), as on a TNC-2, and backs off by a quarter for each
//   further timeout with the peer silent, up to twice. As in the SDL, a T1
//   that runs is not started again for frames sent meanwhile, only when
//   the peer acknowledges something new; and it does not run out while the
//   peer's I frames keep coming (a TNC that hears the channel busy holds
//   it; over KISS the peer's burst shows it), since the peer answers only
//   after its burst. An answer to a poll ends the timer recovery, as in the
//   SDL, so the late answers to earlier polls send nothing again; the count
//   of timeouts without progress goes on through it.
// - With SREJ, a frame sent again that is still on its way (by the modem's
//   queue) is not sent once more for an SREJ that left the peer before it
//   could arrive, and a poll's answer asks again only for frames that were
//   on the air before the poll. Where the channel loses bytes, a frame that
//   goes for the third time goes in several copies at once (the peer keeps
//   the first), so that one round is likely to carry it.
// - A UA nobody asked for and a control field of no known kind are left
//   alone: the SDL would set the link up again, for a stray frame.
// - T2: an acknowledgement waits RESPTIME and the air time of the longest
//   frame the peer has sent, so a burst of the peer's is acknowledged once.
// - T3 (CHECK) polls an idle link. The link gives up after the budget of
//   timeouts in a row in which nothing was heard from the peer
//   (retryBudget(): RETRY, more on a lossy channel), or after a budget of the
//   same kind (twice to ten times RETRY) of timeouts in a row in which the
//   peer, heard or not, took nothing new.
// - Frame lengths come from the channel's FrameSizer, at most PACLEN; until
//   it has seen the fate of a few frames, and while none was lost, at most
//   two are outstanding.
//   Frames, those sent again first, wait while the modem holds ten seconds
//   of ours (a window of 32 long frames is half a minute at 1200 baud: the
//   peer's answers and our own responses would wait behind it), two where
//   the channel loses bytes (what goes again and what is chosen anew should
//   not wait behind a long queue there).
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ax25/ax25_frame.h"
#include "platform/ax25/link_adaptation.h"

namespace station::ax25 {

// What the TNC-2's parameters make of a link.
struct LinkSettings {
    std::size_t maxInfo = 128;  // PACLEN (0 there is 256)
    uint32_t window8 = 4;       // MAXFRAME
    uint32_t window128 = 32;    // eight times MAXFRAME, at most 63
    Millis frack{3000};         // FRACK
    uint32_t retry = 10;        // RETRY, 0 for ever
    Millis responseTime{500};   // RESPTIME x 100 ms
    Millis idleCheck{300000};   // CHECK x 10 s, 0 none
    bool version22 = true;      // AX25L2V2: v2.2 links taken
};

// What was agreed for one link: its version's defaults or an XID exchange.
struct LinkTerms {
    Modulo modulo = Modulo::k8;
    bool selectiveReject = false;  // ask with SREJ (modulo 128 only)
    std::size_t maxInfo = 128;     // our I fields at most
    uint32_t window = 4;           // our I frames unacknowledged at most
    Millis ackTimer{3000};         // T1's turnaround before one is measured
    uint32_t retry = 10;
    bool operator==(const LinkTerms&) const = default;
};
LinkTerms defaultTerms(Modulo modulo, const LinkSettings& settings);

// The answer to an XID command: the link's terms and the response's parameters.
struct XidAnswer {
    LinkTerms terms;
    XidParameters response;
};
XidAnswer answerXid(const XidParameters& offer, const LinkSettings& settings);

// What the links of one modem learn about its channel.
struct ChannelModel {
    AirTime air;
    FrameSizer sizer;
    RoundHistory rounds;
};

class DataLink {
  public:
    enum class State { kConnected, kTimerRecovery, kResetting, kReleasing, kDisconnected };
    enum class Ending {
        kNone,
        kPeerDisconnected,  // DISC or DM from the peer
        kRetriesExceeded,   // the budget of timeouts ran out
        kReleased,          // our DISC answered (or given up on)
    };

    // Frames to the peer go from `own` over `path` (the digipeaters in the
    // order ours pass them). `terms` come from the SABM(E) and any XID before it.
    DataLink(Address own, Address peer, std::vector<Address> path, LinkTerms terms,
             const LinkSettings& settings, ChannelModel& channel);
    // Takes the peer's SABM or SABME (its P bit): UA goes out.
    void accept(bool poll, Millis now);

    void receive(const Frame& frame, Millis now);
    void send(std::string_view data, Millis now);
    // The TNC ends the link: what is queued goes first, then DISC.
    void disconnect(Millis now);
    // Asks the peer where it stands now (RR with P), as T3 would: after the
    // modem was away, frames may be lost both ways.
    void checkNow(Millis now);
    void runTimers(Millis now);
    std::optional<Millis> nextTimer() const;
    // All that arrived together has been taken: when frames went again for
    // it, the last of them polls (P), so the answer comes without T1.
    void endOfInput(Millis now);

    std::vector<Frame> takeFrames() { return std::exchange(out_, {}); }
    std::string takeReceived() { return std::exchange(in_, {}); }

    State state() const { return state_; }
    Ending ending() const { return ending_; }
    const Address& own() const { return own_; }
    const Address& peer() const { return peer_; }
    const std::vector<Address>& path() const { return path_; }
    const LinkTerms& terms() const { return terms_; }
    // Data given to send() and not yet acknowledged.
    std::size_t unacknowledgedBytes() const;
    uint32_t retryCount() const { return rc_; }
    // The timeouts in a row the link takes now before it gives up: with
    // nothing heard from the peer, and without the peer taking anything new.
    uint32_t retryBudgetNow() const;
    uint32_t progressBudgetNow() const;
    // T1's value before frames in the modem: the turnaround, backed off.
    Millis t1Value() const;

  private:
    struct Sent {
        std::string info;
        Millis handedAt{0};
        AirTime::HandOver handOver{};
        unsigned transmissions = 0;
        unsigned copies = 1;  // in its last transmission
        bool lossCounted = false;
    };

    uint8_t mod(int value) const { return static_cast<uint8_t>(value & (modulus() - 1)); }
    int modulus() const { return terms_.modulo == Modulo::k128 ? 128 : 8; }
    uint8_t inFlight() const { return mod(vs_ - va_); }
    // A response with F: the answer to the poll we are waiting for.
    bool answersOurPoll(const Frame& f) const {
        return !f.command && f.pollFinal && (state_ == State::kTimerRecovery || pollOutstanding_);
    }
    bool validNr(uint8_t nr) const { return mod(nr - va_) <= inFlight(); }

    Frame frame(FrameType type, bool command, bool pollFinal) const;
    AirTime::HandOver emit(Frame f, Millis now);
    void supervisory(FrameType type, bool command, bool pollFinal, uint8_t nr, Millis now);

    void connectedFrame(const Frame& f, Millis now);
    void resettingFrame(const Frame& f, Millis now);
    void releasingFrame(const Frame& f, Millis now);
    void informationFrame(const Frame& f, Millis now);
    void pollAnswered(Millis now);
    void selectiveReject(const Frame& f, Millis now);
    void xid(const Frame& f, Millis now);

    bool acknowledge(uint8_t nr, Millis now);
    // The peer acknowledged something new.
    void progressed();
    // T1 ran out (`firstOfSpell`: in the connected state, or T3).
    void timedOut(bool firstOfSpell, Millis now);
    bool outOfTries() const;
    // The chance that a poll and its answer both get through.
    double answeredRoundChance() const;
    void deliver(std::string_view info);
    void countLost(uint8_t ns);
    // Frame `ns` is to go again (sendNewFrames hands it to the modem).
    void retransmit(uint8_t ns);
    void sendAgain(uint8_t ns, Millis now);
    // How many copies of a frame of `infoBytes` go when it is sent again
    // (for the third time or more).
    unsigned copiesToSend(std::size_t infoBytes) const;
    // The window now: the agreed one, smaller while the channel is unknown
    // and nothing has been lost.
    uint32_t windowNow() const;
    Millis mostQueuedAir() const;
    void retransmitFrom(uint8_t ns);
    // Hands the modem the frames to go again, then new ones, as much as it
    // should hold.
    void sendNewFrames(Millis now);
    // After frames went again: the last of them, or an RR after them,
    // polls (endOfInput()).
    void pollForWhatWentAgain(Millis now);
    void enquiryResponse(Millis now);
    void transmitEnquiry(Millis now);
    void acknowledgeLater(Millis now);
    void startT1(Millis offAir, Millis now);
    void stopT1(Millis now);
    void enterConnected(Millis now);
    // Sets the link up anew from our side (SABM or SABME).
    void reset(Millis now);
    // The sequence starts over (a SABM(E) taken, or our reset answered).
    void restartSequence(Millis now);
    // What was sent and not acknowledged back in front of the data to send,
    // the sequence numbers from 0.
    void takeBackOutstanding();
    // Other terms for the link; another modulo takes back what is outstanding.
    void changeTerms(const LinkTerms& terms);
    void finish(Ending ending);
    void maybeRelease(Millis now);

    Address own_, peer_;
    std::vector<Address> path_;
    LinkTerms terms_;
    LinkSettings settings_;
    ChannelModel& channel_;

    State state_ = State::kConnected;
    Ending ending_ = Ending::kNone;
    uint8_t vs_ = 0, va_ = 0, vr_ = 0;
    uint32_t rc_ = 0;      // timeouts since the peer last acknowledged something new
    uint32_t silent_ = 0;  // timeouts since anything was heard from the peer
    bool peerBusy_ = false;
    bool rejectSent_ = false;
    bool ackPending_ = false;
    bool pollOutstanding_ = false;
    bool retransmitted_ = false;  // since the last endOfInput()
    bool disconnecting_ = false;
    bool lossSeen_ = false;  // a frame of ours was found lost

    std::optional<Millis> t1At_, t2At_, t3At_;
    std::optional<Millis> holdUntil_;    // new frames wait for the modem's queue
    Millis srt_;                         // smoothed turnaround
    std::optional<Millis> pollOffAir_;   // when our last poll left
    std::optional<Millis> lastTimeout_;  // when T1 last ran out
    std::size_t longestPeerFrame_ = 0;   // bytes on the air, for T2

    std::string pending_;          // data not yet in a frame
    std::size_t resentBytes_ = 0;  // of pending_'s front, sent before a reset
    std::array<std::optional<Sent>, 128> sent_;
    std::array<std::optional<std::string>, 128> heldBack_;  // out of order (SREJ)
    std::bitset<128> asked_;                                // SREJ sent, not yet filled
    std::deque<uint8_t> resend_;  // frames to go again, in the order asked for

    std::vector<Frame> out_;
    std::string in_;
};

}  // namespace station::ax25
