// How a link adapts to its channel, within what the TNC-2's parameters
// allow: the air time of what it hands to the modem (so T1 waits for frames
// still queued there), the length of its I frames (never above PACLEN), and
// how many timeouts in a row it takes before it gives up (never below
// RETRY). Pure decisions on what the link has seen; the link feeds them.
//
// Air time. A KISS modem says nothing about when it transmits, so the time a
// frame leaves is estimated: frames handed over queue behind each other at
// an estimated time per byte. The estimate starts at a 1200-baud channel and
// only comes down, to what the answers show: a frame handed to an idle modem
// cannot be answered sooner than its bytes (and those queued with it) take
// on the air, so the round trip divided by those bytes bounds the time per
// byte from above.
//
// Frame length. Whether a frame gets through depends on the channel: a lost
// transmission takes frames of any length (then long frames waste least),
// while noise or lost pieces of audio take a share of the bytes (then a long
// frame is seldom whole and short ones carry more). Each transmission's fate
// (answered, or asked for again) is weighed against a grid of channels, each
// a chance `whole` that a transmission survives and a chance `perByte` that
// one byte does: P(frame of B bytes) = whole * perByte^B. Old evidence fades,
// so the link follows a channel that changes. The length chosen is the one
// with the most information per byte on the air over the channels as
// weighed; a channel without evidence against it favours long frames.
//
// Retries. The link counts T1 timeouts in a row in which nothing was heard
// from the peer. On a live link one such round fails when the poll or its
// answer is lost; with a chance p that a round succeeds, n failures in a
// row happen with (1 - p)^n. The budget is the n that makes that one in
// 100,000, between RETRY and four times RETRY. (Rounds in which the peer is
// heard but takes nothing new count too, against a budget of the same kind
// for a round that also gets the frame sent again through, from twice to
// ten times RETRY: a peer that answers is given more time than a silent
// one.) p is measured two ways and
// the lower taken: the rounds of each spell of silence that ended with the
// peer heard (the last of them the one that succeeded), and the frames'
// fate as the FrameSizer weighs it. A spell that never ends (a peer that
// has gone) is never counted, and frames no one answers tell the sizer
// nothing, so a dead link cannot make its own budget grow.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace station::ax25 {

using Millis = std::chrono::milliseconds;

// What one frame costs on the air besides its information field: the
// addresses (14 bytes, 7 per digipeater), control, PID, FCS and a flag.
inline constexpr std::size_t kFrameOverheadBytes = 14 + 1 + 1 + 2 + 1;

class AirTime {
  public:
    // 8 bits per byte at 1200 bit/s, and a little for bit stuffing.
    static constexpr double kInitialMsPerByte = 7.0;
    // Never assumed faster than a 76,800 bit/s channel.
    static constexpr double kFastestMsPerByte = 0.1;

    struct HandOver {
        Millis expectedEnd;      // when the frame should be off the air
        std::size_t bytesAhead;  // bytes queued in the modem, this frame's included
        // Handed over at the moment the modem was last idle (with the frames
        // handed at that same moment), so bytesAhead is exact: its answer
        // tells the time per byte.
        bool measurable;
    };
    // A frame of `bytes` is handed to the modem now.
    HandOver handOver(std::size_t bytes, Millis now);
    // The frame handed over as `handOver` at `handedAt` was answered at `now`.
    void answered(const HandOver& handOver, Millis handedAt, Millis now);
    // How long `bytes` take on the air.
    Millis duration(std::size_t bytes) const;
    // When the modem should have sent all it was given.
    Millis queueEnd() const { return queueEnd_; }
    // The frame handed over as `handOver` has been answered at `now`, so it
    // is off the air: what was queued behind it is nearer its end than the
    // estimate said.
    void leftAir(const HandOver& handOver, Millis now);
    // The peer has answered the last frame handed over: the modem holds
    // nothing of ours any more, whatever the estimate said.
    void drained(Millis now) { queueEnd_ = std::min(queueEnd_, now); }
    double msPerByte() const { return msPerByte_; }

