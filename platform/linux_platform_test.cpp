/*
 * Tests the keyboard reader and the whole Linux platform through real descriptors: a pipe or
 * pseudo-terminal supplies the keys, a loopback TCP socket plays the serial link and a temporary
 * directory holds the settings. The platform tests build theirs through the fixture's start(), and
 * what they write to the pipe or socket comes back through wait(), readKey() or serialRead().
 * Elapsed time is often the thing under test: a lower bound shows that a wait slept, a loose upper
 * bound that it ended early. The platform is a local of each test, so it is destroyed before the
 * fixture's pipe and directory, which it uses.
 */
#include "platform/linux_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/keyboard/keyboard.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

// Clock handed to a Keyboard built without a platform. It counts from the steady clock's own
// epoch, so its values cannot be compared with monotonic(), which counts from the platform's
// construction.
milliseconds steadyNow() {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// Processor time used by the whole process. It stands still while the process sleeps in poll(),
// which is how the idle test tells sleeping from spinning.
milliseconds cpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Owns both ends of a pipe that stands in for the keyboard. O_CLOEXEC keeps the ends out of
// programs the tests start, so such a child cannot hold the write end open and hide the end of
// input.
class Pipe {
  public:
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe() {
        closeWriteEnd();
        ::close(fds_[0]);
    }
    int readEnd() const { return fds_[0]; }
    void write(std::string_view bytes) {
        // A short write counts as a failure too. ASSERT_EQ leaves only this helper, so the calling
        // test goes on after it.
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWriteEnd() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        // The destructor calls this again after a test has closed the end itself; the -1 keeps a
        // reused descriptor number from being closed the second time.
        fds_[1] = -1;
    }

  private:
    int fds_[2] = {-1, -1};
};

TEST(Keyboard, PipedInputIsDecodedLikeATerminal) {
    Pipe input;
    Keyboard keyboard(input.readEnd(), KeyMap(), steadyNow);
    EXPECT_FALSE(keyboard.next().has_value());
    input.write("a\x1bOP\n");
    // The five bytes make three keys: 'a', then ESC O P as the single trap 1, then LF as byte 13,
    // the code Return gives on a terminal.
    EXPECT_EQ(keyboard.next(), Key::ofByte('a'));
    EXPECT_EQ(keyboard.next(), Key::ofTrap(1));
    EXPECT_EQ(keyboard.next(), Key::ofByte(13));
    EXPECT_FALSE(keyboard.next().has_value());
    input.closeWriteEnd();
    EXPECT_FALSE(keyboard.next().has_value());
    EXPECT_EQ(keyboard.pollFd(), -1);  // an ended pipe is not polled (it would never sleep)
}

TEST(Keyboard, TerminalIsTakenKeyByKeyAndGivenBack) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    // The pseudo-terminal has to start in line mode, or the later checks that the mode was changed
    // and put back would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    {
        // The inner block ends this object's life before the attributes are read again, so the
        // final comparison covers what its destructor restores.
        Keyboard keyboard(slave, KeyMap(), steadyNow);
        termios raw{};
        ::tcgetattr(slave, &raw);
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
        EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
        EXPECT_TRUE(raw.c_lflag & ISIG);  // Ctrl-C still ends the program
        // Return arrives as CR and is not turned into LF; no line is awaited.
        ASSERT_EQ(::write(master, "ab\r", 3), 3);
        std::vector<Key> got;
        // The bytes pass through the terminal layer and may not be readable at once. poll()
        // without descriptors is a plain 2 ms sleep, so this gives up after roughly 200 ms.
        for (int i = 0; i < 100 && got.size() < 3; ++i) {
            if (auto k = keyboard.next())
                got.push_back(*k);
            else
                ::poll(nullptr, 0, 2);
        }
        EXPECT_EQ(got, (std::vector<Key>{Key::ofByte('a'), Key::ofByte('b'), Key::ofByte(13)}));
        keyboard.release();
        termios handedOver{};
        ::tcgetattr(slave, &handedOver);
        EXPECT_TRUE(handedOver.c_lflag & ICANON);
        keyboard.reclaim();
        ::tcgetattr(slave, &raw);
        EXPECT_FALSE(raw.c_lflag & ICANON);
    }
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    ::close(slave);
    ::close(master);
}

// A station directory with its own PLATFORM.INI, removed afterwards.
class StationDirectory {
  public:
    explicit StationDirectory(const std::string& settings) {
        // The process id keeps parallel test runs apart, and the counter separates directories
        // made within one run.
        path_ = fs::temp_directory_path() / ("linux_platform_test_" + std::to_string(::getpid()) +
                                             "_" + std::to_string(counter_++));
        fs::create_directories(path_);
        // The temporary stream is closed at the end of this statement, so the settings are fully
        // on disk before a platform reads them.
        std::ofstream(path_ / "PLATFORM.INI") << settings;
    }
    ~StationDirectory() { fs::remove_all(path_); }
    std::string path() const { return path_.string(); }

