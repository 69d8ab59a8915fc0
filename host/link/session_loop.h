// The session loop: one step per received line, the prompt, the session end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace host {

// Carrier test, then the command dispatcher for currentLine.
void sessionStep(Host& host);
void showPrompt(Host& host);
// connectedMinutes (decimal text with its leading blank) from the clock and
// loginMinute; clears timeOver.
void computeConnectedMinutes(Host& host);
// timeText for the prompt of style 1; sets timeOver when the limit is used up.
void checkSessionTime(Host& host);
// Bookkeeping (once per session), the beacon, the TNC back to waiting; then
// throws SessionOver so the interrupted command is abandoned.
[[noreturn]] void endSession(Host& host);

// Minutes between the login (minute of the day) and the clock's hour and
// minute. A session that runs across midnight counts on into the new day, so
// the count is never negative.
int connectedMinutesAt(int loginMinute, int hour, int minute);

// The text directory's command menu for a screen type and menu level, or ""
// when no menu is shown.
std::string commandMenuFile(std::string_view screenType, std::string_view menuLevel);

// One personal mail of the mail board, as the beacon needs it.
struct MailEntry {
    std::string messageState;  // two characters
    std::string toCall;        // six characters with their blanks
};
// "BT " + beaconText + LF + "Mail for >" + every addressee of unread
// personal mail once, in the order given, separated by commas. With no such
// mail the line ends in "Mail for >".
std::string buildBeaconLine(std::string_view beaconText, const std::vector<MailEntry>& mail);

}  // namespace host
