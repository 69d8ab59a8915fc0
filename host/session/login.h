// Login, welcome and new users; ends with the login notices and the first prompt.
#pragma once

#include "host/host.h"

namespace host {

void login(Host& host);

}  // namespace host
