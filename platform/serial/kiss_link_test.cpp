// The KISS link against a modem the test plays: a KISS server on a loopback
// port (as direwolf's KISSPORT) or the other side of a pseudo-terminal.
// What the station's TNC does on the air, and a modem that goes away.
#include "platform/serial/kiss_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/ax25/ax25_frame.h"
#include "platform/ax25/kiss.h"
#include "platform/serial/link_waits.h"
#include "platform/serial/serial_links.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/stop_request.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using station::ax25::Address;
using station::ax25::Frame;
using station::ax25::FrameType;
using testing_support::printable;

// The modem's end: bytes to and from the link over a descriptor.
class ModemEnd {
  public:
    virtual ~ModemEnd() { dropLink(); }
    // A fresh decoder keeps half a frame from the old connection from joining the first bytes of
    // the next one. raw_ and kiss_ keep what had already come.
    void dropLink() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        decoder_ = station::kiss::Decoder();
    }
    bool connected() const { return fd_ >= 0; }

    // A failed ASSERT leaves only this function, so the calling test goes on with the failure
    // recorded.
    void write(std::string_view bytes) {
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void sendFrame(const Frame& f) {
        write(station::kiss::encodeData(0, station::ax25::encode(f)));
    }
    // Takes what has come from the link within `wait`.
    void take(std::chrono::milliseconds wait) {
        // Collects for the whole of `wait` and does not stop at the first bytes; only an end of
        // file or an error ends it sooner.
        if (fd_ < 0) return;
        pollfd p{fd_, POLLIN, 0};
        const auto deadline = Clock::now() + wait;
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return;
            raw_.append(buffer, static_cast<std::size_t>(n));
            // The same bytes are kept raw, for exact comparisons, and decoded. The decoder lives
            // across calls, so a frame split over two reads is completed by the second.
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), kiss_);
        }
    }
    std::string& raw() { return raw_; }
    std::vector<station::kiss::Frame>& kissFrames() { return kiss_; }
    // The AX.25 frames among what came (and forgets them).
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        for (const station::kiss::Frame& k : kiss_)
            if (k.command == station::kiss::Command::kData)
                if (auto f = station::ax25::decode(k.contents)) out.push_back(*f);
        // Parameter frames are forgotten here along with the data frames, so a test that wants
        // them reads kissFrames() before calling this.
        kiss_.clear();
        return out;
    }

  protected:
    int fd_ = -1;
    std::string raw_;
    station::kiss::Decoder decoder_;
    std::vector<station::kiss::Frame> kiss_;
};

class KissServer : public ModemEnd {
  public:
    KissServer() { listen(); }
    ~KissServer() override {
        if (listener_ >= 0) ::close(listener_);
    }
    // The first call binds port 0 and stores the port the kernel chose; a later call binds that
    // same port, so the target the link was given stays valid. SO_REUSEADDR lets that succeed
    // while old connections on the port are still winding down.
    void listen() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 1);
    }
    // New calls are refused from here on, but a connection already accepted stays up until
    // dropLink().
    void stopListening() {
        ::close(listener_);
        listener_ = -1;
    }
    // Takes the link's connection, letting the link run meanwhile.
    bool accept(const std::function<void()>& linkRuns, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pollfd p{listener_, POLLIN, 0};
            // Link and server run on one thread, so the wait is cut into 20 ms pieces with
            // linkRuns() between them; a single long poll would keep the link from ever calling.
            if (::poll(&p, 1, 20) > 0) {
                fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                return fd_ >= 0;
            }
            linkRuns();
        }
        return false;
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
};

// A frame from JA1ABC to JL1XYZ-1, the call connectCaller() sets with MY. Sequence numbers stay at
// their defaults, so a test sets nr or ns itself where they matter.
Frame fromCaller(FrameType type, bool command, bool pf) {
    Frame f;
    f.destination = *Address::parse("JL1XYZ-1");
    f.source = *Address::parse("JA1ABC");
    f.type = type;
    f.command = command;
    f.pollFinal = pf;
    return f;
}

