#include "host/station/startup.h"

#include <algorithm>

#include "common/board_repair.h"
#include "common/errors.h"
#include "common/sjis.h"
#include "common/status_file.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/link/link_io.h"
#include "host/link/tnc_control.h"
#include "host/session/connection.h"
#include "host/session/session_loop.h"
#include "host/station/start_notices.h"
#include "host/station/sysop_keys.h"
#include "platform/console/line_editor.h"

namespace host {
namespace {

using std::chrono::milliseconds;

// The pauses are timed waits measured in rounds of the delay count the
// configuration's delay bias sets; this many rounds make one second, so at a
// bias of 0 the long pause (the break) lasts 2 s and the pause before each
// line to the TNC half a second.
constexpr long kRoundsPerSecond = 150;

platform::Console& console(Host& host) {
    return host.platform.console();
}

station::StatusFile readStatus(Host& host) {
    station::StatusFile status;
    station::readStatus(stationFiles(host), status);
    return status;
}

void setHandOverFlag(Host& host, const char* value) {
    auto status = readStatus(host);
    status.handOverFlag = value;
    station::writeStatus(stationFiles(host), status);
}

// What a crash or a kill -9 cut off is mended before any station sees a
// board (station::repairBoards). Returns a line for each repair, for the
// console once it is drawn.
std::vector<std::string> repairBoards(Host& host) {
    std::vector<std::string> told;
    station::repairBoards(stationFiles(host), host.config.boardCountValue(),
                          [&host, &told](const std::string& text) {
                              told.push_back(text);
                              host.platform.reportToOperator("hostrun: " + text);
                          });
    return told;
}

// The texts the sessions will miss and a callsign no TNC takes, said once on
// standard error and returned for the console; said again only when they
// have changed.
std::vector<std::string> tellStartNotices(Host& host) {
    std::vector<std::string> lines =
        missingTextsNotice(host.config, [&host](const std::string& name) {
            return station::fileExists(host.platform.mapPath(host.config.textDirectory + name));
        });
    if (std::string callsign = stationCallsignNotice(host.config); !callsign.empty())
        lines.push_back(std::move(callsign));
    if (lines == host.startNoticesTold) return {};
    host.startNoticesTold = lines;
    for (const std::string& line : lines) host.platform.reportToOperator("hostrun: " + line);
    return lines;
}

// Opens and closes the two files the start-up insists on; a missing one is
// created and the start-up begins again.
void testStationFiles(Host& host) {
    std::string log = host.platform.mapPath("LOG.DAT");
    if (!station::fileExists(log)) {
        console(host).setColour(6, 0);
        console(host).print(" MK LOG.DAT....");
        console(host).newLine();
        station::writeTextLines(log, {}, "LOG.DAT");
        throw StartAgain{};
    }
    std::string status = host.platform.mapPath("STATUS.DAT");
    if (!station::fileExists(status)) {
        console(host).setColour(6, 0);
        console(host).print(" MK STATUS.DAT....");
        console(host).newLine();
        station::writeStatusFile(status, station::StatusFile{});
        throw StartAgain{};
    }
}

// Reads one line typed at the console, echoed in the current colour: the
// sysop's answer to a question (function keys wait in the queue for the
// next wait that acts on them).
std::string readKeyboardLine(Host& host) {
    platform::LineEditor editor(console(host));
    while (true) {
        serviceEvents(host);
        auto key = takeKey(host, WaitKind::Answer);
        if (!key) {
            host.platform.wait(milliseconds(200), {.keys = true, .serial = false});
            continue;
        }
        if (key->kind == platform::Key::Kind::Byte &&
            editor.take(key->byte) == platform::LineEditor::Step::Done)
            return editor.line();
    }
}

// The system end's blank lines space the console, and reach a station in a
// session over the air. While no station is there the TNC is in command mode:
// a blank line would be an empty command to it, and it is sent nothing but
// its commands.
void sendSpacing(Host& host, std::string_view blanks) {
    showLine(host, blanks);
    if (host.connected) sendToLink(host, blanks);  // nothing in a console session
}

}  // namespace

void calibratePauses(Host& host) {
    host.delayBase = 2 * (host.config.delayBias + kRoundsPerSecond);
    host.pacingFactor = std::max(40L, host.delayBase / 8);
    long roundsPerSecond = host.delayBase / 2 - host.config.delayBias;
    if (roundsPerSecond <= 0) roundsPerSecond = 1;
    auto length = [roundsPerSecond](long rounds) {
        return milliseconds(std::max(0L, rounds) * 1000 / roundsPerSecond);
    };
    host.pauseReceive = length(host.delayBase * host.pacingFactor / 4000);
    host.pauseSend = length(host.delayBase * 100 / 400);
    host.pauseRetry = length(host.delayBase * 100 / 255);
    host.pauseLong = length(host.delayBase);
}

std::string comPortDescription(const Host& host) {
    return "COM1:" + host.config.serialSpeed + ",N,8,1,RS,RB2048";
}

void runStation(Host& host) {
    auto& con = console(host);
    con.setScrollRegion(1, 24);
    con.clear();
    con.graphic().clear();
    con.setCursorVisible(true);
    host.tickEnabled = false;
    host.receiveEventEnabled = false;

    // The configuration first: a directory without one is no station, and
    // nothing may be created in it.
    host.configPath = host.platform.mapPath("CONFIG34.DAT");
    host.config = station::loadStationConfig(host.configPath);
    // Before anything is written: another station program may have the
    // directory (taken once; the start-up's later rounds hold it already).
    if (std::string why = host.platform.holdStation(); !why.empty())
        throw station::StationError("", why + "; nothing was changed");
    // What rewrites interrupted by a crash or a kill left behind.
    station::removeLeftoverRewrites(
        {host.platform.mapPath("STATUS.DAT"), host.platform.mapPath("LOG.DAT")});
    testStationFiles(host);
    setHandOverFlag(host, "OFF");
    // What was mended and what the sessions will miss, for the console.
    std::vector<std::string> startNotices = repairBoards(host);
    for (std::string& notice : tellStartNotices(host)) startNotices.push_back(std::move(notice));
    con.clear();
    host.session = Session{};
    host.session.currentBoard = 1;
    host.sessionActive = false;
    host.logSuppressed = false;

    drawConsoleFrame(host);
    host.session.sessionMode = SessionMode::kCommands;
    host.platform.beep();
    con.locate(24, 2);
    con.setColour(14, 0);
    con.print(" RBBS'START! [CALL]:" + host.config.stationCallsign +
              " / [SPEED]:" + host.config.serialSpeed + "b/s ");
    con.setColour(7, 0);
    con.newLine();
    for (const std::string& notice : startNotices) {
        con.setColour(6, 0);
        con.print(" " + notice);
        con.setColour(7, 0);
        con.newLine();
    }

    calibratePauses(host);

    host.connected = false;
    host.isConsoleSession = false;
    host.receivedText.clear();
    host.currentLine.clear();
    host.session.callsign.clear();
    host.session.callsignWithSsid = std::string(8, ' ');
    host.currentBoardDirectory = host.config.baseDirectory + host.config.mailDirectory;
    drawIndicators(host);

    host.platform.serialOpen(comPortDescription(host));
    host.generalErrorHandlingArmed = true;
    armSysopKeys(host);

    initialiseTnc(host);
    host.waitingForCalls = true;
    mainLoop(host);
}

void consoleLogin(Host& host) {
    if (host.sessionActive) return;
    host.lastTransmission = host.platform.secondsSinceMidnight();
    host.currentLine.clear();
    host.receivedText.clear();
    if (host.isConsoleSession) endSession(host);
    host.session = Session{};
    host.connected = true;
    sendTncCommand(host, "CONO OFF");
    sendTncCommand(host, "MON OFF");
    sendTncCommand(host, "CONM TRANS");
    // The console session's lines are what the sysop types: the TNC's
    // replies to these commands are not among them.
    dropTncReplies(host);
    host.session.disconnectReported = false;
    host.isConsoleSession = true;
    host.carrierLost = false;

    auto& con = console(host);
    writeStatusField(host, 2, station::sjis("ﾛｸﾞｲﾝ"), 18);
    host.platform.beep();
    con.setColour(7, 0);
    con.newLine();
    con.setColour(14, 0);
    con.print(station::sjis(" <<<RIDEコンソールログイン処理>>>  "));
    con.newLine();

    con.setColour(2, 0);
    con.print(station::sjis(" ※LOGIN CALLSIGN   ？(SYSOP = RET) >"));
    std::string answer = station::upperAscii(readKeyboardLine(host));
    con.newLine();
    host.platform.beep();
    host.session.callsignWithSsid = station::cutToWidth(host.config.sysopCallsign, 6) + "  ";
    host.session.callsign = answer.empty() ? station::cutToWidth(host.config.sysopCallsign, 6)
                                           : station::cutToWidth(answer, 6);

    con.setColour(2, 0);
    con.print(station::sjis(" ※LOGを取得しますか？(Y or N =RET) >"));
    std::string keep = station::upperAscii(readKeyboardLine(host));
    con.newLine();
    con.setColour(7, 0);
    host.logSuppressed = keep != "Y";

    startSessionFromConsoleStep(host);
}

void systemEnd(Host& host) {
    // Held off for the question; an answer that carries on gives back the
    // tick as it was.
    ScopedValue<bool> tickOff(host.tickEnabled, false);
    sendSpacing(host, "   ");
    auto& con = console(host);
    con.setColour(14, 0);
    con.print(station::sjis(" ※SYSTEM END ？ < Y/N > "));
    con.setColour(3, 0);
    std::string answer = station::upperAscii(readKeyboardLine(host));
    con.newLine();
    con.setColour(7, 0);
    if (answer == "N") throw StartAgain{};
    if (answer == "Y") endSystem(host);
}

void endSystem(Host& host) {
    host.systemEnding = true;
    host.tickEnabled = false;
    // A running session is dropped as it stands, without its bookkeeping: the
    // TNC's disconnect report in answer to "D" must not start the session end.
    host.session.sessionClosed = true;
    auto& con = console(host);
    // The end goes through whatever fails on the way: a file error is shown
    // and the next step runs, so the station always stops.
    auto step = [&con](auto&& action) {
        try {
            action();
        } catch (const station::StationError& error) {
            con.setColour(6, 0);
            con.print(" " + std::string(error.what()));
            con.newLine();
            con.setColour(7, 0);
        }
    };
    step([&host] {
        sendSpacing(host, " ");
        sendBreak(host);
        sendTncCommand(host, "D");
    });
    step([&host] { sendCommandFile(host, "TNC_END.TXT"); });
    pauseFor(host, host.pauseLong);
    step([&host] { setHandOverFlag(host, "OFF"); });
    con.setColour(6, 0);
    con.print("KAPRIN(2)PLUS END...");
    con.newLine();
    con.setColour(7, 0);
    throw SystemEnded{};
}

void handOver(Host& host) {
    if (host.sessionActive) return;
    writeStatusField(host, 32, station::sjis("管理"), 4);
    setHandOverFlag(host, "ON");
    sendTncCommand(host, "D");
    sendCommandFile(host, "TNC_MENT.TXT");
    sendTncCommand(host, "D");
    host.platform.serialClose();
    std::string failure = host.platform.replaceWith("keeprun", {});
    // Still here: the maintenance program could not be started. The station
    // carries on (the start-up sets the hand-over flag back).
    auto& con = console(host);
    con.setColour(6, 0);
    con.print(" keeprun: " + failure);
    con.newLine();
    con.setColour(7, 0);
    throw StartAgain{};
}

}  // namespace host
