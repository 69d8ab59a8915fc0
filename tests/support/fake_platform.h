// A scripted machine for scenario tests.
//
// The clock is virtual: it moves only when the program waits, and then jumps
// straight to the end of the wait, so a five-second pause or a ten-minute idle
// time-out costs no real time. The serial port is wired to FakeTnc, a small
// TNC that answers every command line in command mode, switches to
// transparent mode on "T" and back on a break, and plays a calling station
// from a script of lines. When the program waits with nothing left to happen
// for `idleLimit` of virtual time, wait() throws Idle, which ends the scenario.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_stamp.h"
#include "common/text.h"
#include "platform/platform.h"

namespace testing_support {

struct Idle {};

class FakeTnc {
  public:
    enum class Mode { Command, Converse, Transparent };

    // What the host wrote: each line (CR stripped) and "<BREAK>" for a break.
    std::vector<std::string> written;
    // Everything the host wrote while transparent, raw.
    std::string transparentOut;
    Mode mode = Mode::Command;
    bool carrier = false;
    bool answerCommands = true;  // echo each command line and a "cmd:" prompt

    // Lines a calling station types, delivered one at a time whenever the host
    // waits with nothing else to read (after a connect).
    std::deque<std::string> stationLines;

    // Bytes waiting to be read by the host.
    std::string toHost;
    // A long stream for the host, read after toHost (a plain string read from
    // its front would cost a copy of the rest for every byte).
    void queueBulk(std::string bytes) { bulk_ += std::move(bytes); }
    bool hasBulk() const { return bulkRead_ < bulk_.size(); }
    std::optional<uint8_t> takeByte();

    // When set and giving a text, that text answers a command line in command
    // mode (also "T") instead of everything the line would do (e.g. a report
    // that comes as the answer).
    std::function<std::optional<std::string>(const std::string& line)> answer;

    // A station calls: carrier up and the connect report, then its lines.
    void connect(const std::string& callsignAndRoute, std::vector<std::string> lines = {});
    // The station hangs up: "*** DISCONNECTED" and carrier down.
    void hangUp();

    // Host side.
    void hostWrites(std::string_view bytes);
    void hostBreak(bool on);

    // The commands written in command mode, in order (breaks included).
    std::vector<std::string> commands() const { return written; }

  private:
    std::string partial_;
    bool breakOn_ = false;
    std::string bulk_;
    std::size_t bulkRead_ = 0;
};

class FakePlatform : public platform::Platform {
  public:
    FakePlatform();

    FakeTnc tnc;
    std::deque<platform::Key> keys;
    std::vector<std::string> commandsRun;  // runCommand / runShell / replaceWith
    std::string replaceFailure = "not available in tests";
    std::function<void(const std::string&)> onReplace;  // sees the program's files at that moment
    std::function<void(const std::string&)> onCommand;  // the same for runCommand
    std::function<void()> onWait;                       // at every wait, before anything else
    std::string tail;
    std::chrono::milliseconds idleLimit{std::chrono::hours(1)};
    int beeps = 0;
    std::vector<std::string> operatorReports;  // reportToOperator, in order
    std::vector<std::string> consoleNotices;   // consoleNotice, in order
    bool linkReturned = false;                 // the serial link came back (once)
    bool linkPresent = true;                   // the serial link is there
    bool tncInside = false;                    // the TNC is the program's own (agw://)
    std::chrono::milliseconds replyTimeout{5000};
    bool stopRequest = false;  // a signal asked the program to end
    // When >= 0, a signal arrives after this many more looks at stopRequested.
    int stopAfterLooks = -1;
    bool keysEnd = false;          // no key comes after those in `keys`
    bool headlessDisplay = false;  // headless(): no console drawn, keys from a script

    // Scheduled actions, run when the virtual clock reaches their time.
    void at(std::chrono::milliseconds when, std::function<void()> action);
    // Virtual time since the start.
    std::chrono::milliseconds now() const { return now_; }
    void setClock(const station::DateTime& start);

    // Typing at the console: UTF-8 is not converted here; give Shift-JIS.
    void type(std::string_view bytes);
    void press(int trap) { keys.push_back(platform::Key::ofTrap(trap)); }

    // platform::Platform
    platform::Console& console() override { return console_; }
    void beep() override;
    void reportToOperator(const std::string& text) override { operatorReports.push_back(text); }
    void consoleNotice(const std::string& text) override { consoleNotices.push_back(text); }
    std::optional<platform::Key> readKey() override;
    bool keyboardEnded() override { return keysEnd && keys.empty(); }
    bool headless() const override { return headlessDisplay; }
    bool serialOpen(const std::string& description) override;
    void serialClose() override {}
    std::optional<uint8_t> serialRead() override;
    bool serialHasInput() override { return !tnc.toHost.empty() || tnc.hasBulk(); }
    // Bytes written while the link is away are lost, as on the real port.
    void serialWrite(std::string_view bytes) override {
        if (linkPresent) tnc.hostWrites(bytes);
    }
    void serialBreak(bool on) override {
        if (linkPresent) tnc.hostBreak(on);
    }
    bool serialCarrier() override { return linkPresent && tnc.carrier; }
    bool serialReturned() override { return std::exchange(linkReturned, false); }
    bool serialPresent() override { return linkPresent; }
    bool tncInsideProgram() const override { return tncInside; }
    std::chrono::milliseconds tncReplyTimeout() const override { return replyTimeout; }
    bool stopRequested() override {
        if (stopAfterLooks >= 0 && stopAfterLooks-- == 0) stopRequest = true;
        return stopRequest;
    }
    std::string dateText() override;
    std::string timeText() override;
    int secondsSinceMidnight() override;
    std::chrono::milliseconds monotonic() override { return now_; }
    // The files are real: their clock is the system's.
    std::int64_t fileClock() override { return station::systemFileClock(); }
    void wait(std::chrono::milliseconds timeout, WaitFor what) override;
    using Platform::wait;
    double pacing() const override { return pacing_; }
    double screenPacing() const override { return screenPacing_.value_or(pacing_); }
    std::string replaceWith(const std::string& name, const std::vector<std::string>& args) override;
    int runCommand(const std::string& commandLine) override;
    int runShell() override;
    std::string commandTail() override { return tail; }
    const station::DosPaths& dosPaths() const override { return paths_; }
    // The station directory the fake's DOS paths stand for.
    void setWorkingDirectory(const std::string& directory) {
        paths_ = station::DosPaths(directory, [this] { return fileClock(); });
    }
    // What a DOS drive letter stands for, as PLATFORM.INI's drive.A..D set it.
    void setDrive(char letter, const std::string& directory) { paths_.setDrive(letter, directory); }

    std::string openedDescription;
    double pacing_ = 0;
    std::optional<double> screenPacing_;  // unset: pacing_

  private:
    void runDue();
    station::DateTime clockAt(std::chrono::milliseconds t) const;
    platform::Console console_;
    station::DosPaths paths_;
    std::chrono::milliseconds now_{0};
    std::chrono::milliseconds idleSince_{0};
    long startSecondOfDay_ = 9 * 3600 + 30 * 60;
    int startYear_ = 2026, startMonth_ = 12, startDay_ = 20;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled_;
};

}  // namespace testing_support