class KissLinkTest : public ::testing::Test {
  protected:
    void start(LinkOptions options = {}) {
        link_ = makeKissLink(server_.target(), false, options);
        // Open speaks for the program's side only; the TCP connection is completed later, while
        // acceptLink() runs the link.
        ASSERT_EQ(link_->open(9600), SerialLink::State::Open) << link_->error();
    }
    // Lets the link serve its descriptor for `time`, keeping what it says.
    void run(std::chrono::milliseconds time) {
        const auto deadline = Clock::now() + time;
        while (Clock::now() < deadline) {
            // receive() is called only when the descriptor is ready, as the program does it, so a
            // wake-up the link fails to arrange shows up as a test that times out.
            pollfd p{link_->fd(), POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The deadline can pass between the loop's check and this line, and a negative timeout
            // would make poll() wait for ever.
            if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) > 0) {
                ASSERT_TRUE(link_->receive(received_, 4096));
            }
        }
    }
    bool expect(const std::string& text, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = Clock::now() + timeout;
        while (received_.find(text) == std::string::npos && Clock::now() < deadline) run(20ms);
        const std::size_t at = received_.find(text);
        if (at == std::string::npos) return false;
        // Everything up to the end of the match goes, so successive calls have to name texts in
        // the order they come. After a timeout received_ is left whole for the failure message.
        received_.erase(0, at + text.size());
        return true;
    }
    void command(const std::string& line) {
        ASSERT_TRUE(link_->send(line + "\r"));
        // Waiting for the prompt makes sure the TNC has answered this line before the test goes
        // on.
        ASSERT_TRUE(expect("cmd:")) << line << ": " << printable(received_);
    }
    void acceptLink() {
        ASSERT_TRUE(server_.accept([this] { run(10ms); })) << "the link never called";
    }
    // Frames the modem got within `wait` while the link runs.
    std::vector<Frame> onAir(std::chrono::milliseconds wait = 300ms) {
        // Uses the whole of `wait` even when frames come early, so a check on the number of frames
        // also shows that no more followed.
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            run(10ms);
            server_.take(10ms);
        }
        return server_.frames();
    }
    void connectCaller() {
        // The TNC has to have its call before the SABM comes, since the frame is addressed to it.
        command("MY JL1XYZ-1");
        server_.sendFrame(fromCaller(FrameType::kSABM, true, true));
        ASSERT_TRUE(expect("*** CONNECTED to JA1ABC\r\n"));
        // This also takes the UA away, so later calls of onAir() start with what follows the
        // connect.
        const std::vector<Frame> ua = onAir();
        ASSERT_EQ(ua.size(), 1u);
        EXPECT_EQ(ua[0].type, FrameType::kUA);
    }
    std::vector<std::string> notices() { return link_->takeNotices(); }

    // Declared before link_ and so destroyed after it: the link's destructor closes while the
    // server still exists.
    KissServer server_;
    std::unique_ptr<SerialLink> link_;
    std::string received_;
};

TEST_F(KissLinkTest, ACallOverTcpIsTheTnc2sConnectAndTheCarrierIsTheLink) {
    start();
    acceptLink();
    // The modem is connected by now, yet no station is, and the carrier tells only of the latter.
    EXPECT_EQ(link_->carrier(), false);
    connectCaller();
    EXPECT_EQ(link_->carrier(), true);
    Frame data = fromCaller(FrameType::kI, true, false);
    data.info = "hello\r";
    server_.sendFrame(data);
    EXPECT_TRUE(expect("hello\r"));
    ASSERT_TRUE(link_->send("welcome\r"));
    const std::vector<Frame> out = onAir();
    ASSERT_FALSE(out.empty());
    // The last frame is looked at because an acknowledgement of "hello" may come ahead of it.
    EXPECT_EQ(out.back().type, FrameType::kI);
    EXPECT_EQ(out.back().info, "welcome\r");
    server_.sendFrame(fromCaller(FrameType::kDISC, true, true));
    EXPECT_TRUE(expect("*** DISCONNECTED\r\n"));
    EXPECT_EQ(link_->carrier(), false);
}

