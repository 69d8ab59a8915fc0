// The end of the login: the notice of unread personal mail, the notice of
// the station's special-user class, the fortune, then the first prompt.
#pragma once

#include "host/host.h"

namespace host {

// Expects session.unreadMailNumbers as the login gathered it on the mail
// board; makes board 1 current and ends with showPrompt.
void loginNotices(Host& host);

}  // namespace host
