/*
 * Checks the COM1 layer from the bottom up: the description parser and the report follower alone,
 * then SerialPort over an in-memory link, then over loopback sockets and a pseudo-terminal. In the
 * scripted tests time moves only when a test changes `now`, and the link works on a Script owned
 * by the fixture, so its state outlives any one link object. The socket tests run both ends in one
 * thread, so one side must have sent, or been pumped, before the other side looks. Messages to the
 * sysop are collected in a vector whose size is checked along with the text, since several of them
 * may appear only once.
 */
#include "platform/serial/serial_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "platform/serial/rfc2217.h"
#include "platform/serial/serial_links.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
namespace rfc = station::rfc2217;

// Takes ints so that 0xFF or a zero byte can sit in the list: a char list would reject 0xFF as
// narrowing where char is signed, and a C string literal would end at the zero.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The steady clock does not jump when the system time is set, so retry times computed from it stay
// valid. It has the shape of SerialPort::Clock.
milliseconds steadyNow() {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// --- the port description -------------------------------------------------------

TEST(ComDescription, ReadsSpeedAndBufferSize) {
    // A nullopt `speed` marks a text that must be rejected. The default `buffer` of 2048 is also
    // what a description without an RB field must give, as in "com1:19200,n,8,1".
    struct Case {
        const char* text;
        std::optional<int> speed;
        std::size_t buffer = 2048;
    } cases[] = {
        {"COM1:9600,N,8,1,RS,RB2048", 9600},
        {"COM1:1200,N,8,1,RS,RB2048", 1200},
        {"com1:19200,n,8,1", 19200},
        {"COM1: 9600 ,N,8,1,RS,RB2048", 9600},
        {"COM1:4800,N,8,1,RS,RB512", 4800, 512},
        {"COM1:9600,E,8,1,RS", std::nullopt},
        {"COM1:9600,N,7,1", std::nullopt},
        {"COM1:9600,N,8,2", std::nullopt},
        {"COM1:fast,N,8,1", std::nullopt},
        {"COM1:9600", std::nullopt},
        {"COM2:9600,N,8,1", std::nullopt},
        {"COM1:9600,N,8,1,RBx", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ComDescription> parsed = parseComDescription(c.text);
        // An assertion that ends the test, because the lines below dereference both optionals and
        // need them to agree.
        ASSERT_EQ(parsed.has_value(), c.speed.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->speedBps, *c.speed) << c.text;
        EXPECT_EQ(parsed->receiveBufferBytes, c.buffer) << c.text;
    }
}

// --- carrier from the TNC's reports -------------------------------------------------

TEST(ReportCarrier, FollowsConnectAndDisconnectReports) {
    ReportCarrier carrier;
    EXPECT_FALSE(carrier.carrier());
    carrier.see("cmd:\r\n*** CONNECTED to JA1XYZ\r\n");
    EXPECT_TRUE(carrier.carrier());
    carrier.see("hello\r\n");
    EXPECT_TRUE(carrier.carrier());
    // "DISCONNECTED" contains "CONNECTED", so a follower that looked for the bare word would raise
    // the carrier here instead of dropping it.
    carrier.see("*** DISCONNECTED\r\n");
    EXPECT_FALSE(carrier.carrier());
    // Both in one read: the later one counts.
    carrier.see("*** DISCONNECTED\r*** CONNECTED to A\r");
    EXPECT_TRUE(carrier.carrier());
    carrier.see("*** CONNECTED to B\r*** DISCONNECTED\r");
    EXPECT_FALSE(carrier.carrier());
    carrier.see("**** CONNECTED to C\r");  // an extra asterisk still ends in a report
    EXPECT_TRUE(carrier.carrier());
}

TEST(ReportCarrier, ReportSplitAtEveryPositionIsSeenOnce) {
    const std::string up = "xx*** CONNECTED to JA1ABC\r";
    const std::string down = "*** DISCONNECTED\r";
    for (std::size_t cut = 0; cut <= down.size(); ++cut) {
        ReportCarrier carrier;
        // The whole connect report goes in first, so the follower may still hold its end while the
        // pieces of the disconnect report arrive.
        carrier.see(up);
        carrier.see(down.substr(0, cut));
        // `down` is 17 characters, 16 without its CR. At cut 15 the final D is missing and the
        // carrier is still up; at cut 16 the report counts although the CR has not come.
        EXPECT_EQ(carrier.carrier(), cut < down.size() - 1) << cut;  // up until the report is whole
        carrier.see(down.substr(cut));
        EXPECT_FALSE(carrier.carrier()) << cut;
        // The tail of the old report must not count again.
        carrier.see("\n");
        EXPECT_FALSE(carrier.carrier()) << cut;
    }
    // Cuts 0 and up.size() make one of the two reads empty, so see() must also take an empty piece
    // without losing its place.
    for (std::size_t cut = 0; cut <= up.size(); ++cut) {
        ReportCarrier carrier;
        carrier.see(up.substr(0, cut));
        carrier.see(up.substr(cut));
        EXPECT_TRUE(carrier.carrier()) << cut;
    }
}

// Only a link that runs the TNC itself says so: the station paces its lines
// for every other one, a TNC being on the wire behind it.
TEST(SerialLinks, OnlyTheAgwAndKissLinksRunTheTncInsideTheProgram) {
    struct Case {
        const char* com1;
        bool inside;
    } cases[] = {
        {"/dev/ttyUSB0", false},
        {"tcp://127.0.0.1:8001", false},
        {"rfc2217://127.0.0.1:8001", false},
        {"agw://127.0.0.1:8000", true},
        {"kiss://127.0.0.1:8001", true},
        {"kiss:/dev/ttyUSB0", true},
    };
    for (const Case& c : cases) {
        // The link is made with default options and asked without open(), so no device or server
        // has to exist at these addresses.
        EXPECT_EQ(makeSerialLinkWith(c.com1, {})->tncInsideProgram(), c.inside) << c.com1;
    }
}

// --- the port over a scripted link ------------------------------------------------

// A link whose behaviour the test sets: it can be missing, deliver data, fail.
struct ScriptedLink : SerialLink {
    // Kept outside the link, because SerialPort owns the link while the test needs to set and
    // inspect this before, during and after the link's life.
    struct Script {
        int opensToFail = 0;  // this many open() calls fail first
        // Counts failed and successful calls alike. It is raised before the comparison in open(),
        // so opensToFail = 3 fails calls 1 to 3 and call 4 succeeds.
        int opens = 0;
        std::string incoming;  // what the line would deliver
        std::string sent;
        // While set, receive() and send() fail; the next open() clears it, which is how a lost
        // link comes back.
        bool goneAway = false;
        // False is a link with modem lines and the carrier down; nullopt is a link that has no
        // modem lines at all.
        std::optional<bool> carrierLine = false;
        std::vector<bool> breaks;
        bool canBreak = true;
    };
    explicit ScriptedLink(Script& s) : script(s) {}
    Script& script;
    std::string error_ = "no such device";

    State open(int) override {
        ++script.opens;
        script.goneAway = false;
        return script.opens <= script.opensToFail ? State::Failed : State::Open;
    }
    State finishOpen() override { return State::Open; }
    void close() override {}
    // There is no descriptor to poll, so these tests call service(POLLIN) themselves where poll()
    // would have reported data.
    int fd() const override { return -1; }
    const std::string& error() const override { return error_; }
    bool receive(std::string& data, std::size_t room) override {
        // Checked before the data, so bytes still in `incoming` are not delivered once the link is
        // gone.
        if (script.goneAway) return false;
        // What does not fit in `room` stays in `incoming`, as it would in the kernel: 5000 bytes
        // with room for 2048 leave 2952.
        std::size_t n = std::min(room, script.incoming.size());
        data += script.incoming.substr(0, n);
        script.incoming.erase(0, n);
        return true;
    }
    bool send(std::string_view b) override {
        if (script.goneAway) return false;
        script.sent += b;
        return true;
    }
    bool setBreak(bool on) override {
        // A refused break is not recorded, so `breaks` lists only those the link accepted, in
        // order.
        if (!script.canBreak) return false;
        script.breaks.push_back(on);
        return true;
    }
    std::optional<bool> carrier() override { return script.carrierLine; }
};

class ScriptedPort : public testing::Test {
  protected:
    // SerialPort can be neither copied nor moved (it has a unique_ptr member and declares its
    // destructor), so it must be returned as a temporary that is built directly in the caller's
    // variable. The callbacks hold `this`, so the port must not outlive the fixture.
    SerialPort makePort(CarrierSource source = CarrierSource::Line) {
        return SerialPort(
            "/dev/ttyTEST", source, [this](const std::string& m) { notices.push_back(m); },
            [this] { return now; },
            [this](const std::string&) { return std::make_unique<ScriptedLink>(script); },
            milliseconds(3000));
    }
    std::string readAll(SerialPort& port) {
        std::string out;
        while (auto b = port.read()) out.push_back(static_cast<char>(*b));
        return out;
    }
    ScriptedLink::Script script;
    std::vector<std::string> notices;
    // With the 3000 ms interval, an open that fails at this start time is due again at 4000.
    milliseconds now{1000};
};

TEST_F(ScriptedPort, MissingDeviceIsReportedOnceAndTriedAgain) {
    // The attempts fall at 1000, 4000, 7000 and 10000; the first three fail and the fourth opens.
    script.opensToFail = 3;
    SerialPort port = makePort();
    EXPECT_FALSE(port.open("COM1:9600,N,8,1,RS,RB2048"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("cannot open /dev/ttyTEST (no such device)"), std::string::npos)
        << notices[0];
    EXPECT_EQ(port.retryAt(), milliseconds(4000));

    now = milliseconds(3999);
    port.maintain();
    EXPECT_EQ(script.opens, 1);  // not before its time
    now = milliseconds(4000);
    port.maintain();
    now = milliseconds(7000);
    port.maintain();
    EXPECT_EQ(script.opens, 3);
    EXPECT_EQ(notices.size(), 1u);  // one message while it stays away
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.takeReturned());
    // Dropped rather than queued: after the link returns, `sent` holds only "D\r".
    port.write("lost on a line with nothing attached");
    EXPECT_FALSE(port.read().has_value());
    EXPECT_FALSE(port.carrier());

    now = milliseconds(10000);
    port.maintain();
    EXPECT_TRUE(port.isOpen());
    // A port that is open has no retry pending, so the platform's wait need not wake for one.
    EXPECT_FALSE(port.retryAt().has_value());
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find("is there again"), std::string::npos);
    EXPECT_TRUE(port.takeReturned()) << "the program learns that its writes were lost";
    EXPECT_FALSE(port.takeReturned()) << "once";
    port.write("D\r");
    EXPECT_EQ(script.sent, "D\r");
}

TEST_F(ScriptedPort, ReceiveBufferHoldsItsSizeAndTheRestWaits) {
    SerialPort port = makePort();
    script.incoming = std::string(5000, 'a');
    ASSERT_TRUE(port.open("COM1:9600,N,8,1,RS,RB2048"));
    EXPECT_TRUE(port.hasInput());
    // 2048 bytes were taken into the buffer and 2952 still wait in the link.
    EXPECT_EQ(script.incoming.size(), 5000u - 2048u);
    // A full buffer is not polled: nothing would be taken from the line.
    EXPECT_EQ(port.pollEvents(), 0);
    // Even when told there is input, a full port must leave the line alone; otherwise the buffer
    // would outgrow the size it was opened with.
    port.service(POLLIN);
    EXPECT_EQ(script.incoming.size(), 5000u - 2048u);
    EXPECT_EQ(readAll(port).size(), 5000u);  // reading makes room and takes the rest
    EXPECT_TRUE(script.incoming.empty());
}

TEST_F(ScriptedPort, LinkGoingAwayKeepsWhatArrivedAndComesBack) {
    SerialPort port = makePort();
    ASSERT_TRUE(port.open("COM1:9600,N,8,1"));
    // The first service() puts these four bytes in the port's buffer; the second finds the link
    // gone. Losing the link must not discard what was already received.
    script.incoming = "cmd:";
    port.service(POLLIN);
    script.goneAway = true;
    port.service(POLLIN);
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("went away"), std::string::npos) << notices[0];
    EXPECT_EQ(readAll(port), "cmd:");
    now += milliseconds(3000);
    // The retry is due 3000 ms after the loss, and the scripted open() clears goneAway, so this
    // second open succeeds.
    port.maintain();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(script.opens, 2);
}

