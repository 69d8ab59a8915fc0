#include "host/commands/writing.h"

#include "host/commands/dispatcher.h"

namespace host {

void writeCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

void personalMailCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

}  // namespace host
