#include "platform/ax25/link_adaptation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace station::ax25 {

// --- AirTime ------------------------------------------------------------------

AirTime::HandOver AirTime::handOver(std::size_t bytes, Millis now) {
    if (queueEnd_ <= now) {
        burstStart_ = now;
        burstBytes_ = 0;
        queueEnd_ = now;
    }
    burstBytes_ += bytes;
    queueEnd_ += duration(bytes);
    return {queueEnd_, burstBytes_, now == burstStart_};
}

void AirTime::answered(const HandOver& handOver, Millis handedAt, Millis now) {
    if (!handOver.measurable || handOver.bytesAhead == 0 || now < handedAt) return;
    const double bound =
        static_cast<double>((now - handedAt).count()) / static_cast<double>(handOver.bytesAhead);
    // At most halved by one answer, so one odd timing cannot make every
    // later timeout too short.
    if (bound < msPerByte_) msPerByte_ = std::max({bound, msPerByte_ / 2, kFastestMsPerByte});
}

void AirTime::leftAir(const HandOver& handOver, Millis now) {
    if (handOver.expectedEnd > now)
        queueEnd_ = std::max(now, queueEnd_ - (handOver.expectedEnd - now));
}

Millis AirTime::duration(std::size_t bytes) const {
    return Millis(static_cast<Millis::rep>(std::ceil(static_cast<double>(bytes) * msPerByte_)));
}

// --- FrameSizer ---------------------------------------------------------------

namespace {

// The chance for a frame of `bytes` on a channel, kept away from 0 and 1 so
// that one surprise does not rule a channel out for good.
double frameChance(double whole, double perByte, std::size_t bytes) {
    const double p = whole * std::pow(perByte, static_cast<double>(bytes));
    return std::clamp(p, 1e-3, 0.999);
}

}  // namespace

FrameSizer::FrameSizer(std::size_t overheadBytes) : overhead_(overheadBytes) {}

void FrameSizer::transmitted(std::size_t infoBytes, bool gotThrough) {
    const std::size_t bytes = infoBytes + overhead_;
    evidence_ = evidence_ * kFading + 1;
    fatesKnown_ = std::min(fatesKnown_ + 1, kFatesForLong);
    std::size_t h = 0;
    for (double whole : kWhole) {
        for (double perByte : kPerByte) {
            const double p = frameChance(whole, perByte, bytes);
            logWeight_[h] = logWeight_[h] * kFading + std::log(gotThrough ? p : 1 - p);
            ++h;
        }
    }
}

// Before any evidence the channel is taken to be good: each step down the
// grid costs a little, so the clean channel is the first guess and one or
// two lost frames do not yet shorten the frames.
namespace {
double priorLog(std::size_t wholeIndex, std::size_t perByteIndex) {
    return -0.5 * static_cast<double>(wholeIndex + perByteIndex);
}
}  // namespace

std::array<double, FrameSizer::kChannels> FrameSizer::weights() const {
    std::array<double, kChannels> w{};
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < kChannels; ++i) {
        w[i] = priorLog(i / kPerByte.size(), i % kPerByte.size()) + logWeight_[i];
        best = std::max(best, w[i]);
    }
    double total = 0;
    for (double& x : w) total += x = std::exp(x - best);
    for (double& x : w) x /= total;
    return w;
}

double FrameSizer::chanceWith(const std::array<double, kChannels>& w, std::size_t infoBytes) const {
    const double bytes = static_cast<double>(infoBytes + overhead_);
    double p = 0;
    for (std::size_t i = 0; i < kChannels; ++i)
        p += w[i] * kWhole[i / kPerByte.size()] * std::pow(kPerByte[i % kPerByte.size()], bytes);
    return p;
}

double FrameSizer::chance(std::size_t infoBytes) const {
    return chanceWith(weights(), infoBytes);
}

std::size_t FrameSizer::length(std::size_t longest) const {
    if (!channelShown()) longest = std::min(longest, kCautious);
    if (longest <= kShortest) return longest;
    const std::array<double, kChannels> w = weights();
    std::size_t chosen = longest;
    double bestRate = -1;
    // Candidates every 8 bytes, and the longest itself.
    for (std::size_t n = kShortest;; n = std::min(n + 8, longest)) {
        const double rate =
            static_cast<double>(n) * chanceWith(w, n) / static_cast<double>(n + overhead_);
        // Ties go to the longer frame: fewer frames, fewer acknowledgements.
        if (rate >= bestRate) {
            bestRate = rate;
            chosen = n;
        }
        if (n == longest) break;
    }
    return chosen;
}

std::size_t FrameSizer::nextLength(std::size_t longest, bool mayProbe) {
    const std::size_t best = length(longest);
    if (++framesChosen_ % kProbeEvery != 0) return best;
    // Longer where that would still get through mostly (a probe that hardly
    // ever does costs more than it tells), shorter where even these fail.
    const std::size_t longer = std::min(longest, 2 * best);
    if (mayProbe && channelShown() && longer > best && chance(longer) >= kProbeChance)
        return longer;
    if (best / 2 >= kShortest && chance(best) < kProbeChance) return best / 2;
    return best;
}

// --- retries --------------------------------------------------------------------

void RoundHistory::spellEnded(uint32_t rounds) {
    if (rounds == 0) return;
    succeeded_ = succeeded_ * kFading + 1;
    rounds_ = rounds_ * kFading + rounds;
}

uint32_t retryBudget(uint32_t retry, double roundChance, uint32_t floor, uint32_t ceiling) {
    if (retry == 0) return std::numeric_limits<uint32_t>::max();
    const double p = std::clamp(roundChance, 0.001, 0.999);
    const double needed = std::ceil(std::log(kGiveUpOnLiveLink) / std::log(1 - p));
    const double bounded = std::clamp(needed, static_cast<double>(floor) * retry,
                                      static_cast<double>(ceiling) * retry);
    return static_cast<uint32_t>(bounded);
}

}  // namespace station::ax25
