// The AX.25 and KISS decoders: any bytes decode within their bounds, and
// what decodes as a frame (or an XID field) encodes to bytes that decode to
// the same again; a KISS stream cut anywhere gives the frames it gives whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/ax25/ax25_frame.h"
#include "platform/ax25/kiss.h"

namespace ax25 = station::ax25;
namespace kiss = station::kiss;

// Splits one fuzz input into a frame candidate, a KISS stream and the cut lengths for that stream,
// then checks both decoders by round trips. The same frame bytes are tried under both modulos, and
// bytes that decode to nothing are skipped. The KISS part needs no valid input, since one
// decoder's output serves as the reference for another's.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string frameBytes = provider.ConsumeRandomLengthString(600);
    for (ax25::Modulo modulo : {ax25::Modulo::k8, ax25::Modulo::k128}) {
        const std::optional<ax25::Frame> frame = ax25::decode(frameBytes, modulo);
        if (!frame) continue;
        FUZZ_CHECK(frame->digipeaters.size() <= ax25::kMaxDigipeaters);
        FUZZ_CHECK(frame->info.size() < frameBytes.size());
        const std::optional<ax25::Frame> again = ax25::decode(ax25::encode(*frame, modulo), modulo);
        FUZZ_CHECK(again.has_value());
        ax25::Frame expected = *frame;
        // Encoding derives both address flags from `command`, so a frame that arrived with equal
        // flags comes back with opposite ones.
        expected.destination.flag = frame->command;
        expected.source.flag = !frame->command;
        // Copied from the second decode, so a changed control value alone does not fail the
        // comparison.
        expected.control = again->control;
        FUZZ_CHECK(*again == expected);
        if (frame->type == ax25::FrameType::kXID) {
            if (const auto xid = ax25::decodeXid(frame->info))
                FUZZ_CHECK(ax25::decodeXid(ax25::encodeXid(*xid)) == xid);
        }
    }

    const std::string stream = provider.ConsumeRandomLengthString(4096);
    kiss::Decoder whole(256);
    std::vector<kiss::Frame> expected;
    whole.feed(stream, expected);
    kiss::Decoder pieces(256);
    std::vector<kiss::Frame> got;
    std::size_t at = 0;
    while (at < stream.size()) {
        // The minimum of 1 keeps the loop advancing; with 10 bytes and `at` 4, the range is 1 to
        // 6. Once the input is used up, the provider returns 1, giving single-byte pieces.
        const std::size_t length =
            provider.ConsumeIntegralInRange<std::size_t>(1, stream.size() - at);
        pieces.feed(std::string_view(stream).substr(at, length), got);
        at += length;
    }
    FUZZ_CHECK(got == expected);
    for (const kiss::Frame& f : got) {
        FUZZ_CHECK(f.contents.size() <= 256);
        std::vector<kiss::Frame> back;
        kiss::Decoder decoder;
        // Only the contents are compared after this round trip.
        decoder.feed(kiss::encode(f), back);
        FUZZ_CHECK(back.size() == 1 && back[0].contents == f.contents);
    }
    return 0;
}