TEST_F(ScriptedPort, CarrierFromTheLineOrFromReports) {
    {
        SerialPort port = makePort(CarrierSource::Line);
        ASSERT_TRUE(port.open("COM1:9600,N,8,1"));
        script.carrierLine = true;
        EXPECT_TRUE(port.carrier());
        script.incoming = "*** DISCONNECTED\r";
        // Makes the port take the report in, so the next check shows that it was received and
        // still did not move the carrier.
        EXPECT_TRUE(port.hasInput());
        EXPECT_TRUE(port.carrier());  // the line decides, not the text
    }
    {
        SerialPort port = makePort(CarrierSource::Reports);
        ASSERT_TRUE(port.open("COM1:9600,N,8,1"));
        // The line is held down while the report says connected, so a true result can only come
        // from the report.
        script.carrierLine = false;
        script.incoming = "*** CONNECTED to JA1ABC\r";
        port.service(POLLIN);
        EXPECT_TRUE(port.carrier());
        script.incoming = "*** DISCONNECTED\r";
        port.service(POLLIN);
        EXPECT_FALSE(port.carrier());
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(ScriptedPort, LinkWithoutModemLinesSaysSoOnceAndFollowsReports) {
    SerialPort port = makePort(CarrierSource::Line);
    script.carrierLine = std::nullopt;
    ASSERT_TRUE(port.open("COM1:9600,N,8,1"));
    // The first question finds no modem lines and causes the one message. The answer is false
    // because no report has arrived yet.
    EXPECT_FALSE(port.carrier());
    script.incoming = "*** CONNECTED to JA1ABC\r";
    port.service(POLLIN);
    EXPECT_TRUE(port.carrier());
    // Asked again to show that the message is not repeated with every query.
    EXPECT_TRUE(port.carrier());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("cannot report its modem lines"), std::string::npos);
}

TEST_F(ScriptedPort, OpeningAnOpenPortAgainKeepsTheLinkAndEmptiesTheBuffer) {
    SerialPort port = makePort(CarrierSource::Reports);
    ASSERT_TRUE(port.open("COM1:9600,N,8,1,RS,RB2048"));
    script.incoming = "*** CONNECTED to JA1ABC\r";
    port.service(POLLIN);
    ASSERT_TRUE(port.carrier());
    // At the same speed the link stays open, so the count remains 1, while the received bytes and
    // the carrier learned from reports are dropped.
    ASSERT_TRUE(port.open("COM1:9600,N,8,1,RS,RB2048"));  // a restart of the program
    EXPECT_EQ(script.opens, 1);
    EXPECT_FALSE(port.hasInput());
    EXPECT_FALSE(port.carrier());
    ASSERT_TRUE(port.open("COM1:1200,N,8,1,RS,RB2048"));  // another speed: opened anew
    EXPECT_EQ(script.opens, 2);
}

TEST_F(ScriptedPort, BadDescriptionIsReported) {
    SerialPort port = makePort();
    EXPECT_FALSE(port.open("COM1:9600,E,7,1"));
    // The description is rejected before the link is touched. No retry is set either, since the
    // same text would fail again.
    EXPECT_EQ(script.opens, 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(port.retryAt().has_value());
}

TEST_F(ScriptedPort, ReleasedPortIsNotTriedUntilReclaimed) {
    SerialPort port = makePort();
    ASSERT_TRUE(port.open("COM1:9600,N,8,1"));
    port.release();
    // Well past the 3000 ms interval, so a released port that still kept a retry time would open
    // here.
    now += milliseconds(10000);
    port.maintain();
    EXPECT_EQ(script.opens, 1);
    EXPECT_EQ(port.pollFd(), -1);
    port.reclaim();
    // Opens at once, without waiting for maintain(), and with the description given to the earlier
    // open().
    EXPECT_EQ(script.opens, 2);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(ScriptedPort, EscapeInsteadOfABreakKeepsTheGuardTimeWhateverThePacing) {
    struct Case {
        BreakWay way;
        bool canBreak;
        const char* notice;  // said once, at the first break
    } cases[] = {
        {BreakWay::Escape, true, "the break goes as the TNC's escape"},
        {BreakWay::Line, false, "cannot send a break; the TNC's escape goes instead"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh script and an empty notice list. The port of the previous
        // round is already destroyed, so nothing is using the old values.
        script = {};
        script.canBreak = c.canBreak;
        notices.clear();
        SerialPort port = makePort();
        std::vector<milliseconds> slept;
        port.setBreakWay(c.way, milliseconds(1000), [&](milliseconds m) {
            slept.push_back(m);
            now += m;
        });
        ASSERT_TRUE(port.open("COM1:9600,N,8,1"));
        for (int round = 0; round < 2; ++round) {
            port.write("CONO OFF\r");
            now += milliseconds(300);
            // 300 ms have passed since the CR, so 1000 - 300 = 700 ms are slept before the three
            // Ctrl-C go out.
            port.setBreak(true);        // waits out the rest of the guard since the last byte
            now += milliseconds(2000);  // the station's own pause, longer than the guard
            // The pause of 2000 ms already exceeds the 1000 ms guard, so the CR goes out without
            // another sleep. Two rounds therefore record 700 twice and nothing else.
            port.setBreak(false);       // nothing more to wait
        }
        EXPECT_EQ(script.sent, "CONO OFF\r\x03\x03\x03\rCONO OFF\r\x03\x03\x03\r");
        EXPECT_EQ(slept, (std::vector<milliseconds>{milliseconds(700), milliseconds(700)}));
        // Holds for both cases: the first link could send a break but was told not to, the second
        // refuses it and records nothing.
        EXPECT_TRUE(script.breaks.empty());
        ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
        EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
    }
}

TEST_F(ScriptedPort, BreakOnTheLineByDefault) {
    SerialPort port = makePort();
    ASSERT_TRUE(port.open("COM1:9600,N,8,1"));
    port.setBreak(true);
    port.setBreak(false);
    // Without setBreakWay() the break is the line's own signal, and no escape bytes may get into
    // the data.
    EXPECT_EQ(script.breaks, (std::vector<bool>{true, false}));
    EXPECT_EQ(script.sent, "");
    EXPECT_TRUE(notices.empty());
}

// --- real links over loopback -------------------------------------------------

// A TCP server on 127.0.0.1 inside the test. Everything is one thread: the
// kernel completes the client's connection before accept() is called, and
// each side's bytes wait in the socket buffers until the other reads.
class LoopbackServer {
  public:
    // Port 0 lets the kernel pick a free one, so test runs side by side do not collide; listenOn()
    // then reads back the number.
    LoopbackServer() { listenOn(0); }
    ~LoopbackServer() {
        drop();
        if (listener_ >= 0) ::close(listener_);
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    void listenOn(int port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // With SO_REUSEADDR a later listenOn() can bind the same port while an old connection on
        // it still lingers in TIME_WAIT.
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        // After binding to port 0 the address holds the number the kernel chose, which address()
        // hands to the clients.
        port_ = ntohs(a.sin_port);
    }
    // Stops listening and drops the connection: the server has gone.
    void stop() {
        drop();
        ::close(listener_);
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another descriptor.
        listener_ = -1;
    }
    // Must succeed before send() or the receive functions are used, since they work on
    // connection_. The poll gives up after two seconds, so a client that never connects fails the
    // test instead of hanging it.
    bool accept() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return false;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }
    void drop() {
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }
    void send(std::string_view data) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. The assertion returns from this helper only; the
        // calling test goes on, marked as failed.
        ASSERT_EQ(::send(connection_, data.data(), data.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(data.size()));
    }
    // Reads until `enough` says so about everything read, or two seconds pass.
    std::string receiveUntil(const std::function<bool(const std::string&)>& enough) {
        std::string got;
        // At most 200 waits of 10 ms. `enough` is asked before the first read, so a condition that
        // already holds returns at once with nothing read.
        for (int rounds = 0; rounds < 200 && !enough(got); ++rounds) {
            pollfd p{connection_, POLLIN, 0};
            if (::poll(&p, 1, 10) != 1) continue;
            char chunk[512];
            ssize_t n = ::recv(connection_, chunk, sizeof chunk, 0);
            // The other side closed or the read failed; what came before is still returned.
            if (n <= 0) break;
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }
    std::string receiveAtLeast(std::size_t count) {
        // May return more than `count`, since a read takes whatever is there up to 512 bytes.
        // Callers compare the whole string, so surplus bytes in it show up.
        return receiveUntil([count](const std::string& s) { return s.size() >= count; });
    }

  private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
};

// Drives a port the way the platform's wait does, until `done` or two seconds.
bool pumpUntil(SerialPort& port, const std::function<bool()>& done) {
    // 400 rounds of up to 5 ms make the two seconds.
    for (int rounds = 0; rounds < 400; ++rounds) {
        port.maintain();
        if (done()) return true;
        // While the link is missing the descriptor is -1, which poll() ignores; the call is then
        // just a 5 ms pause until the next maintain() may retry.
        pollfd p{port.pollFd(), port.pollEvents(), 0};
        if (::poll(&p, 1, 5) == 1) port.service(p.revents);
    }
    // The last round may have brought what was awaited, so the condition is asked once more.
    return done();
}

std::string readAvailable(SerialPort& port) {
    std::string out;
    while (auto b = port.read()) out.push_back(static_cast<char>(*b));
    return out;
}

std::string pumpAndRead(SerialPort& port, std::size_t count) {
    std::string out;
    // The bytes are drained inside the condition, in every round, so the receive buffer keeps
    // having room. On a timeout the short string is returned and the caller's comparison fails.
    pumpUntil(port, [&] {
        out += readAvailable(port);
        return out.size() >= count;
    });
    return out;
}

class NetworkPort : public testing::Test {
  protected:
    // Uses the real clock and real links, with a retry every 20 ms so that a reconnect fits well
    // inside the two seconds of pumpUntil().
    std::unique_ptr<SerialPort> makePort(const std::string& name, CarrierSource source) {
        return std::make_unique<SerialPort>(
            name, source, [this](const std::string& m) { notices.push_back(m); }, steadyNow,
            makeSerialLink, milliseconds(20));
    }
    LoopbackServer server;
    std::vector<std::string> notices;
};

TEST_F(NetworkPort, TcpCarriesRawBytesAndCarrierFollowsReports) {
    auto port = makePort("tcp://" + server.address(), CarrierSource::Line);
    ASSERT_TRUE(port->open("COM1:9600,N,8,1,RS,RB2048"));
    ASSERT_TRUE(server.accept());
    port->write(bytes({'M', 'Y', 0xFF, '\r'}));
    EXPECT_EQ(server.receiveAtLeast(4), bytes({'M', 'Y', 0xFF, '\r'}));  // nothing doubled
    // A lone 0xFF must arrive as it is: raw TCP has no Telnet layer in which that byte would start
    // a command.
    server.send(bytes({'c', 0xFF, 'd'}));
    EXPECT_EQ(pumpAndRead(*port, 3), bytes({'c', 0xFF, 'd'}));

    // Asked before any break, which fixes the order of the two messages checked below.
    EXPECT_FALSE(port->carrier());
    server.send("*** CONNECTED to JA1ABC\r");
    // The report is 24 characters with its CR, so the carrier is looked at only after the whole of
    // it was read.
    pumpAndRead(*port, 24);
    EXPECT_TRUE(port->carrier());
    port->setBreak(true);
    port->setBreak(false);
    // Said once each: no modem lines, no break.
    ASSERT_EQ(notices.size(), 2u) << testing::PrintToString(notices);
    EXPECT_NE(notices[0].find("cannot report its modem lines"), std::string::npos);
    EXPECT_NE(notices[1].find("cannot send a break"), std::string::npos);
}

TEST_F(NetworkPort, ServerThatIsMissingThenGoesAwayAndComesBack) {
    // Noted so that the server can later return on the very port the client keeps trying.
    int port = server.port();
    server.stop();
    auto serial = makePort("tcp://127.0.0.1:" + std::to_string(port), CarrierSource::Reports);
    EXPECT_FALSE(serial->open("COM1:9600,N,8,1,RS,RB2048"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("cannot open"), std::string::npos) << notices[0];

    server.listenOn(port);
    ASSERT_TRUE(pumpUntil(*serial, [&] { return serial->isOpen(); }));
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(notices.size(), 2u);
    server.send("*** CONNECTED to JA1ABC\r");
    pumpAndRead(*serial, 24);
    EXPECT_TRUE(serial->carrier());

    server.drop();  // the connection breaks
    ASSERT_TRUE(pumpUntil(*serial, [&] { return !serial->isOpen(); }));
    // The carrier falls with the link, although no disconnect report was received.
    EXPECT_FALSE(serial->carrier());
    serial->write("into the void\r");  // lost, no crash
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_NE(notices[2].find("went away"), std::string::npos) << notices[2];

    // Only the connection was dropped and the listener still stands, so the next retry gets
    // through and needs a new accept().
    ASSERT_TRUE(pumpUntil(*serial, [&] { return serial->isOpen(); }));
    ASSERT_TRUE(server.accept());
    serial->write("D\r");
    EXPECT_EQ(server.receiveAtLeast(2), "D\r");
    // The four are: cannot open, there again, went away, there again.
    EXPECT_EQ(notices.size(), 4u);
}

TEST_F(NetworkPort, TcpWithNameThatDoesNotResolveIsReported) {
    // The top-level name .invalid is reserved and never resolves, so the failure does not depend
    // on the network.
    auto port = makePort("tcp://no-such-host.invalid:7", CarrierSource::Reports);
    EXPECT_FALSE(port->open("COM1:9600,N,8,1"));
    ASSERT_EQ(notices.size(), 1u);
    // A name may resolve later, so the port keeps trying, unlike after a bad description.
    EXPECT_TRUE(port->retryAt().has_value());
}

// The server side of an RFC 2217 session, as far as the tests need it.
class Rfc2217Server {
  public:
    explicit Rfc2217Server(LoopbackServer& server) : server_(server) {}

    // Reads what the client sent until `enough` holds for the events so far.
    void readUntil(const std::function<bool()>& enough) {
        server_.receiveUntil([&](const std::string& raw) {
            // receiveUntil() passes everything read in this call, so only the part after seen_ is
            // new. If 5 bytes came first and 8 are there now, the decoder gets the last 3; feeding
            // all of it again would repeat events.
            for (rfc::Event& e : decoder_.feed(raw.substr(seen_))) events.push_back(e);
            seen_ = raw.size();
            return enough();
        });
        // The next receiveUntil() starts from an empty string. The decoder and the events are
        // kept, so later conditions also see what came earlier.
        seen_ = 0;
    }
    bool saw(rfc::Event::Kind kind, uint8_t code) const {
        for (const rfc::Event& e : events)
            if (e.kind == kind && e.code == code) return true;
        return false;
    }
    std::optional<rfc::ComPortMessage> lastComPort(rfc::ComPortCommand command) const {
        // Goes through all events and lets later matches replace earlier ones. Messages in the
        // server's direction are left out, as the tests ask what the client sent.
        std::optional<rfc::ComPortMessage> found;
        for (const rfc::Event& e : events)
            if (auto m = rfc::parseComPort(e); m && m->command == command && !m->fromServer)
                found = m;
        return found;
    }
    std::string data() const {
        std::string out;
        for (const rfc::Event& e : events)
            if (e.kind == rfc::Event::Kind::kData) out += e.bytes;
        return out;
    }
    // Never cleared, so counts taken from it cover the whole session since the connection was
    // made.
    std::vector<rfc::Event> events;

  private:
    LoopbackServer& server_;
    rfc::Decoder decoder_;
    std::size_t seen_ = 0;
};

class Rfc2217Port : public NetworkPort {
  protected:
    void SetUp() override {
        port = makePort("rfc2217://" + server.address(), CarrierSource::Line);
        // 4800 differs from the 9600 default, so the baud rate seen by the server must have come
        // from this description.
        ASSERT_TRUE(port->open("COM1:4800,N,8,1,RS,RB2048"));
        ASSERT_TRUE(server.accept());
        // The client offers BINARY both ways and the COM-PORT-OPTION.
        remote.readUntil([&] {
            return remote.saw(rfc::Event::Kind::kWill, rfc::option::kComPort) &&
                   remote.saw(rfc::Event::Kind::kDo, rfc::option::kBinary) &&
                   remote.saw(rfc::Event::Kind::kWill, rfc::option::kBinary);
        });
        ASSERT_TRUE(remote.saw(rfc::Event::Kind::kWill, rfc::option::kComPort));
        // The three answers go in one send because the client gets just one service() call below
        // to act on them.
        server.send(rfc::encodeNegotiation(rfc::telnet::kDo, rfc::option::kBinary) +
                    rfc::encodeNegotiation(rfc::telnet::kWill, rfc::option::kBinary) +
                    rfc::encodeNegotiation(rfc::telnet::kDo, rfc::option::kComPort));
        // The client answers the server's DO with the line settings.
        pollfd fd{port->pollFd(), port->pollEvents(), 0};
        ASSERT_EQ(::poll(&fd, 1, 2000), 1);
        port->service(fd.revents);
    }
    static void pumpRounds(SerialPort& p, const std::function<bool()>& done, int rounds) {
        // Unlike pumpUntil() this does not call maintain(), so no retry can happen here, and the
        // caller sets the limit: 100 rounds are at most half a second.
        for (int i = 0; i < rounds && !done(); ++i) {
            pollfd fd{p.pollFd(), p.pollEvents(), 0};
            if (::poll(&fd, 1, 5) == 1) p.service(fd.revents);
        }
    }
    std::unique_ptr<SerialPort> port;
    Rfc2217Server remote{server};
};

TEST_F(Rfc2217Port, SetsTheLineUpOnceTheServerTakesTheOption) {
    // The modem state request serves as the end mark: the settings checked below must have arrived
    // by the time it is seen.
    remote.readUntil(
        [&] { return remote.lastComPort(rfc::ComPortCommand::kNotifyModemState).has_value(); });
    auto speed = remote.lastComPort(rfc::ComPortCommand::kSetBaudRate);
    ASSERT_TRUE(speed.has_value());
    EXPECT_EQ(rfc::valueAsUint32(speed->value), 4800u);
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kSetDataSize)->value, bytes({8}));
    // In RFC 2217 parity 1 means none, and stop size 1 means one stop bit.
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kSetParity)->value, bytes({1}));
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kSetStopSize)->value, bytes({1}));
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kSetControl)->value,
              bytes({rfc::control::kNoFlowControl}));
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kSetModemStateMask)->value,
              bytes({rfc::modem::kCarrierDetect}));
    // The modem state is polled with an empty NOTIFY-MODEMSTATE.
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kNotifyModemState)->value, "");
    EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
}

