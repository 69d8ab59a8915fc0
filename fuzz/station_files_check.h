// What a fuzzed station run must leave: every record file it wrote is whole
// records (a write is one record at its place, so a file whose size changed
// ends on a record), and no board's counter is past its index's last record.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/record_file.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "tests/station/station_fixture.h"

namespace fuzz {

using Contents = std::map<std::string, std::string>;

inline Contents recordFiles(const testing_support::StationFixture& station) {
    Contents files;
    auto take = [&](const std::string& name) {
        if (std::filesystem::is_regular_file(station.directory.file(name)))
            files[name] = station.read(name);
    };
    take("USER.DAT");
    for (int board = 0; board < 10; ++board) {
        const std::string directory = "BBS/BD" + std::to_string(board) + "/";
        take(directory + "INDEX.DAT");
        take(directory + "FILENO.DAT");
    }
    return files;
}

// `counterAtLast`: the counter must be exactly the last record (a station
// that started from whole boards).
inline void checkStationFiles(const testing_support::StationFixture& station,
                              const Contents& before, bool counterAtLast) {
    const Contents after = recordFiles(station);
    for (const auto& [name, bytes] : after) {
        auto old = before.find(name);
        const std::size_t oldSize = old == before.end() ? 0 : old->second.size();
        if (bytes.size() != oldSize) FUZZ_CHECK(bytes.size() % station::kRecordSize == 0);
    }
    for (int board = 0; board < 10; ++board) {
        const std::string directory = "BBS/BD" + std::to_string(board) + "/";
        auto index = after.find(directory + "INDEX.DAT");
        auto counter = after.find(directory + "FILENO.DAT");
        const long records =
            index == after.end()
                ? 0
                : static_cast<long>((index->second.size() + station::kRecordSize - 1) /
                                    station::kRecordSize);
        const long last =
            counter == after.end()
                ? 0
                : station::readDecimal(
                      std::string_view(counter->second)
                          .substr(0, std::min<std::size_t>(8, counter->second.size())));
        if (counterAtLast)
            FUZZ_CHECK(last == records);
        else
            FUZZ_CHECK(last <= records);
    }
}

}  // namespace fuzz
