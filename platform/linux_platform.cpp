#include "platform/linux_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <stdexcept>

#include "common/dos_path.h"
#include "common/file_stamp.h"
#include "common/sjis.h"
#include "common/text.h"
#include "platform/display/display.h"
#include "platform/display/terminal_display.h"
#include "platform/display/window_display.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/serial_port.h"
#include "platform/settings.h"
#include "platform/station_lock.h"

namespace platform {

namespace {

using std::chrono::milliseconds;

station::DateTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string directoryOfThisProgram() {
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    path.resize(static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".") return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Runs `argv` as a child and waits for it. While it runs, the interrupt and
// quit keys belong to the child, as with system().
int runChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t child = ::fork();
    if (child == 0) {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
        ::execvp(args[0], args.data());
        std::string why = "cannot start " + argv[0] + ": " + std::strerror(errno) + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, why.data(), why.size());
        (void)ignored;
        ::_exit(127);
    }
    int status = -1;
    if (child > 0) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    if (child < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// An interrupt, a termination request or a hang-up of the terminal asks the
// program to end. The handler only notes it and writes one byte to a pipe
// that wait() polls, so the program wakes and ends itself at its next wait
// point; nothing else happens inside the handler.
volatile sig_atomic_t stopSignalled = 0;
int stopPipe[2] = {-1, -1};

extern "C" void noteStopSignal(int) {
    int saved = errno;
    stopSignalled = 1;
    if (stopPipe[1] >= 0) {
        ssize_t ignored = ::write(stopPipe[1], "", 1);
        (void)ignored;
    }
    errno = saved;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installs the handlers while a platform lives; the ones they replace come
// back with restoreStopSignals(). Returns the pipe's reading end.
int armStopSignals(struct sigaction (&previous)[3]) {
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &action, &previous[i]);
    return stopPipe[0];
}

void restoreStopSignals(const struct sigaction (&previous)[3]) {
    for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &previous[i], nullptr);
}

void drainStopPipe() {
    char bytes[64];
    while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
    }
}

class LinuxPlatform : public Platform {
  public:
    explicit LinuxPlatform(const LinuxPlatformOptions& options)
        : start_(std::chrono::steady_clock::now()),
          options_(options),
          arguments_(options.arguments),
          paths_(options.workingDirectory, [this] { return fileClock(); }) {
        LoadedSettings loaded = loadSettings(joinPath(options.workingDirectory, "PLATFORM.INI"));
        if (!loaded.errors.empty()) throw std::runtime_error(joinLines(loaded.errors));
        settings_ = loaded.settings;
        display_ = makeDisplay(loaded.messages);
        for (const std::string& message : loaded.messages) {
            // Standard error has them too, at once, unless it is the
            // terminal the console takes (the display repeats them at the
            // end) or the headless display already writes them there.
            if (!headless_ && !holdReports_) writeToStandardError(message);
            display_->noticeUntilKey(message);
        }
        for (std::size_t i = 0; i < settings_.drives.size(); ++i)
            if (!settings_.drives[i].empty())
                paths_.setDrive(static_cast<char>('A' + i), settings_.drives[i]);
        keyboard_ = std::make_unique<Keyboard>(options.keyboardFd, settings_.keys, clock());
        serial_ = std::make_unique<SerialPort>(
            settings_.com1, settings_.carrier,
            [this](const std::string& text) { display_->notice(text); }, clock(),
            [this](const std::string& name) {
                LinkOptions link = settings_.link;
                link.stopFd = stopFd_;
                link.stopRequested = [] { return stopSignalled != 0; };
                return makeSerialLinkWith(name, link);
            });
        serial_->setBreakWay(settings_.breakWay,
                             std::chrono::milliseconds(std::lround(settings_.guardSeconds * 1000)),
                             {});
        stopFd_ = armStopSignals(previousHandlers_);
    }

