/*
 * Plays a caller's whole session and reduces it to something two runs can be compared by.
 * wholeSession() types groups of lines, takes the growing number of prompts as the sign that a
 * group has been answered, and returns the raw bytes; withoutClockAndFortune() then strips what
 * time and chance put into them. framesInModemLog() works on log text alone, while AgwStation
 * queues frames as bytes arrive and takes them off in expect().
 */
#include "tests/support/air_session.h"

#include <algorithm>
#include <regex>
#include <vector>

#include "common/sjis.h"

namespace testing_support {

const std::string& demoPrompt() {
    static const std::string prompt = station::sjis(" [1] フリートーク >");
    return prompt;
}

std::size_t promptsReceived(const Caller& caller) {
    std::size_t seen = 0;
    const std::string& text = caller.received();
    for (std::size_t at = text.find(demoPrompt()); at != std::string::npos;
         at = text.find(demoPrompt(), at + 1))
        ++seen;
    return seen;
}

// The count covers the prompts still in the caller's buffer, not just new ones: to wait for one
// more, pass one more than before. Text that Connection::expect() has consumed no longer counts.
bool waitForPrompts(Caller& caller, std::size_t count, Millis timeout) {
    return caller.waitUntil([&] { return promptsReceived(caller) >= count; }, timeout);
}

// Times, dates, the minutes connected, the fortune slip and the prize of a
// prompt shown at second 10 of a minute differ from run to run (and the air
// is slower than loopback); everything else must not.
std::string withoutClockAndFortune(const std::string& bytes) {
    static const std::regex clock(
        "[0-9]{2}:[0-9]{2}(:[0-9]{2})?|[0-9]{2,4}[-/][0-9]{2}[-/][0-9]{2}");
    std::string text = std::regex_replace(bytes, clock, "<clock>");
    // The blanks before the number go too, so a padded "  5" and " 12" leave the same mark.
    static const std::regex minutes(" *[0-9]+" + station::sjis("分"));
    text = std::regex_replace(text, minutes, "<minutes>");
    const std::string prize = station::sjis("10秒ちょうどのプロンプト賞");
    for (std::size_t at = text.find(prize); at != std::string::npos; at = text.find(prize)) {
        // The prize's line is erased rather than marked, since a run without the prize has no such
        // line. The cut runs from after the preceding CR LF through the next ">" that ends a line.
        const std::size_t start = text.rfind("\r\n", at);
        const std::size_t lineStart = start == std::string::npos ? 0 : start + 2;
        const std::size_t end = text.find(">\r\n", at);
        text.erase(lineStart, end == std::string::npos ? std::string::npos : end + 3 - lineStart);
    }
    const std::string fortune = station::sjis("本日の運勢 (おみくじ):\r\n");
    for (std::size_t at = text.find(fortune); at != std::string::npos;
         at = text.find(fortune, at + 1)) {
        const std::size_t start = at + fortune.size();
        // With no line end left, npos - start still exceeds what remains, and replace() cuts it
        // down to the end of the text.
        text.replace(start, text.find("\r\n", start) - start, "<fortune>");
    }
    return text;
}

std::string wholeSession(StationRun& run, Millis perCommand, const std::string& callsign) {
    Caller caller;
    EXPECT_TRUE(run.call(caller, callsign));
    EXPECT_TRUE(waitForPrompts(caller, 1, perCommand)) << printable(caller.received());
    const std::vector<std::vector<std::string>> commands = {
        {"U", "1", "QRV", "TARO", "10", "0", "2"},
        {"L"},
        {"V"},
        {"F"},
        {"R 1"},
        {"W", station::sjis("空からのテスト"), station::sjis("こんにちは、電波の上から。"),
         "73 de " + callsign, "."},
        {"N"},
    };
    // The login brought the first prompt, so the first group waits for 2 and the seventh for 8.
    std::size_t prompts = 1;
    for (const auto& lines : commands) {
        for (const std::string& line : lines) caller.sendLine(line);
        EXPECT_TRUE(waitForPrompts(caller, ++prompts, perCommand))
            << lines[0] << ": " << printable(caller.received());
    }
    // No prompt is awaited after B: the next line follows at once, and the session is over when
    // the peer closes.
    caller.sendLine("B");
    caller.sendLine("A notice from the air");
    EXPECT_TRUE(caller.waitClosed(perCommand)) << printable(caller.received());
    return caller.takeReceived();
}

std::size_t framesInModemLog(std::string_view log, std::string_view from, std::string_view to,
                             bool sent, std::string_view kind) {
    std::size_t frames = 0;
    const std::string addresses = std::string(from) + ">" + std::string(to);
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        const std::string_view line = log.substr(start, end - start);
        start = end + 1;
        const std::size_t close = line.find("] ");
        if (!line.starts_with("[0") || close == std::string_view::npos) continue;
        // A frame heard names the audio level ("[0.3]"), one sent its queue ("[0L]").
        const bool sentLine = line.substr(0, close).find('.') == std::string_view::npos;
        const std::string_view rest = line.substr(close + 2);
        const std::size_t colon = rest.find(':');
        if (sentLine != sent || colon == std::string_view::npos) continue;
        const std::string_view path = rest.substr(0, colon);
        // The comma keeps a longer callsign from matching: for "A>B", the path "A>B,D" counts and
        // "A>B-1" does not.
        if ((path == addresses || path.starts_with(addresses + ",")) &&
            rest.substr(colon + 1).starts_with(kind))
            ++frames;
    }
    return frames;
}

void AgwStation::send(const station::agw::Frame& frame) {
    Connection::send(station::agw::encode(frame));
}

std::optional<station::agw::Frame> AgwStation::expect(char kind, Millis timeout) {
    std::optional<station::agw::Frame> found;
    waitUntil(
        [&] {
            // Stops at the first match, so the frames behind it stay queued for the next expect();
            // the match itself is taken off too.
            while (!frames_.empty() && !found) {
                if (frames_.front().kind == kind) found = frames_.front();
                frames_.erase(frames_.begin());
            }
            return found.has_value();
        },
        timeout);
    return found;
}

}  // namespace testing_support
