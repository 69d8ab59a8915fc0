// audiolink: the air between sound-card modems on one machine.
//
// A modem's transmit audio comes in on standard input as raw samples (ALSA's
// file plugin writes them there as the modem plays them) and leaves in UDP
// datagrams for the other modems' UDP audio inputs, at the real sample rate:
// a receiver fed faster than it takes audio in overflows its buffer and
// loses frames.
//
// How a transmission shows on standard input. direwolf keys up, then writes
// the whole transmission at once (TXDELAY's flags, every frame it bundles,
// TXTAIL's flags): the null device behind the file plugin takes samples as
// fast as they come, so a transmission of seconds arrives within a few
// milliseconds, its last piece shorter than the plugin's buffer. Then direwolf
// writes nothing until the transmission's air time has passed since key-up,
// and only then keys down; its next transmission may begin a little before
// this one has been played here (its reckoning of the time starts before
// the first sample), so it may queue behind it. A transmission is therefore
// one burst of input, and a burst that begins after kTransmissionGap without
// input begins the next transmission.
//
// Each transmission is followed by a stretch of silence, so a receiver hears
// the carrier drop (a modem holds its retry timer while it hears one, and
// with carrier sense waits for the channel to clear); between transmissions
// nothing is sent, as nothing is heard. Two stations that transmit at once
// to one receiver collide: their datagrams reach it interleaved and it
// decodes neither, as a collision on the air loses both. A share of
// whole transmissions and of single datagrams may be lost for each receiver
// apart, decided from a seed (losses.h).
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "tools/audiolink/losses.h"

namespace {

using station::audiolink::Losses;

constexpr const char* kUsage =
    R"(Usage: audiolink --to HOST:PORT [--to HOST:PORT ...] [--rate N]
                 [--bytes-per-sample N] [--datagram BYTES] [--silence MS]
                 [--lose-transmissions PERCENT] [--lose-datagrams PERCENT]
                 [--seed N]

Reads raw audio on standard input and sends it to each HOST:PORT in UDP
datagrams at the real sample rate, with MS milliseconds of silence after each
transmission, so one modem's transmit audio reaches other modems' UDP audio
inputs (direwolf: ADEVICE UDP:PORT ...) as a radio channel would carry it.
A transmission is one burst of input: audio that follows 30 ms without any
begins the next one.

  --to HOST:PORT          a receiver (a modem's UDP audio port); up to 8
  --rate N                samples per second (44100)
  --bytes-per-sample N    bytes of one sample of all channels (2: 16-bit mono)
  --datagram BYTES        audio bytes per datagram (1024)
  --silence MS            silence after each transmission (300)
  --lose-transmissions PERCENT
                          the share of whole transmissions each receiver
                          misses (0); each lost one is named on standard error
  --lose-datagrams PERCENT
                          the share of audio datagrams each receiver misses (0)
  --seed N                what decides which ones are lost (1): the same seed
                          loses the same transmissions and datagrams

It ends when its standard input ends.
)";

using Clock = std::chrono::steady_clock;

// Input that comes after this long without any is the next transmission.
constexpr std::chrono::milliseconds kTransmissionGap{30};
constexpr std::size_t kMaxReceivers = 8;

struct Receiver {
    std::string host;
    std::string port;
    int fd = -1;
    uint64_t datagrams = 0;  // audio datagrams meant for it so far
};

struct Options {
    std::vector<Receiver> receivers;
    long rate = 44100;
    long bytesPerSample = 2;
    std::size_t datagram = 1024;
    long silenceMs = 300;
    double transmissionLoss = 0;
    double datagramLoss = 0;
    long seed = 1;
};

// One transmission (or, after a stall, the rest of one) waiting for the air.
struct Transmission {
    uint64_t number = 0;  // counted from 0 since the start
    std::string audio;
    std::size_t sent = 0;       // bytes of it already on the air
    std::vector<bool> lostFor;  // by receiver
    std::size_t left() const { return audio.size() - sent; }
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

bool openSocket(Receiver& receiver) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(receiver.host.c_str(), receiver.port.c_str(), &hints, &found);
        rc != 0) {
        std::fprintf(stderr, "audiolink: %s: %s\n", receiver.host.c_str(), gai_strerror(rc));
        return false;
    }
    const int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        std::fprintf(stderr, "audiolink: %s:%s: %s\n", receiver.host.c_str(), receiver.port.c_str(),
                     std::strerror(errno));
        freeaddrinfo(found);
        if (fd >= 0) close(fd);
        return false;
    }
    freeaddrinfo(found);
    receiver.fd = fd;
    return true;
}

