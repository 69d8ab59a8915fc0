// The TNC-2 model: host bytes, station bytes, breaks, connects and hang-ups
// in any order. Host bytes in transparent mode reach the connected station
// unchanged and are not echoed (once PACTIME, at most 25 s, has passed);
// a station that is gone leaves no carrier; what the TNC says stays in
// proportion to what it was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/tncsim/tnc.h"

namespace tnc = station::tncsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    tnc::TrafficLog log(nullptr);
    std::chrono::milliseconds now{0};
    tnc::Tnc model(log, [&now] { return now; });
    model.hostConnected();
    bool commandCharsHeld = false;
    for (int step = 0; step < 200 && provider.remaining_bytes() > 0; ++step) {
        const tnc::Mode mode = model.mode();
        const bool connected = model.carrier();
        std::size_t given = 0;
        switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
            case 0:
            case 1: {
                const std::string bytes = provider.ConsumeRandomLengthString(300);
                given = bytes.size();
                model.hostData(bytes);
                now += std::chrono::seconds(30);  // beyond any PACTIME
                model.runTimers();
                // Command characters that ended the last chunk are held until
                // the next byte shows whether they were data.
                if (mode == tnc::Mode::kTransparent && connected && !commandCharsHeld &&
                    bytes.find('\x03') == std::string::npos && model.mode() == mode) {
                    FUZZ_CHECK(model.takeStationOutput() == bytes);
                    FUZZ_CHECK(model.takeHostOutput().empty());
                }
                if (!bytes.empty()) commandCharsHeld = bytes.back() == '\x03';
                break;
            }
            case 2: {
                const std::string bytes = provider.ConsumeRandomLengthString(300);
                given = bytes.size();
                model.stationData(bytes);
                break;
            }
            case 3:
                model.hostBreak();
                break;
            case 4:
                if (model.stationState() == tnc::Tnc::StationState::kNone)
                    model.stationOpened();
                else
                    (void)model.refuseExtraStation();
                break;
            case 5:
                model.stationGone();
                FUZZ_CHECK(!model.carrier());
                break;
            case 6:
                model.stationNotReading();
                break;
            case 7:
                model.hostGone();
                FUZZ_CHECK(!model.carrier());
                model.hostConnected();
                break;
        }
        FUZZ_CHECK(model.takeHostOutput().size() <= 16 * given + 4096);
        FUZZ_CHECK(model.takeStationOutput().size() <= 16 * given + 4096);
    }
    return 0;
}