TEST_F(Rfc2217Port, DataByte255IsDoubledBothWays) {
    port->write(bytes({'a', 0xFF, 'b'}));
    // data() is counted after decoding, so 3 is right although the doubled 0xFF makes it 4 bytes
    // on the wire.
    remote.readUntil([&] { return remote.data().size() >= 3; });
    EXPECT_EQ(remote.data(), bytes({'a', 0xFF, 'b'}));  // the decoder undid the doubling
    server.send(bytes({'x', 0xFF, 0xFF, 'y'}));
    EXPECT_EQ(pumpAndRead(*port, 3), bytes({'x', 0xFF, 'y'}));
}

TEST_F(Rfc2217Port, BreakIsSetControlFiveThenSix) {
    // The set-up sends a SET-CONTROL of its own, for flow control. Waiting for the set-up to
    // finish keeps it from being mistaken for, or arriving after, the break.
    remote.readUntil(
        [&] { return remote.lastComPort(rfc::ComPortCommand::kNotifyModemState).has_value(); });
    port->setBreak(true);
    remote.readUntil([&] {
        auto c = remote.lastComPort(rfc::ComPortCommand::kSetControl);
        // The value is compared too, because a SET-CONTROL from the set-up is already among the
        // events and would satisfy a test for the command alone.
        return c && c->value == bytes({rfc::control::kBreakOn});
    });
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kSetControl)->value,
              bytes({rfc::control::kBreakOn}));
    port->setBreak(false);
    remote.readUntil([&] {
        auto c = remote.lastComPort(rfc::ComPortCommand::kSetControl);
        return c && c->value == bytes({rfc::control::kBreakOff});
    });
    EXPECT_EQ(remote.lastComPort(rfc::ComPortCommand::kSetControl)->value,
              bytes({rfc::control::kBreakOff}));
    EXPECT_TRUE(notices.empty());
}

