// Session bookkeeping in the data files: the connect path, the login count
// and user record, the log line at logout, and the log display.
#pragma once

#include <string>

#include "host/host.h"

namespace host {

// The caller's callsign (upper-cased, with its SSID) and route from a connect
// report; false, with nothing set, when the report holds no callsign as a
// TNC gives it.
bool captureConnectPath(Host& host, const std::string& line, std::size_t reportPosition);
void registerLogin(Host& host);
void recordLogout(Host& host);
void showLog(Host& host);  // command L

}  // namespace host
