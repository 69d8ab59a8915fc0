#include "host/link/tnc_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "host/link/link_io.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::StationFixture;

// What a TNC-2 at its factory settings says while the host switches a
// connection to transparent mode: the line end and prompt after the break,
// each command echoed, its "was" reply, the prompt, and the echo of "T".
constexpr const char* kChattyTnc =
    "\r\ncmd:CONO OFF\r\nCONOK was ON\r\ncmd:MON OFF\r\nMONITOR was ON\r\n"
    "cmd:CONM TRANS\r\nCONMODE was CONVERS\r\ncmd:T\r\n";

TEST(TncControl, WhatTheTncSaidBeforeTransparentModeNeverReachesTheSession) {
    // Besides what is given here, the fake TNC echoes each command and prompts.
    struct Case {
        const char* sent;  // what the TNC had sent when the host began
        const char* late;  // what arrives only after "T" has gone out
        const char* left;  // the received text the session starts with
    } cases[] = {
        {kChattyTnc, "", ""},
        {"CONOK was ON\r\ncmd:CONMODE was CONVERS\r\ncmd:", "", ""},  // echo off
        // The reply to "CONM TRANS" and the echo of "T" are still on their way.
        {"", "CONMODE was CONVERS\r\ncmd:T\r\n", ""},
        // A caller that hung up meanwhile: the session must still learn of it.
        {"", "\r\n*** DISCONNECTED\r\ncmd:", "*** DISCONNECTED\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.sent) + c.late));
        StationFixture station;
        Host& host = station.makeHost();
        auto& tnc = station.platform.tnc;
        tnc.toHost = c.sent;
        station.platform.at(std::chrono::milliseconds(100), [&] { tnc.toHost += c.late; });
        enterTransparent(host);
        EXPECT_EQ(host.receivedText, c.left);
        EXPECT_TRUE(tnc.toHost.empty()) << "all of it was taken from the port";
        std::vector<std::string> expected = {"<BREAK>", "CONO OFF", "MON OFF", "CONM TRANS", "T"};
        EXPECT_EQ(tnc.written, expected);
    }
}

TEST(TncControl, ACallerWhoConnectsWhileTheTncIsSetBackToWaitingIsNotLost) {
    StationFixture station;
    Host& host = station.makeHost();
    station.platform.pacing_ = 1;  // the pauses take (virtual) time
    auto& tnc = station.platform.tnc;
    // The report comes in the pause after connects are allowed again.
    std::function<void()> watch = [&] {
        if (std::count(tnc.written.begin(), tnc.written.end(), "CONO ON") == 1) {
            tnc.toHost += "CONO ON\r\ncmd:*** CONNECTED to JA1ABC\r\n";
            return;
        }
        station.platform.at(station.platform.now() + std::chrono::milliseconds(100), watch);
    };
    watch();
    returnToWaiting(host, "BT beacon");
    EXPECT_FALSE(host.sessionActive);
    receiveLine(host);  // the main loop's next line is the report
    EXPECT_NE(host.currentLine.find("*** CONNECTED to JA1ABC\r\n"), std::string::npos)
        << ::testing::PrintToString(host.currentLine);
}

}  // namespace
}  // namespace host
