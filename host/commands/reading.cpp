#include "host/commands/reading.h"

#include "host/commands/dispatcher.h"

namespace host {

void readCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

}  // namespace host
