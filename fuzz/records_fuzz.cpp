// The record files (USER.DAT, INDEX.DAT, FILENO.DAT) and STATUS.DAT: any
// bytes decode, and what is written from a decoded value reads back as the
// same value and is written again as the same bytes, through the files too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/board_records.h"
#include "common/record_file.h"
#include "common/status_file.h"
#include "common/text.h"
#include "common/text_file.h"
#include "common/user_record.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch.h"

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename Record>
void roundTrip(const station::RecordBytes& bytes) {
    const station::RecordBytes written = Record::decode(bytes).encode();
    FUZZ_CHECK(Record::decode(written).encode() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Every record of the input as each kind, and through a record file.
    const std::string path = fuzz::scratchDirectory() + "/RECORDS.DAT";
    ::unlink(path.c_str());
    {
        station::RecordFile file(path, "RECORDS.DAT");
        int number = 0;
        for (std::size_t at = 0; at < bytes.size() && number < 64; at += station::kRecordSize) {
            const station::RecordBytes record = station::recordFrom(bytes.substr(at));
            roundTrip<station::UserRecord>(record);
            roundTrip<station::IndexRecord>(record);
            roundTrip<station::FileNumberRecord>(record);
            const station::RecordBytes written = station::IndexRecord::decode(record).encode();
            file.write(++number, written);
            FUZZ_CHECK(file.read(number) == written);
        }
        FUZZ_CHECK(file.recordCount() == number);
        FUZZ_CHECK(file.read(number + 1) == station::zeroRecord());
    }
    FUZZ_CHECK(station::fileLength(path) % station::kRecordSize == 0);

    // STATUS.DAT: read from the input, written, read again.
    const std::string statusPath = fuzz::scratchDirectory() + "/STATUS.DAT";
    {
        station::TextWriter raw(statusPath, station::TextWriter::Mode::Create);
        raw.write(bytes);
        raw.close();
    }
    station::StatusFile first;
    station::readStatusFile(statusPath, first);
    station::writeStatusFile(statusPath, first);
    station::StatusFile second;
    station::readStatusFile(statusPath, second);
    // Each value comes back as written: up to its first line break, blanks
    // around it trimmed as every read trims them.
    station::StatusFile expected = first;
    for (std::string* value : {&expected.logNumber, &expected.userCount, &expected.lastCallsign,
                               &expected.lastSessionTags, &expected.sessionCount,
                               &expected.handOverFlag, &expected.noticeLine}) {
        *value = station::trimBlanks(value->substr(0, value->find_first_of("\r\n")));
    }
    FUZZ_CHECK(second == expected);
    // From there on, writing and reading again change no byte.
    station::writeStatusFile(statusPath, second);
    const std::string written = contents(statusPath);
    station::StatusFile third;
    station::readStatusFile(statusPath, third);
    FUZZ_CHECK(third == second);
    station::writeStatusFile(statusPath, third);
    FUZZ_CHECK(contents(statusPath) == written);
    return 0;
}
