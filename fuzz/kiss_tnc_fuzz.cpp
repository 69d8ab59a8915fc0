// The TNC-2 on a KISS modem against any station: frames to MYCALL of every
// kind with any numbers, bits and paths, bytes that are no frame, host data
// and commands, the modem away and back, time running on. Nothing crashes,
// what the TNC sends stays in proportion to what it was given, and data the
// host has not had acknowledged never exceeds what the host wrote.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/ax25/kiss_tnc.h"

namespace ax25 = station::ax25;
namespace kiss = station::kiss;
using std::chrono::milliseconds;

namespace {

// Builds one frame from the fuzz input. Type, bits, numbers and text are drawn independently of
// each other, so combinations no real station would send occur too, such as an info field on a
// type that carries none.
ax25::Frame stationFrame(FuzzedDataProvider& p) {
    static constexpr ax25::FrameType kTypes[] = {
        ax25::FrameType::kI,     ax25::FrameType::kRR,   ax25::FrameType::kRNR,
        ax25::FrameType::kREJ,   ax25::FrameType::kSREJ, ax25::FrameType::kSABM,
        ax25::FrameType::kSABME, ax25::FrameType::kUA,   ax25::FrameType::kDM,
        ax25::FrameType::kDISC,  ax25::FrameType::kFRMR, ax25::FrameType::kUI,
        ax25::FrameType::kXID,   ax25::FrameType::kTEST};
    ax25::Frame f;
    // The parse results are dereferenced unchecked, so every literal here must stay a valid
    // address. Only JL1XYZ-1 equals the MYCALL set below; the form without the SSID tests frames
    // meant for another address.
    f.destination = *ax25::Address::parse(p.ConsumeBool() ? "JL1XYZ-1" : "JL1XYZ");
    f.source = *ax25::Address::parse(p.ConsumeBool() ? "JA1ABC" : "JA2DEF-7");
    const int digis = p.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < digis; ++i) {
        ax25::Address d = *ax25::Address::parse(i == 0 ? "RELAY" : "WIDE2-2");
        d.flag = p.ConsumeBool();
        f.digipeaters.push_back(d);
    }
    f.type = kTypes[p.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
    f.command = p.ConsumeBool();
    f.pollFinal = p.ConsumeBool();
    // Both numbers take the whole byte, 0 to 255, and so go past what modulo 8 (0 to 7) and modulo
    // 128 (0 to 127) can hold.
    f.ns = p.ConsumeIntegral<uint8_t>();
    f.nr = p.ConsumeIntegral<uint8_t>();
    f.info = p.ConsumeRandomLengthString(300);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider p(data, size);
    milliseconds now{1000000};
    station::tnc2::TrafficLog log(nullptr);
    // The clock lambda reads `now` by reference, so time stands still for the TNC except where
    // case 5 advances it.
    ax25::KissTnc tnc(
        log, [&now] { return now; }, 0, "TNC-2");
    tnc.hostConnected();
    tnc.modemUp();
    tnc.hostData("MY JL1XYZ-1\rCONM TRANS\r");
    // Running totals that are never reset: `given` counts the bytes from both sides, `hostWrote`
    // only those of case 4.
    std::size_t given = 0, hostWrote = 0;
    for (int step = 0; step < 300 && p.remaining_bytes() > 0; ++step) {
        switch (p.ConsumeIntegralInRange(0, 7)) {
            case 0:
            case 1:
            case 2: {
                const ax25::Frame f = stationFrame(p);
                // Chosen without regard to the modulo of any connection, so a frame may arrive in
                // the wrong format.
                const ax25::Modulo modulo = p.ConsumeBool() ? ax25::Modulo::k128 : ax25::Modulo::k8;
                const std::string bytes = kiss::encodeData(0, ax25::encode(f, modulo));
                given += bytes.size();
                tnc.fromModem(bytes);
                break;
            }
            case 3: {
                const std::string bytes = p.ConsumeRandomLengthString(300);
                given += bytes.size();
                tnc.fromModem(bytes);
                break;
            }
            case 4: {
                const std::string bytes = p.ConsumeRandomLengthString(600);
                hostWrote += bytes.size();
                given += bytes.size();
                tnc.hostData(bytes);
                break;
            }
            case 5:
                now += milliseconds(p.ConsumeIntegralInRange(0, 400000));
                // One jump can pass several deadlines, up to 400 s at once; the timers run only if
                // the earliest is due.
                if (const auto next = tnc.nextTimer(); next && *next <= now) tnc.runTimers();
                break;
            case 6:
                if (p.ConsumeBool()) {
                    tnc.modemDown();
                } else {
                    tnc.modemUp();
                }
                break;
            case 7:
                // These command bytes are not added to `hostWrote`, so if they were queued as data
                // the check below could fail.
                tnc.hostBreak();
                tnc.hostData(p.ConsumeBool() ? "D\r" : "CONV\r");
                break;
        }
        FUZZ_CHECK(tnc.queuedBytes() <= hostWrote);
        // Taking the output empties it, so one step's output is held against all input so far:
        // after 100 bytes given, the limit is 16 * 100 + 4096 = 5696.
        FUZZ_CHECK(tnc.takeHostOutput().size() <= 16 * given + 4096);
        FUZZ_CHECK(tnc.takeToModem().size() <= 64 * given + 65536);
    }
    return 0;
}
