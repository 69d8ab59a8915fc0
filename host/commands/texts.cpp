#include "host/commands/texts.h"

#include "host/commands/dispatcher.h"

namespace host {

void helpText(Host& host) {
    unknownCommand(host);  // not built yet
}

void infoText(Host& host) {
    unknownCommand(host);  // not built yet
}

void messageText(Host& host) {
    unknownCommand(host);  // not built yet
}

void passwordCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

}  // namespace host