class Air {
  public:
    explicit Air(Options& options)
        : options_(options),
          losses_(options.transmissionLoss, options.datagramLoss,
                  static_cast<uint64_t>(options.seed)),
          datagramTime_(static_cast<long long>(options.datagram) * 1'000'000'000LL /
                        (options.rate * options.bytesPerSample)),
          silenceDatagrams_((options.silenceMs * options.rate * options.bytesPerSample / 1000 +
                             static_cast<long>(options.datagram) - 1) /
                            static_cast<long>(options.datagram)),
          // A transmission may be queued ahead of the air by this much (one
          // minute of audio); beyond that the modem waits for the air, as a
          // sound card makes it wait.
          maxQueued_(static_cast<std::size_t>(options.rate * options.bytesPerSample * 60)),
          silence_(options.datagram, '\0') {}

    // Waits for audio and sends it on its time. `due_` is when the next
    // datagram is to leave; while audio or silence is being sent the
    // datagrams follow one another at the sample rate, and after a quiet
    // spell the first one leaves at once.
    int run() {
        while (inputOpen_ || sending()) {
            int timeoutMs = -1;
            if (sending()) {
                const Clock::time_point wake = awaitingRest(Clock::now())
                                                   ? std::max(due_, *lastInput_ + kTransmissionGap)
                                                   : due_;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
                timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            pollfd in{inputOpen_ && unsent_ < maxQueued_ ? STDIN_FILENO : -1, POLLIN, 0};
            if (poll(&in, 1, timeoutMs) < 0 && errno != EINTR) {
                std::perror("audiolink: poll");
                return 1;
            }
            if (in.revents != 0) readInput();
            sendDue();
        }
        return 0;
    }

  private:
    bool sending() const { return !queued_.empty() || silenceLeft_ > 0; }

    // The piece at the front is shorter than a datagram and may still grow:
    // the transmission it ends has not been quiet for kTransmissionGap yet.
    bool awaitingRest(Clock::time_point now) const {
        return queued_.size() == 1 && queued_.front().left() < options_.datagram && inputOpen_ &&
               lastInput_ && now < *lastInput_ + kTransmissionGap;
    }

    void readInput() {
        char buffer[8192];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) inputOpen_ = false;
            return;
        }
        const Clock::time_point now = Clock::now();
        if (!sending()) due_ = now;
        const bool next = !lastInput_ || now - *lastInput_ >= kTransmissionGap;
        lastInput_ = now;
        if (next) {
            queued_.push_back(startTransmission(transmissions_++, true));
        } else if (queued_.empty()) {
            // The rest of a transmission whose start has all been sent.
            queued_.push_back(startTransmission(transmissions_ - 1, false));
        }
        queued_.back().audio.append(buffer, static_cast<std::size_t>(n));
        unsent_ += static_cast<std::size_t>(n);
        silenceLeft_ = silenceDatagrams_;
    }

    // `first`: the transmission's beginning, whose losses are named.
    Transmission startTransmission(uint64_t number, bool first) const {
        Transmission t;
        t.number = number;
        for (std::size_t i = 0; i < options_.receivers.size(); ++i) {
            const bool lost = losses_.transmissionLost(i, number);
            t.lostFor.push_back(lost);
            if (lost && first)
                std::fprintf(stderr, "audiolink: transmission %llu lost for %s:%s\n",
                             static_cast<unsigned long long>(number),
                             options_.receivers[i].host.c_str(),
                             options_.receivers[i].port.c_str());
        }
        return t;
    }

    void sendDue() {
        while (sending() && Clock::now() >= due_) {
            if (queued_.empty()) {
                // The silence goes at once, not on the air's time: a receiver
                // takes it in as fast as it comes and hears the carrier drop
                // straight away, so on a channel of three nothing of it is
                // still on its way when the next station (a digipeater that
                // repeats at once) keys up and is heard by the same receiver.
                for (; silenceLeft_ > 0; --silenceLeft_)
                    for (const Receiver& r : options_.receivers) put(r, silence_);
                break;
            } else {
                Transmission& t = queued_.front();
                // The modem writes its audio faster than the air carries it,
                // so a short piece is the end of a transmission, unless more
                // comes within the gap: it is padded with silence.
                if (t.left() < options_.datagram && awaitingRest(Clock::now())) break;
                const std::size_t size = std::min(options_.datagram, t.left());
                std::string piece = t.audio.substr(t.sent, size);
                piece.resize(options_.datagram, '\0');
                t.sent += size;
                unsent_ -= size;
                for (std::size_t i = 0; i < options_.receivers.size(); ++i) {
                    Receiver& r = options_.receivers[i];
                    const bool lost = losses_.datagramLost(i, r.datagrams++);
                    if (!t.lostFor[i] && !lost) put(r, piece);
                }
                if (t.left() == 0) queued_.pop_front();
            }
            due_ += datagramTime_;
        }
    }

    // A receiver that is not there yet (or no more) loses the audio, as a
    // radio nobody listens to does.
    static void put(const Receiver& receiver, const std::string& datagram) {
        [[maybe_unused]] const ssize_t sent =
            send(receiver.fd, datagram.data(), datagram.size(), 0);
    }

    Options& options_;
    Losses losses_;
    const std::chrono::nanoseconds datagramTime_;
    const long silenceDatagrams_;
    const std::size_t maxQueued_;
    const std::string silence_;

    std::deque<Transmission> queued_;
    std::size_t unsent_ = 0;  // bytes queued and not yet sent
    long silenceLeft_ = 0;    // silent datagrams still to send after a transmission
    bool inputOpen_ = true;
    std::optional<Clock::time_point> lastInput_;
    uint64_t transmissions_ = 0;
    Clock::time_point due_ = Clock::now();
};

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
            if (options.receivers.size() == kMaxReceivers)
                return station::usageError(kProgram, "at most 8 receivers");
            options.receivers.push_back(
                {std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))});
        } else if (arg == "--rate" && wholeNumber(value, 1000, 192000, number)) {
            options.rate = number;
        } else if (arg == "--bytes-per-sample" && wholeNumber(value, 1, 16, number)) {
            options.bytesPerSample = number;
        } else if (arg == "--datagram" && wholeNumber(value, 16, 65000, number)) {
            options.datagram = static_cast<std::size_t>(number);
        } else if (arg == "--silence" && wholeNumber(value, 0, 60000, number)) {
            options.silenceMs = number;
        } else if (arg == "--lose-transmissions" && station::audiolink::parsePercentage(value)) {
            options.transmissionLoss = *station::audiolink::parsePercentage(value);
        } else if (arg == "--lose-datagrams" && station::audiolink::parsePercentage(value)) {
            options.datagramLoss = *station::audiolink::parsePercentage(value);
        } else if (arg == "--seed" && wholeNumber(value, 0, 999'999'999, number)) {
            options.seed = number;
        } else {
            return station::usageError(kProgram,
                                       "bad option " + std::string(arg) + " " + std::string(value));
        }
    }
    if (options.receivers.empty()) return station::usageError(kProgram, "--to HOST:PORT is needed");
    for (Receiver& receiver : options.receivers)
        if (!openSocket(receiver)) return 1;
    const int status = Air(options).run();
    for (const Receiver& receiver : options.receivers) close(receiver.fd);
    return status;
}
