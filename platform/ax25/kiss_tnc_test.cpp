// The TNC-2 on a KISS modem, between a host that types TNC-2 commands and a
// scripted station on the air: what the host is told and what goes on the air.
#include "platform/ax25/kiss_tnc.h"

#include <gtest/gtest.h>

namespace station::ax25 {
namespace {

using namespace std::string_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Lines = std::vector<std::string>;

// "SABM P", "UA F", "I S0 R0 hello", "RR res R1", with "via RELAY" when routed.
std::string summary(const Frame& f) {
    std::string text = frameTypeName(f.type);
    const char* pf = f.command ? " P" : " F";
    if (f.type == FrameType::kI) {
        text += " S" + std::to_string(f.ns) + " R" + std::to_string(f.nr);
        if (f.pollFinal) text += pf;
        text += " " + f.info;
    } else {
        if (f.isSupervisory()) text += f.command ? " cmd" : " res";
        if (f.pollFinal) text += pf;
        if (f.isSupervisory()) text += " R" + std::to_string(f.nr);
        if (f.type == FrameType::kUI) text += " " + f.info;
    }
    for (std::size_t i = 0; i < f.digipeaters.size(); ++i)
        text +=
            (i == 0 ? " via " : ",") + f.digipeaters[i].text() + (f.digipeaters[i].flag ? "*" : "");
    return text;
}

// A TNC with its modem up and MYCALL set, on a clock that moves only when a test moves it. host,
// hostOutput, frames and onAir take what has gathered since the last look, so an expectation
// covers just the newest output, and a look whose result is ignored clears it.
class KissTncTest : public ::testing::Test {
  protected:
    KissTncTest() {
        tnc_.hostConnected();
        tnc_.modemUp();
        // host also takes the sign-on and the replies so far, so a test starts with no host output
        // waiting.
        host("MY JL1XYZ-1\r");
    }

    // What the host typed; what the TNC said back.
    std::string host(std::string_view bytes) {
        tnc_.hostData(bytes);
        return tnc_.takeHostOutput();
    }
    std::string hostOutput() { return tnc_.takeHostOutput(); }

    // The station's frame to MYCALL.
    Frame toStation(FrameType type, bool command, bool pf, std::string from = "JA1ABC") const {
        // The destination is fixed to the fixture's call; a test for another station changes it
        // afterwards. from has to parse as a call.
        Frame f;
        f.destination = *Address::parse("JL1XYZ-1");
        f.source = *Address::parse(from);
        f.type = type;
        f.command = command;
        f.pollFinal = pf;
        return f;
    }
    void air(const Frame& f, Modulo modulo = Modulo::k8, uint8_t port = 0) {
        tnc_.fromModem(kiss::encodeData(port, encode(f, modulo)));
    }
    void airI(uint8_t ns, uint8_t nr, std::string info, Modulo modulo = Modulo::k8) {
        Frame f = toStation(FrameType::kI, true, false);
        f.ns = ns;
        f.nr = nr;
        f.info = std::move(info);
        air(f, modulo);
    }
    void airS(FrameType type, uint8_t nr, bool command, bool pf, Modulo modulo = Modulo::k8) {
        Frame f = toStation(type, command, pf);
        f.nr = nr;
        air(f, modulo);
    }

