// audiolink end to end: bursts of samples on its standard input, as a modem
// writes its transmissions, and UDP receivers that record what reaches them.
// Each burst is filled with its own byte, so a datagram tells which
// transmission it carries.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// 48000 samples a second of 16 bits, 480 bytes a datagram: 5 ms each.
constexpr std::size_t kDatagram = 480;

class UdpReceiver {
  public:
    UdpReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~UdpReceiver() { ::close(fd_); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Takes every datagram that has arrived.
    void take() {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            datagrams.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> datagrams;

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

struct Heard {
    std::vector<int> order;                // the burst bytes in the order heard
    std::set<int> transmissions;           // the burst bytes heard
    std::map<int, std::size_t> datagrams;  // per burst byte
    std::size_t silent = 0;                // datagrams of silence
    bool mixed = false;                    // a datagram carried two bursts
};

Heard heardBy(const UdpReceiver& receiver) {
    Heard heard;
    for (const std::string& d : receiver.datagrams) {
        std::set<int> bytes;
        for (char c : d)
            if (c != 0) bytes.insert(static_cast<unsigned char>(c));
        if (bytes.empty()) ++heard.silent;
        if (bytes.size() > 1) heard.mixed = true;
        for (int b : bytes) heard.transmissions.insert(b), ++heard.datagrams[b];
        if (bytes.size() == 1 && (heard.order.empty() || heard.order.back() != *bytes.begin()))
            heard.order.push_back(*bytes.begin());
    }
    return heard;
}

// Runs audiolink with `options`, feeding it `bursts` transmissions of
// `bytesEach` bytes each, `gap` apart; what each of two receivers heard.
std::vector<Heard> playBursts(const std::vector<std::string>& options, int bursts,
                              std::size_t bytesEach, Millis gap) {
    UdpReceiver first, second;
    std::vector<std::string> args = {
        "--to",   first.address(), "--to",       second.address(),
        "--rate", "48000",         "--datagram", std::to_string(kDatagram)};
    args.insert(args.end(), options.begin(), options.end());
    Process audiolink;
    EXPECT_TRUE(audiolink.start(STATION_BIN_DIR "/audiolink", args, {}));
    for (int k = 1; k <= bursts; ++k) {
        audiolink.writeInput(std::string(bytesEach, static_cast<char>(k)));
        std::this_thread::sleep_for(gap);  // the modem's quiet between transmissions
        first.take(), second.take();
    }
    audiolink.closeInput();
    EXPECT_EQ(audiolink.waitExit(10s), 0);
    first.take(), second.take();
    return {heardBy(first), heardBy(second)};
}

// Bursts of ten and a half datagrams: the half is padded, never joined to
// the next transmission's start.
constexpr std::size_t kBurst = 10 * kDatagram + kDatagram / 2;

TEST(Audiolink, EachBurstIsOneTransmissionFollowedBySilence) {
    const std::vector<Heard> heard = playBursts({"--silence", "20"}, 4, kBurst, 100ms);
    for (const Heard& h : heard) {
        EXPECT_EQ(h.order, (std::vector<int>{1, 2, 3, 4}));
        for (const auto& [burst, count] : h.datagrams) EXPECT_EQ(count, 11u) << burst;
        EXPECT_FALSE(h.mixed);
        // 20 ms of silence after each: four datagrams of 5 ms.
        EXPECT_EQ(h.silent, 4u * 4);
    }
}

// A modem's next transmission may come before the last one has been played
// (55 ms of audio here, 40 ms apart): it waits its turn, whole.
TEST(Audiolink, ATransmissionThatComesWhileTheLastIsOnTheAirFollowsIt) {
    const std::vector<Heard> heard = playBursts({"--silence", "0"}, 6, kBurst, 40ms);
    for (const Heard& h : heard) {
        EXPECT_EQ(h.order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
        for (const auto& [burst, count] : h.datagrams) EXPECT_EQ(count, 11u) << burst;
        EXPECT_FALSE(h.mixed);
    }
}

TEST(Audiolink, TheSameSeedLosesTheSameTransmissionsForEachReceiverApart) {
    const std::vector<std::string> lossy = {"--silence", "0",      "--lose-transmissions",
                                            "50",        "--seed", "11"};
    const std::vector<Heard> once = playBursts(lossy, 16, 2 * kDatagram, 45ms);
    const std::vector<Heard> again = playBursts(lossy, 16, 2 * kDatagram, 45ms);
    for (std::size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(once[r].transmissions, again[r].transmissions);
        // About half of 16, and never a part of one.
        EXPECT_GE(once[r].transmissions.size(), 3u);
        EXPECT_LE(once[r].transmissions.size(), 13u);
        for (const auto& [burst, count] : once[r].datagrams) EXPECT_EQ(count, 2u) << burst;
    }
    EXPECT_NE(once[0].transmissions, once[1].transmissions);
}

TEST(Audiolink, TheSameSeedLosesTheSameDatagrams) {
    const std::vector<std::string> lossy = {"--silence", "0",      "--lose-datagrams",
                                            "25",        "--seed", "5"};
    const std::vector<Heard> once = playBursts(lossy, 1, 120 * kDatagram, 40ms);
    const std::vector<Heard> again = playBursts(lossy, 1, 120 * kDatagram, 40ms);
    for (std::size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const std::size_t heard = once[r].datagrams.at(1);
        EXPECT_EQ(heard, again[r].datagrams.at(1));
        EXPECT_GT(heard, 120u * 60 / 100);
        EXPECT_LT(heard, 120u * 90 / 100);
    }
}

}  // namespace
}  // namespace testing_support
