// Tasks 3, 2 and 7: renumbering a board, emptying every board, the list of
// one board's messages.
#include <filesystem>
#include <system_error>

#include "common/board_renumbering.h"
#include "common/errors.h"
#include "common/message_store.h"
#include "common/sjis.h"
#include "common/text.h"
#include "common/text_file.h"
#include "keeper/screen.h"
#include "keeper/tasks.h"

namespace keeper {
namespace {

// Runs three console tasks on the message boards: closing the gaps killed messages leave in one
// board, emptying all boards, and writing one board's index as a readable text file. Renumbering
// and listing share chooseBoard, which leaves its choice in the Keeper, so it must succeed before
// boardDirectory or boardNumberText is used. The moves themselves happen in
// station::renumberBoard; the callbacks set here report progress and give it places to stop.
// Emptying asks for no board number, but wants a password and then a confirmation.
constexpr const char* kDummyLine = "//// KAPRIN(2)  DUMMY FILE ////";

// The board directory on this machine (where its INDEX.DAT is).
std::filesystem::path boardPath(Keeper& keeper, const std::string& boardDirectory) {
    return std::filesystem::path(keeper.platform.mapPath(boardDirectory + station::kIndexFile))
        .parent_path();
}

// The list file's name: up to the first ".", or the first eight characters
// of a name without one, then ".TXT". A name that would leave the working
// directory, or none at all, gives "".
std::string listFileName(const std::string& upperName) {
    std::string base;
    std::size_t dot = upperName.find('.');
    if (dot == std::string::npos) {
        // Only a name without a dot is cut: AVERYLONGNAME becomes AVERYLON, while the part before
        // a dot keeps its full length.
        base = station::trimRightBlanks(station::cutToWidth(upperName, 8));
    } else {
        base = upperName.substr(0, dot);
    }
    // Works on the base, after the dot is handled: ../X has its first dot at the start and is
    // refused as blank, whereas /TMP/X, A\B and C:X are refused for the separator or colon they
    // keep.
    if (station::trimBlanks(base).empty() || base.find_first_of("/\\:") != std::string::npos)
        return {};
    return base + ".TXT";
}

// Builds one fixed-column row that has to line up with the two headings in listTask, so a change
// of width here needs the same change there. The addressee column of the mail board is paid for
// with a shorter title, 30 columns instead of 39.
std::string listLine(const station::IndexRecord& record, bool mailBoard) {
    // leftField pads as well as cuts, so even a short date has ten characters and the substr calls
    // below cannot start past the end, which would throw.
    const std::string date = station::leftField(record.postDate, 10);
    const std::string time = station::leftField(record.postTime, 5);
    std::string out = station::trimLeftBlanks(record.fileNumberText().substr(0, 5));
    out += "  " + station::leftField(record.fromCall, 6) + "  ";
    if (mailBoard) out += station::leftField(record.toCall, 6) + "  ";
    out += date.substr(5, 2) + date.substr(8, 2) + " / " + time.substr(0, 2) + time.substr(3, 2);
    out += "  " + station::leftField(record.sizeText, 7) + " ";
    out += station::leftField(record.title, 40).substr(0, mailBoard ? 30 : 39);
    out += " " + record.readCountText();
    return out;
}

}  // namespace

// Takes the minus sign off itself and reads the digits after it: -2x gives -2, 1x gives 1, and
// text without a number, such as abc, gives 0 and so means board 0. The sign has to survive so
// that chooseBoard can refuse -1.
long boardAnswerValue(const std::string& answer) {
    const std::string text = station::trimLeftBlanks(answer);
    if (text.starts_with('-')) return -station::readDecimal(std::string_view(text).substr(1));
    return station::readDecimal(text);
}

// On success stores the board in the Keeper and returns true. A refused answer leaves the Keeper's
// earlier choice as it was; the valid range has then been shown and the pause made, so callers
// just return.
bool chooseBoard(Keeper& keeper, bool widePrompt) {
    const std::string answer =
        ask(keeper,
            widePrompt ? "                         何番のボードを処理しますか "
                       : "                     何番のボードを処理しますか ",
            7);
    const long number = boardAnswerValue(answer);
    const int boards = keeper.boardCount();
    if (number < 0 || number > boards - 1) {
        beep(keeper);
        emptyLine(keeper);
        say(keeper, "                     ボードは(0～", 4);
        sayBytes(keeper, station::numberText(boards - 1) + " ", 4);
        put(keeper, ")の範囲で選択して下さい。", 4);
        emptyLine(keeper);
        setColour(keeper, 7, 0);
        pause(keeper);  // long enough to be read before the menu comes back
        return false;
    }
    // The text is kept as typed, in capitals: 1x picks board 1 but appears as 1X in headings. Code
    // that needs the number has to read it again, as listTask does.
    keeper.boardNumberText = station::upperAscii(answer);
    keeper.boardDirectory = keeper.config.boardDirectory(static_cast<int>(number));
    return true;
}

// Asks for consent and a board, then hands the work to station::renumberBoard, which calls back
// into the watch while it runs. One callback refers to the local toldKept, so the watch must not
// outlive this function. Nothing is caught here: an error skips the closing messages and goes to
// the caller.
void renumberTask(Keeper& keeper) {
    startTaskScreen(keeper);
    setColour(keeper, 6);
    blankLine(keeper);
    blankLine(keeper);
    line(keeper, "                   この処理は各ボードで削除されているファイル", 6);
    line(keeper, "                   番号を詰めて、正しく整った番号群にソートを", 6);
    line(keeper, "                   する処理です。                            ", 6);
    blankLine(keeper);
    line(keeper, "                  ﾞ但し、これを実行すると、各ユーザー新規ファ", 4);
    line(keeper, "                   イル数が狂ってしまいますので心得て下さい ﾞ", 4);
    blankLine(keeper);
    line(keeper, "                        （処理は各ボード別で行います。）     ", 6);
    blankLine(keeper);
    if (!isYes(ask(keeper, "                        ソート処理を実行しますか? <Y/N>", 2))) {
        pause(keeper);
        return;
    }
    if (!chooseBoard(keeper, true)) return;
    emptyLine(keeper);
    say(keeper, "                  ◎ ", 3);
    sayBytes(keeper, keeper.boardNumberText, 3);
    put(keeper, "番の書き込みファイルをソートします...", 3);
    emptyLine(keeper);
    setColour(keeper, 7);
    emptyLine(keeper);
    line(keeper, "                                =旧=  =新=", 7);

    station::RenumberWatch watch;
    watch.renumbered = [&keeper](long oldNumber, long newNumber) {
        endIfStopRequested(keeper);  // nothing has changed yet
        sayBytes(keeper,
                 std::string(32, ' ') + station::numberText(oldNumber) + " " + station::sjis(" →") +
                     station::numberText(newNumber) + " ",
                 7);
        emptyLine(keeper);
    };
    auto repairNotice = [&keeper] {
        setColour(keeper, 4);
        emptyLine(keeper);
        line(keeper, "                            異常があり修正します。", 4);
        setColour(keeper, 7);
    };
    watch.repairing = repairNotice;
    // The host's start-up says the same when it meets the journal first.
    watch.setAside = [&keeper](const std::string& keptAs, const std::string& why) {
        setColour(keeper, 4);
        emptyLine(keeper);
        line(keeper, "  " + why, 4);
        line(keeper, "  kept as " + keptAs, 4);
        setColour(keeper, 7);
    };
    // Each body a move would have replaced is kept under a name of its own
    // instead, and named on the screen and on standard error.
    bool toldKept = false;
    watch.keptAside = [&keeper, &toldKept, repairNotice](long, const std::string& keptAs) {
        if (!toldKept) repairNotice();
        toldKept = true;
        const std::string text = keptAs + ": the body of no live message, kept";
        keeper.platform.reportToOperator("keeprun: " + text);
        sayBytes(keeper, "  " + text, 4);
        emptyLine(keeper);
        setColour(keeper, 7);
    };
    // A stop ends the program between two steps, each of which the journal
    // shows done or not: the next renumbering of the board, or the host's
    // start-up, finishes it.
    watch.beforeChange = [&keeper] { endIfStopRequested(keeper); };
    const station::RenumberResult result =
        station::renumberBoard(keeper.files(), keeper.boardDirectory, watch);

    emptyLine(keeper);
    // A board with no killed message ends here with a closing line of its own. After a change, the
    // extra pause leaves the list of moves readable first.
    if (!result.changed()) {
        line(keeper, "                        書き込みファイルソート完了！", 3);
    } else {
        pause(keeper);
        emptyLine(keeper);
        line(keeper, "                        ファイルのソート完了！！", 3);
    }
    beep(keeper);
    setColour(keeper, 7);
    pause(keeper);
}

// Both the password and a Y are needed before the first file is touched. Boards are handled in
// number order, each emptied and given its new files before the next, and an error ends the task
// at that board, with those before it already empty.
void emptyBoardsTask(Keeper& keeper) {
    startTaskScreen(keeper);
    setColour(keeper, 6);
    blankLine(keeper);
    blankLine(keeper);
    line(keeper, "                   存在するボードの書き込みファイルを初期化", 6);
    blankLine(keeper);
    line(keeper, "                   します。最初の開局前で実行して下さい。　", 6);
    blankLine(keeper);
    line(keeper, "                     ﾞこの処理を行うには注意が必要です！ﾞ  ", 4);
    line(keeper, "                     ﾞ書き込みファイルが瞬時に消えます！ﾞ  ", 4);
    setColour(keeper, 7);
    blankLine(keeper);
    blankLine(keeper);
    blankLine(keeper);
    if (!checkPassword(keeper, "                    ●パスワードを入力して下さい > ")) return;
    emptyLine(keeper);
    line(keeper, "                   全てのボードの書き込みファイルを失います！", 5);
    if (!isYes(ask(keeper, "                   ◎書き込みファイルを初期化しますか  (Y/N)", 7))) {
        pause(keeper);
        return;
    }
    const station::StationFiles files = keeper.files();
    for (int board = 0; board < keeper.boardCount(); ++board) {
        const std::string directory = keeper.config.boardDirectory(board);
        // A board set up in the station's own directory would take the
        // settings and the registers with it.
        if (station::fileExists(files.path(directory + "CONFIG34.DAT")))
            throw station::StationError(directory, "holds CONFIG34.DAT: not a board directory");
        station::writeTextLines(files.path(directory + "DUMMY.DAT"), {kDummyLine},
                                directory + "DUMMY.DAT");
        // Every file of the directory, the dummy included; directories stay.
        std::error_code error;
        // With an error code passed in, a directory that cannot be opened gives no entries instead
        // of throwing. The loop is then skipped, so the check after it must stay ahead of writing
        // the new index.
        for (const auto& entry :
             std::filesystem::directory_iterator(boardPath(keeper, directory), error)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = directory + entry.path().filename().string();
            station::removeFile(entry.path().string(), name);
        }
        if (error)
            throw station::StationError(directory, "cannot be listed (" + error.message() + ")");
        station::writeTextLines(files.path(directory + station::kIndexFile), {},
                                directory + station::kIndexFile);
        station::writeTextLines(files.path(directory + station::kCounterFile), {},
                                directory + station::kCounterFile);
        at(keeper, 22, kTaskColumn);
        put(keeper, "               (", 7);
        putBytes(keeper, station::numberText(board) + " ", 3);
        put(keeper, ")番ボード消去完了！", 6, 0);
        setColour(keeper, 7, 0);
    }
    setColour(keeper, 2);
    beep(keeper);
    at(keeper, 22, kTaskColumn);
    put(keeper, "                全書き込みファイル初期化完了...", 2);
    setColour(keeper, 7);
    pause(keeper);
}

// Settles the file name first, so a refused name ends the task before a board is asked for. The
// list is gathered in memory and written only after the index is closed, so an error while reading
// leaves an earlier list file as it was.
void listTask(Keeper& keeper) {
    startTaskScreen(keeper);
    setColour(keeper, 6);
    blankLine(keeper);
    blankLine(keeper);
    line(keeper, "                     各ボードのインデックス・ファイルを見やすい", 6);
    line(keeper, "                     テキスト・ファイルに変換します。          ", 6);
    line(keeper, "                     ＦＳＷなどのリストをアップするのに便利です", 6);
    blankLine(keeper);
    line(keeper, "                          （処理は各ボード別で行います）       ", 6);
    for (int i = 0; i < 4; ++i) blankLine(keeper);
    setColour(keeper, 2);
    blankLine(keeper);
    const std::string answer =
        ask(keeper, "                     リストを何というファイルに出力しますか:", 2);
    emptyLine(keeper);
    const std::string name = station::upperAscii(answer);
    if (name.empty()) {
        pause(keeper);
        return;
    }
    const std::string fileName = listFileName(name);
    if (fileName.empty()) {
        beep(keeper);
        line(keeper, "                                 入力が違います", 4);
        setColour(keeper, 7);
        pause(keeper);
        return;
    }
    if (!chooseBoard(keeper, false)) return;

    const station::StationFiles files = keeper.files();
    // Compares numbers, not text: 2x is stored as 2X, yet still counts as board 2.
    const bool mailBoard =
        station::readDecimal(keeper.boardNumberText) == keeper.config.mailBoardNumberValue;
    std::vector<std::string> lines;
    lines.push_back("");
    const auto now = files.now();
    lines.push_back(now.date + " , " + now.time + station::sjis(" 現在の") +
                    keeper.boardNumberText + station::sjis("番ボードリスト"));
    lines.push_back("");
    lines.push_back(station::sjis(
        mailBoard
            ? "NO.___発信局__宛先____日付 / 時間_____容量_タイトル________________________回"
            : "NO.___発信局__日付 / 時間_____容量_タイトル_________________________________回"));
    // The counter and the index's own record count are both upper limits, and the smaller wins: a
    // counter of 5 over 3 records starts the list at record 3. Walking down puts the newest
    // message first, and 0 lists nothing. Killed records are listed too, since their state is not
    // looked at.
    const long last = station::readBoardCounter(files, keeper.boardDirectory);
    station::BoardIndex index = station::openBoardIndex(files, keeper.boardDirectory);
    // The counter may claim records the index does not hold; those are no messages.
    for (long i = std::min<long>(last, index.recordCount()); i >= 1; --i)
        lines.push_back(listLine(index.read(static_cast<int>(i)), mailBoard));
    index.close();
    lines.push_back("");
    station::rewriteTextFile(keeper.platform.mapPath(fileName), lines, fileName);

    sayBytes(keeper, std::string(21, ' ') + fileName, 6, 0);
    put(keeper, "に、INDEX.DATを書込みました", 6, 0);
    emptyLine(keeper);
    emptyLine(keeper);
    ask(keeper, "                         リターンキーを押下して下さい", 19);
    pause(keeper);
}

}  // namespace keeper
