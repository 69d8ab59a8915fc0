#include "keeper/keeper.h"

#include <algorithm>

#include "common/board_repair.h"
#include "common/errors.h"
#include "common/sjis.h"
#include "common/text.h"
#include "common/text_file.h"
#include "keeper/screen.h"
#include "keeper/tasks.h"

namespace keeper {
namespace {

// Used twice on a refusal: drawn on the console and repeated as the first line of the farewell,
// while kGuardHint goes into the farewell only.
constexpr const char* kGuardMessage = " 始めに ﾞGREETRUN.EXEﾞ か ﾞHOSTRUN.EXEﾞ を起動して下さい！ ";
// Said after it on standard error, for a sysop who does not read Japanese
// or does not know the two ways in.
constexpr const char* kGuardHint =
    "keeprun: the maintenance program is started by hostrun's F5 (hand-over key); "
    "run 'keeprun -S' in the station directory for the maintenance alone";
constexpr const char* kNoConfigMessage = "CONFIG34.DAT が読み出せません。再確認して下さい！";

struct MenuItem {
    char key;
    int keyColour;
    const char* label;
};
// Drawn in this order on rows 7 to 16. The bottom edge of the box has a fixed row, 17, so an
// eleventh entry would be overdrawn by it. The table only draws; a new key also needs its case in
// runTask.
constexpr MenuItem kMenu[] = {
    {'1', 5, "ログ情報の初期化"},         {'2', 5, "書き込みファイルの初期化"},
    {'3', 3, "書き込みファイルのソート"}, {'4', 3, "ログ情報のバックアップ"},
    {'5', 3, "メモリー環境の退避処理"},   {'6', 3, "通信タ－ミナルの起動"},
    {'7', 6, "リストファイル作成処理"},   {'8', 6, "集計ファイル作成処理　"},
    {'9', 6, "ファイルのアップロード"},   {'0', 4, "メンテナンス処理終了"},
};

constexpr int kBoxColumn = 26;
// Every row of the box must come to the same width. An edge is 2 + 15 * 2 + 2 = 34 bytes, and an
// item row is 2 for the border, 1 for the key, 4 for the dots, 25 for the label and 2 for the
// border, also 34.
constexpr int kBoxInnerWidth = 15;  // horizontal pieces between the corners

// Throws instead of exiting, so the stack unwinds to runKeeper, which hands the text and the
// status to its caller.
[[noreturn]] void finish(const std::string& utf8Text, int status) {
    throw Finished{status, utf8Text};
}

void clearScreen(Keeper& keeper) {
    auto& con = console(keeper);
    // The region is set anew because an earlier startUp leaves it beginning at row 2, below the
    // title. Text and graphics are cleared separately, since the console keeps them apart.
    con.setScrollRegion(1, platform::kRows - 1);
    con.setColour(7, 0);
    con.clear();
    con.graphic().clear();
    con.setCursorVisible(true);
}

// Step 1: the program runs only when hostrun handed the station over, or
// when the sysop said so with -S.
void startGuard(Keeper& keeper) {
    clearScreen(keeper);
    try {
        // A StationError has to be caught here: the trap in runMenu is not active yet, and without
        // a readable STATUS.DAT the hand-over cannot be judged.
        readStatus(keeper);
    } catch (const station::StationError& error) {
        finish(std::string("keeprun: ") + error.what(), 1);
    }
    // Compares two characters only, so "ONLINE" passes and "OFF", cut to "OF", does not. An empty
    // flag gives an empty substring and fails the test without throwing.
    if (keeper.status.handOverFlag.substr(0, 2) == "ON") return;
    beep(keeper);
    // Blanks are trimmed and letters raised first, so "  -s x" becomes "-S X" and passes, while a
    // plain "S" does not.
    const std::string tail =
        station::upperAscii(station::trimLeftBlanks(keeper.platform.commandTail()));
    if (tail.substr(0, 2) == "-S") return;
    put(keeper, kGuardMessage, 4);
    setColour(keeper, 7);
    finish(std::string(kGuardMessage) + "\n" + kGuardHint, 1);
}

// What a crash or a kill cut off on a board (this program's upload or
// renumbering, or the host's writing) is finished before any task sees the
// board, as the host does at its start. Each repair is a line on the screen
// and on standard error; one that fails is told and the menu comes all the
// same, for the tasks that can set the board right.
void repairBoards(Keeper& keeper) {
    std::vector<std::string> told;
    const auto tell = [&](const std::string& text) {
        told.push_back(text);
        keeper.platform.reportToOperator("keeprun: " + text);
    };
    try {
        station::repairBoards(keeper.files(), keeper.boardCount(), tell);
    } catch (const station::StationError& error) {
        tell(error.what());
    }
    if (told.empty()) return;
    clearTextWindow(keeper);
    at(keeper, 6, kTaskColumn);
    for (const std::string& text : told) {
        sayBytes(keeper, text, 6);
        emptyLine(keeper);
    }
    setColour(keeper, 7);
    pause(keeper);
}

// Steps 2 and 3: the settings, then the frame with the title bar.
void startUp(Keeper& keeper) {
    clearScreen(keeper);
    try {
        keeper.config =
            station::loadStationConfig(keeper.platform.mapPath("CONFIG34.DAT"), "CONFIG34.DAT");
    } catch (const station::StationError&) {
        put(keeper, kNoConfigMessage, 2);
        setColour(keeper, 7);
        finish(kNoConfigMessage, 1);
    }
    auto& con = console(keeper);
    drawBackground(keeper);
    at(keeper, 1, 1);
    putBytes(keeper,
             " (( Zedarad MailBox KAPRIN(2) PLUS " + std::string(kVersionText) + " )) " +
                 keeper.config.stationCallsign + "'s RBBS System ",
             0);
    setColour(keeper, 7);
    at(keeper, 1, 71);
    putBytes(keeper, std::string(7, ' '), 8);
    at(keeper, 1, 71);
    putBytes(keeper, keeper.platform.dateText(), 10);
    setColour(keeper, 7);
    con.setScrollRegion(2, platform::kRows - 1);
    con.setCursorVisible(true);
    repairBoards(keeper);
}

// Takes UTF-8 pieces and returns Shift-JIS bytes, so its result goes to putBytes, not to put.
std::string boxRow(const char* left, const char* right) {
    std::string row = station::sjis(left);
    for (int i = 0; i < kBoxInnerWidth; ++i) row += station::sjis("━");
    return row + station::sjis(right);
}

// Step 4: the menu; gives the answer in upper case.
std::string showMenu(Keeper& keeper) {
    clearTextWindow(keeper);
    // Any value but 0 selects the light scheme. The box fill and the label colour change together,
    // 8 with 0 or 0 with 3, so that the labels stand out from the box.
    const bool lightScheme = keeper.config.indicatorScheme != 0;
    console(keeper).graphic().fillBox(208, 88, 461, 262, lightScheme ? 8 : 0);
    const int labelColour = lightScheme ? 0 : 3;

    at(keeper, 25, 2);
    put(keeper, "※ 項目の", 2);
    put(keeper, "１，２，", 5);
    put(keeper, "３", 3);
    put(keeper, "については実行を行う際、十分注意して下さい！", 2);
    put(keeper, " [*]押下:MS-DOS", 7);

    at(keeper, 4, 36);
    beep(keeper);
    putBytes(keeper, keeper.config.stationCallsign + "' RBBS", 7);
    at(keeper, 5, 27);
    put(keeper, "   システム・メンテナンス処理   ", 10);

    at(keeper, 6, kBoxColumn);
    putBytes(keeper, boxRow("┏", "┓"), 3);
    int row = 7;
    for (const MenuItem& item : kMenu) {
        at(keeper, row++, kBoxColumn);
        put(keeper, "┃", 3);
        putBytes(keeper, std::string(1, item.key), item.keyColour);
        put(keeper, "･･･ ", 7);
        // The label is converted before it is padded, because the field is counted in bytes. The
        // first label has 8 characters, 16 bytes in Shift-JIS, and gets 9 blanks; as UTF-8 it
        // would take 24 bytes and spoil the border.
        putBytes(keeper, station::leftField(station::sjis(item.label), 25), labelColour);
        put(keeper, "┃", 3);
    }
    at(keeper, 17, kBoxColumn);
    putBytes(keeper, boxRow("┗", "┛"), 3);

    at(keeper, 18, 1);
    put(keeper, "      　                 　 選択番号を入力して下さい。", 6);
    std::string answer = readAnswer(keeper);
    setColour(keeper, 7);
    // Removes the bottom edge and the prompt on row 18, so that neither remains on the screen of
    // the task that follows.
    clearRows(keeper, 17, 19, kTaskColumn, 56);
    return station::upperAscii(answer);
}

// Task 0: hostrun in place of this program.
void returnToHost(Keeper& keeper) {
    beep(keeper);
    clearTextWindow(keeper);
    setColour(keeper, 6);
    emptyLine(keeper);
    line(keeper, " ※ システムを再起動します... ", 6);
    emptyLine(keeper);
    setColour(keeper, 4);
    // The stop check has to stand before replaceWith, so that a stop request already made ends the
    // program instead of starting hostrun.
    keeper.platform.wait(std::chrono::milliseconds(0), {.keys = false, .serial = false});
    endIfStopRequested(keeper);
    const std::string failure = keeper.platform.replaceWith("hostrun", {});
    // Still here: hostrun could not be started; the menu stays.
    say(keeper, " hostrun: " + failure, 4);
    emptyLine(keeper);
    setColour(keeper, 7);
    beep(keeper);
    pause(keeper);
}

// Task 6: the terminal program of the settings; then the start-up again.
void runTerminalProgram(Keeper& keeper) {
    keeper.platform.runCommand(keeper.config.terminalCommand);
    // Leaves by StartUp rather than by returning: the settings are read again and the whole screen
    // redrawn, but the start guard is not repeated.
    throw StartUp{};
}

// Task "*": the shell until the sysop leaves it; then the start-up again.
void runShell(Keeper& keeper) {
    auto& con = console(keeper);
    con.clear();
    setColour(keeper, 14, 0);
    emptyLine(keeper);
    put(keeper, " 復旧は ﾞEXITﾞ です。", 14);
    emptyLine(keeper);
    keeper.platform.wait(std::chrono::milliseconds(0), {.keys = false, .serial = false});
    endIfStopRequested(keeper);
    keeper.platform.runShell();
    throw StartUp{};
}

// Step 5: one task; false for an answer that is none.
bool runTask(Keeper& keeper, const std::string& answer) {
    // The length is checked first so that "12" does not run task 1 and an empty answer never
    // reaches answer[0].
    if (answer.size() != 1) return false;
    switch (answer[0]) {
        case '0':
            returnToHost(keeper);
            return true;
        case '1':
            resetFilesTask(keeper);
            return true;
        case '2':
            emptyBoardsTask(keeper);
            return true;
        case '3':
            renumberTask(keeper);
            return true;
        case '4':
            shortenLogTask(keeper);
            return true;
        case '5':
            resetSessionCountTask(keeper);
            return true;
        case '6':
            runTerminalProgram(keeper);
            return true;
        case '7':
            listTask(keeper);
            return true;
        case '8':
            tallyTask(keeper);
            return true;
        case '9':
            uploadTask(keeper);
            return true;
        case '*':
            runShell(keeper);
            return true;
        default:
            return false;
    }
}

// A file the error names is not there (nor, perhaps, its directory).
bool isMissingFile(Keeper& keeper, const station::StationError& error) {
    // Looks at the disk when the trap runs, not when the error arose. A file that exists but
    // cannot be opened therefore counts as not missing, as does an error without a file name.
    return !error.file().empty() && !station::fileExists(keeper.platform.mapPath(error.file()));
}

// The error trap: the message, then the start guard again. The file's name
// follows the message, so the sysop knows what to look at, and goes to
// standard error too, which outlives the screen. Headless, nobody reads the
// screen and the keys are a script's that no longer fit where the program
// is: it ends, with status 1.
[[noreturn]] void trapError(Keeper& keeper, const station::StationError& error) {
    keeper.uploadAnswers = {};
    keeper.continuing = false;
    keeper.platform.reportToOperator(std::string("keeprun: ") + error.what());
    if (keeper.platform.headless()) finish("", 1);
    const bool missing = isMissingFile(keeper, error);
    if (missing) {
        setColour(keeper, 4);
        emptyLine(keeper);
        line(keeper, "                            ファイルがありません....", 4);
    } else {
        beep(keeper);
        line(keeper, "                             異常があり再起動します", 4);
    }
    sayBytes(keeper, std::string(28, ' ') + error.what(), 4);
    emptyLine(keeper);
    if (missing) beep(keeper);
    setColour(keeper, 7);
    pause(keeper);
    throw StartOver{};
}

// Leaves only by exception. StartUp, StartOver and Finished pass through, since only StationError
// is caught here.
void runMenu(Keeper& keeper) {
    while (true) {
        const std::string answer = showMenu(keeper);
        try {
            if (!runTask(keeper, answer)) beep(keeper);
        } catch (const station::StationError& error) {
            trapError(keeper, error);
        }
    }
}

}  // namespace

station::StationFiles Keeper::files() {
    return station::StationFiles(
        config, platform.dosPaths(),
        [this] {
            return station::StationTime{platform.dateText(), platform.timeText()};
        },
        keptFiles);
}

int Keeper::boardCount() const {
    return std::clamp(config.boardCountValue(), 0, station::kBoardSlots);
}

void readStatus(Keeper& keeper) {
    station::readStatus(keeper.files(), keeper.status);
}

// Passes the notice line once more, without its leading blanks, as an additional line after the
// regular ones. With an empty notice the file ends in two empty lines.
void writeStatus(Keeper& keeper) {
    const station::StatusFile& s = keeper.status;
    station::writeStatusFile(keeper.platform.mapPath(station::kStatusFile), s, station::kStatusFile,
                             {station::trimLeftBlanks(s.noticeLine)});
}

int runKeeper(platform::Platform& platform, std::string& farewell) {
    // Before anything is read or written: another station program may have
    // the directory.
    if (std::string why = platform.holdStation(); !why.empty()) {
        farewell = "keeprun: " + why + "; nothing was changed";
        return 1;
    }
    Keeper keeper(platform);
    while (true) {
        try {
            startGuard(keeper);
            while (true) {
                try {
                    startUp(keeper);
                    runMenu(keeper);
                } catch (const StartUp&) {
                }
            }
        } catch (const StartOver&) {
        } catch (const Finished& finished) {
            farewell = finished.farewell;
            platform.wait(std::chrono::milliseconds(0), {.keys = false, .serial = false});
            return finished.status;
        }
    }
}

}  // namespace keeper