TEST_F(Rfc2217Port, ModemStateNotificationSplitAcrossReadsChangesTheCarrier) {
    EXPECT_FALSE(port->carrier());
    // The bits 0x30 are set in this notification and in the later one, so only the carrier bit
    // differs between them.
    std::string up = rfc::encodeNotifyModemState(rfc::modem::kCarrierDetect | 0x30);
    // Data on both sides of the notification, cut in the middle of it.
    std::string stream = "ab" + up + "cd";
    // The 2 skips "ab"; half the notification's length then puts the cut inside it.
    std::size_t cut = 2 + up.size() / 2;
    server.send(stream.substr(0, cut));
    std::string got = pumpAndRead(*port, 2);
    EXPECT_FALSE(port->carrier());  // not yet complete
    server.send(stream.substr(cut));
    got += pumpAndRead(*port, 2);
    // Both halves of the notification were taken out of the stream, and the data around them
    // joined up without loss.
    EXPECT_EQ(got, "abcd");
    EXPECT_TRUE(port->carrier());

    server.send(rfc::encodeNotifyModemState(0x30));
    // This notification brings no data bytes, so there is nothing for pumpAndRead() to count; the
    // carrier itself is the condition.
    pumpRounds(
        *port, [&] { return !port->carrier(); }, 100);
    EXPECT_FALSE(port->carrier());
    EXPECT_TRUE(notices.empty());
}