  private:
    static inline int counter_ = 0;
    fs::path path_;
};

class LinuxPlatformTest : public testing::Test {
  protected:
    std::unique_ptr<Platform> start(const std::string& settings,
                                    std::vector<std::string> arguments = {}) {
        // The headless line comes first in every settings file, so no test draws on the terminal
        // it runs in. A second call in the same test would remove the earlier directory.
        directory = std::make_unique<StationDirectory>("display = headless\n" + settings);
        LinuxPlatformOptions options;
        options.workingDirectory = directory->path();
        options.arguments = std::move(arguments);
        options.keyboardFd = keys.readEnd();
        return makeLinuxPlatform(options);
    }
    Pipe keys;
    std::unique_ptr<StationDirectory> directory;
};

TEST_F(LinuxPlatformTest, WaitEndsAtOnceForAWaitingKeyAndSleepsOtherwise) {
    auto platform = start("");
    keys.write("x");
    milliseconds before = platform->monotonic();
    platform->wait(milliseconds(2000));
    EXPECT_LT(platform->monotonic() - before, milliseconds(500));
    EXPECT_EQ(platform->readKey(), Key::ofByte('x'));

    before = platform->monotonic();
    // The platform asks poll() for one millisecond more than the remaining whole milliseconds, and
    // checks its deadline again afterwards, so the sleep cannot fall short of 20 ms.
    platform->wait(milliseconds(20));
    milliseconds slept = platform->monotonic() - before;
    EXPECT_GE(slept, milliseconds(20));
    EXPECT_LT(slept, milliseconds(1000));
}

TEST_F(LinuxPlatformTest, KeyTypedDuringTheWaitEndsIt) {
    auto platform = start("");
    // The pipe holds the byte; poll() sees it at once, as it would a keypress.
    keys.write("\x1b[15~");
    platform->wait(milliseconds(2000));
    EXPECT_EQ(platform->readKey(), Key::ofTrap(5));
}

// A lone ESC could be the start of a longer sequence, so it is held back at first. wait() uses the
// keyboard's deadline as a wake-up time and has the key expire on its next turn, which ends the
// wait long before the 2000 ms are over.
TEST_F(LinuxPlatformTest, LoneEscapeArrivesAfterItsTimeoutWithinAWait) {
    auto platform = start("");
    keys.write("\x1b");
    milliseconds before = platform->monotonic();
    platform->wait(milliseconds(2000));
    milliseconds took = platform->monotonic() - before;
    EXPECT_GE(took, KeyDecoder::kEscapeTimeout);
    EXPECT_LT(took, milliseconds(1000));
    EXPECT_EQ(platform->readKey(), Key::ofByte(27));
}

TEST_F(LinuxPlatformTest, PauseThatWaitsForNothingIsNotCutShortByAKey) {
    auto platform = start("");
    keys.write("x");
    milliseconds before = platform->monotonic();
    // With both flags false the byte is still read into the keyboard's queue during the wait, but
    // it does not end it. readKey() finds it there later, since a queued key is looked for even
    // after the platform has marked the keyboard dry.
    platform->wait(milliseconds(20), Platform::WaitFor{false, false});
    EXPECT_GE(platform->monotonic() - before, milliseconds(20));
    EXPECT_EQ(platform->readKey(), Key::ofByte('x'));  // still there afterwards
}

TEST_F(LinuxPlatformTest, KeyMappingFromTheSettings) {
    auto platform = start("keys.F10 = 10\nkeys.F11 = 30\n");
    keys.write("\x1b[21~\x1b[23~\x1b[24~");
    // No wait() is needed first: a new platform has not marked the keyboard dry, so readKey()
    // looks at the pipe itself. The third key, F12, has no line in these settings and so checks
    // its default.
    EXPECT_EQ(platform->readKey(), Key::ofTrap(10));
    EXPECT_EQ(platform->readKey(), Key::ofTrap(kSystemEndKey));
    EXPECT_EQ(platform->readKey(), Key::ofTrap(kHelpKey));
}