    ~LinuxPlatform() override {
        flushSerial();
        if (stopFd_ >= 0) restoreStopSignals(previousHandlers_);
        serial_.reset();
        keyboard_.reset();            // the terminal's own mode back before the display lets go
        display_->present(console_);  // what the program showed last stays to be read
        display_->suspend(Display::LeaveBehind::ConsoleText);
        display_.reset();
        if (heldReportsLeftOut_ > 0)
            writeToStandardError("(" + std::to_string(heldReportsLeftOut_) +
                                 " earlier reports left out)");
        for (const std::string& line : heldReports_) writeToStandardError(line);
    }

    Console& console() override { return console_; }
    void beep() override { console_.bell(); }
    void consoleNotice(const std::string& text) override {
        if (headless_) display_->notice(station::sjisToUtf8(text));
    }

    void reportToOperator(const std::string& text) override {
        std::string line;
        for (char c : station::sjisToUtf8(text))
            if (uint8_t(c) >= 0x20 && c != 0x7f) line += c;
        if (!holdReports_) {
            writeToStandardError(line);
            return;
        }
        heldReports_.push_back(line);
        if (heldReports_.size() > kHeldReports) {
            heldReports_.erase(heldReports_.begin());
            ++heldReportsLeftOut_;
        }
    }

    std::optional<Key> readKey() override {
        if (!keysDry_ || keyboard_->hasQueuedKey()) {
            std::optional<Key> key = keyboard_->next();
            keysDry_ = !key;
            if (key) {
                display_->keyPressed();
                return key;
            }
        }
        // A window's keys are taken in by wait().
        if (windowKeys_.empty()) return std::nullopt;
        Key key = windowKeys_.front();
        windowKeys_.pop_front();
        display_->keyPressed();
        return key;
    }
    bool keyboardEnded() override { return keyboard_->ended() && !keyboard_->hasQueuedKey(); }
    bool headless() const override { return headless_; }

    bool serialOpen(const std::string& description) override { return serial_->open(description); }
    void serialClose() override {
        flushSerial();
        serial_->close();
    }
    std::optional<uint8_t> serialRead() override {
        if (serialDry_ && !serial_->hasBuffered()) return std::nullopt;
        std::optional<uint8_t> byte = serial_->read();
        serialDry_ = !byte;
        return byte;
    }
    bool serialHasInput() override {
        if (serialDry_) return serial_->hasBuffered();
        serialDry_ = !serial_->hasInput();
        return !serialDry_;
    }
    void serialWrite(std::string_view bytes) override {
        if (!gatherWrites_) return serial_->write(bytes);
        pendingSerial_ += bytes;
        if (pendingSerial_.size() >= kSerialBatchBytes) flushSerial();
    }
    void gatherSerialWrites() override { gatherWrites_ = true; }
    void serialBreak(bool on) override {
        flushSerial();
        serial_->setBreak(on);
    }
    bool serialCarrier() override { return serial_->carrier(); }
    std::optional<std::chrono::milliseconds> raiseBreakGuard() override {
        return serial_->raiseGuard();
    }
    bool serialReturned() override { return serial_->takeReturned(); }
    bool serialPresent() override { return serial_->isOpen(); }
    bool tncInsideProgram() const override { return serial_->tncInsideProgram(); }
    milliseconds tncReplyTimeout() const override {
        return milliseconds(static_cast<long>(settings_.replyTimeoutSeconds * 1000));
    }

    std::string dateText() override { return station::dateText(localNow()); }
    std::string timeText() override { return station::timeText(localNow()); }
    int secondsSinceMidnight() override {
        station::DateTime t = localNow();
        return t.hour * 3600 + t.minute * 60 + t.second;
    }
    milliseconds monotonic() override { return now(); }
    std::int64_t fileClock() override { return station::systemFileClock(); }
    milliseconds untilNextSecond() override {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        // A millisecond past the boundary, so the clock reads the new second.
        return milliseconds(1000 - t.tv_nsec / 1000000 + 1);
    }

