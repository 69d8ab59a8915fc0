#include "common/station_files.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/file_stamp.h"
#include "common/text.h"
#include "common/text_file.h"

namespace station {
namespace {

RecordFile openRecords(const StationFiles& files, const std::string& dosName) {
    return RecordFile(files.path(dosName), dosName);
}

}  // namespace

StationFiles::StationFiles(StationConfig config, DosPaths paths, StationClock clock,
                           KeptFiles& kept)
    : config_(std::move(config)),
      paths_(std::move(paths)),
      clock_(std::move(clock)),
      kept_(&kept) {}

UserRegister openUserRegister(const StationFiles& files) {
    return UserRegister(openRecords(files, kUserFile));
}

BoardIndex openBoardIndex(const StationFiles& files, std::string_view boardDirectory) {
    return BoardIndex(openRecords(files, std::string(boardDirectory) + kIndexFile));
}

BoardCounter openBoardCounter(const StationFiles& files, std::string_view boardDirectory) {
    return BoardCounter(openRecords(files, std::string(boardDirectory) + kCounterFile));
}

int readBoardCounter(const StationFiles& files, std::string_view boardDirectory) {
    // Every prompt shows the counter: one look at the file instead of an
    // open and a read while it stays as it was.
    auto& kept = files.kept().counters;
    const std::string dosName = std::string(boardDirectory) + kCounterFile;
    const std::string path = files.path(dosName);
    const FileStamp stamp = stampOf(path);
    auto known = kept.find(path);
    long last = 0;
    if (known != kept.end() && stamp.exists && known->second.stamp == stamp) {
        last = known->second.last;
    } else {
        last = BoardCounter(RecordFile(path, dosName)).read(1).lastFileNumber;
        if (stamp.exists && files.kept().settled(stamp))
            kept[path] = KeptFiles::Counter{stamp, last};
        else
            kept.erase(path);
    }
    return last > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(last);
}

std::string readStatus(const StationFiles& files, StatusFile& status) {
    readStatusFile(files.path(kStatusFile), status, kStatusFile);
    const std::uint64_t bytes = fileLength(files.path(kUserFile));
    // The records USER.DAT holds, a short last one included, as the register
    // counts them.
    const long records = static_cast<long>(
        std::min<std::uint64_t>((bytes + kRecordSize - 1) / kRecordSize,
                                static_cast<std::uint64_t>(std::numeric_limits<int>::max())));
    // A count that is no number (a STATUS.DAT made afresh, a line blanked)
    // would read as 0 and place the next new station over record 1.
    const std::string count = trimLeftBlanks(status.userCount);
    if (count.empty() || count[0] < '0' || count[0] > '9') {
        if (records > 0) status.userCount = plainNumber(records);
        return "";
    }
    // One beyond the register would place a new station far beyond the end
    // of the file and make every login search records that are not there.
    if (status.userCountValue() <= records) return "";
    const std::string told = std::string(kStatusFile) + ": userCount " +
                             trimBlanks(status.userCount) + " > " + plainNumber(records) +
                             " records in " + kUserFile + "; " + plainNumber(records) + " used";
    status.userCount = plainNumber(records);
    return told;
}

void writeStatus(const StationFiles& files, const StatusFile& status) {
    writeStatusFile(files.path(kStatusFile), status, kStatusFile);
}

Counters readCounters(const StationFiles& files, std::string_view boardDirectory,
                      StatusFile& status) {
    readStatus(files, status);
    return {status.logNumberValue(), status.userCountValue(),
            readBoardCounter(files, boardDirectory)};
}

bool deleteUser(const StationFiles& files, int userNumber, StatusFile& status) {
    readStatus(files, status);
    long userCount = status.userCountValue();
    if (userNumber < 1 || userNumber > userCount) return false;
    const long newCount = userCount - 1;
    UserRegister users = openUserRegister(files);
    // Copied as bytes, so each moved record stays exactly as it was. Beyond
    // the end of the file there are only zero records to move over zero
    // records, so a damaged userCount cannot make the file grow.
    const long lastToMove = std::min<long>(newCount, users.recordCount());
    for (long n = userNumber; n <= lastToMove; ++n) {
        users.raw().write(static_cast<int>(n), users.raw().read(static_cast<int>(n + 1)));
    }
    users.close();
    status.userCount = plainNumber(newCount);
    writeStatus(files, status);
    return true;
}

}  // namespace station
