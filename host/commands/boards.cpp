#include "host/commands/boards.h"

#include "host/commands/dispatcher.h"

namespace host {

void boardListCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

void selectBoardCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

void listCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

void ownMessagesCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

}  // namespace host
