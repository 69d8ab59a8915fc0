// The README's "On the air with a sound card" as a sysop copies it: its
// direwolf.conf lines run through direwolf, changed only where this machine
// differs (no sound card: ALSA's null device; a free port for AGWPORT), and
// its PLATFORM.INI lines given to hostrun, which sets its TNC up on that
// direwolf. A line direwolf cannot take (a comment after a value) keeps it
// from ever listening. The same for "On the air with a KISS TNC": each of
// its PLATFORM.INI blocks, on the direwolf its direwolf.conf makes or on a
// pseudo-terminal standing in for the device it names.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "platform/ax25/ax25_frame.h"
#include "platform/ax25/kiss.h"
#include "tests/support/air_path.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// The lines of the first block indented by four blanks after the line that
// holds `marker`, without their indent.
std::vector<std::string> blockAfter(const std::string& text, const std::string& marker) {
    std::vector<std::string> block;
    std::istringstream lines(text.substr(std::min(text.find(marker), text.size())));
    bool started = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("    ")) {
            started = true;
            block.push_back(line.substr(4));
        } else if (started) {
            break;
        }
    }
    return block;
}

TEST(ReadmeOnTheAir, ItsDirewolfConfAndPlatformIniSetTheStationUp) {
    if (!AirPath::direwolfInstalled())
        GTEST_SKIP() << "direwolf is not installed (apt-get install direwolf)";
    const std::string readme = readAll(STATION_SOURCE_DIR "/README.md");
    const std::vector<std::string> conf = blockAfter(readme, "A `direwolf.conf` for it");
    const std::vector<std::string> ini = blockAfter(readme, "and in `PLATFORM.INI`");
    ASSERT_FALSE(conf.empty());
    ASSERT_FALSE(ini.empty());

    // The README's port, wherever it appears, becomes one that is free here.
    const std::regex agwPort(R"(^AGWPORT\s+(\d+))");
    std::smatch found;
    std::string readmePort;
    for (const std::string& line : conf)
        if (std::regex_search(line, found, agwPort)) readmePort = found[1];
    ASSERT_FALSE(readmePort.empty()) << "the README's direwolf.conf has an AGWPORT";
    const uint16_t agw = AirPath::freeModemPort();
    ASSERT_NE(agw, 0);
    const std::string port = std::to_string(agw);
    auto ported = [&](std::string line) {
        for (std::size_t at; (at = line.find(readmePort)) != std::string::npos;)
            line.replace(at, readmePort.size(), port);
        return line;
    };

    StationRun run(STATION_SOURCE_DIR "/demo");
    run.onTheAir(agw, agw, "JL1XYZ-1");  // the station's TNC log; tncsim's callers there too
    ASSERT_TRUE(run.prepare());
    const fs::path modem = run.directory().parent_path() / "direwolf.conf";
    {
        std::ofstream out(modem);
        bool device = false;
        for (const std::string& line : conf) {
            // Only the sound card's name changes: the rest of the line stays.
            if (std::regex_search(line, found, std::regex(R"(^ADEVICE\s+(\S+))"))) {
                out << line.substr(0, std::size_t(found.position(1))) << "null"
                    << line.substr(std::size_t(found.position(1) + found.length(1))) << "\n";
                device = true;
            } else {
                out << ported(line) << "\n";
            }
        }
        ASSERT_TRUE(device) << "the README's direwolf.conf names a sound card";
    }
    Process direwolf;
    const fs::path direwolfOut = run.directory().parent_path() / "direwolf.out";
    Process::Options options;
    options.outputFile = direwolfOut;
    ASSERT_TRUE(
        direwolf.start("/usr/bin/env", {"direwolf", "-c", modem.string(), "-t", "0"}, options));
    ASSERT_TRUE(waitUntilListening(agw, 10s)) << "direwolf does not take AGW clients:\n"
                                     << readAll(direwolfOut);

    {
        std::ofstream out(run.directory() / "PLATFORM.INI", std::ios::app);
        for (const std::string& line : ini) out << ported(line) << "\n";
    }
    ASSERT_TRUE(run.start("hostrun"));
    EXPECT_TRUE(run.waitUntilAcceptingCalls(2, 30s)) << run.programOutput();
    EXPECT_THAT(run.stationTncLog(), HasSubstr("tnc>host command \"MYCALL was"))
        << "the station's callsign registered with direwolf";
    EXPECT_THAT(run.programOutput(), ::testing::Not(HasSubstr("PLATFORM.INI line")));
    run.stop();
    direwolf.stop();
}