TEST_F(Rfc2217Port, ServerThatRefusesTheOptionGetsTheEscapeAndReports) {
    // A second server is needed because SetUp() has already accepted the option on the fixture's
    // own.
    LoopbackServer plain;
    auto other = makePort("rfc2217://" + plain.address(), CarrierSource::Line);
    // With a guard of 0 there is no time to wait out, so an empty sleep function will do.
    other->setBreakWay(BreakWay::Line, milliseconds(0), {});
    ASSERT_TRUE(other->open("COM1:9600,N,8,1"));
    ASSERT_TRUE(plain.accept());
    plain.send(rfc::encodeNegotiation(rfc::telnet::kDont, rfc::option::kComPort) +
               "*** CONNECTED to JA1ABC\r");
    // Negotiation bytes are not data and do not count towards the 24. The refusal was sent ahead
    // of the report, so it has been handled once the report is read.
    pumpAndRead(*other, 24);
    EXPECT_TRUE(other->carrier());
    other->setBreak(true);
    other->setBreak(false);
    Rfc2217Server far(plain);
    far.readUntil([&] { return far.data().find("\x03\x03\x03\r") != std::string::npos; });
    EXPECT_NE(far.data().find("\x03\x03\x03\r"), std::string::npos);
    // One message covers both the lost break and the lost modem lines.
    ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
    EXPECT_NE(notices[0].find("refuses the serial-port controls"), std::string::npos);
}

