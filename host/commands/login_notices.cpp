/*
 * Sends the closing part of the login, in a fixed order: board 1 is made current, then come the
 * mail notice, the class notice, the optional fortune and the prompt. The notices depend only on
 * session values and the configuration, and those that do not apply send nothing.
 */
#include "host/commands/login_notices.h"

#include "common/errors.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

constexpr char kBell = 7;

// Number, text, label and directory describe the same board and have to change together.
void makeBoardOneCurrent(Host& host) {
    Session& s = host.session;
    s.currentBoard = 1;
    s.boardNumberText = "1";
    s.boardLabel = host.config.boardTitle[1];
    host.currentBoardDirectory = host.config.boardDirectory(1);
}

void mailNotice(Host& host) {
    Session& s = host.session;
    if (s.unreadMailNumbers.empty()) return;
    host.platform.beep();
    bool menuPrompt = host.config.promptStyle != 0;
    sendLine(host, menuPrompt ? "   " : "    ");
    sendLine(host, std::string(1, kBell) + message(host, menuPrompt ? 138 : 131));
    sendLine(host, message(host, menuPrompt ? 110 : 111, host.config.mailBoardNumber) + " #" +
                       s.unreadMailNumbers.substr(1));
    // The list is used up here, so a second call would send no notice; substr(1) above drops its
    // first character.
    s.unreadMailNumbers.clear();
}

void classNotice(Host& host) {
    static constexpr int kClassMessages[] = {0, 132, 205, 206};
    int cls = host.session.specialUserClass;
    // Keeps the table index within 1 to 3; slot 0 is only a filler.
    if (cls < 1 || cls > 3) return;
    sendLine(host, " ");
    sendMessage(host, kClassMessages[cls]);
}

// Line n of OMIKUJI.TXT, n being the last digit of the clock's seconds (0
// draws line 1 as 1 does).
void fortune(Host& host) {
    sendLine(host, "   ");
    sendMessage(host, 139);
    int draw = host.platform.secondsSinceMidnight() % 10;
    if (draw == 0) draw = 1;
    const std::string name = "OMIKUJI.TXT";
    auto lines =
        station::requireTextLines(host.platform.mapPath(host.config.textDirectory + name), name);
    if (static_cast<int>(lines.size()) < draw)
        throw station::StationError(name, "fewer than " + std::to_string(draw) + " lines");
    // Lines count from 1: at 43207 seconds the draw is 7, which is element 6.
    sendLine(host, lines[static_cast<std::size_t>(draw - 1)]);
}

}  // namespace

void loginNotices(Host& host) {
    makeBoardOneCurrent(host);
    mailNotice(host);
    classNotice(host);
    if (host.config.fortuneAtLogin != 0) fortune(host);
    showPrompt(host);
}

}  // namespace host
