// keeprun: the sysop's maintenance program.
//
// hostrun hands the station over to it (F5) after setting the hand-over
// flag in STATUS.DAT; it shows one menu of maintenance tasks on the data
// files and the board directories, and its task 0 starts hostrun again. No
// session runs meanwhile, so it works on the files directly.
//
// All of its state is in Keeper, which lives as long as the process: the
// settings are read afresh at every start-up, while the status values stay
// in memory, so a restart through the error trap still passes the start
// guard after STATUS.DAT was emptied.
//
// Control flow: a task ends by returning to the menu loop. Three control
// exceptions carry the jumps the program makes: StartOver (back to the start
// guard, from the error trap), StartUp (the start-up again, configuration
// included, after the terminal program or the shell) and Finished (the
// program ends). A station::StationError is the run-time error that the
// trap in runKeeper serves.
//
// Ending from outside: a stop request (SIGINT, SIGTERM, SIGHUP) and the end
// of the keyboard's input (a headless standard input at its end) end the
// program at its next wait point, the answers and the pauses. Every file is
// written between two of those, so none is left half written.
#pragma once

#include <string>

#include "common/config.h"
#include "common/station_files.h"
#include "common/status_file.h"
#include "platform/platform.h"

namespace keeper {

inline constexpr const char* kVersionText = "Ver3.40";

// The answers of the previous file of one run of the direct upload, offered
// again for the next one.
struct UploadAnswers {
    std::string drive, fileName, board, sender, title;
    bool operator==(const UploadAnswers&) const = default;
};

struct Keeper {
    explicit Keeper(platform::Platform& p)
        : platform(p), keptFiles([&p] { return p.fileClock(); }) {}

    platform::Platform& platform;
    // What the program keeps of its data files (the board counters).
    station::KeptFiles keptFiles;
    station::StationConfig config;
    station::StatusFile status;

    // The board a task works on: its number as typed and its directory prefix.
    std::string boardNumberText;
    std::string boardDirectory;

    UploadAnswers uploadAnswers;
    bool continuing = false;

    // The data files as the settings and the platform place them.
    station::StationFiles files();
    int boardCount() const;  // N: boards 0..N-1, at most ten
};

struct StartOver {};
struct StartUp {};
struct Finished {
    int status = 0;
    std::string farewell;  // for the shell, when not empty
};

// The whole program: start guard, start-up, menu and tasks, until it ends
// or starts hostrun in its place. Returns the exit status; `farewell` gets
// a line for the shell when the program ends without starting hostrun (the
// start guard's refusal, a missing configuration), since the console model
// goes with the program.
int runKeeper(platform::Platform& platform, std::string& farewell);

// The status values: readStatus and writeStatus of the maintenance program
// (STATUS.DAT with an eighth line repeating the seventh).
void readStatus(Keeper& keeper);
void writeStatus(Keeper& keeper);

}  // namespace keeper
