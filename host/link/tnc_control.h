// Driving the TNC: break, the start-up and session procedures, command files.
#pragma once

#include <string>

#include "host/host.h"

namespace host {

void sendBreak(Host& host);
void initialiseTnc(Host& host);
void enterTransparent(Host& host);
// Sends the beacon line after the break, then puts the TNC back into waiting
// for the next connection.
void returnToWaiting(Host& host, const std::string& beaconLine);
// Every line of a command file of the text directory, through sendTncCommand.
// A missing file sends nothing.
void sendCommandFile(Host& host, const std::string& name);
// "CONV" and the start-up unproto text, unless the text begins with "0".
void sendUnprotoText(Host& host);
// What the TNC says in answer to commands, until it has been quiet for a
// moment, is shown on the console and dropped: command-mode output is never
// a session's line.
void dropTncReplies(Host& host);
// " << CONNECT Wait >> " on the console.
void showConnectWait(Host& host);

}  // namespace host
