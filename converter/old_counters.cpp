#include "converter/old_counters.h"

#include <fstream>

#include "common/text.h"

namespace converter {

namespace {

// The first 128 bytes of the file (fewer when it is shorter), or nothing.
std::optional<std::string> firstRecord(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes(128, '\0');
    file.read(bytes.data(), std::streamsize(bytes.size()));
    if (file.bad()) return std::nullopt;
    bytes.resize(std::size_t(file.gcount()));
    return bytes;
}

// A count as the old releases wrote it: digits, with blanks around them.
bool isCount(const std::string& field) {
    const std::string digits = station::trimBlanks(field);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<OldCounters> readOldCounters(const std::string& counterPath,
                                           const std::string& loginPath, std::string& why) {
    const std::optional<std::string> counter = firstRecord(counterPath);
    const std::optional<std::string> login = firstRecord(loginPath);
    if (!counter || !login) {
        why = std::string(!counter ? "COUNTER.DAT" : "LOGIN.DAT") + " cannot be read";
        return std::nullopt;
    }
    if (counter->size() < 16 || login->size() < 20) {
        why = std::string(counter->size() < 16 ? "COUNTER.DAT" : "LOGIN.DAT") + " is too short";
        return std::nullopt;
    }
    OldCounters old{counter->substr(8, 4), counter->substr(12, 4), login->substr(0, 6),
                    login->substr(6, 9), login->substr(15, 5)};
    if (!isCount(old.logNumber) || !isCount(old.userCount) || !isCount(old.sessionCount)) {
        why = "a count holds no number";
        return std::nullopt;
    }
    return old;
}

station::StatusFile statusFrom(const OldCounters& old) {
    station::StatusFile status;
    status.logNumber = station::trimBlanks(old.logNumber);
    status.userCount = station::trimBlanks(old.userCount);
    status.lastCallsign = station::trimBlanks(old.lastCallsign);
    status.lastSessionTags = station::trimBlanks(old.lastSessionTags);
    status.sessionCount = station::trimBlanks(old.sessionCount);
    status.handOverFlag = "OFF";
    status.noticeLine = "";
    return status;
}

}  // namespace converter