TEST_F(Rfc2217Port, ServerThatTakesTheOptionBackAndGivesItAgain) {
    port->setBreakWay(BreakWay::Line, milliseconds(0), {});
    remote.readUntil(
        [&] { return remote.lastComPort(rfc::ComPortCommand::kNotifyModemState).has_value(); });
    // Collects the values in the order sent, so the test can check the sequence and not just the
    // last command.
    auto setControls = [&] {
        std::vector<std::string> values;
        for (const rfc::Event& e : remote.events)
            if (auto m = rfc::parseComPort(e); m && m->command == rfc::ComPortCommand::kSetControl)
                values.push_back(m->value);
        return values;
    };
    // The set-up sends the baud rate once, so this count tells how many times the line was set up.
    auto speeds = [&] {
        int n = 0;
        for (const rfc::Event& e : remote.events)
            if (auto m = rfc::parseComPort(e); m && m->command == rfc::ComPortCommand::kSetBaudRate)
                ++n;
        return n;
    };
    ASSERT_EQ(speeds(), 1);

    // Taken back: the break goes as the escape, the carrier follows the reports.
    server.send(rfc::encodeNegotiation(rfc::telnet::kDont, rfc::option::kComPort) +
                "*** CONNECTED to JA1ABC\r");
    pumpAndRead(*port, 24);
    EXPECT_TRUE(port->carrier());
    port->setBreak(true);
    port->setBreak(false);
    remote.readUntil([&] { return remote.data().find("\x03\x03\x03\r") != std::string::npos; });
    EXPECT_TRUE(remote.saw(rfc::Event::Kind::kWont, rfc::option::kComPort));
    EXPECT_EQ(setControls().size(), 1u) << "only the flow control of the set-up";

    // Given again: the line is set up anew and the break is SET-CONTROL again.
    server.send(rfc::encodeNegotiation(rfc::telnet::kDo, rfc::option::kComPort));
    // The DO gives the program nothing to observe, so the port is simply serviced for five rounds,
    // at most 25 ms, to let it answer.
    pumpRounds(
        *port, [&] { return false; }, 5);
    remote.readUntil([&] { return speeds() == 2; });
    EXPECT_EQ(speeds(), 2);
    // The earlier connect report stops counting as soon as the controls are back, although no
    // disconnect was reported.
    EXPECT_FALSE(port->carrier()) << "the line's carrier again, not yet reported";
    server.send(rfc::encodeNotifyModemState(rfc::modem::kCarrierDetect));
    pumpRounds(
        *port, [&] { return port->carrier(); }, 100);
    EXPECT_TRUE(port->carrier());
    port->setBreak(true);
    port->setBreak(false);
    // Four in all: flow control from each of the two set-ups, then break on and break off.
    remote.readUntil([&] { return setControls().size() == 4; });
    EXPECT_EQ(setControls(),
              (std::vector<std::string>{
                  bytes({rfc::control::kNoFlowControl}), bytes({rfc::control::kNoFlowControl}),
                  bytes({rfc::control::kBreakOn}), bytes({rfc::control::kBreakOff})}));
    // The data holds one escape, from the time of the refusal; the second break added no bytes to
    // it.
    EXPECT_EQ(remote.data(), "\x03\x03\x03\r");
    ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
}

