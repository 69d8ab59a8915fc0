// Paging the sysop (T) and the chat with the station in session.
#pragma once

#include "host/host.h"

namespace host {

void pageSysop(Host& host);  // T

}  // namespace host
