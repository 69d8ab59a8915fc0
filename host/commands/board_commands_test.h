// A station in session for the tests of the board, reading and new-message
// commands: five boards, board 2 the mail board, prompt style 0 with the
// board line, and a station typing its answers when asked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "host/commands/boards.h"
#include "host/commands/dispatcher.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {

class BoardCommandTest : public ::testing::Test {
  protected:
    BoardCommandTest() {
        station.setSetting(35, "BD2/");  // the mail directory
        station.setSetting(36, "2");     // the mail board
        station.setSetting(41, "1");     // the board line after the prompt
    }

    // A station over the air, logged in on board 1.
    Host& startSession(const std::string& callsign = "JA1ABC", int specialUserClass = 0) {
        Host& h = station.makeHost();
        station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.connected = true;
        h.sessionActive = true;
        h.session.callsign = station::leftField(callsign, 6);
        h.session.connectPath = station::leftField(callsign, 22);
        h.session.specialUserClass = specialUserClass;
        h.session.loginCountText = " 4";
        h.session.writeCountText = " 7";
        h.session.sessionRegistrationState = "2";
        h.session.loginRecorded = true;  // as after the login, so the session end is booked
        makeBoardCurrent(h, 1);
        return h;
    }

    // What one command line sent to the station, up to its prompt; the
    // prompt's board line goes to `boardLine`. `answers` are typed when asked.
    std::vector<std::string> command(Host& h, const std::string& line,
                                     std::vector<std::string> answers = {}) {
        for (auto& a : answers) station.platform.tnc.stationLines.push_back(std::move(a));
        station.platform.tnc.transparentOut.clear();
        h.currentLine = line + "\r\n";
        dispatchCommand(h);
        return cutPrompt(h, station.linesToStation());
    }

    // Lines before the prompt (" ", "<call> de JR1HST :at ...", the board line).
    std::vector<std::string> cutPrompt(const Host& h, std::vector<std::string> lines) {
        promptShown = false;
        const std::string start = h.session.callsign + " de JR1HST :at ";
        for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
            if (lines[i] == " " && lines[i + 1].starts_with(start)) {
                promptShown = true;
                boardLine = lines[i + 2];
                lines.resize(i);
                break;
            }
        }
        return lines;
    }

    testing_support::StationFixture station;
    bool promptShown = false;
    std::string boardLine;
};

}  // namespace host
