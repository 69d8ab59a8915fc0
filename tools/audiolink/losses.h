// What the simulated air loses: whole transmissions and single audio
// datagrams, each with its own share, decided for every receiver apart (a
// transmission one modem misses another may hear, as on a real channel).
//
// The fate of the n-th transmission and of the n-th datagram that goes to a
// receiver is a pure function of the seed, the receiver's place in the
// list of receivers and n: the same seed loses the same ones in every run,
// whatever else happens meanwhile, and the two counts never disturb each
// other (a datagram more or less does not move which transmissions go).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace station::audiolink {

class Losses {
  public:
    // Shares from 0 (nothing lost) to 1 (everything lost).
    Losses(double transmissionShare, double datagramShare, uint64_t seed)
        : transmissionShare_(transmissionShare), datagramShare_(datagramShare), seed_(seed) {}

    bool transmissionLost(std::size_t receiver, uint64_t transmission) const;
    bool datagramLost(std::size_t receiver, uint64_t datagram) const;

  private:
    bool lost(uint64_t stream, std::size_t receiver, uint64_t n, double share) const;

    double transmissionShare_;
    double datagramShare_;
    uint64_t seed_;
};

// A share given as a percentage, "10", "2.5" or "0.25" (0 to 100, at most
// four decimals), as a fraction; nullopt for anything else.
std::optional<double> parsePercentage(std::string_view text);

}  // namespace station::audiolink
