#include "host/store/paging.h"

#include "common/sjis.h"
#include "host/core/console_screen.h"
#include "host/core/events.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"

namespace host {
namespace {

constexpr int kChatIndicatorColumn = 10;

std::string rightAligned(int value, std::size_t width) {
    std::string digits = std::to_string(value);
    return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

// One ring: the bell, the counter, the ring's length; then whether the sysop
// pressed a key meanwhile.
std::optional<platform::Key> ring(Host& host, int number) {
    auto& con = host.platform.console();
    host.platform.beep();
    con.locate(23, 1);
    con.setColour(2, 0);
    con.print(pageCounterText(number));
    con.setColour(7, 0);
    pauseForScreen(host, kRingLength);
    return takeKey(host, WaitKind::Page);
}

}  // namespace

std::string pageCounterText(int ring) {
    return station::sjis(" 呼出しタイム : ") + rightAligned(ring, 4) + "/" +
           rightAligned(kPageLimit, 4) + " ";
}

void pageSysop(Host& host) {
    Session& s = host.session;
    addSessionTag(s, "T");
    sendLine(host, " ");
    sendMessage(host, 164);

    // The caller's callsign came over the air: shown as text, never acted on.
    auto& con = host.platform.console();
    con.setColour(2, 0);
    con.newLine();
    con.print(station::sjis("《 ") + s.callsign + station::sjis(" が呼出しをかけました！ 》 "));
    con.newLine();
    con.newLine();
    con.setColour(7, 0);

    std::optional<platform::Key> answer;
    {
        // Keys typed before the page are no answer. A function key among them
        // waits for the wait after the page, and acts there if it may.
        KeysSetAside typedBefore(host);
        for (int number = 1; number <= kPageLimit && !answer; ++number) answer = ring(host, number);
    }
    sendLine(host, " ");
    sendMessage(host, answer ? 97 : 165);
    // F2 both answers and starts the chat; another function key that answered
    // acts where the session next waits for a line, if it may.
    if (answer && answer->isTrap(2))
        toggleChat(host);
    else if (answer && answer->kind == platform::Key::Kind::Trap)
        requeueKey(host, *answer);
    showPrompt(host);
}

void clearChatIndicator(Host& host) {
    if (host.session.sessionMode == SessionMode::kChat)
        writeStatusField(host, kChatIndicatorColumn, station::sjis("ﾁｬｯﾄ"),
                         indicatorTextColour(host));
}

void toggleChat(Host& host) {
    if (!host.sessionActive) return;
    Session& s = host.session;
    const bool starting = s.sessionMode == SessionMode::kCommands;
    std::string line;
    if (starting) {
        s.sessionMode = SessionMode::kChat;
        line = message(host, 178);
        writeStatusField(host, kChatIndicatorColumn, station::sjis("ﾁｬｯﾄ"), 3);
    } else {
        s.sessionMode = SessionMode::kCommands;
        line = message(host, 179);
        writeStatusField(host, kChatIndicatorColumn, station::sjis("ﾁｬｯﾄ"),
                         indicatorTextColour(host));
        addSessionTag(s, "Chat");
    }
    sendLine(host, line);
    if (!starting) showPrompt(host);
}

}  // namespace host
