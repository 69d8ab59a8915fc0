/*
 * Asks the operator whether to convert, reads the old counters, shows them and writes STATUS.DAT
 * from them. runConverter leads through these steps and gives each way out its own outcome text
 * and exit status. readConsoleLine serves both the question and the final pause. Output goes
 * through Screen, which keeps apart UTF-8 literals that need converting and bytes from the old
 * files that do not. Nothing is written before the question is answered and both old files have
 * been read.
 */
#include "converter/converter.h"

#include <chrono>

#include "common/errors.h"
#include "common/sjis.h"
#include "common/status_file.h"
#include "common/text.h"
#include "converter/old_counters.h"

namespace converter {

namespace {

// A line typed is at most what fits the rest of the screen's row and more;
// a longer one is cut.
constexpr std::size_t kLineLimit = 160;

// Each call returns the Screen itself, so colour, position and text can be chained. It holds only
// a reference, so the console must outlive it.
class Screen {
  public:
    explicit Screen(platform::Console& console) : console_(console) {}
    Screen& colour(int foreground) {
        console_.setColour(foreground, 0);
        return *this;
    }
    Screen& at(int row, int column) {
        console_.locate(row, column);
        return *this;
    }
    Screen& text(std::string_view utf8) {
        console_.print(station::sjis(utf8));
        return *this;
    }
    // Prints without conversion. The fields of the old files go through here, since text() would
    // treat their bytes as UTF-8.
    Screen& bytes(std::string_view sjis) {
        console_.print(sjis);
        return *this;
    }
    Screen& line(std::string_view utf8 = {}) {
        text(utf8);
        console_.newLine();
        return *this;
    }

