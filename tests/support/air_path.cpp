/*
 * Runs two or three modems as child processes that hear each other through UDP audio ports.
 * start() fills in a record for each modem, chooses every audio port, and then launches the modems
 * one after another through startModem(), which waits for each to report that it is ready. The
 * records and options_ outlive the launch, so a restart can reuse the ports, seed and
 * configuration lines. The logs are read from each modem's own directory at the moment they are
 * asked for.
 */
#include "tests/support/air_path.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// direwolf takes ports from 1024 to 49151 only, so the system's free-port
// choice (from its ephemeral range, which reaches beyond) cannot be used: a
// port below the ephemeral range that binds now is taken, and a modem that
// still finds it in use is started again on others.
bool bindable(uint16_t port, int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without SO_REUSEADDR, a TCP port that another socket still holds counts as taken. The probe
    // socket is closed before returning, so the answer holds only for this moment.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// TCP and UDP ports are separate spaces, so the probe must use the socket type the port is meant
// for. After 200 failed draws the result is 0, which callers must treat as no port.
uint16_t freePort(int type) {
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<uint16_t>(range(random));
        if (bindable(port, type)) return port;
    }
    return 0;
}

// A file that does not exist yet gives an empty string, so logs can be asked for before a modem
// has written one.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This counts the first attempt too. With up to 15 seconds of waiting in each, a modem that stays
// silent can take about 45 seconds to be reported.
constexpr int kStartTries = 3;

}  // namespace

uint16_t AirPath::freeModemPort() {
    return freePort(SOCK_STREAM);
}

uint16_t AirPath::freeAudioPort() {
    return freePort(SOCK_DGRAM);
}

bool AirPath::direwolfInstalled() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    // Empty PATH entries are skipped, though a shell would read them as the current directory.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / "direwolf").c_str(), X_OK) == 0) return true;
    return false;
}

::testing::AssertionResult AirPath::start(const fs::path& directory,
                                          const std::vector<std::string>& callerConfig,
                                          const std::vector<std::string>& stationConfig) {
    // Everything else keeps its AirOptions default: no losses, no digipeater, seed 1.
    AirOptions options;
    options.callerConfig = callerConfig;
    options.stationConfig = stationConfig;
    return start(directory, options);
}

::testing::AssertionResult AirPath::start(const fs::path& directory, const AirOptions& options) {
    // This must come first, because modems() looks at options_.digipeater to decide whether there
    // is a third modem.
    options_ = options;
    station_.name = "station's modem";
    station_.directory = directory / "station-modem";
    station_.config = options.stationConfig;
    caller_.name = "caller's modem";
    caller_.directory = directory / "caller-modem";
    caller_.config = options.callerConfig;
    digipeater_.name = "digipeater's modem";
    digipeater_.directory = directory / "digipeater-modem";
    int seed = options.seed;
    // All audio ports are chosen before any modem starts, since each one is launched with the
    // ports of the others. In a single loop the first modem would be told to send to port 0.
    for (Modem* modem : modems()) {
        modem->listenPort = freePort(SOCK_DGRAM);
        modem->config.insert(modem->config.end(), options.everyConfig.begin(),
                             options.everyConfig.end());
        // Each its own seed: the two directions of a link do not lose alike.
        modem->seed = seed++;
    }
    for (Modem* modem : modems()) {
        // Modems started before a failure keep running until stop() or the destructor.
        auto started = startModem(*modem);
        if (!started) return started;
    }
    return ::testing::AssertionSuccess();
}

// The order sets the seeds: with seed 1 the station gets 1, the caller 2 and the digipeater 3. The
// digipeater comes last, so adding it leaves the other two seeds unchanged.
std::vector<AirPath::Modem*> AirPath::modems() {
    if (options_.digipeater.empty()) return {&station_, &caller_};
    return {&station_, &caller_, &digipeater_};
}

::testing::AssertionResult AirPath::restartStation() {
    station_.process.stop();
    return startModem(station_);
}

