// What the simulated air loses: the shares asked for, the same losses from
// the same seed, and receivers and counts that do not disturb each other.
#include "tools/audiolink/losses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace station::audiolink {
namespace {

// The tolerance in the first test is derived from this count: fewer draws widen it, more draws
// tighten it until its floor takes over.
constexpr uint64_t kDraws = 200000;

double shareLost(const Losses& losses, bool transmissions, std::size_t receiver) {
    uint64_t lost = 0;
    for (uint64_t n = 0; n < kDraws; ++n)
        lost +=
            transmissions ? losses.transmissionLost(receiver, n) : losses.datagramLost(receiver, n);
    return static_cast<double>(lost) / kDraws;
}

// The two shares differ in every case but the first, so a mix-up of the two counts would show.
// Shares of 0 and 1 take the early returns in lost(); the others go through the hash.
TEST(AirLosses, EachCountLosesTheShareAskedForAndNoOther) {
    struct Case {
        double transmissions, datagrams;
    } cases[] = {{0, 0}, {0.1, 0}, {0.3, 0.01}, {0, 0.03}, {1, 0.5}, {0.0025, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.transmissions << " / " << c.datagrams);
        // With a fixed seed the counts come out the same in every run, so the statistical bound
        // cannot fail now and then by chance.
        const Losses losses(c.transmissions, c.datagrams, 7);
        for (std::size_t receiver : {0u, 1u}) {
            // Five standard deviations of a binomial count, and never less
            // than a tenth of a per cent.
            const auto near = [](double share) {
                // For a share of 0.3 this allows about 0.0051 either way. For 0.0025 five
                // deviations are only about 0.0006, so the floor of 0.001 applies, as it does for
                // 0 and 1, where the deviation is zero.
                return std::max(0.001, 5 * std::sqrt(share * (1 - share) / kDraws));
            };
            EXPECT_NEAR(shareLost(losses, true, receiver), c.transmissions, near(c.transmissions));
            EXPECT_NEAR(shareLost(losses, false, receiver), c.datagrams, near(c.datagrams));
        }
    }
}

// Element n is the fate of count n, so comparing two vectors compares which ones are lost, not
// merely how many.
std::vector<bool> fates(const Losses& losses, bool transmissions, std::size_t receiver) {
    std::vector<bool> lost;
    for (uint64_t n = 0; n < 2000; ++n)
        lost.push_back(transmissions ? losses.transmissionLost(receiver, n)
                                     : losses.datagramLost(receiver, n));
    return lost;
}

TEST(AirLosses, TheSameSeedLosesTheSameOnesAndAnotherSeedOthers) {
    const Losses first(0.3, 0.3, 42), again(0.3, 0.3, 42), other(0.3, 0.3, 43);
    for (bool transmissions : {true, false}) {
        SCOPED_TRACE(transmissions ? "transmissions" : "datagrams");
        EXPECT_EQ(fates(first, transmissions, 0), fates(again, transmissions, 0));
        // Unequal vectors are enough here: two seeds may still agree on many single counts.
        EXPECT_NE(fates(first, transmissions, 0), fates(other, transmissions, 0));
        EXPECT_NE(fates(first, transmissions, 0), fates(first, transmissions, 1))
            << "each receiver misses its own";
    }
    EXPECT_NE(fates(first, true, 0), fates(first, false, 0))
        << "transmissions and datagrams are decided apart";
    // Another share keeps the seed's order: what 10 % loses, 30 % loses too.
    const Losses fewer(0.1, 0.1, 42);
    // Both use seed 42 and receiver 0, so each count draws the same fraction in both, and a
    // fraction below 0.1 is also below 0.3.
    const std::vector<bool> some = fates(fewer, true, 0), more = fates(first, true, 0);
    for (std::size_t n = 0; n < some.size(); ++n) EXPECT_TRUE(!some[n] || more[n]) << n;
}

TEST(AirLosses, PercentagesAreReadAsTheyAreWritten) {
    struct Case {
        const char* text;
        // nullopt marks text that must be refused.
        std::optional<double> share;
    } cases[] = {
        {"0", 0.0},
        {"10", 0.1},
        {"100", 1.0},
        {"2.5", 0.025},
        {"0.25", 0.0025},
        {"33.3333", 0.333333},
        {"100.0", 1.0},
        {"100.5", std::nullopt},
        {"101", std::nullopt},
        {"", std::nullopt},
        {".5", std::nullopt},
        {"5.", std::nullopt},
        {"1.23456", std::nullopt},
        {"-1", std::nullopt},
        {"1e2", std::nullopt},
        {"1000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> share = parsePercentage(c.text);
        // ASSERT rather than EXPECT: going on after a mismatch could dereference an empty optional
        // below.
        ASSERT_EQ(share.has_value(), c.share.has_value());
        if (share) {
            EXPECT_DOUBLE_EQ(*share, *c.share);
        }
    }
}

}  // namespace
}  // namespace station::audiolink