  private:
    platform::Console& console_;
};

const std::string& rule() {
    static const std::string text = std::string(10, ' ') + std::string(58, '-');
    return text;
}

void showIntroduction(platform::Console& console) {
    console.clear();
    console.graphic().clear(0);
    console.graphic().fillBox(1, 1, 633, 399, 24);
    console.graphic().box(1, 1, 633, 399, 4);
    Screen screen(console);
    const std::string banner = "  " + std::string(63, '=');
    screen.colour(6).at(3, 7).text(banner);
    screen.colour(2).at(4, 7).text(
        "  ＫＡＰＲＩＮ（２）ＰＬＵＳ Ver3.40 用 ﾞSTATUS.DATﾞ を生成します");
    screen.colour(6).at(5, 7).text(banner);
    screen.at(7, 7)
        .line("    Ver3.40 を初期の状態から運用する場合は自動的に ﾞSTATUS.DATﾞ")
        .line("          を作りますので、この処理は不用です....                    ")
        .line()
        .line("          旧バージョン Ver3.00, Ver3.20 を既に運用していての新版乗換")
        .line("          については、このﾞSTATUS.DATﾞ生成の処理が必要です。        ")
        .line()
        .line("          旧バージョンでの ﾞCOUNTER.DATﾞ ﾞLOGIN.DATﾞ  の２つのファイ")
        .line("          ルを同デレクトリィ上に存在させて下さい。")
        .line();
}

// Shows the fields as read, blanks included; the trimming happens later in statusFrom.
void showValues(platform::Console& console, const OldCounters& old) {
    Screen screen(console);
    screen.colour(7).line(rule());
    screen.colour(3).line("                     《作成されたﾞSTATUS.DATﾞ のデータ》").line();
    screen.colour(3).text("                   最終ログ番号:").colour(7).bytes(old.logNumber);
    screen.colour(3).text("  最終ユーザー番号:").colour(7).bytes(old.userCount).line();
    screen.colour(3).text("                   最終ログイン局:").colour(7).bytes(old.lastCallsign);
    screen.colour(3).text("  実行データ:").colour(7).bytes(old.lastSessionTags).line();
    screen.colour(3).text("                   システム実行回数:").colour(7).bytes(old.sessionCount);
    screen.line();
}

// Returns the failing exit status, so that a caller can show the message and leave in one
// statement. The colour is put back to 7 first.
int fail(platform::Platform& platform) {
    Screen screen(platform.console());
    platform.console().setColour(20, 0);
    platform.beep();
    screen.line().line("                     ファイルが存在してないみたいです！！");
    platform.console().setColour(7, 0);
    platform.wait(std::chrono::milliseconds(0));
    return 1;
}

}  // namespace

// An empty string and no value differ here: a bare Return gives "", which runConverter takes as
// yes, while no value counts as declined.
std::optional<std::string> readConsoleLine(platform::Platform& platform) {
    platform::Console& console = platform.console();
    std::string line;
    while (true) {
        // A stop request, or a keyboard whose input has ended (no answer will
        // ever come): no answer, which converts nothing.
        if (platform.stopRequested()) {
            console.newLine();
            return std::nullopt;
        }
        std::optional<platform::Key> key = platform.readKey();
        // The end of input is asked about only after readKey gave nothing, so keys still waiting
        // are used first.
        if (!key && platform.keyboardEnded()) {
            console.newLine();
            return std::nullopt;
        }
        if (!key) {
            // The hour only bounds a single wait. Afterwards the loop starts over and looks at the
            // stop request and the keyboard again.
            platform.wait(std::chrono::hours(1), platform::Platform::WaitFor{true, false});
            continue;
        }
        if (key->kind != platform::Key::Kind::Byte) continue;
        const uint8_t byte = key->byte;
        if (byte == 13) {
            console.newLine();
            return line;
        }
        if (byte == 8) {
            if (line.empty()) continue;
            // The last character is a kanji when a lead byte starts it.
            std::size_t start = 0, last = 0;
            // The scan must run from the start of the line, because a second byte alone cannot be
            // told from a single-byte character. For "A" followed by 0x83 0x61, start goes 0, 1, 3
            // and last ends at 1, so two bytes are removed.
            while (start < line.size()) {
                last = start;
                start += station::isLeadByte(uint8_t(line[start])) ? 2 : 1;
            }
            const int width = int(line.size() - last);
            line.erase(last);
            // One column is rubbed out per byte removed: step back, overwrite with blanks, step
            // back again.
            console.cursorLeft(width);
            console.print(std::string(std::size_t(width), ' '));
            console.cursorLeft(width);
            continue;
        }
        // Return and backspace are handled above, so they still work when the line is full. Bytes
        // from 0x80 up pass, as Shift_JIS needs them.
        if (byte < 0x20 || byte == 0x7f || line.size() >= kLineLimit) continue;
        line += char(byte);
        console.print(std::string(1, char(byte)));
    }
}

int runConverter(platform::Platform& platform, std::string& outcome) {
    platform::Console& console = platform.console();
    showIntroduction(console);
    Screen(console).text("                        処理を実行しますか？ (Y/N)>");
    const std::optional<std::string> answer = readConsoleLine(platform);
    // Only a lone N, in either case, declines. An empty line or "yes" goes on.
    if (!answer || station::upperAscii(*answer) == "N") {
        console.setColour(7, 0);
        outcome = "nothing converted";
        return 0;
    }
    std::string why;
    const std::optional<OldCounters> old =
        readOldCounters(platform.mapPath("COUNTER.DAT"), platform.mapPath("LOGIN.DAT"), why);
    if (!old) {
        outcome = why + "; STATUS.DAT not written";
        return fail(platform);
    }
    // Odd counts are only reported; the conversion carries on with them.
    if (const std::string odd = countsWithoutNumber(*old); !odd.empty())
        platform.reportToOperator("convrun: warning: not a number: " + odd +
                                  "; converted as they stand, the station reads them as 0 or "
                                  "their leading digits");
    showValues(console, *old);
    try {
        // A failed write arrives as a StationError and ends the same way as unreadable old files,
        // with the error's own text as the outcome.
        station::writeStatusFile(platform.mapPath("STATUS.DAT"), statusFrom(*old), "STATUS.DAT",
                                 {""});
    } catch (const station::StationError& error) {
        outcome = error.what();
        return fail(platform);
    }
    Screen(console).colour(7).line(rule());
    platform.beep();
    Screen(console).colour(2).text(
        "            ﾞSTATUS.DATﾞ の作成を終了しました (RETを押して下さい!)");
    // The line read is ignored. The file is already written, so a stop request at this point still
    // ends with status 0.
    readConsoleLine(platform);
    console.setColour(7, 0);
    outcome = "STATUS.DAT written";
    return 0;
}

}  // namespace converter
