// The station's state, held in one context object.
//
// The station is one thread over one set of values: the configuration, the
// link buffers, the session in progress and the event hold-offs. They live
// here, in Host, and every operation takes the Host it works on, so a test
// builds a fresh station in one line and two stations never share anything.
//
// Control flow that leaves a command in the middle (a lost link ending the
// session, a run-time error restarting the station) is carried by the
// exceptions at the bottom of this file; every other outcome is a return
// value.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/config.h"
#include "common/station_files.h"
#include "platform/platform.h"

namespace host {

// Command mode, in which the station's lines are commands, or chat with the
// sysop, in which they are shown and run nothing (F2 switches).
enum class SessionMode { kCommands, kChat };

// Values that live from the start of a session to its end. startSession
// resets them all at once (Session{}), which is what keeps one session's
// leftovers out of the next.
struct Session {
    bool remoteSysop = false;
    SessionMode sessionMode = SessionMode::kCommands;
    std::string callsign;  // base callsign, 6 bytes blank-padded (console: as typed)
    std::string callsignWithSsid = std::string(8, ' ');
    std::string connectPath;  // 22 bytes, heads the log line
    int specialUserClass = 0;
    int sessionUserNumber = 0;
    bool newUser = false;
    bool userMissing = false;
    std::string loginCountText, writeCountText;
    std::string previousLogoutDate, previousLogoutTime;
    std::string userName;  // greeting name, trailing blanks removed
    std::string sessionRegistrationState = "0";
    std::string terminalCode = "0";
    station::ScreenType screenType = station::ScreenType::kPlain;
    station::MenuLevel menuLevel = station::MenuLevel::kFull;
    std::string sessionLinesPerPage = "10";
    std::string logStation, logLoginDate, logLoginTime;
    bool noticeWanted = false;
    int currentBoard = 1;
    std::string boardNumberText = "1";
    std::string boardLabel;
    std::string sessionTags;
    std::string endMark;
    std::string loginTimeText;
    int loginMinute = 0;
    std::string sinceStamp;
    bool hasNewMessages = false;
    std::string unreadMailNumbers;
    std::string connectedMinutes = " 0";
    std::string timeText;
    bool timeOver = false;
    bool sessionClosed = false;
    // The TNC has reported the disconnect: the station is gone whatever the
    // carrier line still says, and nothing more of the session goes out.
    bool disconnectReported = false;
    // A received line of this session was cut at its bound (said once).
    bool longLineNoticed = false;
    // The login has been counted and the station's record stamped: only
    // then does the session end write its bookkeeping.
    bool loginRecorded = false;
    long loginCount = 0, writeCount = 0;
    // Per-command flags of the listing and reading commands.
    bool ownOnly = false;
    bool noOwnMessages = false;
};

// Records a tag in the session's tags (",R,W,B"): each command, the chat,
// the time-out and the end add theirs through here, with its comma.
void addSessionTag(Session& session, std::string_view tag);

struct Host {
    explicit Host(platform::Platform& p) : platform(p), keptFiles([&p] { return p.fileClock(); }) {}

    platform::Platform& platform;
    // What the station keeps of its data files between steps, by the
    // platform's clock.
    station::KeptFiles keptFiles;
    station::StationConfig config;
    station::ColourCodes colourCodes;  // empty texts until a colour session sets them
    std::string configPath;            // where CONFIG34.DAT is, mapped once at start-up
    station::MessageCatalogue messages;
    // The menus and help texts sent again and again, by path.
    std::unordered_map<std::string, station::KeptTextFile> keptTexts;

    // --- fixed texts -------------------------------------------------------
    std::string versionText = "Ver3.40";
    std::string identificationText = "[KAPRIN(2)PLUS-$3.40]";

    // --- link --------------------------------------------------------------
    std::string receivedText;  // received, not yet taken as lines
    // A line is awaited from the front of receivedText: while enough lines
    // wait there, the receiver leaves the rest in the port.
    bool receiverMayHold = false;
    std::string currentLine;   // the last line taken, with CR LF
    int lastTransmission = 0;  // seconds since midnight
    int consoleColour = 7;
    bool colourLatched = false;
    bool carrierLost = false;
    bool droppingLongLine = false;  // the received line passed its bound; dropped up to its CR

    // --- session -----------------------------------------------------------
    bool connected = false;
    bool sessionActive = false;
    bool isConsoleSession = false;
    bool logSuppressed = false;
    std::string currentBoardDirectory;
    Session session;

    // --- events ------------------------------------------------------------
    bool tickEnabled = false;          // the one-second tick may run
    bool receiveEventEnabled = false;  // the serial-receive handler may run
    bool inKeyHandler = false;         // a key's handler runs: no other starts inside it
    bool draining = false;             // the serial-receive handler is running
    int tickHolds = 0;                 // the tick is held off while > 0 (drains, sends)
    int lastTickSecond = -1;
    bool logCountShown = false;  // HELP: the log count is in the status field
    // The sysop's keys taken in by the waits and not acted on yet, in the
    // order they came (core/events.h says which wait acts on which).
    std::deque<platform::Key> pendingKeys;
    // Runs a trapped key's handler. The handlers live above the waits that
    // take the keys; the station arms this at start-up (station/sysop_keys.h).
    void (*sysopKeys)(Host& host, int trap) = nullptr;
    bool generalErrorHandlingArmed = false;  // start-up has reached its last step
    bool waitingForCalls = false;            // the TNC set-up is done, the main loop runs
    bool systemEnding = false;               // the system end is under way
    bool tncMuteAtEnd = false;               // a command of the system end went unanswered
    bool breakGuardRaised = false;           // the escape's guard was raised (said once)
    bool tncHeard = false;                   // the TNC has said something since the start
    bool tncSilent = false;                  // a command went unanswered, nothing heard since
    bool linkReturned = false;               // the TNC link came back; set up the TNC again
    // What the start-up told last (missing texts, a callsign no TNC takes);
    // carried over to the next start by runHost, so it is said once, not at
    // every restart.
    std::vector<std::string> startNoticesTold;

    // --- pauses ------------------------------------------------------------
    long delayBase = 0;
    long pacingFactor = 40;
    std::chrono::milliseconds pauseReceive{0}, pauseSend{0}, pauseRetry{0}, pauseLong{0};
};

// The data files of this host's station: its settings, the platform's
// mapping of DOS paths and its clock.
station::StationFiles stationFiles(Host& host);

// Control transfers. Each is caught in exactly one place.

// The session must end here: the link is lost, or the station's bye or
// time-out has run its disconnect. Thrown below the session layer (link,
// store, commands), which cannot run the session end itself; the main loop
// catches it and runs endSession.
struct SessionEnding {};
// The session has been ended (bookkeeping done, TNC back to waiting); the
// command that was running is abandoned and the main loop waits again.
struct SessionOver {};
// Run the start-up sequence again from its first step, in this program.
struct StartAgain {};
// The sysop ended the system: the program exits.
struct SystemEnded {};
// The operating system asked the program to end: the top of the station
// runs the system end as its Y answer does, wherever the station was.
struct StopRequested {};
// A session over the air has been silent for the idle time-out: the tick
// leaves whatever the session was doing, and the session layer sends the
// notice and runs the timed disconnect.
struct IdleCut {};

}  // namespace host
