/*
 * Runs the station program and the tncsim simulator as child processes, talks to them over
 * loopback TCP and waits for what they write to files. StationRun ties the parts together:
 * prepare() copies the fixture, starts the simulator and writes the ports it reported into
 * PLATFORM.INI, and only then can the program start or a caller connect. Process keeps each child
 * in a process group of its own, so that stopping it takes its descendants in that group along.
 * The waits turn their time-out into a deadline or hand it to poll(), and report failure by their
 * result instead of blocking for good.
 */
#include "tests/support/e2e_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Never negative, because poll() takes a negative time-out as "wait forever". Fractions are cut
// off: with 0.4 ms left this gives 0.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads errno at the moment of the call, so it has to come before any clean-up that may change
// errno.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Changes A to Z only, whatever the locale; other bytes, such as those of Shift-JIS text, pass
// through.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Carriage returns count as blanks, so lines of a CR LF file lose the "\r" that getline() leaves.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Waits until `done()` holds or the deadline passes, woken by inotify events
// `mask` on `watched` (a file or a directory) rather than by polling.
bool waitForChange(const fs::path& watched, uint32_t mask, Clock::time_point deadline,
                   const std::function<bool()>& done) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The watch is set before done() is first asked: a change that falls between the question and
    // poll() is then already queued and wakes it.
    if (watch >= 0) inotify_add_watch(watch, watched.c_str(), mask);
    bool found = false;
    while (!(found = done()) && remainingMs(deadline) > 0) {
        pollfd p{watch, POLLIN, 0};
        // On a time-out the loop goes back to done() for one last look. Without a usable watch
        // poll() just sleeps out the time, and that last look decides.
        if (poll(&p, 1, remainingMs(deadline)) <= 0) continue;
        char events[4096];
        // Empties the queue, which the non-blocking descriptor allows; events left over would make
        // the next poll() return at once.
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    if (watch >= 0) ::close(watch);
    return found;
}

}  // namespace

// A file that cannot be opened gives nullopt, an empty one an empty string; callers that don't
// care use readAll().
std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string readAll(const fs::path& path) {
    return readWholeFile(path).value_or("");
}

std::string printable(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // Made unsigned first: a plain char may be negative, which would pass the < 0x20 test
        // wrongly and index hex[] out of range. The byte 0x82 splits into 8 and 2 and comes out as
        // \x82.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b >= 0x7f) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// --- TempDir ----------------------------------------------------------------

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/station-e2e-XXXXXX";
    // mkdtemp() writes the final name over the X's, so the pattern must be a writable string. On
    // failure path_ stays empty, which the destructor and StationRun::prepare() test for.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << errnoText("mkdtemp " + pattern);
        return;
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code form is used because a destructor must not throw when something cannot be
    // removed.
    fs::remove_all(path_, ignored);
}

// --- Process ----------------------------------------------------------------