TEST_F(LinuxPlatformTest, IdleWaitUsesNoCpuEvenWithInputEndedAndTheServerMissing) {
    // The worst idle case: the key pipe has ended and COM1 keeps failing.
    auto platform = start("com1 = tcp://127.0.0.1:1\n");
    EXPECT_FALSE(platform->serialOpen("COM1:9600,N,8,1,RS,RB2048"));
    keys.closeWriteEnd();
    // The wait that sees the input end returns at once, and says so once.
    EXPECT_FALSE(platform->keyboardEnded());
    milliseconds started = platform->monotonic();
    // The end of input is only noticed when the pipe is read, which happens inside this wait. It
    // returns early because the keyboard had not ended when it began; the waits below start with
    // an ended keyboard and sleep their full time, 4 x 25 = 100 ms.
    platform->wait(milliseconds(5000));
    EXPECT_LT(platform->monotonic() - started, milliseconds(2000));
    EXPECT_TRUE(platform->keyboardEnded());
    milliseconds cpuBefore = cpuTime();
    milliseconds before = platform->monotonic();
    for (int i = 0; i < 4; ++i) platform->wait(milliseconds(25));
    EXPECT_GE(platform->monotonic() - before, milliseconds(100));
    EXPECT_LT(cpuTime() - cpuBefore, milliseconds(30));  // a spinning wait burns all 100
}