    using Platform::wait;
    void wait(milliseconds timeout, WaitFor what) override {
        flushSerial();
        display_->present(console_);
        const milliseconds deadline = now() + std::max(timeout, milliseconds(0));
        const bool keyboardHadEnded = keyboard_->ended();
        while (true) {
            serial_->maintain();
            keyboard_->expire();
            takeWindowKeys();
            // What has arrived is taken in below, when poll() says so.
            if ((what.keys && (keyboard_->hasQueuedKey() || !windowKeys_.empty())) ||
                (what.serial && serial_->hasBuffered()))
                return;
            const milliseconds current = now();
            if (current >= deadline) return;
            milliseconds wake = deadline;
            // A window that cannot wake the poll is looked at every few ms.
            if (display_->hasOwnEvents() && display_->eventFd() < 0)
                wake = std::min(wake, current + milliseconds(10));
            if (auto retry = serial_->retryAt()) wake = std::min(wake, *retry);
            if (auto escape = keyboard_->deadline()) wake = std::min(wake, *escape);
            pollfd fds[4] = {{keyboard_->pollFd(), POLLIN, 0},
                             {serial_->pollFd(), serial_->pollEvents(), 0},
                             {stopFd_, POLLIN, 0},
                             {display_->eventFd(), POLLIN, 0}};
            // poll() ignores entries whose descriptor is negative.
            int timeoutMs = static_cast<int>(std::max<milliseconds::rep>(
                (wake - current).count() + (wake > current ? 1 : 0), 0));
            int ready = ::poll(fds, 4, timeoutMs);
            if (ready < 0 && errno == EINTR) {
                display_->present(console_);  // a resized terminal is drawn again at once
                continue;
            }
            if (ready < 0) return;  // cannot happen with valid arguments
            if (ready == 0) continue;
            if (fds[0].revents) keyboard_->readWaiting();
            if (fds[1].revents) serial_->service(fds[1].revents);
            // What was there has been taken in; what comes later is the
            // next wait's to see.
            keysDry_ = serialDry_ = true;
            // No key will come: a caller waiting for one learns it now (once;
            // later waits sleep their time, as there is nothing to poll).
            if (what.keys && !keyboardHadEnded && keyboard_->ended()) return;
            if (fds[2].revents) {
                drainStopPipe();
                return;  // woken once for the request; the program takes it from here
            }
        }
    }
    double pacing() const override { return settings_.pacing; }
    double screenPacing() const override {
        return settings_.screenPacing.value_or(settings_.pacing);
    }
    std::size_t tncLineLength() const override { return settings_.tncLineLength; }
    bool stopRequested() override { return stopSignalled != 0; }

    std::string replaceWith(const std::string& name,
                            const std::vector<std::string>& args) override {
        std::string path = joinPath(directoryOfThisProgram(), name);
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        handOverTerminal(Display::LeaveBehind::Nothing);
        std::cout.flush();
        std::fflush(nullptr);
        stationLock_.keepAcrossExec(true);
        ::execv(path.c_str(), raw.data());
        std::string reason = "cannot start " + path + ": " + std::strerror(errno);
        stationLock_.keepAcrossExec(false);
        takeBackTerminal();
        return reason;
    }

    std::string holdStation() override { return stationLock_.take(options_.workingDirectory); }

    int runCommand(const std::string& commandLine) override {
        return runForeground({"/bin/sh", "-c", commandLine});
    }

    int runShell() override {
        std::string shell = settings_.shell;
        if (shell.empty()) {
            const char* fromEnvironment = std::getenv("SHELL");
            shell = fromEnvironment && *fromEnvironment ? fromEnvironment : "/bin/sh";
        }
        return runForeground({shell});
    }

    std::string commandTail() override {
        std::string tail;
        for (const std::string& a : arguments_) tail += (tail.empty() ? "" : " ") + a;
        return tail;
    }

    const station::DosPaths& dosPaths() const override { return paths_; }

  private:
    // Gathered writes leave at least at this size.
    static constexpr std::size_t kSerialBatchBytes = 4096;
    void flushSerial() {
        if (pendingSerial_.empty()) return;
        serial_->write(pendingSerial_);
        pendingSerial_.clear();
    }
    bool gatherWrites_ = false;
    std::string pendingSerial_;