    // The frames on the air since the last look (data frames of port 0).
    std::vector<Frame> frames(Modulo modulo = Modulo::k8) {
        std::vector<kiss::Frame> kissFrames;
        // A new decoder each time is enough, since the TNC adds whole KISS frames to its output.
        kiss::Decoder decoder;
        decoder.feed(tnc_.takeToModem(), kissFrames);
        std::vector<Frame> out;
        for (const kiss::Frame& k : kissFrames) {
            // Parameter frames are skipped but have been taken all the same; a test that checks
            // them reads takeToModem itself.
            if (k.command != kiss::Command::kData) continue;
            EXPECT_EQ(k.port, 0);
            // The caller has to name the link's modulo, as the frame does not show it. Unnumbered
            // frames read the same under both.
            if (std::optional<Frame> f = decode(k.contents, modulo)) out.push_back(*f);
        }
        return out;
    }
    Lines onAir(Modulo modulo = Modulo::k8) {
        Lines lines;
        for (const Frame& f : frames(modulo)) lines.push_back(summary(f));
        return lines;
    }
    // Brings up a link from JA1ABC and discards the CONNECTED message. The default modulo serves
    // for the UA even after SABME.
    void connect(Modulo modulo = Modulo::k8) {
        air(toStation(modulo == Modulo::k128 ? FrameType::kSABME : FrameType::kSABM, true, true));
        ASSERT_EQ(onAir(), Lines{"UA F"});
        ASSERT_TRUE(tnc_.carrier());
        hostOutput();
    }
    // Moves the clock from one due timer to the next, so each runs at its own time and may set
    // another before end. Stops early when no timer is left or the next lies beyond end, then sets
    // the clock to end.
    void runTimersUntil(milliseconds end) {
        while (const std::optional<milliseconds> next = tnc_.nextTimer()) {
            if (*next > end) break;
            // A timer already overdue must not turn the clock back.
            now_ = std::max(now_, *next);
            tnc_.runTimers();
        }
        now_ = end;
    }

