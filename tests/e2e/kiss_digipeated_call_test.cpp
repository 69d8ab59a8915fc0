// hostrun on a KISS modem that the test plays, with a caller of its own
// that calls through a digipeater: the frame reaches the station with the
// digipeater's has-been-repeated bit set. The station must answer back
// along the path, and the login and LOG.DAT must carry it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/ax25/ax25_frame.h"
#include "platform/ax25/kiss.h"
#include "tests/support/air_session.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using station::ax25::Address;
using station::ax25::Frame;
using station::ax25::FrameType;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

// The modem and, behind it on the air, JA1ABC calling JL1XYZ-1 via RELAY:
// a small AX.25 v2.0 peer that takes every frame in order (the air here
// loses nothing) and acknowledges what came in one read.
class ScriptedCaller {
  public:
    ScriptedCaller() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 1);
    }
    ~ScriptedCaller() {
        if (fd_ >= 0) ::close(fd_);
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

    bool acceptStation(Millis timeout) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd_ >= 0;
    }

    // Frames from the caller, as the modem hears them after RELAY repeated them.
    void send(Frame f) {
        f.destination = *Address::parse("JL1XYZ-1");
        f.source = *Address::parse("JA1ABC");
        Address relay = *Address::parse("RELAY");
        relay.flag = true;
        f.digipeaters = {relay};
        const std::string bytes = station::kiss::encodeData(0, station::ax25::encode(f));
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void call() {
        Frame sabm;
        sabm.type = FrameType::kSABM;
        sabm.pollFinal = true;
        send(sabm);
    }
    void type(const std::string& line) {
        Frame i;
        i.type = FrameType::kI;
        i.ns = vs_;
        i.nr = vr_;
        i.info = line + "\r";
        vs_ = static_cast<uint8_t>((vs_ + 1) & 7);
        send(i);
    }

    // Serves the station until `done` holds or the time is up.
    bool serveUntil(const std::function<bool()>& done, Millis timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100))) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            std::vector<station::kiss::Frame> frames;
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), frames);
            bool acknowledge = false;
            for (const station::kiss::Frame& k : frames) {
                const std::optional<Frame> f = station::ax25::decode(k.contents);
                if (k.command != station::kiss::Command::kData || !f) continue;
                heard_.push_back(*f);
                acknowledge |= take(*f);
            }
            if (acknowledge) answer(FrameType::kRR, false);
        }
        return true;
    }

    const std::string& received() const { return received_; }
    const std::vector<Frame>& heard() const { return heard_; }
    bool released() const { return released_; }

  private:
    // True when an RR should follow.
    bool take(const Frame& f) {
        switch (f.type) {
            case FrameType::kI:
                if (f.ns == vr_) {
                    received_ += f.info;
                    vr_ = static_cast<uint8_t>((vr_ + 1) & 7);
                }
                if (f.pollFinal) answer(FrameType::kRR, true);
                return !f.pollFinal;
            case FrameType::kRR:
            case FrameType::kRNR:
            case FrameType::kREJ:
                if (f.command && f.pollFinal) answer(FrameType::kRR, true);
                return false;
            case FrameType::kDISC:
                answer(FrameType::kUA, true);
                released_ = true;
                return false;
            default:
                return false;
        }
    }
    void answer(FrameType type, bool final) {
        Frame f;
        f.type = type;
        f.command = false;
        f.pollFinal = final;
        f.nr = vr_;
        send(f);
    }

    int listener_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    station::kiss::Decoder decoder_;
    uint8_t vs_ = 0, vr_ = 0;
    std::string received_;
    std::vector<Frame> heard_;
    bool released_ = false;
};

TEST(KissDigipeatedCall, TheStationAnswersAlongThePathAndTheLogKeepsIt) {
    ScriptedCaller caller;
    StationRun run(kDemo);
    // The tncsim of the harness stays unused: the test is the caller.
    run.onTheAir("kiss://127.0.0.1:" + std::to_string(caller.port()), 1, "JL1XYZ-1");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(caller.acceptStation(10s)) << run.programOutput();
    ASSERT_TRUE(caller.serveUntil(
        [&] { return run.stationTncLog().find("CONO ON\"") != std::string::npos; }, 20s));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));

    caller.call();
    ASSERT_TRUE(caller.serveUntil(
        [&] { return caller.received().find(demoPrompt()) != std::string::npos; }, 30s))
        << printable(caller.received()) << run.stationTncLog();
    // Every frame back to the caller goes via RELAY, not yet repeated.
    const auto toCaller = [](const Frame& f) { return f.destination.text() == "JA1ABC"; };
    const auto first = std::find_if(caller.heard().begin(), caller.heard().end(), toCaller);
    ASSERT_NE(first, caller.heard().end());
    EXPECT_EQ(first->type, FrameType::kUA);
    for (const Frame& f : caller.heard()) {
        if (f.destination.text() != "JA1ABC") continue;
        ASSERT_EQ(f.digipeaters.size(), 1u) << station::ax25::describe(f);
        EXPECT_EQ(f.digipeaters[0].text(), "RELAY");
        EXPECT_FALSE(f.digipeaters[0].flag);
    }
    EXPECT_THAT(run.stationTncLog(), HasSubstr("connected: JA1ABC VIA RELAY"));

    caller.type("B");
    caller.type("73 via the relay");
    ASSERT_TRUE(caller.serveUntil([&] { return caller.released(); }, 30s))
        << printable(caller.received());
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 10s, "JA1ABC VIA RELAY"))
        << run.readFile("LOG.DAT").value_or("");
}

}  // namespace
}  // namespace testing_support
