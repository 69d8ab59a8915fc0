/*
 * Decides losses without keeping state: the seed, a stream tag, the receiver and the count are
 * hashed into a fraction, which is compared with the share. Both public queries go through lost()
 * and differ only in tag and share. parsePercentage() turns option text into such a share,
 * counting in integers until the final division.
 */
#include "tools/audiolink/losses.h"

namespace station::audiolink {

namespace {

// A well-mixed 64-bit value from any 64-bit value (the finaliser of
// SplitMix64): neighbouring inputs give unrelated outputs.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

constexpr uint64_t kTransmissions = 1;
constexpr uint64_t kDatagrams = 2;

}  // namespace

bool Losses::lost(uint64_t stream, std::size_t receiver, uint64_t n, double share) const {
    if (share <= 0) return false;
    if (share >= 1) return true;
    // Mixing after each input makes its position matter: with plain XOR, receiver 1 with count 2
    // would draw the same as receiver 2 with count 1.
    const uint64_t draw = mix(mix(mix(seed_ ^ (stream << 56)) ^ receiver) ^ n);
    // The top 53 bits as a fraction in [0, 1).
    const double fraction = static_cast<double>(draw >> 11) * 0x1.0p-53;
    return fraction < share;
}

bool Losses::transmissionLost(std::size_t receiver, uint64_t transmission) const {
    return lost(kTransmissions, receiver, transmission, transmissionShare_);
}

bool Losses::datagramLost(std::size_t receiver, uint64_t datagram) const {
    return lost(kDatagrams, receiver, datagram, datagramShare_);
}

std::optional<double> parsePercentage(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view decimals =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || whole.size() > 3 || decimals.size() > 4 ||
        (point != std::string_view::npos && decimals.empty()))
        return std::nullopt;
    // "2.5" gives 2, then the padded decimals 5, 0, 0, 0 make it 25000, which is returned as
    // 0.025.
    long tenThousandths = 0;  // of a percent
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        tenThousandths = tenThousandths * 10 + (c - '0');
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = i < decimals.size() ? decimals[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        tenThousandths = tenThousandths * 10 + (c - '0');
    }
    // Checked on the complete number, so "100.0" passes at 1000000 and "100.5" fails at 1005000.
    if (tenThousandths > 100 * 10000) return std::nullopt;
    return static_cast<double>(tenThousandths) / (100.0 * 10000);
}

}  // namespace station::audiolink