TEST_F(KissLinkTest, AModemThatIsNotThereYetIsCalledAgainAndTakesTheParametersSetMeanwhile) {
    server_.stopListening();
    start();
    run(100ms);
    const std::vector<std::string> said = notices();
    // The first try was refused within the 100 ms, and the next is 2 seconds off.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("cannot be reached"), std::string::npos) << said[0];
    // The station's TNC answers all the same.
    command("TXDELAY 20");
    server_.listen();
    // The link's next try falls within the 5 seconds accept() allows.
    acceptLink();
    server_.take(500ms);
    ASSERT_FALSE(server_.kissFrames().empty());
    EXPECT_EQ(server_.kissFrames()[0].command, station::kiss::Command::kTxDelay);
    // TXDELAY 20 as one byte: 20 is 0x14.
    EXPECT_EQ(server_.kissFrames()[0].contents, "\x14"s);
    run(100ms);
    // takeNotices() empties the list, so only what was said since the first look is compared here.
    ASSERT_EQ(notices(),
              std::vector<std::string>{"the KISS TNC at " + server_.target() + " is there again"});
}

TEST_F(KissLinkTest, TheModemGoingAwayMidSessionDoesNotEndIt) {
    start();
    acceptLink();
    // A short T1, so that the poll for the lost frame comes within the time the loop below allows.
    command("FRACK 1");
    connectCaller();
    server_.dropLink();  // direwolf restarted
    run(300ms);
    EXPECT_EQ(link_->carrier(), true);
    ASSERT_TRUE(link_->send("while away\r"));
    acceptLink();  // it is back and the link calls it again
    // The frame sent while it was away is found missing by T1's poll.
    bool polled = false;
    // About 4 seconds in all, in steps of 100 ms, ended by the first RR command with the poll bit.
    for (int i = 0; i < 40 && !polled; ++i)
        for (const Frame& f : onAir(100ms))
            polled |= f.type == FrameType::kRR && f.command && f.pollFinal;
    ASSERT_TRUE(polled);
    Frame answer = fromCaller(FrameType::kRR, false, true);
    // nr 0 says the caller still waits for frame 0, so the station has to send "while away" again.
    answer.nr = 0;
    server_.sendFrame(answer);
    const std::vector<Frame> again = onAir();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0].info, "while away\r");
    EXPECT_EQ(link_->carrier(), true);
    EXPECT_EQ(received_.find("DISCONNECTED"), std::string::npos) << printable(received_);
    // The caller hangs up before the test ends; with the link still up, the destructor's close()
    // would wait for an answer to its DISC.
    server_.sendFrame(fromCaller(FrameType::kDISC, true, true));
    EXPECT_TRUE(expect("*** DISCONNECTED\r\n"));
}

// The station ends while its modem is away with data still unacknowledged:
// the close gives the modem a few seconds to come back, not the air time of
// what is queued.
TEST_F(KissLinkTest, ClosingWithTheModemAwayWaitsOnlyAMoment) {
    start();
    acceptLink();
    connectCaller();
    // 4096 bytes are below kMaxQueuedBytes, so the write returns without waiting for the air.
    ASSERT_TRUE(link_->send(std::string(4096, 'q')));
    // The listener goes first, so that the link's new tries are refused.
    server_.stopListening();
    server_.dropLink();
    run(300ms);
    const auto closing = Clock::now();
    link_->close();
    const auto took = Clock::now() - closing;
    EXPECT_GE(took, kCloseWait - 500ms);
    // The air time of 4096 bytes would allow over 200 seconds, so this bound shows that the
    // shorter wait for an absent modem was used.
    EXPECT_LT(took, kCloseWait + 2s);
}

TEST_F(KissLinkTest, TheStartTextGoesFirstAndTheReturnFrameLast) {
    LinkOptions options;
    options.kissStart = "KISS ON\rRESTART\r";
    options.kissReturn = true;
    start(options);
    acceptLink();
    command("PERSIST 100");
    server_.take(300ms);
    // The start text goes out bare, with no KISS framing. After it comes one parameter frame:
    // command 2, persistence, with 100 as 0x64.
    EXPECT_EQ(server_.raw(), "KISS ON\rRESTART\r\xC0\x02\x64\xC0"s);
    link_->close();
    // What the link wrote before it closed can still be read from the socket afterwards.
    server_.take(300ms);
    EXPECT_EQ(server_.raw().substr(server_.raw().size() - 3), "\xC0\xFF\xC0"s);
}

