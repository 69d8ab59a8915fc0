#include "host/commands/dispatcher.h"

#include "common/text.h"
#include "host/commands/boards.h"
#include "host/commands/kill_restore.h"
#include "host/commands/new_messages.h"
#include "host/commands/reading.h"
#include "host/commands/texts.h"
#include "host/commands/writing.h"
#include "host/link/link_io.h"
#include "host/store/bye.h"
#include "host/store/paging.h"
#include "host/store/prompt.h"
#include "host/store/session_records.h"
#include "host/store/user_menu.h"

namespace host {
namespace {

// A line shorter than the group compares unequal, since substr stops at the end; an empty line is
// fine too.
bool startsWith(std::string_view line, std::string_view group) {
    return line.substr(0, group.size()) == group;
}

// The per-command flags of the listing and reading commands start clear for
// every line.
void clearCommandFlags(Host& host) {
    // Both flags live in the session, so one set by an earlier line would otherwise still act on
    // this one.
    host.session.ownOnly = false;
    host.session.noOwnMessages = false;
}

// What a row's test looks at: the line as the handlers see it (prepared),
// its first byte, and the session's facts.
struct Line {
    std::string_view text;
    char first;
    const DispatchFacts& facts;
    bool overTheAir() const { return !facts.consoleSession; }
    bool startsWith(std::string_view group) const { return host::startsWith(text, group); }
};

void remoteSysopRefusal(Host& host) {
    sendMessage(host, 142);
    showPrompt(host);
}

void registrationRefusal(Host& host) {
    sendMessage(host, 143);
    showPrompt(host);
}

// One row per command: the test, the command it names, the handler. The
// first row whose test holds decides, so the order is the rule; the last
// row holds for every line.
struct Row {
    bool (*holds)(const Line&);
    Command command;
    void (*run)(Host&);
};

// clang-format off
constexpr Row kCommandTable[] = {
    {[](const Line& l) { return l.facts.chatMode; }, Command::ChatText, [](Host&) {}},
    {[](const Line& l) { return l.first == 'D' || l.first == 'B' || l.first == 'Q'; },
     Command::Bye, byeCommand},
    {[](const Line& l) { return l.first == 'P' && l.overTheAir() && l.facts.remoteSysop; },
     Command::Password, passwordCommand},
    {[](const Line& l) { return l.overTheAir() && l.facts.remoteSysop; },
     Command::RemoteSysopRefusal, remoteSysopRefusal},
    {[](const Line& l) { return l.first == 'U'; }, Command::UserMenu, userCommand},
    {[](const Line& l) { return l.first == 'I'; }, Command::InfoText, infoText},
    {[](const Line& l) { return l.first == 'H' || l.first == '?'; }, Command::HelpText, helpText},
    {[](const Line& l) {
         return l.facts.askForNames && station::readDecimal(l.facts.registrationState) == 0;
     },
     Command::RegistrationRefusal, registrationRefusal},
    {[](const Line& l) { return l.startsWith("RN"); }, Command::NewMessagesOption0,
     [](Host& h) { newMessagesCommand(h, 0); }},
    {[](const Line& l) { return l.first == 'R'; }, Command::Read, readCommand},
    {[](const Line& l) { return l.startsWith("FN1"); }, Command::NewMessagesOption1,
     [](Host& h) { newMessagesCommand(h, 1); }},
    {[](const Line& l) { return l.startsWith("FN2"); }, Command::NewMessagesOption2,
     [](Host& h) { newMessagesCommand(h, 2); }},
    {[](const Line& l) { return l.startsWith("FN"); }, Command::NewMessagesOption1,
     [](Host& h) { newMessagesCommand(h, 1); }},
    {[](const Line& l) { return l.startsWith("FM"); }, Command::OwnMessages, ownMessagesCommand},
    {[](const Line& l) { return l.first == 'F'; }, Command::List, listCommand},
    {[](const Line& l) { return l.first == 'V'; }, Command::Version, versionCommand},
    {[](const Line& l) { return l.first == 'K'; }, Command::Kill, killCommand},
    {[](const Line& l) { return l.first == 'M'; }, Command::MessageText, messageText},
    {[](const Line& l) { return l.first == 'L'; }, Command::Log, showLog},
    {[](const Line& l) { return l.first == 'T'; }, Command::Page, pageSysop},
    {[](const Line& l) { return l.first == 'N'; }, Command::NewMessagesAsk, askNewMessagesOption},
    {[](const Line& l) {
         return l.startsWith("W J") || l.startsWith("W 7") || l.startsWith("W 8");
     },
     Command::PersonalMail, personalMailCommand},
    {[](const Line& l) { return l.first == 'W'; }, Command::Write, writeCommand},
    {[](const Line& l) { return l.first == 'A' && l.facts.consoleSession; }, Command::Restore,
     restoreCommand},
    {[](const Line& l) {
         const int special = l.facts.specialUserClass;
         return (l.first == '0' && (special == 1 || special == 2)) ||
                (l.first >= '1' && l.first <= '9');
     },
     Command::SelectBoard, selectBoardCommand},
    {[](const Line& l) { return l.first == 'C'; }, Command::BoardList, boardListCommand},
    {[](const Line&) { return true; }, Command::Unknown, unknownCommand},
};
// clang-format on

// The row a received line reaches.
const Row& rowFor(std::string_view receivedLine, const DispatchFacts& facts) {
    const std::string line = prepareCommandLine(receivedLine);
    const Line looked{line, line.empty() ? '\0' : line[0], facts};
    for (const Row& row : kCommandTable)
        if (row.holds(looked)) return row;
    return std::end(kCommandTable)[-1];  // the last row holds for every line
}

}  // namespace

DispatchFacts dispatchFactsOf(const Host& host) {
    DispatchFacts facts;
    facts.chatMode = host.session.sessionMode == SessionMode::kChat;
    facts.consoleSession = host.isConsoleSession;
    facts.remoteSysop = host.session.remoteSysop;
    facts.askForNames = host.config.askForNames == 1;
    facts.registrationState = host.session.sessionRegistrationState;
    facts.specialUserClass = host.session.specialUserClass;
    return facts;
}

std::string prepareCommandLine(std::string_view line) {
    // Only the lower-case prefix is the TNC's own prompt echoed back; tested
    // before upper-casing so that "CMD:" stays a command beginning with C.
    if (startsWith(line, "cmd:")) line.remove_prefix(4);
    // The whole line is raised, arguments included: "cmd:f5" becomes "F5". Preparing the result
    // again changes nothing, as it can no longer begin with the lower-case prefix.
    return station::upperAscii(line);
}

Command chooseCommand(std::string_view receivedLine, const DispatchFacts& facts) {
    return rowFor(receivedLine, facts).command;
}

void dispatchCommand(Host& host) {
    const Row& row = rowFor(host.currentLine, dispatchFactsOf(host));
    if (row.command == Command::ChatText) return;  // chat text belongs to the chat routine
    host.currentLine = prepareCommandLine(host.currentLine);
    clearCommandFlags(host);
    row.run(host);
}

void unknownCommand(Host& host) {
    host.platform.beep();
    sendMessage(host, 144);
    showPrompt(host);
}

}  // namespace host
