// The repairs every start of a station program makes before it serves a
// board (hostrun before its first caller, keeprun before its first task):
// what a crash, a kill -9 or a power cut left half done is finished.
#pragma once

#include <functional>
#include <string>

#include "common/station_files.h"

namespace station {

// One line a repair says, for the console and the operator.
using RepairTeller = std::function<void(const std::string&)>;

// For boards 0..boardCount-1: an interrupted renumbering finished (a damaged
// journal set aside), then the numbering mended (repairMessageNumbering).
// A board that cannot be mended is the StationError naming its file.
void repairBoards(const StationFiles& files, int boardCount, const RepairTeller& tell);

}  // namespace station