// The blocks indented by four blanks in `text`, each without its indent.
std::vector<std::vector<std::string>> blocksOf(const std::string& text) {
    std::vector<std::vector<std::string>> blocks;
    std::istringstream lines(text);
    bool inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("    ")) {
            inBlock = false;
            continue;
        }
        if (!inBlock) blocks.emplace_back();
        inBlock = true;
        blocks.back().push_back(line.substr(4));
    }
    return blocks;
}

// The value of `key` in a block of PLATFORM.INI lines, without its comment.
std::string valueIn(const std::vector<std::string>& block, const std::string& key) {
    for (const std::string& line : block) {
        std::smatch found;
        if (std::regex_match(line, found, std::regex(R"(\s*([^#=\s]+)\s*=\s*([^#]*?)\s*(#.*)?)")) &&
            found[1] == key)
            return found[2];
    }
    return "";
}

// The bytes a setting's text stands for, as the README explains it: \r,
// \n, \\ and \xHH.
std::string unescaped(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
        } else if (text[++i] == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i] == 'r' ? '\r' : text[i] == 'n' ? '\n' : text[i];
        }
    }
    return bytes;
}

// A pseudo-terminal standing in for a serial device: the station opens its
// name, the test reads what the station writes to it.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        name_ = ::ptsname(master_);
    }
    ~PseudoTerminal() {
        if (master_ >= 0) ::close(master_);
    }
    const std::string& name() const { return name_; }
    const std::string& received() const { return received_; }
    // Reads until `done` holds or the time is up.
    bool readUntil(const std::function<bool()>& done, Millis timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            // The station has let go of its side (EIO): nothing more comes.
            if (n <= 0) return done();
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

  private:
    int master_ = -1;
    std::string name_;
    std::string received_;
};

// The KISS data frames in `bytes` that carry a UI frame from `from`.
bool hasUiFrameFrom(const std::string& bytes, const std::string& from) {
    station::kiss::Decoder decoder;
    std::vector<station::kiss::Frame> frames;
    decoder.feed(bytes, frames);
    for (const station::kiss::Frame& k : frames) {
        if (k.command != station::kiss::Command::kData) continue;
        const std::optional<station::ax25::Frame> f = station::ax25::decode(k.contents);
        if (f && f->type == station::ax25::FrameType::kUI && f->source.text() == from) return true;
    }
    return false;
}

// The station with its PLATFORM.INI ending in `lines`; its TNC's log is the
// block's com1.log when it names one.
struct KissStation {
    explicit KissStation(const std::vector<std::string>& lines) : run(STATION_SOURCE_DIR "/demo") {
        EXPECT_TRUE(run.prepare());
        const std::string own = valueIn(lines, "com1.log");
        tncLog =
            own.empty() ? run.directory().parent_path() / "station-tnc.log" : run.directory() / own;
        std::ofstream out(run.directory() / "PLATFORM.INI", std::ios::app);
        out << "com1.log = " << tncLog.string() << "\n";
        for (const std::string& line : lines) out << line << "\n";
    }
    StationRun run;
    fs::path tncLog;
};