TEST_F(KissLinkTest, AnIdleLinkWakesNobody) {
    start();
    acceptLink();
    command("MY JL1XYZ-1");
    // Lets the link finish what the command left to do, so that the poll below starts from quiet.
    run(50ms);
    pollfd p{link_->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1500), 0) << "no timer running, nothing heard: no wake-up";
}

// A stop request (SIGTERM) while a long answer fills the TNC's buffer and
// the caller acknowledges nothing: the write comes back at once, so the
// station can end; closing still sends what was queued, and the DISC only
// once the caller has acknowledged all of it.
TEST_F(KissLinkTest, AStopRequestEndsTheWaitForRoomAndTheCloseStillSendsWhatWasQueued) {
    testing_support::StopRequest stop;
    start(stop.options());
    acceptLink();
    connectCaller();
    stop.comeAfter(300ms);
    // 8192 + 2048 = 10240 bytes, more than the queue limit, and nobody acknowledges, so only the
    // stop request can end the write.
    const std::string data(kiss_link::kMaxQueuedBytes + 2048, 's');
    const auto writing = Clock::now();
    const bool sent = link_->send(data);
    const auto wrote = Clock::now() - writing;
    stop.waitUntilCome();
    EXPECT_TRUE(sent);
    EXPECT_GE(wrote, 300ms) << "the write waited for the air until the request";
    EXPECT_LT(wrote, 2s);

    // The caller, now: each I frame in sequence acknowledged, a poll
    // answered, the DISC answered once it comes.
    std::string received;
    bool discAfterData = false;
    // close() blocks the test's own thread until the DISC is answered, so the caller needs
    // another. Until join() only that thread touches server_ and `received`.
    std::thread caller([&] {
        uint8_t expected = 0;
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            server_.take(20ms);
            for (const Frame& f : server_.frames()) {
                // A repeated or out-of-order frame adds nothing to `received`, but is still
                // answered below with the number expected.
                if (f.type == FrameType::kI && f.ns == expected) {
                    received += f.info;
                    // Sequence numbers run from 0 to 7, so frame 7 is followed by 0.
                    expected = static_cast<uint8_t>((expected + 1) % 8);
                }
                if (f.type == FrameType::kDISC) {
                    discAfterData = received == data;
                    // This answer is what lets close() return before its deadline.
                    server_.sendFrame(fromCaller(FrameType::kUA, false, true));
                    return;
                }
                if (f.type == FrameType::kI || f.pollFinal) {
                    // The final bit is set only in reply to a command that polled.
                    Frame rr = fromCaller(FrameType::kRR, false, f.pollFinal && f.command);
                    rr.nr = expected;
                    server_.sendFrame(rr);
                }
            }
        }
        ADD_FAILURE() << "no DISC";
    });
    link_->close();
    caller.join();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(discAfterData) << "the DISC came after the whole answer";
}

TEST_F(KissLinkTest, AKissTncOnASerialDevice) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Raw mode, because the terminal's echo and its translation of CR and LF would change the KISS
    // bytes.
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    link_ = makeKissLink(::ptsname(master), true, {});
    ASSERT_EQ(link_->open(9600), SerialLink::State::Open) << link_->error();
    command("MY JL1XYZ-1");
    const std::string sabm = station::kiss::encodeData(
        0, station::ax25::encode(fromCaller(FrameType::kSABM, true, true)));
    ASSERT_EQ(::write(master, sabm.data(), sabm.size()), static_cast<ssize_t>(sabm.size()));
    EXPECT_TRUE(expect("*** CONNECTED to JA1ABC"));
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    std::vector<station::kiss::Frame> got;
    station::kiss::Decoder decoder;
    decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)), got);
    // Exactly one frame, the UA: the commands before it put nothing on the air.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(station::ax25::decode(got[0].contents)->type, FrameType::kUA);
    const std::string disc = station::kiss::encodeData(
        0, station::ax25::encode(fromCaller(FrameType::kDISC, true, true)));
    ASSERT_EQ(::write(master, disc.data(), disc.size()), static_cast<ssize_t>(disc.size()));
    EXPECT_TRUE(expect("*** DISCONNECTED"));
    // The link closes first, while the other side of its pseudo-terminal is still open.
    link_.reset();
    ::close(master);
}

}  // namespace
}  // namespace platform
