// A station directory for the maintenance program, run on the fake platform.
//
//   KeeperStation station;
//   station.type({"7", "board1.lst", "1", ""});   // answers, each ended by Return
//   station.run();                                // until nothing is left to happen
//   EXPECT_EQ(station.dir.read("BOARD1.TXT"), ...);
//
// Three boards under BBS\ (0, 1 and the mail board 2), the hand-over flag
// ON, an empty USER.DAT and LOG.DAT, password "SECRET", and drive A: as the
// directory "floppy". Settings are written afresh by run().
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "common/scratch_directory.h"
#include "common/sjis.h"
#include "common/station_files.h"
#include "common/text.h"
#include "keeper/keeper.h"
#include "tests/support/fake_platform.h"

namespace testing_support {

class KeeperStation {
  public:
    KeeperStation() {
        settings = {{8, "JL1XYZ-1"},  {10, "JL1XYZ"},      {13, "BBS\\"},  {14, "BD0\\"},
                    {15, "BD1\\"},    {16, "MAIL\\"},      {24, "3"},      {25, "0Free talk"},
                    {26, "1Notices"}, {27, "0Mail"},       {35, "MAIL\\"}, {36, "2"},
                    {43, "TEXT\\"},   {46, "term --port"}, {47, "SECRET"}, {53, "1"},
                    {59, "0"}};
        for (const char* board : {"BBS/BD0", "BBS/BD1", "BBS/MAIL", "TEXT", "floppy"})
            dir.makeDirectory(board);
        dir.write("STATUS.DAT", "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n\r\n");
        dir.write("USER.DAT", "");
        dir.write("LOG.DAT", "");
        platform.setWorkingDirectory(dir.path());
        platform.setDrive('A', dir.file("floppy"));
        platform.setClock({2026, 12, 20, 10, 4, 59});
    }

    station::ScratchDirectory dir;
    FakePlatform platform;
    std::map<int, std::string> settings;  // setting line -> value from column 25
    std::string farewell;

    void writeConfig() const {
        std::string bytes;
        for (int line = 1; line <= 61; ++line) {
            auto it = settings.find(line);
            bytes += station::leftField("SETTING", 24) + (it == settings.end() ? "" : it->second) +
                     "\r\n";
        }
        dir.write("CONFIG34.DAT", bytes);
    }

    // Each answer typed (UTF-8, turned into Shift-JIS) and ended by Return.
    void type(const std::vector<std::string>& answers) {
        for (const std::string& answer : answers) platform.type(station::utf8ToSjis(answer) + "\r");
    }

    // The program until it ends (its status) or waits with nothing left to
    // type (-1).
    int run() {
        writeConfig();
        try {
            return keeper::runKeeper(platform, farewell);
        } catch (const Idle&) {
            return -1;
        }
    }

    // The whole text plane as UTF-8, rows joined by line feeds.
    std::string screen() {
        std::string text;
        for (int row = 1; row <= platform::kRows; ++row)
            text += station::sjisToUtf8(platform.console().text().rowBytes(row)) + "\n";
        return text;
    }

    station::StationFiles files() const {
        return station::StationFiles(
            config(), station::DosPaths(dir.path()),
            [] {
                return station::StationTime{"2026-12-20", "10:04:59"};
            },
            kept);
    }
    // What the test's own look at the files keeps of them.
    mutable station::KeptFiles kept{station::systemFileClock};
    station::StationConfig config() const {
        writeConfig();
        return station::loadStationConfig(dir.file("CONFIG34.DAT"));
    }
};

// keeprun started by hand (-S) on another station's directory with `keys`
// typed, until it ends or waits for more; drive A: is `floppy`.
inline void runKeeprunIn(const std::string& directory, const std::string& floppy,
                         const std::string& keys) {
    FakePlatform platform;
    platform.setWorkingDirectory(directory);
    platform.setDrive('A', floppy);
    platform.tail = "-S";
    platform.type(keys);
    std::string farewell;
    try {
        keeper::runKeeper(platform, farewell);
    } catch (const Idle&) {
    }
}

// Whether `text` (UTF-8) was on the screen at some wait of the run; one
// watch per station.
struct ScreenWatch {
    ScreenWatch(KeeperStation& station, std::string text) {
        station.platform.onWait = [this, &station, text] {
            if (station.screen().find(text) != std::string::npos) seen = true;
        };
    }
    bool seen = false;
};

}  // namespace testing_support