TEST(ReadmeOnTheAir, ItsKissBlocksSetTheStationUpOnEachKindOfTnc) {
    const std::string readme = readAll(STATION_SOURCE_DIR "/README.md");
    const std::size_t start = readme.find("## On the air with a KISS TNC");
    ASSERT_NE(start, std::string::npos);
    const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
    std::vector<std::vector<std::string>> platformIni;
    std::vector<std::string> direwolfConf;
    for (const auto& block : blocksOf(section)) {
        if (!valueIn(block, "com1").empty()) platformIni.push_back(block);
        if (std::any_of(block.begin(), block.end(),
                        [](const std::string& l) { return l.starts_with("KISSPORT"); }))
            direwolfConf = block;
    }
    // The kinds of TNC the section promises, each with its com1.
    std::set<std::string> com1s;
    for (const auto& block : platformIni) com1s.insert(valueIn(block, "com1"));
    for (const char* kind : {"kiss:/dev/ttyUSB0", "kiss://127.0.0.1:8001", "kiss:/dev/rfcomm0"})
        EXPECT_TRUE(com1s.contains(kind)) << kind;
    ASSERT_FALSE(direwolfConf.empty()) << "the section's direwolf.conf";

    for (const auto& block : platformIni) {
        const std::string com1 = valueIn(block, "com1");
        SCOPED_TRACE(com1);
        if (com1.starts_with("kiss://")) {
            if (!AirPath::direwolfInstalled()) continue;
            // direwolf as the section sets it up, on ALSA's null device and a free port.
            const std::string readmePort = com1.substr(com1.rfind(':') + 1);
            const std::string port = std::to_string(AirPath::freeModemPort());
            const auto ported = [&](std::string line) {
                for (std::size_t at; (at = line.find(readmePort)) != std::string::npos;)
                    line.replace(at, readmePort.size(), port);
                return line;
            };
            TempDir dir;
            {
                std::ofstream out(dir.path() / "direwolf.conf");
                for (const std::string& line : direwolfConf)
                    out << (line.starts_with("ADEVICE") ? "ADEVICE null" : ported(line)) << "\n";
            }
            Process direwolf;
            Process::Options options;
            options.outputFile = dir.path() / "direwolf.out";
            ASSERT_TRUE(direwolf.start(
                "/usr/bin/env",
                {"direwolf", "-c", (dir.path() / "direwolf.conf").string(), "-t", "0"}, options));
            ASSERT_TRUE(waitUntilListening(static_cast<uint16_t>(std::stoi(port)), 10s))
                << readAll(options.outputFile);
            std::vector<std::string> lines;
            for (const std::string& line : block) lines.push_back(ported(line));
            KissStation station(lines);
            ASSERT_TRUE(station.run.start("hostrun"));
            EXPECT_TRUE(waitForTextCount(station.tncLog, "host>tnc command \"CONO ON\"", 2, 30s))
                << station.run.programOutput();
            EXPECT_THAT(readAll(station.tncLog),
                        HasSubstr("KISS TNC at 127.0.0.1:" + port + " reached"));
            // The station's start-up text went out through direwolf.
            const auto sent = [&] {
                return readAll(options.outputFile).find("[0L] JL1XYZ-1>CQ:") != std::string::npos;
            };
            for (int look = 0; look < 50 && !sent(); ++look) ::poll(nullptr, 0, 100);
            EXPECT_TRUE(sent()) << readAll(options.outputFile);
            EXPECT_THAT(station.run.programOutput(), Not(HasSubstr("PLATFORM.INI line")));
            station.run.stop();
            direwolf.stop();
            continue;
        }
        ASSERT_TRUE(com1.starts_with("kiss:/dev/"));
        PseudoTerminal device;
        ASSERT_FALSE(device.name().empty());
        const std::string readmeDevice = com1.substr(5);
        std::vector<std::string> lines;
        for (std::string line : block) {
            if (const std::size_t at = line.find(readmeDevice); at != std::string::npos)
                line.replace(at, readmeDevice.size(), device.name());
            lines.push_back(line);
        }
        KissStation station(lines);
        ASSERT_TRUE(station.run.start("hostrun"));
        EXPECT_TRUE(
            device.readUntil([&] { return hasUiFrameFrom(device.received(), "JL1XYZ-1"); }, 30s))
            << printable(device.received()) << station.run.programOutput();
        EXPECT_THAT(station.run.programOutput(), Not(HasSubstr("PLATFORM.INI line")));
        // A start text goes first, before any frame.
        const std::string startText = valueIn(block, "com1.kiss-start");
        if (!startText.empty()) {
            EXPECT_EQ(device.received().substr(0, device.received().find('\xC0')),
                      unescaped(startText));
        }
        const std::size_t before = device.received().size();
        EXPECT_EQ(station.run.stop(), 0) << station.run.programOutput();
        device.readUntil([] { return false; }, 2s);
        const std::string atEnd = device.received().substr(before);
        if (valueIn(block, "com1.kiss-return") == "yes") {
            EXPECT_TRUE(atEnd.ends_with(station::kiss::encodeReturn())) << printable(atEnd);
        } else {
            EXPECT_THAT(atEnd, Not(HasSubstr(station::kiss::encodeReturn())));
        }
    }
}

}  // namespace
}  // namespace testing_support
