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

bool startsWith(std::string_view line, std::string_view group) {
    return line.substr(0, group.size()) == group;
}

// The per-command flags of the listing and reading commands start clear for
// every line.
void clearCommandFlags(Host& host) {
    host.session.ownOnly = false;
    host.session.noOwnMessages = false;
}

void runCommand(Host& host, Command command) {
    switch (command) {
        case Command::ChatText:
            return;
        case Command::Bye:
            byeCommand(host);
            return;
        case Command::Password:
            passwordCommand(host);
            return;
        case Command::RemoteSysopRefusal:
            sendMessage(host, 142);
            showPrompt(host);
            return;
        case Command::UserMenu:
            userCommand(host);
            return;
        case Command::InfoText:
            infoText(host);
            return;
        case Command::HelpText:
            helpText(host);
            return;
        case Command::RegistrationRefusal:
            sendMessage(host, 143);
            showPrompt(host);
            return;
        case Command::NewMessagesOption0:
            newMessagesCommand(host, 0);
            return;
        case Command::Read:
            readCommand(host);
            return;
        case Command::NewMessagesOption1:
            newMessagesCommand(host, 1);
            return;
        case Command::NewMessagesOption2:
            newMessagesCommand(host, 2);
            return;
        case Command::OwnMessages:
            ownMessagesCommand(host);
            return;
        case Command::List:
            listCommand(host);
            return;
        case Command::Version:
            versionCommand(host);
            return;
        case Command::Kill:
            killCommand(host);
            return;
        case Command::MessageText:
            messageText(host);
            return;
        case Command::Log:
            showLog(host);
            return;
        case Command::Page:
            pageSysop(host);
            return;
        case Command::NewMessagesAsk:
            askNewMessagesOption(host);
            return;
        case Command::PersonalMail:
            personalMailCommand(host);
            return;
        case Command::Write:
            writeCommand(host);
            return;
        case Command::Restore:
            restoreCommand(host);
            return;
        case Command::SelectBoard:
            selectBoardCommand(host);
            return;
        case Command::BoardList:
            boardListCommand(host);
            return;
        case Command::Unknown:
            unknownCommand(host);
            return;
    }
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
    return station::upperAscii(line);
}

Command chooseCommand(std::string_view receivedLine, const DispatchFacts& facts) {
    if (facts.chatMode) return Command::ChatText;
    const std::string line = prepareCommandLine(receivedLine);
    const char first = line.empty() ? '\0' : line[0];
    const bool overTheAir = !facts.consoleSession;

    if (first == 'D' || first == 'B' || first == 'Q') return Command::Bye;
    if (first == 'P' && overTheAir && facts.remoteSysop) return Command::Password;
    if (overTheAir && facts.remoteSysop) return Command::RemoteSysopRefusal;
    if (first == 'U') return Command::UserMenu;
    if (first == 'I') return Command::InfoText;
    if (first == 'H' || first == '?') return Command::HelpText;
    if (facts.askForNames && station::readDecimal(facts.registrationState) == 0)
        return Command::RegistrationRefusal;
    if (startsWith(line, "RN")) return Command::NewMessagesOption0;
    if (first == 'R') return Command::Read;
    if (startsWith(line, "FN1")) return Command::NewMessagesOption1;
    if (startsWith(line, "FN2")) return Command::NewMessagesOption2;
    if (startsWith(line, "FN")) return Command::NewMessagesOption1;
    if (startsWith(line, "FM")) return Command::OwnMessages;
    if (first == 'F') return Command::List;
    if (first == 'V') return Command::Version;
    if (first == 'K') return Command::Kill;
    if (first == 'M') return Command::MessageText;
    if (first == 'L') return Command::Log;
    if (first == 'T') return Command::Page;
    if (first == 'N') return Command::NewMessagesAsk;
    if (startsWith(line, "W J") || startsWith(line, "W 7") || startsWith(line, "W 8"))
        return Command::PersonalMail;
    if (first == 'W') return Command::Write;
    if (first == 'A' && facts.consoleSession) return Command::Restore;
    if ((first == '0' && (facts.specialUserClass == 1 || facts.specialUserClass == 2)) ||
        (first >= '1' && first <= '9'))
        return Command::SelectBoard;
    if (first == 'C') return Command::BoardList;
    return Command::Unknown;
}

void dispatchCommand(Host& host) {
    const DispatchFacts facts = dispatchFactsOf(host);
    if (facts.chatMode) return;  // chat text belongs to the chat routine
    const Command command = chooseCommand(host.currentLine, facts);
    host.currentLine = prepareCommandLine(host.currentLine);
    clearCommandFlags(host);
    runCommand(host, command);
}

void unknownCommand(Host& host) {
    host.platform.beep();
    sendMessage(host, 144);
    showPrompt(host);
}

}  // namespace host
