#include "host/store/paging.h"

#include "host/commands/dispatcher.h"

namespace host {

void pageSysop(Host& host) {
    unknownCommand(host);  // not built yet
}

}  // namespace host