// --- a serial device: a pseudo-terminal stands in for the TNC's cable ------------

TEST(DevicePort, PseudoTerminalCarriesBytesAndHasNoModemLines) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);  // the port opens it by name
    std::vector<std::string> notices;
    SerialPort port(
        name, CarrierSource::Line, [&](const std::string& m) { notices.push_back(m); }, steadyNow,
        makeSerialLink, milliseconds(20));
    ASSERT_TRUE(port.open("COM1:9600,N,8,1,RS,RB2048")) << testing::PrintToString(notices);

    // The CR would become a LF on a terminal that translates input, and 0xFF would change if only
    // seven bits were passed.
    port.write(bytes({'M', ' ', 'O', 'N', '\r', 0xFF}));
    std::string got;
    for (int i = 0; i < 100 && got.size() < 6; ++i) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10) != 1) continue;
        char chunk[64];
        ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, bytes({'M', ' ', 'O', 'N', '\r', 0xFF}));  // raw: no CR -> LF, no 8th bit lost

    // 0x8A is a LF with the eighth bit set, so stripping that bit would turn it into 0x0A and the
    // comparison would fail.
    std::string from = bytes({'c', 'm', 'd', ':', '\n', 0x8A, 0xBF});
    ASSERT_EQ(::write(master, from.data(), from.size()), static_cast<ssize_t>(from.size()));
    EXPECT_EQ(pumpAndRead(port, from.size()), from);

    // The pseudo-terminal link accepts the break, so no message comes from these two calls; the
    // single one below is about the modem lines.
    port.setBreak(true);
    port.setBreak(false);
    EXPECT_FALSE(port.carrier());
    EXPECT_FALSE(port.carrier());
    ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
    EXPECT_NE(notices[0].find("cannot report its modem lines"), std::string::npos);

    ::close(master);  // the cable is pulled
    EXPECT_TRUE(pumpUntil(port, [&] { return !port.isOpen(); }));
    // The second message is the one for the lost link.
    EXPECT_EQ(notices.size(), 2u);
}

TEST(DevicePort, MissingDeviceAndNonDevice) {
    std::vector<std::string> notices;
    auto note = [&](const std::string& m) { notices.push_back(m); };
    SerialPort missing("/dev/ttyNOSUCH9", CarrierSource::Line, note, steadyNow);
    EXPECT_FALSE(missing.open("COM1:9600,N,8,1"));
    // /dev/null exists and can be opened, so it gets past the error of the first case and must be
    // turned down for not being a terminal.
    SerialPort plainFile("/dev/null", CarrierSource::Line, note, steadyNow);
    EXPECT_FALSE(plainFile.open("COM1:9600,N,8,1"));
    // Both ports share one list, so the order of the opens decides which message is at 0 and which
    // at 1.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("No such file"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("not a serial device"), std::string::npos) << notices[1];
}

}  // namespace
}  // namespace platform
