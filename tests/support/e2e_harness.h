// End-to-end test harness: real programs over loopback with tncsim.
//
// A StationRun owns a temporary directory laid out as
//
//   <tmp>/station/        the station directory, copied from a fixture; the
//                         program runs here, with a PLATFORM.INI pointing com1
//                         at the simulator, display = headless, pacing = 0
//   <tmp>/tncsim.log      the simulator's traffic log
//   <tmp>/program.out     the program's standard output and error
//
// and the processes started in it, each in its own process group; stop()
// (or the destructor) ends the groups and removes the directory, so a test
// leaves nothing behind. Every wait is a poll() with a time-out: nothing
// sleeps for a fixed time and nothing spins.
//
//   StationRun run(STATION_SOURCE_DIR "/demo");
//   ASSERT_TRUE(run.start("hostrun"));
//   Caller caller;
//   ASSERT_TRUE(run.call(caller, "JA1ABC-1"));
//   EXPECT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 5s));
//   caller.sendLine("B");
//   EXPECT_TRUE(caller.waitClosed(10s));
//   run.stop();
//   EXPECT_THAT(*run.readFile("LOG.DAT"), HasSubstr("JA1ABC"));
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Millis = std::chrono::milliseconds;

// Printable form of received bytes for failure messages (\r, \n, \xNN).
std::string printable(std::string_view bytes);

// The whole of a file's bytes; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);
// The same, empty when it cannot be read.
std::string readAll(const std::filesystem::path& path);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A child process in a process group of its own. The test process makes
// itself a child subreaper on the first start, so orphans of the group come
// to it and stop() can reap every last one of them.
class Process {
  public:
    struct Options {
        std::filesystem::path workingDirectory;  // empty: the test's own
        std::filesystem::path outputFile;        // stdout and stderr; empty: /dev/null
        bool pipeStdout = false;                 // stdout to readLine() instead
    };

    Process() = default;
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts `program` (a path) with `args`; standard input is a pipe. A
    // process that has ended (or was stopped) may be started again.
    ::testing::AssertionResult start(const std::string& program,
                                     const std::vector<std::string>& args, const Options& options);
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes to the program's standard input (e.g. console keys).
    void writeInput(std::string_view bytes);
    // Ends the program's standard input (what was written stays to be read).
    void closeInput();
    // The next line of standard output (with pipeStdout), without its LF.
    std::optional<std::string> readLine(Millis timeout);
    // Waits for the program to end by itself; its exit status (or 128 + the
    // signal), nullopt on time-out.
    std::optional<int> waitExit(Millis timeout);
    // Ends the whole group: SIGTERM, `grace` to go, then SIGKILL for whatever
    // is left of it. Returns the status as waitExit does; -1 when not started.
    int stop(Millis grace = Millis(2000));

  private:
    std::optional<int> reap(Millis timeout);
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    std::string stdoutBuffer_;
    std::optional<int> status_;
};

// A loopback TCP port nobody listens on now, of the system's free ones.
uint16_t freeLoopbackPort();
// Waits until something listens on loopback `port`, for a program that has
// no word for "ready" (ser2net, direwolf); false when the time is up.
bool waitUntilListening(uint16_t port, Millis timeout);

// A TCP connection to a loopback port that collects what arrives. expect()
// consumes what it matched, so successive expects follow the stream.
class Connection {
  public:
    Connection() = default;
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ::testing::AssertionResult connect(uint16_t port);
    bool isOpen() const { return fd_ >= 0; }
    void send(std::string_view bytes);
    // Sends what the socket takes without waiting; the number of bytes taken.
    std::size_t sendAvailable(std::string_view bytes);

    // Waits until `text` has arrived; consumes everything up to and including it.
    ::testing::AssertionResult expect(std::string_view text, Millis timeout);
    // Waits until the peer has closed the connection (what it sent first is kept).
    ::testing::AssertionResult waitClosed(Millis timeout);
    // Reads until `done()` holds or the time is up; true when it holds.
    bool waitUntil(const std::function<bool()>& done, Millis timeout);

    // What arrived and was not consumed yet; and taking it.
    const std::string& received() const { return received_; }
    std::string takeReceived() { return std::exchange(received_, {}); }
    bool peerClosed() const { return peerClosed_; }
    // Closes our side (a hang-up).
    void close();

  protected:
    // Turns what came off the wire into received text; a subclass that speaks
    // a protocol (telnet, RFC 2217) overrides it.
    virtual void absorb(std::string_view wire) { received_ += wire; }
    std::string received_;

  private:
    // Reads once, waiting up to `timeout`; false on time-out or close.
    bool readSome(Millis timeout);
    int fd_ = -1;
    bool peerClosed_ = false;
};

// A station calling in on tncsim's stations port, as a user with nc would.
class Caller : public Connection {
  public:
    // Connects and sends the callsign line ("JA1ABC-1" or "JA1ABC VIA DIGI1").
    ::testing::AssertionResult call(uint16_t stationPort, std::string_view callsignLine);
    // One typed line, ended with LF as nc ends it.
    void sendLine(std::string_view text) { send(std::string(text) + "\n"); }
    void hangUp() { close(); }
};

