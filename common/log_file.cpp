#include "common/log_file.h"

#include "common/text.h"
#include "common/text_file.h"

namespace station {
namespace {

constexpr std::size_t kTagsWidth = 23;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether `part` is how a copy of the first lines of `whole` can look when
// the copying stopped: equal lines, the last one maybe cut short.
bool isCopiedPrefix(const std::vector<std::string>& part, std::size_t from,
                    const std::vector<std::string>& whole) {
    const std::size_t length = part.size() - from;
    if (length > whole.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const std::string& line = part[from + i];
        bool last = i + 1 == length;
        if (last ? !startsWith(whole[i], line) : line != whole[i]) return false;
    }
    return true;
}

}  // namespace

std::string composeLogLine(const LogLine& line) {
    std::string tags = line.sessionTags.size() > 1 ? line.sessionTags.substr(1, kTagsWidth) : "";
    std::string date = line.loginDate.size() > 2 ? line.loginDate.substr(2) : "";
    return line.station + " |" + date + " " + hourMinute(line.loginTime) + " | " +
           hourMinute(line.logoutTime) + "|[" + trimLeftBlanks(line.connectedMinutes) + "']|" +
           tags + " " + line.endMark;
}

std::vector<std::string> mergeInterruptedLog(const std::optional<std::vector<std::string>>& log,
                                             const std::vector<std::string>& copy) {
    if (!log || log->empty()) return copy;
    if (isCopiedPrefix(copy, 0, *log)) return *log;
    std::size_t start = 0;
    while (start < log->size() && !isCopiedPrefix(*log, start, copy)) ++start;
    std::vector<std::string> merged(log->begin(),
                                    log->begin() + static_cast<std::ptrdiff_t>(start));
    merged.insert(merged.end(), copy.begin(), copy.end());
    return merged;
}

bool recoverLogCopy(const StationFiles& files) {
    const std::string copyPath = files.path(kLogCopyFile);
    auto copy = readTextLines(copyPath, kLogCopyFile);
    if (!copy) return false;
    const std::string logPath = files.path(kLogFile);
    auto log = readTextLines(logPath, kLogFile);
    // The merged log is in place before the copy goes, so a crash in between
    // leaves a state that merges to the same log again.
    rewriteTextFile(logPath, mergeInterruptedLog(log, *copy), kLogFile);
    removeFile(copyPath, kLogCopyFile);
    return true;
}

void prependLogLine(const StationFiles& files, const std::string& line) {
    recoverLogCopy(files);
    const std::string logPath = files.path(kLogFile);
    std::vector<std::string> lines{line};
    if (auto old = readTextLines(logPath, kLogFile)) {
        lines.insert(lines.end(), old->begin(), old->end());
    }
    rewriteTextFile(logPath, lines, kLogFile);
}

}  // namespace station
