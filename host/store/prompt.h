// The prompt that ends every command: the board's counter, the session time
// and the command menu, in the configured style.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace host {

// The prompt; with the session time used up, the time-limit bye instead.
void showPrompt(Host& host);

// connectedMinutes (decimal text with its leading blank) from the clock and
// loginMinute; clears timeOver.
void computeConnectedMinutes(Host& host);

// timeText for the prompt of style 1; sets timeOver when the limit is used up.
void checkSessionTime(Host& host);

// Minutes between the login (minute of the day) and the clock's hour and
// minute. A session that runs across midnight counts on into the new day, so
// the count is never negative.
int connectedMinutesAt(int loginMinute, int hour, int minute);

// The text directory's command menu for a screen type and menu level, or ""
// when no menu is shown.
std::string commandMenuFile(station::ScreenType screenType, station::MenuLevel menuLevel);

}  // namespace host
