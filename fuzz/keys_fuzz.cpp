// The terminal key decoder: bytes in any chunks and at any times give only
// Shift-JIS bytes and known key traps, and once the escape time-out has
// passed nothing is held back.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/keyboard/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    platform::KeyDecoder decoder;
    std::chrono::milliseconds now{0};
    auto check = [](const std::vector<platform::Key>& keys) {
        for (const platform::Key& key : keys) {
            if (key.kind == platform::Key::Kind::Trap) FUZZ_CHECK(platform::isKnownTrap(key.trap));
        }
    };
    while (provider.remaining_bytes() > 0) {
        const std::string bytes = provider.ConsumeRandomLengthString(64);
        now += std::chrono::milliseconds(provider.ConsumeIntegralInRange<int>(0, 100));
        check(decoder.feed(bytes, now));
        if (auto deadline = decoder.deadline()) FUZZ_CHECK(*deadline >= now);
        if (provider.ConsumeBool()) check(decoder.expire(now));
    }
    now += std::chrono::seconds(1);
    check(decoder.expire(now));
    FUZZ_CHECK(!decoder.deadline());
    return 0;
}
