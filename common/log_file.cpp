#include "common/log_file.h"

#include "common/text.h"
#include "common/text_file.h"

namespace station {
namespace {

constexpr std::size_t kTagsWidth = 23;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The merge reads the logs as line sequences that can be read again from any
// line they gave: read(at) gives the line at `at` and moves `at` past it.
// Lines in memory, for mergeInterruptedLog:
class LinesInMemory {
  public:
    using Position = std::size_t;
    explicit LinesInMemory(const std::vector<std::string>& lines) : lines_(lines) {}
    Position start() const { return 0; }
    std::optional<std::string> read(Position& at) const {
        if (at >= lines_.size()) return std::nullopt;
        return lines_[at++];
    }

  private:
    const std::vector<std::string>& lines_;
};

// A log file read a line at a time, so only a line or two of it is ever in
// memory. A missing file has no lines.
class LinesOfFile {
  public:
    using Position = std::uint64_t;
    enum class CutLastLine { Keep, Drop };
    LinesOfFile(const std::string& path, const char* name, CutLastLine cut) : cut_(cut) {
        if (fileExists(path)) reader_.emplace(path, name);
    }
    Position start() const { return 0; }
    std::optional<std::string> read(Position& at) {
        if (!reader_) return std::nullopt;
        if (at != next_) reader_->seek(at);
        auto line = reader_->readLine();
        at = next_ = reader_->position();
        if (line && cut_ == CutLastLine::Drop && !reader_->lineEnded()) return std::nullopt;
        return line;
    }

  private:
    std::optional<TextReader> reader_;
    Position next_ = 0;
    CutLastLine cut_;
};

// Whether `part` from `from` on is how a copy of the first lines of `whole`
// can look when the copying stopped: equal lines, the last one maybe cut
// short.
template <class Lines>
bool isCopiedPrefix(Lines& part, typename Lines::Position from, Lines& whole) {
    auto at = whole.start();
    auto line = part.read(from);
    while (line) {
        auto next = part.read(from);
        auto wholeLine = whole.read(at);
        if (!wholeLine) return false;
        if (next ? *line != *wholeLine : !startsWith(*wholeLine, *line)) return false;
        line = std::move(next);
    }
    return true;
}

// The merged log (see mergeInterruptedLog) is the first `logLines` lines of
// the log, then the whole copy when `withCopy`.
struct MergePlan {
    static constexpr std::size_t kWholeLog = static_cast<std::size_t>(-1);
    std::size_t logLines;
    bool withCopy;
};

template <class Lines>
MergePlan planMerge(Lines& log, Lines& copy) {
    auto first = log.start();
    if (!log.read(first)) return {0, true};
    if (isCopiedPrefix(copy, copy.start(), log)) return {MergePlan::kWholeLog, false};
    // The end of the log always qualifies: no lines are a copied prefix.
    std::size_t kept = 0;
    for (auto from = log.start(); !isCopiedPrefix(log, from, copy); ++kept) log.read(from);
    return {kept, true};
}

template <class Lines, class Out>
void writeMerged(Lines& log, Lines& copy, const MergePlan& plan, Out&& out) {
    auto at = log.start();
    for (std::size_t i = 0; i < plan.logLines; ++i) {
        auto line = log.read(at);
        if (!line) break;
        out(*line);
    }
    if (!plan.withCopy) return;
    at = copy.start();
    while (auto line = copy.read(at)) out(*line);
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
    const std::vector<std::string> none;
    LinesInMemory logLines(log ? *log : none);
    LinesInMemory copyLines(copy);
    std::vector<std::string> merged;
    writeMerged(logLines, copyLines, planMerge(logLines, copyLines),
                [&merged](const std::string& line) { merged.push_back(line); });
    return merged;
}

bool recoverLogCopy(const StationFiles& files) {
    const std::string copyPath = files.path(kLogCopyFile);
    if (!fileExists(copyPath)) return false;
    const std::string logPath = files.path(kLogFile);
    LinesOfFile log(logPath, kLogFile, LinesOfFile::CutLastLine::Keep);
    // A last line of the copy without its line end was being written when
    // the copying stopped: it is not a line of the log.
    LinesOfFile copy(copyPath, kLogCopyFile, LinesOfFile::CutLastLine::Drop);
    MergePlan plan = planMerge(log, copy);
    // The merged log is in place before the copy goes, so a crash in between
    // leaves a state that merges to the same log again.
    FileRewrite merged(logPath, kLogFile);
    writeMerged(log, copy, plan, [&merged](const std::string& line) { merged.writeLine(line); });
    merged.finish();
    removeFile(copyPath, kLogCopyFile);
    return true;
}

void prependLogLine(const StationFiles& files, const std::string& line) {
    recoverLogCopy(files);
    const std::string logPath = files.path(kLogFile);
    FileRewrite log(logPath, kLogFile);
    log.writeLine(line);
    log.copyLinesOf(logPath, kLogFile);
    log.finish();
}

}  // namespace station