    // A look at the keyboard or the line that found nothing is not made
    // again until the next wait, whose poll() takes in whatever arrives
    // meanwhile: an idle station's loops would otherwise make a system call
    // at every turn.
    bool keysDry_ = false, serialDry_ = false;

    milliseconds now() const {
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start_);
    }
    Keyboard::Clock clock() const {
        return [this] { return now(); };
    }

    static void writeToStandardError(const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    std::unique_ptr<Display> makeDisplay(std::vector<std::string>& messages) {
        bool stdoutIsTerminal = ::isatty(STDOUT_FILENO);
        DisplayKind kind = settings_.display.value_or(stdoutIsTerminal ? DisplayKind::Terminal
                                                                       : DisplayKind::Headless);
        const bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        if (!settings_.display && options_.pictureFirst && desktop && options_.windowFactory)
            kind = DisplayKind::Window;
        if (kind == DisplayKind::Window) {
            WindowOptions window;
            window.title = options_.programName;
            window.keys = settings_.keys;
            std::string why = "this program has no window display";
            if (options_.windowFactory)
                if (auto display = options_.windowFactory(window, why)) return display;
            kind = stdoutIsTerminal ? DisplayKind::Terminal : DisplayKind::Headless;
            messages.push_back(why + "; showing the console " +
                               (stdoutIsTerminal ? "in the terminal" : "nowhere (headless)"));
        }
        if (kind == DisplayKind::Terminal && !stdoutIsTerminal) {
            messages.push_back(
                "display = terminal needs a terminal on standard output; "
                "running headless");
            kind = DisplayKind::Headless;
        }
        // Written now, a report would land in the middle of the drawn console.
        holdReports_ = kind == DisplayKind::Terminal && ::isatty(STDERR_FILENO);
        headless_ = kind == DisplayKind::Headless;
        return kind == DisplayKind::Terminal ? makeTerminalDisplay(options_.pictureFirst)
                                             : makeHeadlessDisplay();
    }

    // A child gets the terminal in its normal mode and, for the terminal
    // program, the serial device; both come back when it ends. A child
    // process finds the console's last text on the normal screen; a program
    // started in this one's place draws its own at once.
    void handOverTerminal(Display::LeaveBehind what) {
        flushSerial();
        display_->present(console_);
        display_->suspend(what);
        keyboard_->release();
    }
    void takeBackTerminal() {
        keyboard_->reclaim();
        display_->resume();
    }
    int runForeground(const std::vector<std::string>& argv) {
        handOverTerminal(Display::LeaveBehind::ConsoleText);
        serial_->release();
        int status = runChild(argv);
        serial_->reclaim();
        takeBackTerminal();
        return status;
    }

    void takeWindowKeys() {
        if (!display_->hasOwnEvents()) return;
        for (const Key& key : display_->takeKeys()) windowKeys_.push_back(key);
    }

    std::chrono::steady_clock::time_point start_;
    LinuxPlatformOptions options_;
    std::vector<std::string> arguments_;
    station::DosPaths paths_;
    Settings settings_;
    Console console_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<SerialPort> serial_;
    int stopFd_ = -1;
    struct sigaction previousHandlers_[3] = {};
    static constexpr std::size_t kHeldReports = 20;
    StationLock stationLock_;
    bool headless_ = false;  // no console is drawn anywhere
    bool holdReports_ = false;
    std::vector<std::string> heldReports_;
    long heldReportsLeftOut_ = 0;
    std::deque<Key> windowKeys_;
};

}  // namespace

std::unique_ptr<Platform> makeLinuxPlatform(const LinuxPlatformOptions& options) {
    return std::make_unique<LinuxPlatform>(options);
}

std::unique_ptr<Platform> makeLinuxPlatform(int argc, char** argv) {
    LinuxPlatformOptions options;
    for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    return makeLinuxPlatform(options);
}

}  // namespace platform