    // Declared ahead of tnc_, as log_ is: the TNC's clock reads now_ and the TNC keeps a reference
    // to the log.
    milliseconds now_{1000000};
    tnc2::TrafficLog log_{nullptr};
    KissTnc tnc_{log_, [this] { return now_; }, 0, "TNC-2 on a KISS modem"};
};

TEST_F(KissTncTest, AV20CallIsTakenAndDataGoesBothWays) {
    air(toStation(FrameType::kSABM, true, true));
    EXPECT_EQ(onAir(), Lines{"UA F"});
    EXPECT_EQ(hostOutput(), "\r\n*** CONNECTED to JA1ABC\r\n") << "a fresh line after cmd:";
    EXPECT_TRUE(tnc_.carrier());
    EXPECT_EQ(tnc_.model().mode(), tnc2::Mode::kConverse);
    EXPECT_EQ(host("hello\r"), "hello\r\n") << "converse mode echoes";
    // The carriage return that ends the line is sent as part of the packet.
    EXPECT_EQ(onAir(), Lines{"I S0 R0 hello\r"});
    airI(0, 1, "L\r");
    EXPECT_EQ(hostOutput(), "L\r");
}

TEST_F(KissTncTest, AV22CallAndItsXidAreAnswered) {
    host("PACLEN 40\r");
    air(toStation(FrameType::kSABME, true, true));
    EXPECT_EQ(onAir(), Lines{"UA F"});
    EXPECT_TRUE(tnc_.carrier());
    XidParameters offer;
    offer.modulo = Modulo::k128;
    offer.rejectModes = kRej | kSrej | kMultiSrej;
    offer.windowRx = 3;
    Frame xid = toStation(FrameType::kXID, true, true);
    xid.info = encodeXid(offer);
    // The link is up by now, so this XID goes to the link's receive and not to noLinkFrame.
    air(xid);
    const std::vector<Frame> answer = frames(Modulo::k128);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(summary(answer[0]), "XID F");
    // Of the three reject modes offered, the answer keeps SREJ alone.
    EXPECT_EQ(decodeXid(answer[0].info)->rejectModes, kSrej);
    // 401 bytes at 40 a frame need eleven frames, more than the seven taken below, so the window
    // and not the data sets the counts.
    host(std::string(400, 'x') + "\r");
    // Two frames at a time while the channel has not shown itself (the fate
    // of four frames), then the window the XID asked for.
    EXPECT_EQ(frames(Modulo::k128).size(), 2u);
    airS(FrameType::kRR, 2, false, false, Modulo::k128);
    EXPECT_EQ(frames(Modulo::k128).size(), 2u);
    airS(FrameType::kRR, 4, false, false, Modulo::k128);
    EXPECT_EQ(frames(Modulo::k128).size(), 3u) << "the window the XID asked for";
}

TEST_F(KissTncTest, AnXidFirstAsANodeSendsItSetsTheTermsOfTheSabmeThatFollows) {
    XidParameters offer;
    offer.modulo = Modulo::k128;
    offer.rejectModes = kSrej;
    offer.iFieldRxBytes = 32;
    Frame xid = toStation(FrameType::kXID, true, true);
    xid.info = encodeXid(offer);
    air(xid);
    ASSERT_EQ(onAir(), Lines{"XID F"});
    // The XID has left terms behind but no link.
    EXPECT_FALSE(tnc_.carrier());
    air(toStation(FrameType::kSABME, true, true));
    EXPECT_EQ(onAir(), Lines{"UA F"});
    // With the carriage return 71 bytes, which need at least three frames under the XID's limit of
    // 32.
    host(std::string(70, 'y'));
    host("\r");
    for (const Frame& f : frames(Modulo::k128)) EXPECT_LE(f.info.size(), 32u);
}

// The SABME is refused in newCall and the XID in noLinkFrame. Neither leaves a link or held terms,
// so the SABM that follows is taken like a first call.
TEST_F(KissTncTest, SetForV20AV22CallerIsToldSoAndItsSabmIsTaken) {
    EXPECT_EQ(host("AX25L2V2 OFF\r"), "AX25L2V2 OFF\r\nAX25L2V2 was ON\r\ncmd:");
    air(toStation(FrameType::kSABME, true, true));
    std::vector<Frame> refused = frames();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(summary(refused[0]), "FRMR F");
    // The rejected control field, V(R) V(S) C/R, and W: a command it does not know.
    EXPECT_EQ(refused[0].info, "\x7F\x00\x01"s);
    EXPECT_FALSE(tnc_.carrier());
    Frame xid = toStation(FrameType::kXID, true, true);
    air(xid);
    EXPECT_EQ(onAir(), Lines{"FRMR F"});
    air(toStation(FrameType::kSABM, true, true));
    EXPECT_EQ(onAir(), Lines{"UA F"});
    EXPECT_TRUE(tnc_.carrier());
}

TEST_F(KissTncTest, ConokOffAndASecondCallerGetDm) {
    // The model turns the call down, so incomingCall returns false and the DM comes from newCall.
    host("CONOK OFF\r");
    air(toStation(FrameType::kSABM, true, true));
    EXPECT_EQ(onAir(), Lines{"DM F"});
    EXPECT_FALSE(tnc_.carrier());
    host("CONOK ON\r");
    connect();
    // Another source call, so the frame does not match the standing link and is offered to the
    // model as a new call, which it refuses.
    air(toStation(FrameType::kSABM, true, true, "JA1XXX"));
    const std::vector<Frame> busy = frames();
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(summary(busy[0]), "DM F");
    EXPECT_EQ(busy[0].destination.text(), "JA1XXX");
    EXPECT_TRUE(tnc_.carrier()) << "the first caller stays";
    // The host is told nothing of the refused caller.
    EXPECT_EQ(hostOutput(), "");
}

TEST_F(KissTncTest, ADigipeatedCallIsReportedWithItsPathAndAnsweredBackAlongIt) {
    Frame sabm = toStation(FrameType::kSABM, true, true);
    Address relay1 = *Address::parse("RELAY1"), relay2 = *Address::parse("RELAY2-3");
    relay1.flag = true;
    sabm.digipeaters = {relay1, relay2};  // RELAY2 has not repeated it yet
    air(sabm);
    EXPECT_EQ(onAir(), Lines{}) << "not yet for us: RELAY2 still has to repeat it";
    EXPECT_FALSE(tnc_.carrier());
    sabm.digipeaters[1].flag = true;
    air(sabm);
    // The way back is reversed, while the host's message below names the digipeaters in the order
    // heard.
    EXPECT_EQ(onAir(), Lines{"UA F via RELAY2-3,RELAY1"});
    EXPECT_EQ(hostOutput(), "\r\n*** CONNECTED to JA1ABC VIA RELAY1,RELAY2-3\r\n");
    host("x\r");
    // Frames of the link take the same reversed path as the UA.
    EXPECT_EQ(onAir(), Lines{"I S0 R0 x\r via RELAY2-3,RELAY1"});
}

TEST_F(KissTncTest, TheMonitorShowsFramesNotForUsInTheTnc2Form) {
    EXPECT_EQ(host("M ON\r"), "M ON\r\nMONITOR was OFF\r\ncmd:");
    Frame ui;
    ui.destination = *Address::parse("CQ");
    ui.source = *Address::parse("JA1AAA");
    Address relay = *Address::parse("RELAY");
    relay.flag = true;
    // Only RELAY has repeated the frame, so the star in the monitor line stands after it and not
    // after WIDE2-2.
    ui.digipeaters = {relay, *Address::parse("WIDE2-2")};
    ui.type = FrameType::kUI;
    ui.info = "hello\r";
    air(ui);
    EXPECT_EQ(hostOutput(), "\r\nJA1AAA>CQ,RELAY*,WIDE2-2: hello\r\n");
    EXPECT_EQ(onAir(), Lines{}) << "heard, not answered";
    // Another station's connected frame too; its SABM (no text) not.
    Frame other = toStation(FrameType::kI, true, false, "JA1BBB");
    other.destination = *Address::parse("JA1CCC");
    other.info = "chat\r";
    air(other);
    air(toStation(FrameType::kSABM, true, true, "JA1BBB"));  // ours, answered
    // The monitor line takes 21 characters with its line end and the next five are the start of
    // the CONNECTED message; the SABM adds no line of its own.
    EXPECT_EQ(hostOutput().substr(0, 26), "JA1BBB>JA1CCC: chat\r\n*** C");
}

TEST_F(KissTncTest, AStationThatStopsAnsweringEndsWithRetryCountExceeded) {
    host("RETRY 2\r");
    connect();
    host("are you there?\r");
    hostOutput();
    ASSERT_EQ(onAir().size(), 1u);
    // Ten minutes on the test's clock, enough for the retries to run out.
    runTimersUntil(now_ + seconds(600));
    EXPECT_EQ(hostOutput(), "*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_FALSE(tnc_.carrier());
    // RETRY 2 allows two polls; then the link gives up with a DM, which collect sends before it
    // removes the link.
    EXPECT_EQ(onAir(), (Lines{"RR cmd P R0", "RR cmd P R0", "DM"}));
}

TEST_F(KissTncTest, TheHostsDisconnectSendsWhatIsQueuedFirstAndTheNextCallerMayCome) {
    // A window of one: the DISC has to wait until the single outstanding frame is acknowledged.
    host("MAXFRAME 1\r");
    connect();
    host("goodbye\r");
    // The break brings the TNC from converse to command mode, where the D is a command and not
    // data.
    tnc_.hostBreak();
    host("D\r");
    EXPECT_FALSE(tnc_.carrier());
    EXPECT_EQ(onAir(), Lines{"I S0 R0 goodbye\r"});
    // A second station calls while the first link is still closing.
    air(toStation(FrameType::kSABM, true, true, "JA2ZZZ"));
    EXPECT_EQ(onAir(), Lines{"UA F"});
    EXPECT_TRUE(tnc_.carrier());
    // Still from JA1ABC, so it reaches the closing link although JA2ZZZ is now the connected
    // station.
    airS(FrameType::kRR, 1, false, false);
    EXPECT_EQ(onAir(), Lines{"DISC P"}) << "the first link's data acknowledged";
    air(toStation(FrameType::kUA, false, true));
    // The UA ends the closing link, and the one left is that of JA2ZZZ.
    EXPECT_EQ(tnc_.openLinks(), 1u);
}

// The station's end sends TNC_END.TXT after its D, which may set another
// MYCALL: a link still closing keeps its own call, so the caller's
// acknowledgements still reach it and what was queued still goes.
TEST_F(KissTncTest, ALinkClosingAfterMycallChangedStillTakesItsFrames) {
    host("MAXFRAME 1\r");
    connect();
    host("one\r");
    host("two\r");
    tnc_.hostBreak();
    host("D\r");
    // From here MYCALL no longer matches the frames addressed to JL1XYZ-1; they are taken because
    // the closing link has that call as its own.
    host("MY JL1XYZ\r");
    EXPECT_EQ(onAir(), Lines{"I S0 R0 one\r"});
    airS(FrameType::kRR, 1, false, false);
    // The acknowledgement of frame 0 opens the window of one for the second line, queued before
    // the D.
    EXPECT_EQ(onAir(), Lines{"I S1 R0 two\r"});
    airS(FrameType::kRR, 2, false, false);
    // The DISC follows once nothing is left unacknowledged.
    EXPECT_EQ(onAir(), Lines{"DISC P"});
    air(toStation(FrameType::kUA, false, true));
    EXPECT_EQ(tnc_.openLinks(), 0u);
}

TEST_F(KissTncTest, InTransparentModeTheEscapeIsDataAndOnlyTheBreakLeavesIt) {
    connect();
    tnc_.hostBreak();
    host("T\r");
    ASSERT_EQ(tnc_.model().mode(), tnc2::Mode::kTransparent);
    hostOutput();
    // Both results are dropped, so what is collected below was sent after the switch to
    // transparent mode.
    onAir();
    // A stored message holding the TNC-2's escape and a command, read to the caller.
    host("\x03\x03\x03");
    // Time passes after each input, so an escape or a command that waits for a timer would have
    // acted by the checks below.
    runTimersUntil(now_ + seconds(2));
    host("MYCALL EVIL3\r");
    runTimersUntil(now_ + seconds(2));
    EXPECT_EQ(tnc_.model().mode(), tnc2::Mode::kTransparent);
    EXPECT_EQ(tnc_.model().settings().myCall, "JL1XYZ-1");
    EXPECT_EQ(hostOutput(), "") << "no prompt, no reply";
    std::string sent;
    // The pieces are joined, as the test is about the bytes that arrive and not about how they
    // were split into packets.
    for (const Frame& f : frames())
        if (f.type == FrameType::kI) sent += f.info;
    EXPECT_EQ(sent, "\x03\x03\x03MYCALL EVIL3\r");
    // The break comes in as a call of its own and not as bytes, and it still works.
    tnc_.hostBreak();
    EXPECT_EQ(tnc_.model().mode(), tnc2::Mode::kCommand);
}

TEST_F(KissTncTest, TheStationsDisconnectIsReported) {
    connect();
    // The first DISC meets the link, which answers UA; the second finds none and gets DM from
    // noLinkFrame.
    air(toStation(FrameType::kDISC, true, true));
    EXPECT_EQ(onAir(), Lines{"UA F"});
    EXPECT_EQ(hostOutput(), "*** DISCONNECTED\r\ncmd:");
    air(toStation(FrameType::kDISC, true, true));
    EXPECT_EQ(onAir(), Lines{"DM F"}) << "no link any more";
    // A supervisory command with poll asks for an answer, so it gets DM as well; without the poll
    // bit it would get none.
    airS(FrameType::kRR, 0, true, true);
    EXPECT_EQ(onAir(), Lines{"DM F"});
    Frame test = toStation(FrameType::kTEST, true, true);
    test.info = "ping";
    air(test);
    const std::vector<Frame> echo = frames();
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].type, FrameType::kTEST);
    EXPECT_EQ(echo[0].info, "ping");
}

TEST_F(KissTncTest, ParametersTakeEffectAndTheChannelOnesGoToTheModem) {
    EXPECT_EQ(host("TXD 25\r"), "TXD 25\r\nTXDELAY was 30\r\ncmd:");
    // Port 0 and command 1 give 0x01, and 25 is 0x19. The fixture's modemUp added nothing before
    // it, as no parameter had been set yet.
    EXPECT_EQ(tnc_.takeToModem(), "\xC0\x01\x19\xC0"s);
    host("PERSIST 128\rSLOTTIME 5\rFULLDUP ON\r");
    // One write with three commands gives three frames: 128 is 0x80 for command 2, 5 for command
    // 3, and ON is 1 for command 5.
    EXPECT_EQ(tnc_.takeToModem(), "\xC0\x02\x80\xC0\xC0\x03\x05\xC0\xC0\x05\x01\xC0"s);
    host("TXD\r");
    EXPECT_EQ(tnc_.takeToModem(), "") << "a question sets nothing";
    // The modem back after it was away gets them all again.
    tnc_.modemDown();
    tnc_.modemUp();
    // Sent in the order of the command numbers, which here is also the order they were set in.
    EXPECT_EQ(tnc_.takeToModem(),
              "\xC0\x01\x19\xC0\xC0\x02\x80\xC0\xC0\x03\x05\xC0\xC0\x05\x01\xC0"s);

    host("PACLEN 20\rMAXFRAME 2\rFRACK 7\rRETRY 4\rRESPTIME 12\rCHECK 6\r");
    const LinkSettings s = tnc_.linkSettings();
    EXPECT_EQ(s.maxInfo, 20u);
    EXPECT_EQ(s.window8, 2u);
    // Eight times MAXFRAME 2.
    EXPECT_EQ(s.window128, 16u);
    EXPECT_EQ(s.frack, seconds(7));
    EXPECT_EQ(s.retry, 4u);
    EXPECT_EQ(s.responseTime, milliseconds(1200));
    EXPECT_EQ(s.idleCheck, seconds(60));
    // The link is made after the settings are changed, since it takes them when it starts.
    connect();
    host(std::string(60, 'z') + "\r");
    // 61 bytes at 20 a frame make four frames, of which MAXFRAME 2 lets two out.
    EXPECT_EQ(onAir().size(), 2u) << "two frames of at most 20 bytes";
}

TEST_F(KissTncTest, TheModemAwayForAWhileDoesNotEndTheSession) {
    connect();
    host("before\r");
    ASSERT_EQ(onAir().size(), 1u);
    // The first frame has been taken by the modem but is not acknowledged; what the link sends
    // from here on is dropped in transmit.
    tnc_.modemDown();
    host("during\r");
    // The link's timers run during the absence, and what they send is lost too.
    runTimersUntil(now_ + seconds(20));
    EXPECT_EQ(tnc_.takeToModem(), "") << "nothing goes to a modem that is away";
    EXPECT_TRUE(tnc_.carrier());
    tnc_.modemUp();
    EXPECT_EQ(onAir(), Lines{"RR cmd P R0"}) << "the station is asked at once";
    // Acknowledging up to 0 says that neither line arrived, so the link sends both again.
    airS(FrameType::kRR, 0, false, true);
    // Both again, the last asking for the answer at once.
    EXPECT_EQ(onAir(), (Lines{"I S0 R0 before\r", "I S1 R0 P during\r"}));
    // 2 acknowledges frames 0 and 1, and the session goes on without the host having noticed.
    airS(FrameType::kRR, 2, false, true);
    EXPECT_TRUE(tnc_.carrier());
    EXPECT_EQ(hostOutput(), "");
}

TEST_F(KissTncTest, OnlyItsOwnKissPortIsListenedTo) {
    // Shares the log and clock with the fixture's TNC but has its own model and links, on port 3.
    KissTnc other(
        log_, [this] { return now_; }, 3, "TNC-2");
    other.hostConnected();
    other.modemUp();
    other.hostData("MY JL1XYZ-1\r");
    other.fromModem(kiss::encodeData(0, encode(toStation(FrameType::kSABM, true, true))));
    // Dropped in fromModem because of its port, so not even a DM goes back.
    EXPECT_EQ(other.takeToModem(), "");
    other.fromModem(kiss::encodeData(3, encode(toStation(FrameType::kSABM, true, true))));
    const std::string reply = other.takeToModem();
    ASSERT_GE(reply.size(), 2u);
    // The first byte is the FEND; the second holds port 3 in its high nibble and command 0, data,
    // in its low one.
    EXPECT_EQ(reply[1], '\x30') << "answered on port 3";
}

}  // namespace
}  // namespace station::ax25
