// The RFC 2217 codec: data encoded and fed to the decoder in chunks of any
// sizes comes out as the same data and nothing else; any stream decodes
// within its bounds, cut anywhere.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/serial/rfc2217.h"

namespace rfc = station::rfc2217;

namespace {

// The events of `stream` fed in the chunk sizes the provider gives.
std::vector<rfc::Event> decodeInChunks(rfc::Decoder& decoder, const std::string& stream,
                                       FuzzedDataProvider& chunks) {
    std::vector<rfc::Event> events;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t length =
            chunks.ConsumeIntegralInRange<std::size_t>(1, stream.size() - at);
        for (rfc::Event& event : decoder.feed(std::string_view(stream).substr(at, length)))
            events.push_back(std::move(event));
        at += length;
    }
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string payload = provider.ConsumeRandomLengthString(4096);
    const std::string raw = provider.ConsumeRandomLengthString(4096);

    rfc::Decoder decoder;
    std::string decoded;
    for (const rfc::Event& event : decodeInChunks(decoder, rfc::encodeData(payload), provider)) {
        FUZZ_CHECK(event.kind == rfc::Event::Kind::kData);
        decoded += event.bytes;
    }
    FUZZ_CHECK(decoded == payload);
    FUZZ_CHECK(!decoder.midCommand());

    rfc::Decoder any(64);
    for (const rfc::Event& event : decodeInChunks(any, raw, provider)) {
        if (event.kind == rfc::Event::Kind::kSubnegotiation) {
            FUZZ_CHECK(event.bytes.size() <= 64);
            (void)rfc::parseComPort(event);
        }
    }
    return 0;
}
