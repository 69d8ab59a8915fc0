// The command dispatcher: one handler per received line, in a fixed order.
//
// The dispatcher is one table of rows (a test, the command it names, its
// handler), tried in order; the first row whose test holds decides. The
// decision is a pure function of the received line and a few session facts
// (chooseCommand), so the order of the tests can be checked as a table;
// dispatchCommand prepares currentLine and runs the handler of the same row.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace host {

// Everything a line can lead to, one value per handler or reply.
enum class Command {
    ChatText,             // the sysop chats: the line is not a command
    Bye,                  // D, B, Q
    Password,             // P while a remote sysop has not given the password
    RemoteSysopRefusal,   // anything else while the password is awaited
    UserMenu,             // U
    InfoText,             // I
    HelpText,             // H, ?
    RegistrationRefusal,  // personal settings not done yet
    NewMessagesOption0,   // RN
    Read,                 // R
    NewMessagesOption1,   // FN1, FN
    NewMessagesOption2,   // FN2
    OwnMessages,          // FM
    List,                 // F
    Version,              // V
    Kill,                 // K
    MessageText,          // M
    Log,                  // L
    Page,                 // T
    NewMessagesAsk,       // N
    PersonalMail,         // W J, W 7, W 8
    Write,                // W
    Restore,              // A, console only
    SelectBoard,          // 0 (special users 1 and 2), 1-9
    BoardList,            // C
    Unknown,
};

// The session values the decision depends on.
struct DispatchFacts {
    bool chatMode = false;  // sessionMode is kChat
    bool consoleSession = false;
    bool remoteSysop = false;
    bool askForNames = false;
    std::string registrationState = "0";
    int specialUserClass = 0;
};

DispatchFacts dispatchFactsOf(const Host& host);

// A received line as the handlers see it: a leading lower-case "cmd:"
// removed, then ASCII letters upper-cased.
std::string prepareCommandLine(std::string_view line);

// Which handler a received line reaches (prepared as above first); the first
// test that holds decides.
Command chooseCommand(std::string_view receivedLine, const DispatchFacts& facts);

// Runs exactly one handler for currentLine (or the unknown-command reply).
void dispatchCommand(Host& host);

// The reply to an unknown command: a beep at the console, message 144, the
// prompt. Commands that are not built yet answer with it too.
void unknownCommand(Host& host);

}  // namespace host