// A raw TCP server to stand in for the TNC.
class TncServer {
  public:
    TncServer() {
        // The address is zeroed, so bind() gets port 0 and the system picks a free one;
        // getsockname() then tells which, for com1() to put into the settings.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 2), 0);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~TncServer() {
        if (connection_ >= 0) ::close(connection_);
        ::close(listener_);
    }
    std::string com1() const { return "com1 = tcp://127.0.0.1:" + std::to_string(port_) + "\n"; }
    bool accept() {
        pollfd p{listener_, POLLIN, 0};
        // Without this poll, accept4() would block the test for good if the platform never
        // connected.
        if (::poll(&p, 1, 2000) != 1) return false;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }
    void send(std::string_view data) {
        // MSG_NOSIGNAL turns a connection closed by the other side into a failed assertion instead
        // of a SIGPIPE that would kill the test program.
        ASSERT_EQ(::send(connection_, data.data(), data.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(data.size()));
    }
    // Collects until `count` bytes are there, the peer closes, or about two seconds of silence
    // have passed. It may return more than `count`, as a chunk is kept whole, so comparing the
    // result also catches surplus bytes that arrived with it.
    std::string receive(std::size_t count) {
        std::string got;
        for (int i = 0; i < 200 && got.size() < count; ++i) {
            pollfd p{connection_, POLLIN, 0};
            if (::poll(&p, 1, 10) != 1) continue;
            char chunk[256];
            ssize_t n = ::recv(connection_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }

  private:
    int listener_ = -1, connection_ = -1, port_ = 0;
};

TEST_F(LinuxPlatformTest, SerialInputEndsAWaitAndIsReadInOrder) {
    TncServer tnc;
    auto platform = start(tnc.com1() + "com1.carrier = reports\n");
    ASSERT_TRUE(platform->serialOpen("COM1:9600,N,8,1,RS,RB2048"));
    ASSERT_TRUE(tnc.accept());
    platform->serialWrite("MY JA1ABC\r");
    EXPECT_EQ(tnc.receive(10), "MY JA1ABC\r");

    // Finding nothing marks the line dry, so the platform does not look at it again until a wait.
    // The text sent next can therefore only come in through wait().
    EXPECT_FALSE(platform->serialHasInput());
    tnc.send("*** CONNECTED to JA1XYZ\r");
    milliseconds before = platform->monotonic();
    platform->wait(milliseconds(2000));
    EXPECT_LT(platform->monotonic() - before, milliseconds(1000));
    std::string got;
    // TCP may deliver the 24 bytes in pieces, so reading and short waits alternate until all are
    // there.
    for (int i = 0; i < 100 && got.size() < 24; ++i) {
        while (auto b = platform->serialRead()) got.push_back(static_cast<char>(*b));
        if (got.size() < 24) platform->wait(milliseconds(10));
    }
    EXPECT_EQ(got, "*** CONNECTED to JA1XYZ\r");
    EXPECT_TRUE(platform->serialCarrier());
}

TEST_F(LinuxPlatformTest, GatheredWritesLeaveTogetherAtTheNextWaitOrBreak) {
    TncServer tnc;
    // A raw TCP link has no break: the TNC's escape goes instead, after the text.
    auto platform = start(tnc.com1() + "com1.guard = 0\n");
    ASSERT_TRUE(platform->serialOpen("COM1:9600,N,8,1"));
    ASSERT_TRUE(tnc.accept());
    platform->gatherSerialWrites();
    platform->serialWrite("line 1\r");
    platform->serialWrite("line 2\r");
    // The two lines make 14 bytes, far below the 4096 at which gathered writes leave by
    // themselves. wait() flushes before it looks at its timeout, so zero is enough.
    platform->wait(milliseconds(0));
    EXPECT_EQ(tnc.receive(14), "line 1\rline 2\r");
    platform->serialWrite("before the break\r");
    // The break flushes the gathered text first, so its 17 bytes go ahead of the four-byte escape,
    // 21 in all, without a wait in between.
    platform->serialBreak(true);
    platform->serialBreak(false);
    EXPECT_EQ(tnc.receive(21), "before the break\r\x03\x03\x03\r");
}

TEST_F(LinuxPlatformTest, WaitForKeysOnlyIsNotEndedBySerialInput) {
    TncServer tnc;
    auto platform = start(tnc.com1());
    ASSERT_TRUE(platform->serialOpen("COM1:9600,N,8,1"));
    ASSERT_TRUE(tnc.accept());
    tnc.send("cmd:");
    milliseconds before = platform->monotonic();
    // Serial input is still serviced during a wait for keys, so it does not pile up in the socket,
    // but only the deadline ends the wait.
    platform->wait(milliseconds(20), Platform::WaitFor{true, false});
    EXPECT_GE(platform->monotonic() - before, milliseconds(20));
    EXPECT_TRUE(platform->serialHasInput());  // taken into the buffer meanwhile
}

// True when `text` has digits where `pattern` has '9' and the same byte elsewhere.
bool matchesDigits(const std::string& text, std::string_view pattern) {
    // The length check also keeps pattern[i] in range below. "07:45:10" fits "99:99:99", while
    // "7:45:10" is refused here.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST_F(LinuxPlatformTest, ClockTexts) {
    auto platform = start("");
    EXPECT_TRUE(matchesDigits(platform->dateText(), "9999-99-99")) << platform->dateText();
    std::string time = platform->timeText();
    ASSERT_TRUE(matchesDigits(time, "99:99:99")) << time;
    int seconds = platform->secondsSinceMidnight();
    EXPECT_GE(seconds, 0);
    EXPECT_LT(seconds, 86400);
    int fromText = std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
                   std::stoi(time.substr(6, 2));
    // The clock is read twice, so a small difference is allowed. If midnight falls between the
    // readings, 23:59:59 gives 86399 and 00:00:00 gives 0; the remainder turns that difference of
    // 86399 into 0.
    EXPECT_LE(std::abs(seconds - fromText) % 86399, 2);
    milliseconds a = platform->monotonic();
    EXPECT_GE(platform->monotonic(), a);
}

TEST_F(LinuxPlatformTest, ProcessesAndTheCommandTail) {
    auto platform = start("", {"-S", "extra"});
    EXPECT_EQ(platform->commandTail(), "-S extra");
    EXPECT_EQ(platform->runCommand("exit 3"), 3);
    std::string marker = directory->path() + "/ran";
    EXPECT_EQ(platform->runCommand("echo done > '" + marker + "'"), 0);
    EXPECT_TRUE(fs::exists(marker));
    // On success this call would replace the test program itself, so it is tried with a name that
    // should not exist beside it. Only the failure path returns, with the reason and the terminal
    // taken back.
    std::string reason = platform->replaceWith("no-such-sibling-program", {});
    EXPECT_NE(reason.find("cannot start"), std::string::npos) << reason;
    EXPECT_NE(reason.find("no-such-sibling-program"), std::string::npos) << reason;
}

TEST_F(LinuxPlatformTest, ShellSettingIsTheInteractiveShell) {
    auto platform = start("shell = /bin/false\n");
    // /bin/false ends with status 1, which shows that the configured program ran; one that could
    // not be started would give 127.
    EXPECT_EQ(platform->runShell(), 1);
}

TEST_F(LinuxPlatformTest, DrivesMapThroughTheSettings) {
    fs::path drive = fs::temp_directory_path() / ("drive_b_" + std::to_string(::getpid()));
    fs::create_directories(drive / "bbs");
    std::ofstream(drive / "bbs" / "index.dat") << "";
    auto platform = start("drive.B = " + drive.string() + "\n");
    // The upper-case DOS name has to come out as the lower-case path that exists on disk, under
    // the directory set for drive B.
    EXPECT_EQ(platform->mapPath("B:\\BBS\\INDEX.DAT"), (drive / "bbs" / "index.dat").string());
    fs::remove_all(drive);
}

TEST_F(LinuxPlatformTest, BeepIsCountedAsAConsoleBell) {
    auto platform = start("");
    int bells = platform->console().bells();
    platform->beep();
    EXPECT_EQ(platform->console().bells(), bells + 1);
}

}  // namespace
}  // namespace platform
