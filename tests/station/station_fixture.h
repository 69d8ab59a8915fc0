// A whole station in a scratch directory, run on the fake platform.
//
//   StationFixture station;
//   station.setSetting(42, "1");               // promptStyle 1
//   station.platform.tnc.connect("JA1ABC", {"L", "B"});
//   station.run();                              // until nothing is left to happen
//   EXPECT_EQ(station.read("STATUS.DAT"), ...);
//
// The configuration is written afresh from `settings` and `messages` when a
// host is made. Message N reads "MSG<N>[#?_]" unless a test sets it, so a
// test sees which message was sent and with which argument: "MSG195[5]".
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/scratch_directory.h"
#include "host/host.h"
#include "tests/support/fake_platform.h"

namespace testing_support {

class StationFixture {
  public:
    StationFixture();

    station::ScratchDirectory directory;
    FakePlatform platform;
    // Setting lines 1-61: the value from column 25 on.
    std::map<int, std::string> settings;
    // Configuration messages from line 62 on, up to `lastMessage`.
    std::map<int, std::string> messages;
    int lastMessage = 220;

    void setSetting(int line, std::string value) { settings[line] = std::move(value); }
    void setMessage(int number, std::string text) { messages[number] = std::move(text); }
    // A text file of the text directory, lines ending CR LF.
    void writeText(const std::string& name, const std::vector<std::string>& lines);
    void write(const std::string& name, std::string_view bytes) { directory.write(name, bytes); }
    std::string read(const std::string& name) const;
    std::vector<std::string> readLines(const std::string& name) const;
    bool exists(const std::string& name) const;

    // CONFIG34.DAT from `settings` and `messages`.
    void writeConfig();

    // A host over the platform with the configuration loaded, the pauses
    // calibrated and the values the start-up sets, but no TNC initialisation
    // and no main loop: for calling one operation at a time.
    host::Host& makeHost();
    host::Host& host() { return *host_; }

    // The whole program, from start-up until it exits (its status) or there
    // is nothing left to happen (nullopt).
    std::optional<int> run();

    // Everything the host wrote to the TNC while transparent, split at CR.
    std::vector<std::string> linesToStation() const;
    // Text on the console's row `row` without trailing blanks.
    std::string consoleRow(int row);

  private:
    std::unique_ptr<host::Host> host_;
};

}  // namespace testing_support
