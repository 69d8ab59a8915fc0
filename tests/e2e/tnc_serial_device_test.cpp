// The station on a serial device: tncsim plays the TNC on a pseudo-terminal
// (no break, no carrier line, as a virtual TNC or a cable without DCD), and
// once more behind ser2net, the serial-port server a sysop puts in front of
// a remote TNC, reached over RFC 2217.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/sjis.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

// What the host gave the TNC in command mode, in order, as the traffic log
// shows it (text escaped), with "<BREAK>" for each way back to command
// mode: the escape's Ctrl-Cs (three in command mode, the two after the one
// that ended converse mode, or three in transparent mode, whose CR then
// makes an empty line).
std::vector<std::string> tncSequenceOf(const std::string& log) {
    std::vector<std::string> sequence;
    const std::string command = "host>tnc command \"";
    bool afterTransparentEscape = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("event transparent \"command character three times\"") == 0 ||
            line.find("\"break\"") != std::string::npos) {
            sequence.push_back("<BREAK>");
            afterTransparentEscape = line.find("three times") != std::string::npos;
            continue;
        }
        if (line.rfind(command, 0) != 0) continue;
        std::string text = line.substr(command.size(), line.rfind('"') - command.size());
        if (text.empty() && afterTransparentEscape) {
            afterTransparentEscape = false;
            continue;
        }
        bool onlyCtrlC = !text.empty() && text.size() % 4 == 0;
        for (std::size_t i = 0; onlyCtrlC && i < text.size(); i += 4)
            onlyCtrlC = text.compare(i, 4, "\\x03") == 0;
        // The beacon's list of stations with mail is the demo's data, not the point here.
        if (const std::size_t mail = text.find("Mail for >");
            text.starts_with("BT ") && mail != std::string::npos)
            text = text.substr(0, mail) + "Mail for >...";
        sequence.push_back(onlyCtrlC ? "<BREAK>" : text);
    }
    return sequence;
}

// The same, one per line, so that a failure shows all of it.
std::string tncSequence(const std::string& log) {
    std::string text;
    for (const std::string& command : tncSequenceOf(log)) text += command + "\n";
    return text;
}

std::string joined(const std::vector<std::string>& sequence) {
    std::string text;
    for (const std::string& command : sequence) text += command + "\n";
    return text;
}

// The demo station's start-up, as the TNC takes it.
std::vector<std::string> startUp() {
    return {
        "<BREAK>",
        "CONO OFF",
        "D",
        // TNC_OPEN.TXT
        "AWLEN 8",
        "PARITY 0",
        "8BITCONV ON",
        "MCOM OFF",
        "MRPT ON",
        "MAXFRAME 4",
        "PACLEN 128",
        "BEACON EVERY 180",
        "M ON",
        "MY JL1XYZ-1",
        "BT",
        "CONV",
        "<BREAK>",
        "CONO OFF",
        "CONO ON",
        "CONO ON",
    };
}

// One call ended by its bye, and the return to waiting.
std::vector<std::string> callAndEnd() {
    return {
        "<BREAK>",
        "CONO OFF",
        "MON OFF",
        "CONM TRANS",
        "T",
        // the bye's disconnect, the beacon and the way back to waiting
        "<BREAK>",
        "D",
        "<BREAK>",
        "BT JL1XYZ-1 Personal BBS\\nMail for >...",
        "D",
        "CONO OFF",
        "CONM CONV",
        "CONV",
        "<BREAK>",
        "CONO OFF",
        "M ON",
        "CONO ON",
        "CONO ON",
    };
}

// One call: the login up to its prompt, then `lines`, until the station
// hangs up.
::testing::AssertionResult session(StationRun& run, const char* callsign,
                                   const std::vector<std::string>& lines) {
    Caller caller;
    if (auto called = run.call(caller, callsign); !called) return called;
    const std::string prompt = station::sjis(" [1] フリートーク >");
    if (!caller.waitUntil([&] { return caller.received().find(prompt) != std::string::npos; }, 15s))
        return ::testing::AssertionFailure() << "no prompt: " << printable(caller.received());
    for (const std::string& line : lines) caller.sendLine(line);
    if (auto closed = caller.waitClosed(20s); !closed) return closed;
    if (caller.received().find("*** DISCONNECTED") == std::string::npos)
        return ::testing::AssertionFailure() << "no disconnect: " << printable(caller.received());
    return ::testing::AssertionSuccess();
}

