/*
 * Maps the seven values of a StatusFile to the lines of a text file and back. Reading and writing
 * both go through one ordered list of pointers, and numbers stay text until a caller asks for
 * their value.
 */
#include "common/status_file.h"

#include <array>

#include "common/text.h"
#include "common/text_file.h"

namespace station {
namespace {

// The order here is the line order in the file, so moving an entry changes the format for reader
// and writer alike. The pointers are valid only as long as `s` is.
std::array<std::string*, 7> linesOf(StatusFile& s) {
    return {&s.logNumber,    &s.userCount,    &s.lastCallsign, &s.lastSessionTags,
            &s.sessionCount, &s.handOverFlag, &s.noticeLine};
}

// Cuts before trimming: "JA1\r\nXX" gives "JA1". A value without a line break is taken whole.
std::string oneLine(const std::string& value) {
    return trimLeftBlanks(value.substr(0, value.find_first_of("\r\n")));
}

}  // namespace

long StatusFile::logNumberValue() const {
    return readDecimal(logNumber);
}
long StatusFile::userCountValue() const {
    return readDecimal(userCount);
}
long StatusFile::sessionCountValue() const {
    return readDecimal(sessionCount);
}

void readStatusFile(const std::string& path, StatusFile& status, const std::string& name) {
    // Throws before any field is assigned, so a failed read leaves `status` as it was.
    std::vector<std::string> lines = requireTextLines(path, name);
    auto values = linesOf(status);
    for (std::size_t i = 0; i < values.size() && i < lines.size(); ++i) {
        *values[i] = trimBlanks(lines[i]);
    }
}

void writeStatusFile(const std::string& path, const StatusFile& status, const std::string& name,
                     const std::vector<std::string>& extraLines) {
    // linesOf needs a modifiable object, hence the copy.
    StatusFile copy = status;
    std::vector<std::string> lines;
    for (const std::string* value : linesOf(copy)) lines.push_back(oneLine(*value));
    // These go in as given, without oneLine, so the caller must keep each to a single line.
    lines.insert(lines.end(), extraLines.begin(), extraLines.end());
    rewriteTextFile(path, lines, name);
}

}  // namespace station