::testing::AssertionResult Process::start(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const Options& options) {
    if (started() && !status_)
        return ::testing::AssertionFailure() << "already started: " << program;
    // A process that has ended may be started again.
    pid_ = -1;
    // reap() returns a stored status without looking at the process, so the former run's status
    // has to go, and with it any output not yet read.
    status_.reset();
    stdoutBuffer_.clear();
    // A child that is gone must not kill the test with SIGPIPE when it is written to.
    signal(SIGPIPE, SIG_IGN);
    // Orphans of the programs (a shell's background job, say) come to this
    // process instead of init, so stop() can wait until they are gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    // Close-on-exec keeps these descriptors out of the children; the child gets its ends only
    // through the dup2 actions below. If a child inherited the write end of its own input,
    // closeInput() would never give it an end of file.
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (pipe2(inPipe, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << errnoText("pipe");
    if (options.pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return ::testing::AssertionFailure() << errnoText("pipe");
    }
    const std::string outputPath =
        options.outputFile.empty() ? std::string("/dev/null") : options.outputFile.string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    if (options.pipeStdout) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    } else {
        // Standard output and standard error open the same file separately. O_APPEND makes each
        // write go to the end, so neither overwrites the other, and a later start adds to the
        // earlier output.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order they were added: a relative output path is resolved in the
    // test's directory, since the change of directory comes after it, but a relative program path
    // in the new one.
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored and blocked signals are inherited through exec. The SIGPIPE ignored above would stay
    // ignored in the child, and a blocked SIGTERM would make stop() wait out its grace time.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group whose id is the child's own pid, which is what lets reap() and
    // stop() signal the whole group as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers refer to the caller's strings, which outlive the call. The first entry is the
    // program's own name and the null marks the end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn() returns its error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(inPipe[0]);
    // While this process held the write end too, readLine() would see no end of file after the
    // child is gone.
    if (options.pipeStdout) ::close(outPipe[1]);
    if (rc != 0) {
        ::close(inPipe[1]);
        if (options.pipeStdout) ::close(outPipe[0]);
        return ::testing::AssertionFailure()
               << "cannot start " << program << ": " << std::strerror(rc);
    }
    pid_ = pid;
    stdinFd_ = inPipe[1];
    stdoutFd_ = options.pipeStdout ? outPipe[0] : -1;
    // A pidfd becomes readable when the process ends, which gives reap() a wait with a time limit;
    // waitpid() has none.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    status_.reset();
    return ::testing::AssertionSuccess();
}

// Loops because a pipe may take only part of the bytes, and blocks while it is full. Once the
// reader is gone, the write fails instead of raising SIGPIPE, which start() has set to be ignored,
// and the rest is dropped.
void Process::writeInput(std::string_view bytes) {
    while (stdinFd_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(stdinFd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program is gone or stopped reading
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Process::closeInput() {
    if (stdinFd_ < 0) return;
    ::close(stdinFd_);
    // The -1 turns later calls of this method and of writeInput() into no-ops and keeps stop()
    // from closing the number again.
    stdinFd_ = -1;
}

// One read may bring several lines or part of one, so the surplus stays in stdoutBuffer_: after
// "a\nb" this returns "a" and keeps "b" until its newline comes. No pipe, a time-out and the end
// of the output all give nullopt.
std::optional<std::string> Process::readLine(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (stdoutFd_ >= 0) {
        if (const auto end = stdoutBuffer_.find('\n'); end != std::string::npos) {
            std::string line = stdoutBuffer_.substr(0, end);
            stdoutBuffer_.erase(0, end + 1);
            return line;
        }
        pollfd p{stdoutFd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) return std::nullopt;
        char buffer[1024];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        stdoutBuffer_.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// Waits for the group leader to end; then nothing of its group may stay
// (the group is killed before the leader is reaped, while its id still
// names only this group).
std::optional<int> Process::reap(Millis timeout) {
    // A process is reaped once; later calls answer from the stored status, since the pid may by
    // then belong to something else.
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    if (pidFd_ >= 0) {
        pollfd p{pidFd_, POLLIN, 0};
        // The leader is still running: nothing has been killed or reaped, and the caller may try
        // again.
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    }
    kill(-pid_, SIGKILL);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention for a death by signal: SIGTERM (15) gives 143, SIGKILL (9)
    // gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // The group's orphans were handed to this process (a child subreaper,
    // see start()); reaping them here means none of them outlives the test.
    for (;;) {
        // Each success reaps one member of the group; the loop ends when waitpid() fails because
        // no child of that group is left.
        if (waitpid(-pid_, nullptr, 0) > 0) continue;
        if (errno != EINTR) break;
    }
    return status_;
}

std::optional<int> Process::waitExit(Millis timeout) {
    return reap(timeout);
}

// Asks with SIGTERM first and uses SIGKILL only when the grace time runs out. A second call sends
// no signal and returns the same status; -1 means never started, or no status obtained.
int Process::stop(Millis grace) {
    if (pid_ <= 0) return -1;
    if (!status_) {
        kill(-pid_, SIGTERM);
        if (!reap(grace)) {
            kill(-pid_, SIGKILL);
            reap(Millis(10000));
        }
    }
    // Done last, because reap() needs the pidfd, and also for a process that waitExit() has
    // already reaped.
    for (int* fd : {&pidFd_, &stdinFd_, &stdoutFd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    return status_.value_or(-1);
}

// --- Connection -------------------------------------------------------------

Connection::~Connection() {
    close();
}

::testing::AssertionResult Connection::connect(uint16_t port) {
    // Dropping the former connection first lets one object be used for several calls in turn.
    close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return ::testing::AssertionFailure() << errnoText("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The message is built before close(), which could overwrite errno.
        const std::string error = errnoText("connect to 127.0.0.1:" + std::to_string(port));
        close();
        return ::testing::AssertionFailure() << error;
    }
    // Small writes go out at once, as typed lines do on a terminal.
    const int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // State of the former connection is cleared only once the new one stands.
    peerClosed_ = false;
    received_.clear();
    return ::testing::AssertionSuccess();
}

// Blocks until the kernel has taken all the bytes. An error ends it silently with the rest unsent,
// so a test notices the loss through a later wait; MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE.
void Connection::send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Sends what fits without blocking and returns how much that was; the rest is up to the caller.
// Zero stands for a full buffer as well as for an error or no connection.
std::size_t Connection::sendAvailable(std::string_view bytes) {
    if (fd_ < 0) return 0;
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// May be called repeatedly. It leaves received_ alone, so what has arrived can still be examined.
void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Does at most one recv() and passes the bytes to absorb(), which a derived class can override, as
// AgwStation does to decode frames. False means a time-out or a closed connection.
bool Connection::readSome(Millis timeout) {
    if (fd_ < 0 || peerClosed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        // An interrupted call is no end of the connection: true lets waitUntil() go round again.
        if (n < 0 && errno == EINTR) return true;
        // An error such as a reset counts as closed by the peer, just like an orderly end.
        peerClosed_ = true;
        return false;
    }
    absorb(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
}

bool Connection::waitUntil(const std::function<bool()>& done, Millis timeout) {
    // Reads at least once, so a zero time-out takes what is there already.
    const auto deadline = Clock::now() + timeout;
    do {
        // Asked before the test for a closed peer: bytes that came just before the close still
        // count, and waitClosed() has peerClosed_ itself as its condition.
        if (done()) return true;
        if (fd_ < 0 || peerClosed_) return false;
        readSome(Millis(remainingMs(deadline)));
    } while (Clock::now() < deadline);
    // The last read may have brought the awaited bytes just as the time ran out.
    return done();
}

::testing::AssertionResult Connection::expect(std::string_view text, Millis timeout) {
    std::size_t at = std::string::npos;
    waitUntil(
        [&] {
            at = received_.find(text);
            return at != std::string::npos;
        },
        timeout);
    if (at == std::string::npos) {
        return ::testing::AssertionFailure()
               << "\"" << printable(text) << "\" did not arrive within " << timeout.count() << " ms"
               << (peerClosed_ ? " (the peer closed the connection)" : "") << "; received: \""
               << printable(received_) << "\"";
    }
    // Everything up to the end of the match is consumed, so successive calls find texts in the
    // order they arrived: after "abcd", expecting "bc" leaves "d". On failure the buffer stays
    // whole.
    received_.erase(0, at + text.size());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Connection::waitClosed(Millis timeout) {
    if (waitUntil([&] { return peerClosed_; }, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the peer did not close within " << timeout.count()
                                         << " ms; received: \"" << printable(received_) << "\"";
}

// --- Caller -------------------------------------------------------------------

::testing::AssertionResult Caller::call(uint16_t stationPort, std::string_view callsignLine) {
    auto connected = connect(stationPort);
    if (!connected) return connected;
    // Sent without waiting for any greeting, so success only says that the connection stands.
    sendLine(callsignLine);
    return ::testing::AssertionSuccess();
}

// --- TncSim -------------------------------------------------------------------

::testing::AssertionResult TncSim::start(const fs::path& logPath,
                                         const std::vector<std::string>& extraArgs) {
    logPath_ = logPath;
    extraArgs_ = extraArgs;
    // Port 0 leaves the choice to the system; launch() learns the numbers from what the simulator
    // prints.
    return launch(0, 0);
}

::testing::AssertionResult TncSim::restart() {
    process_.stop();
    // Asks for the same ports again, so the address already in PLATFORM.INI and the one callers
    // use stay valid.
    return launch(hostPort_, stationPort_);
}

::testing::AssertionResult TncSim::launch(uint16_t hostPort, uint16_t stationPort) {
    // With --pty the host's side is a pseudo-terminal, not a port; with
    // --agw there is none (the stations port is bridged to the air).
    const auto given = [&](const char* option) {
        return std::find(extraArgs_.begin(), extraArgs_.end(), option) != extraArgs_.end();
    };
    const bool pty = given("--pty"), agw = given("--agw");
    std::vector<std::string> args = {"--stations", "127.0.0.1:" + std::to_string(stationPort),
                                     "--log", logPath_.string()};
    if (!pty && !agw)
        args.insert(args.end(), {"--listen", "127.0.0.1:" + std::to_string(hostPort)});
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    Process::Options options;
    options.pipeStdout = true;
    options.outputFile = logPath_.string() + ".stderr";
    auto started = process_.start(STATION_BIN_DIR "/tncsim", args, options);
    if (!started) return started;
    // The simulator names its ports once both listen: no guessing of free
    // ports, no race with another test taking them.
    const std::optional<std::string> line = process_.readLine(Millis(10000));
    unsigned host = 0, stations = 0;
    char ptyName[128] = "";
    const bool reported =
        line &&
        (pty ? std::sscanf(line->c_str(), "tncsim: pty %127[^,], stations port %*[^:]:%u", ptyName,
                           &stations) == 2
         : agw ? std::sscanf(line->c_str(), "tncsim: stations port %*[^:]:%u, calling",
                             &stations) == 1
               : std::sscanf(line->c_str(), "tncsim: host port %*[^:]:%u, stations port %*[^:]:%u",
                             &host, &stations) == 2);
    if (!reported) {
        process_.stop();
        return ::testing::AssertionFailure()
               << "tncsim did not report its ports; it said: " << line.value_or("(nothing)") << " "
               << readWholeFile(options.outputFile).value_or("");
    }
    // Stays 0 with --pty or --agw, where no host port is reported.
    hostPort_ = static_cast<uint16_t>(host);
    stationPort_ = static_cast<uint16_t>(stations);
    ptyName_ = ptyName;
    return ::testing::AssertionSuccess();
}

std::string TncSim::log() const {
    return readWholeFile(logPath_).value_or("");
}

::testing::AssertionResult TncSim::waitForLog(std::string_view text, Millis timeout) const {
    return waitForLogCount(text, 1, timeout);
}

::testing::AssertionResult TncSim::waitForLogCount(std::string_view text, int times,
                                                   Millis timeout) const {
    return waitForTextCount(logPath_, text, times, timeout);
}

::testing::AssertionResult waitForTextCount(const fs::path& file, std::string_view text, int times,
                                            Millis timeout) {
    int seen = 0;
    const auto log = [&] { return readWholeFile(file).value_or(""); };
    const auto enough = [&] {
        // The whole file is read again on each wake-up, so the count includes entries from before
        // the call: to await a second occurrence, ask for 2.
        const std::string all = log();
        seen = 0;
        // Stops once enough are found, so the number in the failure message is not a total beyond
        // "times".
        for (std::size_t at = all.find(text); at != std::string::npos && seen < times;
             at = all.find(text, at + 1))
            ++seen;
        return seen >= times;
    };
    // The directory is watched: the file may not be there yet.
    if (waitForChange(file.parent_path(), IN_MODIFY | IN_CREATE, Clock::now() + timeout, enough))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\"" << printable(text) << "\" seen " << seen << " of " << times << " times in "
           << file << " within " << timeout.count() << " ms; the log:\n"
           << log();
}

// --- StationRun -----------------------------------------------------------------

StationRun::StationRun(fs::path fixture)
    : fixture_(std::move(fixture)), station_(temp_.path() / "station") {}

::testing::AssertionResult StationRun::prepare() {
    // start() and call() both come through here, whichever is first; the copy and the simulator
    // are made just once.
    if (prepared_) return ::testing::AssertionSuccess();
    if (temp_.path().empty()) return ::testing::AssertionFailure() << "no temporary directory";
    std::error_code error;
    if (fixture_.empty()) {
        fs::create_directory(station_, error);
    } else {
        // The program works on this copy, so what it writes leaves the fixture as it was.
        fs::copy(fixture_, station_, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 error);
    }
    if (error) {
        return ::testing::AssertionFailure()
               << "cannot make the station directory from " << fixture_ << ": " << error.message();
    }
    // The simulator must be up before the settings are written, since its port or pty name goes
    // into them. tncArgs_ is read here, so onTheAir() has to be called earlier.
    auto started = tnc_.start(temp_.path() / "tncsim.log", tncArgs_);
    if (!started) return started;
    writePlatformIni();
    prepared_ = true;
    return ::testing::AssertionSuccess();
}

// Keeps the fixture's own lines and replaces (or adds) the settings that
// make the station run against this simulator without a screen or pauses.
void StationRun::writePlatformIni() {
    std::map<std::string, std::string> wanted = {
        {"com1", tnc_.ptyName().empty() ? "rfc2217://127.0.0.1:" + std::to_string(tnc_.hostPort())
                                        : tnc_.ptyName()},
        {"display", "headless"},
        {"pacing", "0"},
    };
    // The test's settings come last and override the defaults above; that is how onTheAir() puts
    // its own com1 in place. Keys are lowered to match the comparison below.
    for (const auto& [key, value] : settings_) wanted[lowerAscii(key)] = value;

    const fs::path path = station_ / "PLATFORM.INI";
    std::string out;
    std::istringstream in(readWholeFile(path).value_or(""));
    for (std::string line; std::getline(in, line);) {
        const std::string stripped = trim(line);
        const auto equals = stripped.find('=');
        if (!stripped.empty() && stripped[0] != '#' && equals != std::string::npos) {
            const std::string key = lowerAscii(trim(std::string_view(stripped).substr(0, equals)));
            if (const auto it = wanted.find(key); it != wanted.end()) {
                out += key + " = " + it->second + "\n";
                // What is left in the map after the loop is what the file lacked, and it is
                // appended at the end. Since a key is replaced in its place, writing the file
                // again before each start does not make it grow.
                wanted.erase(it);
                continue;
            }
            // The fixture's screen pacing (the demo's real timing) is left
            // out: the screens follow the test's pacing unless it sets them.
            if (key == "pacing.screens") continue;
        }
        out += line + "\n";
    }
    for (const auto& [key, value] : wanted) out += key + " = " + value + "\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

::testing::AssertionResult StationRun::start(const std::string& program,
                                             const std::vector<std::string>& args) {
    auto prepared = prepare();
    if (!prepared) return prepared;
    writePlatformIni();  // with the settings given since
    // A bare name is looked up among the built programs; one with a slash is used as given.
    const std::string path = program.find('/') == std::string::npos
                                 ? std::string(STATION_BIN_DIR "/") + program
                                 : program;
    Process::Options options;
    options.workingDirectory = station_;
    options.outputFile = temp_.path() / "program.out";
    return program_.start(path, args, options);
}

::testing::AssertionResult StationRun::call(Caller& caller, std::string_view callsignLine) {
    // Makes sure the simulator is listening and its port known; the station program need not have
    // been started through start().
    auto prepared = prepare();
    if (!prepared) return prepared;
    return caller.call(tnc_.stationPort(), callsignLine);
}

std::string StationRun::programOutput() const {
    return readWholeFile(temp_.path() / "program.out").value_or("");
}

std::optional<std::string> StationRun::readFile(const fs::path& relative) const {
    return readWholeFile(station_ / relative);
}

::testing::AssertionResult StationRun::waitForFile(const fs::path& relative, Millis timeout,
                                                   std::string_view containing) const {
    const fs::path path = station_ / relative;
    const auto there = [&] {
        const std::optional<std::string> content = readWholeFile(path);
        // An empty text is found at position 0, so without one the file's mere existence is
        // enough.
        return content && content->find(containing) != std::string::npos;
    };
    // The directory is watched, since the file may not exist yet; IN_MOVED_TO catches one written
    // under another name and renamed into place.
    if (waitForChange(path.parent_path(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY,
                      Clock::now() + timeout, there))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << relative << (containing.empty() ? "" : " with \"" + printable(containing) + "\"")
           << " did not appear within " << timeout.count() << " ms; the program said:\n"
           << programOutput();
}

void StationRun::onTheAir(uint16_t stationAgwPort, uint16_t callerAgwPort,
                          const std::string& callsign) {
    onTheAir("agw://127.0.0.1:" + std::to_string(stationAgwPort), callerAgwPort, callsign);
}

void StationRun::onTheAir(const std::string& stationCom1, uint16_t callerAgwPort,
                          const std::string& callsign) {
    // A path set here is also the sign, for the two log methods below, that the station's modem
    // traffic is in this file and not in the simulator's log.
    stationTncLog_ = temp_.path() / "station-tnc.log";
    setting("com1", stationCom1);
    setting("com1.log", stationTncLog_.string());
    tncArgs_ = {"--agw", "127.0.0.1:" + std::to_string(callerAgwPort), "--call", callsign};
}

::testing::AssertionResult StationRun::waitUntilAcceptingCalls(int times, Millis timeout) {
    // This command in the log is taken as the sign that the station is ready. The count runs from
    // the start of the log.
    const std::string_view command = "host>tnc command \"CONO ON\"";
    if (stationTncLog_.empty()) return tnc_.waitForLogCount(command, times, timeout);
    return waitForTextCount(stationTncLog_, command, times, timeout);
}

std::string StationRun::stationTncLog() const {
    return stationTncLog_.empty() ? tnc_.log() : readWholeFile(stationTncLog_).value_or("");
}

int StationRun::stop() {
    // The program goes first, while the simulator at the other end of its line is still there.
    // Only the program's status is returned.
    const int status = program_.stop();
    tnc_.stop();
    return status;
}

// Binds to port 0, lets the system pick a number and reads it back with getsockname(). The socket
// is closed before returning, so the number is not reserved; 0 means that none was obtained.
uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Tries a real connection about every 50 ms, so the server sees one that opens and closes again at
// once. With a zero time-out it returns false without trying.
bool waitUntilListening(uint16_t port, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Connection probe;
        if (probe.connect(port)) return true;
        ::poll(nullptr, 0, 50);
    }
    return false;
}

}  // namespace testing_support
