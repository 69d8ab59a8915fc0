// audiolink: the air between two sound-card modems on one machine.
//
// A modem's transmit audio comes in on standard input as raw samples (ALSA's
// file plugin writes them there as the modem plays them) and leaves in UDP
// datagrams for the other modem's UDP audio input, at the real sample rate:
// a receiver fed faster than it takes audio in overflows its buffer and
// loses frames. Each transmission is followed by a stretch of silence, so
// the receiver hears the carrier drop (a modem holds its retry timer while
// it hears one); between transmissions nothing is sent, as nothing is heard.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/command_line.h"

namespace {

constexpr const char* kUsage =
    R"(Usage: audiolink --to HOST:PORT [--rate N] [--bytes-per-sample N]
                 [--datagram BYTES] [--silence MS]

Reads raw audio on standard input and sends it to HOST:PORT in UDP
datagrams at the real sample rate, with MS milliseconds of silence after each
transmission, so one modem's transmit audio reaches another modem's UDP audio
input (direwolf: ADEVICE UDP:PORT ...) as a radio channel would carry it.

  --to HOST:PORT          where the datagrams go (the receiving modem's port)
  --rate N                samples per second (44100)
  --bytes-per-sample N    bytes of one sample of all channels (2: 16-bit mono)
  --datagram BYTES        audio bytes per datagram (1024)
  --silence MS            silence after each transmission (300)

It ends when its standard input ends.
)";

using Clock = std::chrono::steady_clock;

struct Options {
    std::string host;
    std::string port;
    long rate = 44100;
    long bytesPerSample = 2;
    std::size_t datagram = 1024;
    long silenceMs = 300;
};

bool wholeNumber(std::string_view text, long low, long high, long& value) {
    if (text.empty() || text.size() > 9) return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) return false;
    value = n;
    return true;
}

const station::ProgramInfo kProgram{"audiolink", "1.0", kUsage};

int openSocket(const Options& options) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found);
        rc != 0) {
        std::fprintf(stderr, "audiolink: %s: %s\n", options.host.c_str(), gai_strerror(rc));
        return -1;
    }
    const int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        std::fprintf(stderr, "audiolink: %s:%s: %s\n", options.host.c_str(), options.port.c_str(),
                     std::strerror(errno));
        freeaddrinfo(found);
        if (fd >= 0) close(fd);
        return -1;
    }
    freeaddrinfo(found);
    return fd;
}

// Waits for audio and sends it on its time. `due` is when the next datagram
// is to leave; while audio or silence is being sent the datagrams follow one
// another at the sample rate, and after a quiet spell the first one leaves
// at once.
int run(const Options& options, int out) {
    const std::chrono::nanoseconds datagramTime(static_cast<long long>(options.datagram) *
                                                1'000'000'000LL /
                                                (options.rate * options.bytesPerSample));
    const long silenceDatagrams =
        (options.silenceMs * options.rate * options.bytesPerSample / 1000 +
         static_cast<long>(options.datagram) - 1) /
        static_cast<long>(options.datagram);
    // A transmission may be queued ahead of the air by this much (one minute
    // of audio); beyond that the modem waits for the air, as a sound card
    // makes it wait.
    const std::size_t maxQueued =
        static_cast<std::size_t>(options.rate * options.bytesPerSample * 60);
    const std::string silence(options.datagram, '\0');

    std::string queued;
    long silenceLeft = 0;  // silent datagrams still to send after a transmission
    bool inputOpen = true;
    Clock::time_point due = Clock::now();
    while (inputOpen || !queued.empty() || silenceLeft > 0) {
        const bool sending = !queued.empty() || silenceLeft > 0;
        int timeoutMs = -1;
        if (sending) {
            // A short piece waits one datagram's time for the rest of it.
            const bool shortPiece =
                inputOpen && !queued.empty() && queued.size() < options.datagram;
            const Clock::time_point wake = shortPiece ? due + datagramTime : due;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
            timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd in{inputOpen && queued.size() < maxQueued ? STDIN_FILENO : -1, POLLIN, 0};
        if (poll(&in, 1, timeoutMs) < 0 && errno != EINTR) {
            std::perror("audiolink: poll");
            return 1;
        }
        if (in.revents != 0) {
            char buffer[8192];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) {
                if (!sending) due = Clock::now();
                queued.append(buffer, static_cast<std::size_t>(n));
                silenceLeft = silenceDatagrams;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputOpen = false;
            }
        }
        while ((!queued.empty() || silenceLeft > 0) && Clock::now() >= due) {
            std::string piece;
            if (queued.size() >= options.datagram) {
                piece = queued.substr(0, options.datagram);
                queued.erase(0, options.datagram);
            } else if (!queued.empty()) {
                // The modem writes its audio faster than the air carries it,
                // so a short piece is the end of a transmission, unless more
                // comes before the next datagram is due: then it is padded.
                if (inputOpen && Clock::now() < due + datagramTime) break;
                piece = std::exchange(queued, {});
                piece.resize(options.datagram, '\0');
            } else {
                piece = silence;
                --silenceLeft;
            }
            // A receiver that is not there yet (or no more) loses the audio,
            // as a radio nobody listens to does.
            [[maybe_unused]] const ssize_t sent = send(out, piece.data(), piece.size(), 0);
            due += datagramTime;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (auto status = station::answerInfoOption(kProgram, arg)) return *status;
        if (i + 1 >= argc)
            return station::usageError(kProgram, std::string(arg) + " needs a value");
        const std::string_view value = argv[++i];
        long number = 0;
        if (arg == "--to") {
            const std::size_t colon = value.rfind(':');
            if (colon == std::string_view::npos || colon == 0)
                return station::usageError(kProgram, "not HOST:PORT: " + std::string(value));
            options.host = std::string(value.substr(0, colon));
            options.port = std::string(value.substr(colon + 1));
        } else if (arg == "--rate" && wholeNumber(value, 1000, 192000, number)) {
            options.rate = number;
        } else if (arg == "--bytes-per-sample" && wholeNumber(value, 1, 16, number)) {
            options.bytesPerSample = number;
        } else if (arg == "--datagram" && wholeNumber(value, 16, 65000, number)) {
            options.datagram = static_cast<std::size_t>(number);
        } else if (arg == "--silence" && wholeNumber(value, 0, 60000, number)) {
            options.silenceMs = number;
        } else {
            return station::usageError(kProgram,
                                       "bad option " + std::string(arg) + " " + std::string(value));
        }
    }
    if (options.host.empty()) return station::usageError(kProgram, "--to HOST:PORT is needed");
    const int out = openSocket(options);
    if (out < 0) return 1;
    const int status = run(options, out);
    close(out);
    return status;
}