TEST(TncOnASerialDevice, WholeSessionsOverAPseudoTerminalWithTheEscapeForABreak) {
    StationRun run(kDemo);
    // A TNC of a short command time, so the escape takes little time (the
    // guard itself: EscapeVerifiedAndTheGuardRaised).
    run.tncArguments({"--pty", "--cmdtime", "0.05"});
    run.setting("com1.carrier", "reports");
    run.setting("com1.break", "escape");
    run.setting("com1.guard", "0.1");
    ASSERT_TRUE(run.prepare());
    ASSERT_FALSE(run.tnc().ptyName().empty());
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput();
    ASSERT_TRUE(session(run, "JA1ABC", {"V", "B", "Bench test"}));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));
    EXPECT_TRUE(session(run, "JA1ABC-3", {"B"}));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(6));
    const std::string log = run.tnc().log();  // before the stop adds the system end
    run.stop();

    std::vector<std::string> expected = startUp();
    for (int call = 0; call < 2; ++call) {
        const std::vector<std::string> one = callAndEnd();
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(tncSequence(log), joined(expected));
    EXPECT_EQ(log.find("\"EH?\""), std::string::npos) << "the escape's CR is no error";
    EXPECT_THAT(run.programOutput(), ::testing::HasSubstr("the break goes as the TNC's escape"));
    EXPECT_THAT(run.readFile("LOG.DAT").value_or(""), ::testing::HasSubstr("JA1ABC-3"));
}

// A guard shorter than the TNC's CMDTIME: the escape is not taken, the
// station sees no prompt, raises the guard and says so, and the caller is
// disconnected all the same; the next caller is served.
TEST(TncOnASerialDevice, EscapeVerifiedAndTheGuardRaised) {
    StationRun run(kDemo);
    run.tncArguments({"--pty", "--cmdtime", "1"});
    run.setting("com1.carrier", "reports");
    run.setting("com1.break", "escape");
    run.setting("com1.guard", "0.3");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2, 60s)) << run.programOutput();
    EXPECT_TRUE(session(run, "JA1ABC", {"B", "Guard test notice"})) << run.programOutput();
    EXPECT_THAT(run.programOutput(),
                ::testing::HasSubstr("TNC: no prompt after the escape; the guard is raised to"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4, 60s)) << run.programOutput();
    EXPECT_TRUE(session(run, "JA1XYZ", {"B"})) << run.programOutput();
}

// Waits until something accepts on the Unix socket `path`.
bool acceptingOn(const std::filesystem::path& path, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) return false;
    name.copy(address.sun_path, name.size());
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool accepted =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (accepted) return true;
        ::poll(nullptr, 0, 50);
    }
    return false;
}

TEST(TncOnASerialDevice, Ser2netInFrontOfTheTncOverRfc2217) {
    const std::filesystem::path ser2net = "/usr/sbin/ser2net";
    ASSERT_TRUE(std::filesystem::exists(ser2net))
        << "ser2net is not installed (scripts/install-packages installs it)";
    StationRun run(kDemo);
    run.tncArguments({"--pty", "--cmdtime", "0.05"});  // the escape below takes a short guard
    ASSERT_TRUE(run.prepare());

    // The serial-port server's own configuration: RFC 2217, the TNC's
    // pseudo-terminal as its serial device. It listens on a Unix socket and
    // socat carries a TCP port to it: ser2net resolves even a numeric TCP
    // address with AI_ADDRCONFIG, which finds nothing on a machine whose
    // only network is the loopback (as on an offline build machine).
    const std::filesystem::path socket = run.directory().parent_path() / "ser2net.sock";
    const std::filesystem::path config = run.directory().parent_path() / "ser2net.yaml";
    std::ofstream(config) << "connection: &tnc\n"
                          << "  accepter: telnet(rfc2217),unix," << socket.string() << "\n"
                          << "  connector: serialdev," << run.tnc().ptyName() << ",9600n81,local\n";
    Process server;
    Process::Options options;
    options.outputFile = run.directory().parent_path() / "ser2net.out";
    ASSERT_TRUE(server.start(ser2net.string(), {"-d", "-u", "-c", config.string()}, options));
    ASSERT_TRUE(acceptingOn(socket, 10s))
        << "ser2net does not listen on " << socket << ": "
        << readWholeFile(run.directory().parent_path() / "ser2net.out").value_or("");
    const uint16_t port = freeLoopbackPort();
    Process relay;
    options.outputFile = run.directory().parent_path() / "socat.out";
    ASSERT_TRUE(
        relay.start("/usr/bin/socat",
                    {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                     "UNIX-CONNECT:" + socket.string()},
                    options));
    ASSERT_TRUE(waitUntilListening(port, 10s)) << "socat does not listen on " << port;

    // A pseudo-terminal has no carrier line and takes no break, so neither
    // does the server in front of it.
    run.setting("com1", "rfc2217://127.0.0.1:" + std::to_string(port));
    run.setting("com1.carrier", "reports");
    run.setting("com1.break", "escape");
    run.setting("com1.guard", "0.1");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2)) << run.programOutput();
    EXPECT_TRUE(session(run, "JA1ABC", {"V", "B", "Bench test"}));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(4));
    const std::string log = run.tnc().log();  // before the stop adds the system end
    run.stop();
    relay.stop();
    server.stop();

    std::vector<std::string> expected = startUp();
    const std::vector<std::string> call = callAndEnd();
    expected.insert(expected.end(), call.begin(), call.end());
    EXPECT_EQ(tncSequence(log), joined(expected)) << run.programOutput();
    EXPECT_THAT(run.readFile("LOG.DAT").value_or(""), ::testing::HasSubstr("JA1ABC"));
}

}  // namespace
}  // namespace testing_support