  private:
    double msPerByte_ = kInitialMsPerByte;
    Millis queueEnd_{0};
    Millis burstStart_{-1};
    std::size_t burstBytes_ = 0;
};

class FrameSizer {
  public:
    // The shortest information field chosen, however bad the channel.
    static constexpr std::size_t kShortest = 16;
    // Until the fate of this many frames is known, frames are at most
    // kCautious long: a frame once numbered keeps its length when sent
    // again with SREJ, and a long one may hardly ever get through.
    static constexpr unsigned kFatesForLong = 4;
    static constexpr std::size_t kCautious = 64;

    explicit FrameSizer(std::size_t overheadBytes = kFrameOverheadBytes);
    // One transmission of a frame with `infoBytes` of information got
    // through (answered) or not (asked for again).
    void transmitted(std::size_t infoBytes, bool gotThrough);
    // The information field length for frames of at most `longest` bytes.
    std::size_t length(std::size_t longest) const;
    // The length for the next frame: length(), but every kProbeEvery-th
    // frame twice as long (up to `longest`, when `mayProbe` and it would
    // mostly get through) or half as long (when these mostly fail), so that
    // the evidence spans lengths and tells lost bytes from lost
    // transmissions. (A long probe lost going back N takes the frames after
    // it along, and with SREJ keeps its length for good: the link says when
    // it may.)
    std::size_t nextLength(std::size_t longest, bool mayProbe = true);
    static constexpr unsigned kProbeEvery = 5;
    static constexpr double kProbeChance = 0.5;
    // The chance, as weighed now, that a frame of `infoBytes` gets through.
    double chance(std::size_t infoBytes) const;
    // How many transmissions the estimate rests on, old ones counting less.
    double evidence() const { return evidence_; }
    // The fate of kFatesForLong frames is known.
    bool channelShown() const { return fatesKnown_ >= kFatesForLong; }

  private:
    static constexpr std::array<double, 10> kWhole = {1.0, 0.95, 0.9, 0.85, 0.8,
                                                      0.7, 0.6,  0.5, 0.4,  0.3};
    static constexpr std::array<double, 15> kPerByte = {1.0,   0.9997, 0.999, 0.998, 0.9965,
                                                        0.995, 0.993,  0.99,  0.987, 0.984,
                                                        0.98,  0.975,  0.97,  0.96,  0.95};
    // Each observation weighs this much less at the next one.
    static constexpr double kFading = 0.98;

    static constexpr std::size_t kChannels = kWhole.size() * kPerByte.size();
    // Each channel's weight as the evidence and the prior give it, summing to 1.
    std::array<double, kChannels> weights() const;
    double chanceWith(const std::array<double, kChannels>& weights, std::size_t infoBytes) const;

    std::size_t overhead_;
    unsigned framesChosen_ = 0;
    double evidence_ = 0;
    unsigned fatesKnown_ = 0;
    // Log-likelihood of each channel (whole x perByte, perByte varying fastest).
    std::array<double, kChannels> logWeight_{};
};

// The rounds of the spells of silence that ended with the peer heard, old
// ones counting less.
class RoundHistory {
  public:
    // A spell of `rounds` timeouts ended with the peer heard (0: there was
    // no timeout, nothing to learn).
    void spellEnded(uint32_t rounds);
    // 1 before any spell has ended.
    double successRate() const { return rounds_ > 0 ? succeeded_ / rounds_ : 1.0; }

  private:
    static constexpr double kFading = 0.9;
    double succeeded_ = 0;
    double rounds_ = 0;
};

// Timeouts in a row a link may have before it gives up, for the TNC-2's
// RETRY (0: no limit, the TNC-2's "retry for ever") and the chance that one
// round succeeds: from `floor` to `ceiling` times RETRY.
uint32_t retryBudget(uint32_t retry, double roundChance, uint32_t floor = 1, uint32_t ceiling = 4);
inline constexpr double kGiveUpOnLiveLink = 1e-5;

}  // namespace station::ax25
