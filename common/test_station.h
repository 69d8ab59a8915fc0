// A fresh station directory for tests of the data files: settings with
// three boards (0, 1 and the mail board 2) under BBS\, an empty USER.DAT,
// a STATUS.DAT of zero counters, and a clock the test sets.
#pragma once

#include <string>

#include "common/scratch_directory.h"
#include "common/station_files.h"

namespace station {

struct TestStation {
    ScratchDirectory dir;
    StationTime time{"2026-12-20", "10:04:59"};
    // The file system's clock as the test sets it (the system's to begin with).
    std::int64_t fileNow = systemFileClock();
    KeptFiles kept{[this] { return fileNow; }};
    StationFiles files{testConfig(), DosPaths(dir.path()), [this] { return time; }, kept};

    TestStation() {
        dir.makeDirectory("BBS/BOARD0");
        dir.makeDirectory("BBS/BOARD1");
        dir.makeDirectory("BBS/MAIL");
        dir.write("STATUS.DAT", "0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n\r\n");
        dir.write("USER.DAT", "");
    }

    static StationConfig testConfig() {
        StationConfig config;
        config.baseDirectory = "BBS\\";
        config.boardSubdirectory = {"BOARD0\\", "BOARD1\\", "MAIL\\"};
        config.boardCount = "3";
        config.mailDirectory = "MAIL\\";
        config.mailBoardNumber = "2";
        config.mailBoardNumberValue = 2;
        return config;
    }
    std::string board(int n) const { return files.config().boardDirectory(n); }
};

}  // namespace station
