// Two data links on a simulated 1200-baud channel that loses whole
// transmissions or pieces of their audio: a reading of several kilobytes
// must get through whole and in order, the link must not give up, and the
// frames must get shorter where bytes are lost. Time is simulated.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/ax25/data_link.h"

namespace station::ax25 {
namespace {

using std::chrono::milliseconds;

enum class Loss { kNone, kTransmissions, kDatagrams };

struct ChannelCase {
    const char* what;
    Modulo modulo;
    Loss loss;
    double share;  // of transmissions, or of 10.7 ms audio datagrams
};
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.what;
}

// Air time of a frame at 1200 bit/s: its bytes, the FCS and a flag.
milliseconds airTime(std::size_t bytes) {
    return milliseconds(static_cast<long>(std::ceil((bytes + 3) * 8 * 1000.0 / 1200)));
}

class Air {
  public:
    Air(const ChannelCase& c, uint32_t seed) : case_(c), random_(seed) {}

    struct Arrival {
        milliseconds at;
        int to;  // 0 the station, 1 the caller
        Frame frame;
    };

    // Frames side `from` hands its modem at `now`: when each arrives, if it does.
    void transmit(int from, std::vector<Frame> frames, Modulo modulo, milliseconds now) {
        for (Frame& f : frames) {
            const std::size_t bytes = encode(f, modulo).size();
            if (busyUntil_[from] <= now) {
                // A new transmission: the key-up delay, and its fate.
                busyUntil_[from] = now + milliseconds(30);
                transmissionLost_[from] =
                    case_.loss == Loss::kTransmissions && draw() < case_.share;
            }
            busyUntil_[from] += airTime(bytes);
            bool lost = transmissionLost_[from];
            if (case_.loss == Loss::kDatagrams) {
                const double datagrams = static_cast<double>(airTime(bytes).count()) / 10.7;
                lost = draw() >= std::pow(1 - case_.share, datagrams);
            }
            ++sent_;
            if (!lost) arrivals_.push_back({busyUntil_[from], 1 - from, std::move(f)});
        }
    }
    std::optional<milliseconds> nextArrival() const {
        std::optional<milliseconds> next;
        for (const Arrival& a : arrivals_)
            if (!next || a.at < *next) next = a.at;
        return next;
    }
    // The arrivals due by `now`, in order.
    std::vector<Arrival> due(milliseconds now) {
        std::vector<Arrival> out;
        std::stable_sort(arrivals_.begin(), arrivals_.end(),
                         [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
        while (!arrivals_.empty() && arrivals_.front().at <= now) {
            out.push_back(std::move(arrivals_.front()));
            arrivals_.erase(arrivals_.begin());
        }
        return out;
    }
    int framesSent() const { return sent_; }
    // Until when side `from` is on the air.
    milliseconds busyUntil(int from) const { return busyUntil_[from]; }

  private:
    double draw() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    ChannelCase case_;
    std::mt19937 random_;
    milliseconds busyUntil_[2] = {milliseconds(0), milliseconds(0)};
    bool transmissionLost_[2] = {false, false};
    std::vector<Arrival> arrivals_;
    int sent_ = 0;
};

class LossyChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(LossyChannel, AReadingGetsThroughWholeAndTheLinkHoldsOn) {
    const ChannelCase& c = GetParam();
    LinkSettings settings;  // the TNC-2's factory values, PACLEN 128
    ChannelModel stationChannel, callerChannel;
    const Address station = *Address::parse("JL1XYZ-1"), caller = *Address::parse("JA1ABC");
    DataLink ours(station, caller, {}, defaultTerms(c.modulo, settings), settings, stationChannel);
    DataLink theirs(caller, station, {}, defaultTerms(c.modulo, settings), settings, callerChannel);
    milliseconds now{0};
    ours.accept(false, now);
    theirs.accept(false, now);
    ours.takeFrames();
    theirs.takeFrames();

    std::string reading;
    for (int i = 0; reading.size() < 8000; ++i)
        reading += "line " + std::to_string(i) + " of the message\r";
    const std::string command = "R 1\r";
    ours.send(reading, now);
    theirs.send(command, now);

    Air air(c, 1234);
    std::string toCaller, toStation;
    std::size_t infoSent = 0, framesLate = 0, infoLate = 0;
    const milliseconds limit = milliseconds(4 * 3600 * 1000);
    while (now < limit) {
        for (int side = 0; side < 2; ++side) {
            DataLink& link = side == 0 ? ours : theirs;
            std::vector<Frame> frames = link.takeFrames();
            if (side == 0) {
                for (const Frame& f : frames) {
                    if (f.type != FrameType::kI) continue;
                    infoSent += f.info.size();
                    if (air.framesSent() > 60) ++framesLate, infoLate += f.info.size();
                }
            }
            air.transmit(side, std::move(frames), c.modulo, now);
        }
        toCaller += theirs.takeReceived();
        toStation += ours.takeReceived();
        if (toCaller.size() == reading.size() && ours.unacknowledgedBytes() == 0 &&
            theirs.unacknowledgedBytes() == 0)
            break;
        if (ours.state() == DataLink::State::kDisconnected ||
            theirs.state() == DataLink::State::kDisconnected)
            break;
        // The caller is a TNC that hears our carrier: its timers wait while
        // we transmit (as direwolf holds them; a TNC-2 waits for a clear
        // channel to send what they ask for). Ours have no carrier to hear
        // through KISS.
        std::optional<milliseconds> next = air.nextArrival();
        if (const auto t = ours.nextTimer(); t && (!next || *t < *next)) next = t;
        if (auto t = theirs.nextTimer()) {
            t = std::max(*t, air.busyUntil(0));
            if (!next || *t < *next) next = t;
        }
        if (!next) break;
        now = std::max(now, *next);
        for (Air::Arrival& a : air.due(now)) (a.to == 0 ? ours : theirs).receive(a.frame, now);
        ours.endOfInput(now);
        theirs.endOfInput(now);
        ours.runTimers(now);
        if (air.busyUntil(0) <= now) theirs.runTimers(now);
    }
    const double seconds = static_cast<double>(now.count()) / 1000;
    std::printf("%s: %zu bytes in %.0f s (%.0f B/s), %d frames, %zu bytes of I fields sent\n",
                c.what, toCaller.size(), seconds, static_cast<double>(toCaller.size()) / seconds,
                air.framesSent(), infoSent);
    EXPECT_EQ(ours.ending(), DataLink::Ending::kNone) << "the station's link gave up";
    EXPECT_EQ(theirs.ending(), DataLink::Ending::kNone) << "the caller's link gave up";
    EXPECT_TRUE(toCaller == reading) << toCaller.size() << " of " << reading.size() << " bytes";
    EXPECT_EQ(toStation, command);
    ASSERT_GT(framesLate, 0u);
    if (c.loss == Loss::kDatagrams) {
        EXPECT_LT(infoLate / framesLate, 96u) << "frames shortened on a channel that loses bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, LossyChannel,
    ::testing::Values(
        ChannelCase{"v2.0 clean", Modulo::k8, Loss::kNone, 0},
        ChannelCase{"v2.2 clean", Modulo::k128, Loss::kNone, 0},
        ChannelCase{"v2.0 30% of transmissions lost", Modulo::k8, Loss::kTransmissions, 0.3},
        ChannelCase{"v2.2 30% of transmissions lost", Modulo::k128, Loss::kTransmissions, 0.3},
        ChannelCase{"v2.0 3% of audio datagrams lost", Modulo::k8, Loss::kDatagrams, 0.03},
        ChannelCase{"v2.2 3% of audio datagrams lost", Modulo::k128, Loss::kDatagrams, 0.03}));

}  // namespace
}  // namespace station::ax25
