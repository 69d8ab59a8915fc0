// A whole session on the fake platform: a connect report and caller lines of
// any bytes. Whatever is sent, the station's record files stay whole records
// and every board's counter stays at its index's last record.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/station_files_check.h"
#include "tests/station/station_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    testing_support::StationFixture station;
    station.platform.idleLimit = std::chrono::minutes(30);
    const std::string report = provider.ConsumeRandomLengthString(40);
    std::vector<std::string> lines;
    while (provider.remaining_bytes() > 0 && lines.size() < 40)
        lines.push_back(provider.ConsumeRandomLengthString(200));
    station.platform.at(std::chrono::seconds(1),
                        [&] { station.platform.tnc.connect(report, lines); });
    station.run();
    fuzz::checkStationFiles(station, {}, true);
    return 0;
}
