#include "host/commands/kill_restore.h"

#include "host/commands/dispatcher.h"

namespace host {

void killCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

void restoreCommand(Host& host) {
    unknownCommand(host);  // not built yet
}

}  // namespace host