::testing::AssertionResult AirPath::restartCaller(const std::vector<std::string>& callerConfig) {
    caller_.process.stop();
    caller_.config = callerConfig;
    // The new lines replace the old ones entirely, so the lines shared by every modem have to be
    // added again.
    caller_.config.insert(caller_.config.end(), options_.everyConfig.begin(),
                          options_.everyConfig.end());
    return startModem(caller_);
}

::testing::AssertionResult AirPath::startModem(Modem& modem) {
    // Every modem hears every other one.
    std::string sendPorts;
    // With audio ports 20001, 20002 and 20003 for station, caller and digipeater, the caller is
    // given "20001,20003".
    for (Modem* other : modems())
        if (other != &modem)
            sendPorts += (sendPorts.empty() ? "" : ",") + std::to_string(other->listenPort);
    std::string said;
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        // A restart keeps its AGW and KISS ports on the first attempt; a retry draws new ones, so
        // read the port accessors again afterwards. The audio port is never redrawn here, because
        // the other modems may already be sending to it.
        if (attempt > 0 || modem.agwPort == 0) {
            modem.agwPort = freePort(SOCK_STREAM);
            modem.kissPort = freePort(SOCK_STREAM);
        }
        std::vector<std::string> args = {"--kiss-port", std::to_string(modem.kissPort), "--seed",
                                         std::to_string(modem.seed)};
        // Every modem is put on the shared channel, but only the digipeater itself is given the
        // call to repeat for.
        if (!options_.digipeater.empty()) args.insert(args.end(), {"--channel", "shared"});
        if (&modem == &digipeater_) args.insert(args.end(), {"--digipeater", options_.digipeater});
        if (!options_.loseTransmissions.empty())
            args.insert(args.end(), {"--lose-transmissions", options_.loseTransmissions});
        if (!options_.loseDatagrams.empty())
            args.insert(args.end(), {"--lose-datagrams", options_.loseDatagrams});
        args.insert(args.end(), {modem.directory.string(), std::to_string(modem.agwPort),
                                 std::to_string(modem.listenPort), sendPorts});
        // The configuration lines follow the positional arguments, each as one argument, so "MODEM
        // 9600" is not split at its blank.
        args.insert(args.end(), modem.config.begin(), modem.config.end());
        Process::Options options;
        options.pipeStdout = true;
        // Standard output is piped for the ready line below; standard error goes to a file beside
        // the modem's directory, such as station-modem.stderr.
        options.outputFile = modem.directory.string() + ".stderr";
        fs::create_directories(modem.directory);
        setenv("AUDIOLINK", STATION_BIN_DIR "/audiolink", 1);
        auto started = modem.process.start(STATION_SOURCE_DIR "/scripts/air-modem", args, options);
        // A process that cannot be launched is reported at once; only one that launches without
        // becoming ready is tried again.
        if (!started) return started;
        const std::optional<std::string> line = modem.process.readLine(Millis(15000));
        if (line && line->starts_with("air-modem: ready")) return ::testing::AssertionSuccess();
        // Overwritten on each attempt, so the failure message describes the last one.
        said = line.value_or("(nothing)") + "\n" + fileText(options.outputFile);
        modem.process.stop();
    }
    return ::testing::AssertionFailure()
           << "the " << modem.name << " in " << modem.directory << " did not start: " << said;
}

std::string AirPath::stationModemLog() const {
    return fileText(station_.directory / "direwolf.log");
}

std::string AirPath::callerModemLog() const {
    return fileText(caller_.directory / "direwolf.log");
}

std::string AirPath::digipeaterModemLog() const {
    return fileText(digipeater_.directory / "direwolf.log");
}

std::string AirPath::logs() const {
    std::string all =
        "station's modem:\n" + stationModemLog() + "\ncaller's modem:\n" + callerModemLog();
    if (!options_.digipeater.empty()) all += "\ndigipeater's modem:\n" + digipeaterModemLog();
    return all;
}

// The destructor calls this as well, so it can run a second time or with no modem ever started.
void AirPath::stop() {
    digipeater_.process.stop();
    caller_.process.stop();
    station_.process.stop();
}

}  // namespace testing_support
