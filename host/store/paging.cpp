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

// Keys typed before the page are not an answer. A function key waiting among
// them still does its own work.
void emptyKeyboard(Host& host) {
    while (auto key = host.platform.readKey())
        if (key->kind == platform::Key::Kind::Trap) handleFunctionKey(host, key->trap);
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
    return host.platform.readKey();
}

}  // namespace

std::string pageCounterText(int ring) {
    return station::sjis(" 呼出しタイム : ") + rightAligned(ring, 4) + "/" +
           rightAligned(kPageLimit, 4) + " ";
}

void pageSysop(Host& host) {
    Session& s = host.session;
    s.sessionTags += ",T";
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

    emptyKeyboard(host);
    for (int number = 1; number <= kPageLimit; ++number) {
        auto key = ring(host, number);
        if (!key) continue;
        sendLine(host, " ");
        sendMessage(host, 97);
        // F2 both answers and starts the chat.
        if (key->kind == platform::Key::Kind::Trap) handleFunctionKey(host, key->trap);
        showPrompt(host);
        return;
    }
    sendLine(host, " ");
    sendMessage(host, 165);
    showPrompt(host);
}

void clearChatIndicator(Host& host) {
    if (host.session.sessionMode == "CHAT")
        writeStatusField(host, kChatIndicatorColumn, station::sjis("ﾁｬｯﾄ"),
                         indicatorTextColour(host));
}

void toggleChat(Host& host) {
    if (!host.sessionActive) return;
    Session& s = host.session;
    const bool starting = s.sessionMode == "RBBS";
    if (starting) {
        s.sessionMode = "CHAT";
        host.outLine = message(host, 178);
        writeStatusField(host, kChatIndicatorColumn, station::sjis("ﾁｬｯﾄ"), 3);
    } else {
        s.sessionMode = "RBBS";
        host.outLine = message(host, 179);
        writeStatusField(host, kChatIndicatorColumn, station::sjis("ﾁｬｯﾄ"),
                         indicatorTextColour(host));
        s.sessionTags += ",Chat";
    }
    sendLine(host);
    if (!starting) showPrompt(host);
}

}  // namespace host
