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

// A record cut short holds blanks where its fields are missing: the old
// releases read it so, and the values come out empty.
std::string field(const std::string& record, std::size_t offset, std::size_t width) {
    std::string text = offset < record.size() ? record.substr(offset, width) : std::string();
    text.resize(width, ' ');
    return text;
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
    return OldCounters{field(*counter, 8, 4), field(*counter, 12, 4), field(*login, 0, 6),
                       field(*login, 6, 9), field(*login, 15, 5)};
}

std::string countsWithoutNumber(const OldCounters& old) {
    struct Count {
        const char* name;
        const std::string& value;
    };
    const Count counts[] = {{"logNumber (COUNTER.DAT)", old.logNumber},
                            {"userCount (COUNTER.DAT)", old.userCount},
                            {"sessionCount (LOGIN.DAT)", old.sessionCount}};
    std::string list;
    for (const Count& count : counts) {
        if (isCount(count.value)) continue;
        if (!list.empty()) list += ", ";
        list += std::string(count.name) + " \"" + count.value + "\"";
    }
    return list;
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