// Waits until `text` appears `times` times in `file` (a log being written).
::testing::AssertionResult waitForTextCount(const std::filesystem::path& file,
                                            std::string_view text, int times, Millis timeout);

// tncsim on free loopback ports, logging to `logPath`; with "--pty" among
// the extra arguments the host's side is a pseudo-terminal (ptyName()).
class TncSim {
  public:
    ::testing::AssertionResult start(const std::filesystem::path& logPath,
                                     const std::vector<std::string>& extraArgs = {});
    uint16_t hostPort() const { return hostPort_; }
    const std::string& ptyName() const { return ptyName_; }
    uint16_t stationPort() const { return stationPort_; }
    // The traffic log as written so far.
    std::string log() const;
    // Waits until `text` appears in the traffic log.
    ::testing::AssertionResult waitForLog(std::string_view text, Millis timeout) const;
    // Waits until `text` appears `times` times in the traffic log.
    ::testing::AssertionResult waitForLogCount(std::string_view text, int times,
                                               Millis timeout) const;
    Process& process() { return process_; }
    int stop() { return process_.stop(); }
    // Stops the simulator and starts it again on the same ports (a TNC
    // switched off and on, a serial server that dropped its connection); the
    // traffic log starts afresh.
    ::testing::AssertionResult restart();

  private:
    ::testing::AssertionResult launch(uint16_t hostPort, uint16_t stationPort);
    Process process_;
    std::filesystem::path logPath_;
    std::vector<std::string> extraArgs_;
    uint16_t hostPort_ = 0;
    uint16_t stationPort_ = 0;
    std::string ptyName_;
};

// A station directory, tncsim and one program under test.
class StationRun {
  public:
    // `fixture`: a directory copied as the station directory (empty: start
    // from an empty directory).
    explicit StationRun(std::filesystem::path fixture = {});
    ~StationRun() { stop(); }

    // A PLATFORM.INI setting to write besides (or instead of) the harness's own.
    // Settings given before start() are written when it starts the program.
    void setting(const std::string& key, const std::string& value) { settings_[key] = value; }
    // Arguments for tncsim besides the harness's own (e.g. "--pty": then
    // com1 names its pseudo-terminal); before prepare().
    void tncArguments(std::vector<std::string> args) { tncArgs_ = std::move(args); }

    // Copies the fixture, starts tncsim and writes PLATFORM.INI. start() does
    // it when it has not been done.
    ::testing::AssertionResult prepare();
    // Starts `program` in the station directory: a name is looked for in the
    // build's bin directory ("hostrun"), a path is taken as it is.
    ::testing::AssertionResult start(const std::string& program,
                                     const std::vector<std::string>& args = {});

    // Calls in as a station.
    ::testing::AssertionResult call(Caller& caller, std::string_view callsignLine);
    // Console keys for the program (headless display: standard input).
    void sendKeys(std::string_view bytes) { program_.writeInput(bytes); }

    const std::filesystem::path& directory() const { return station_; }
    TncSim& tnc() { return tnc_; }
    // The station on the air, before prepare(): its com1 is the AGW server
    // at `stationAgwPort` (its virtual TNC logging into the run's directory),
    // and tncsim's stations port calls `callsign` through the AGW server at
    // `callerAgwPort` (see AirPath).
    void onTheAir(uint16_t stationAgwPort, uint16_t callerAgwPort, const std::string& callsign);
    // The same with the station's com1 given (e.g. kiss://127.0.0.1:8001).
    void onTheAir(const std::string& stationCom1, uint16_t callerAgwPort,
                  const std::string& callsign);
    // Waits until the host has told the TNC to accept calls `times` times in
    // all: twice when it starts waiting, twice more after each session.
    ::testing::AssertionResult waitUntilAcceptingCalls(
        int times, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The traffic log of the station's own TNC (tncsim's, or on the air the
    // virtual TNC's).
    std::string stationTncLog() const;
    Process& program() { return program_; }
    // The program's standard output and error so far.
    std::string programOutput() const;
    // A file of the station directory (relative path); nullopt when missing.
    std::optional<std::string> readFile(const std::filesystem::path& relative) const;
    // Waits until that file exists and, when `containing` is given, holds
    // that text: e.g. LOG.DAT once the program has logged a session (the
    // program rewrites it by a rename, which is seen at once).
    ::testing::AssertionResult waitForFile(const std::filesystem::path& relative, Millis timeout,
                                           std::string_view containing = {}) const;

    // Ends the program, then tncsim; returns the program's status (-1 when it
    // was never started). The files stay readable until the run is destroyed.
    int stop();

  private:
    void writePlatformIni();
    std::filesystem::path fixture_;
    TempDir temp_;
    std::filesystem::path station_;
    std::map<std::string, std::string> settings_;
    std::vector<std::string> tncArgs_;
    std::filesystem::path stationTncLog_;  // empty: tncsim's log
    bool prepared_ = false;
    TncSim tnc_;
    Process program_;
};

}  // namespace testing_support
