// The boards on fuzzed INDEX.DAT and FILENO.DAT, with bodies missing and
// directories where bodies should be: a caller lists, reads every message,
// writes, mails and kills. Every record file the station writes stays whole
// records, and the start leaves no counter past its index.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/station_files_check.h"
#include "tests/station/station_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    testing_support::StationFixture station;
    station.platform.idleLimit = std::chrono::minutes(30);
    int records = 0;
    for (const char* board : {"BBS/BD0/", "BBS/BD1/"}) {
        const std::string directory = board;
        station.write(directory + "FILENO.DAT",
                      provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange(0, 130)));
        const std::string index =
            provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange(0, 12 * 128 + 5));
        station.write(directory + "INDEX.DAT", index);
        const int count = static_cast<int>((index.size() + 127) / 128);
        if (directory == "BBS/BD1/") records = count;
        for (int n = 1; n <= count; ++n) {
            const std::string body = directory + std::to_string(n);
            switch (provider.ConsumeIntegralInRange(0, 2)) {
                case 0:
                    break;  // missing
                case 1:
                    station.write(body, "body " + std::to_string(n) + "\r\n");
                    break;
                case 2:
                    std::filesystem::create_directories(station.directory.file(body));
                    break;
            }
        }
    }
    const fuzz::Contents before = fuzz::recordFiles(station);

    std::vector<std::string> lines = {"F"};
    for (int n = 1; n <= records + 1; ++n) lines.push_back("R" + std::to_string(n));
    for (const char* line : {"W", "Title", "text", ".", "W JA1ZZZ", "Mail", "hi", ".", "K1", "B"})
        lines.push_back(line);
    station.platform.at(std::chrono::seconds(1),
                        [&] { station.platform.tnc.connect("JA1ABC", lines); });
    station.run();
    fuzz::checkStationFiles(station, before, false);
    return 0;
}
