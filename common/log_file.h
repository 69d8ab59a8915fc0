// LOG.DAT: the connection log, one line per finished session, newest first.
//
// A line is, without other separators:
//   station (22 bytes: the connect path, or the console callsign and 16
//   blanks), " |", login date without the century (YY-MM-DD), " ", login
//   time HH:MM, " | ", logout time HH:MM, "|[", connected minutes (no
//   leading blank), "']|", the session's tags without their first comma
//   (at most 23 bytes), " ", and the end mark ("＊" or nothing).
// e.g. "JA1ABC-1 VIA JA1XYZ    |26-12-20 10:04 | 10:20|[16']|L,T,B "
//
// Prepending a line rewrites the log through a temporary file and a rename
// (FileRewrite): the new line, then the old log copied in blocks, so the log
// is never held in memory whatever its length.
// Earlier versions of the station prepended through a copy named LOG.DMY
// instead (rename LOG.DAT to LOG.DMY, write the new line to a fresh LOG.DAT,
// copy LOG.DMY after it, delete LOG.DMY), and its log shortening also builds
// the new log in LOG.DMY. A LOG.DMY left over from a crash in either is taken
// back into the log before anything else happens, so no line is lost and
// none appears twice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/station_files.h"

namespace station {

struct LogLine {
    std::string station;           // connectPath, or callsign + 16 blanks at the console
    std::string loginDate;         // YYYY-MM-DD
    std::string loginTime;         // HH:MM (longer texts are cut)
    std::string logoutTime;        // HH:MM (longer texts are cut)
    std::string connectedMinutes;  // decimal; leading blanks are dropped
    std::string sessionTags;       // with their leading comma
    std::string endMark;           // "＊" in Shift-JIS, or empty
};

std::string composeLogLine(const LogLine& line);

// Puts `line` in front of LOG.DAT (created when missing), after taking back
// a leftover LOG.DMY.
void prependLogLine(const StationFiles& files, const std::string& line);

// Takes a leftover LOG.DMY back into LOG.DAT and deletes it; nothing to do
// gives false. Safe to run again after a crash part-way through. The files
// are merged by the rule below, read a line at a time; a last line of
// LOG.DMY without its line end (cut short by the crash) is left out.
bool recoverLogCopy(const StationFiles& files);

// The log that an interrupted update left as LOG.DAT (`log`, missing or not)
// and LOG.DMY (`copy`) stand for:
//   - no LOG.DAT, or an empty one: the copy is the whole log;
//   - LOG.DAT begins with all of the copy (a shortening that stopped before
//     its end, or one that finished copying): LOG.DAT is the log;
//   - otherwise LOG.DAT holds the lines written before the crash, followed
//     perhaps by part of the copy (its last line maybe cut short): those
//     lines, then the whole copy.
std::vector<std::string> mergeInterruptedLog(const std::optional<std::vector<std::string>>& log,
                                             const std::vector<std::string>& copy);

}  // namespace station
