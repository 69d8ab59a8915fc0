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
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

uint16_t freePort(int type) {
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<uint16_t>(range(random));
        if (bindable(port, type)) return port;
    }
    return 0;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr int kStartTries = 3;

}  // namespace

uint16_t AirPath::freeModemPort() {
    return freePort(SOCK_STREAM);
}

bool AirPath::direwolfInstalled() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / "direwolf").c_str(), X_OK) == 0) return true;
    return false;
}

::testing::AssertionResult AirPath::start(const fs::path& directory,
                                          const std::vector<std::string>& callerConfig,
                                          const std::vector<std::string>& stationConfig) {
    station_.directory = directory / "station-modem";
    caller_.directory = directory / "caller-modem";
    station_.listenPort = freePort(SOCK_DGRAM);
    caller_.listenPort = freePort(SOCK_DGRAM);
    station_.config = stationConfig;
    auto started = startModem(station_, caller_.listenPort, stationConfig);
    if (!started) return started;
    return startModem(caller_, station_.listenPort, callerConfig);
}

::testing::AssertionResult AirPath::restartStation() {
    station_.process.stop();
    return startModem(station_, caller_.listenPort, station_.config);
}

::testing::AssertionResult AirPath::restartCaller(const std::vector<std::string>& callerConfig) {
    caller_.process.stop();
    return startModem(caller_, station_.listenPort, callerConfig);
}

::testing::AssertionResult AirPath::startModem(Modem& modem, uint16_t sendPort,
                                               const std::vector<std::string>& config) {
    std::string said;
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        if (attempt > 0 || modem.agwPort == 0) modem.agwPort = freePort(SOCK_STREAM);
        std::vector<std::string> args = {modem.directory.string(), std::to_string(modem.agwPort),
                                         std::to_string(modem.listenPort),
                                         std::to_string(sendPort)};
        args.insert(args.end(), config.begin(), config.end());
        Process::Options options;
        options.pipeStdout = true;
        options.outputFile = modem.directory.string() + ".stderr";
        fs::create_directories(modem.directory);
        setenv("AUDIOLINK", STATION_BIN_DIR "/audiolink", 1);
        auto started = modem.process.start(STATION_SOURCE_DIR "/scripts/air-modem", args, options);
        if (!started) return started;
        const std::optional<std::string> line = modem.process.readLine(Millis(15000));
        if (line && line->starts_with("air-modem: ready")) return ::testing::AssertionSuccess();
        said = line.value_or("(nothing)") + "\n" + fileText(options.outputFile);
        modem.process.stop();
    }
    return ::testing::AssertionFailure()
           << "the modem in " << modem.directory << " did not start: " << said;
}

std::string AirPath::logs() const {
    return "station's modem:\n" + fileText(station_.directory / "direwolf.log") +
           "\ncaller's modem:\n" + fileText(caller_.directory / "direwolf.log");
}

void AirPath::stop() {
    caller_.process.stop();
    station_.process.stop();
}

}  // namespace testing_support
