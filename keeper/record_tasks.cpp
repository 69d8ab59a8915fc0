// Tasks 1, 4, 5 and 8 on the station-wide files: the reset before a station
// opens, the log cut to its newest lines, the session counter, the top ten.
#include <set>

#include "common/errors.h"
#include "common/log_file.h"
#include "common/sjis.h"
#include "common/text.h"
#include "common/text_file.h"
#include "keeper/screen.h"
#include "keeper/tasks.h"

namespace keeper {
namespace {

// Of type std::size_t so that std::min() can compare it with log.size(), which needs both
// arguments to have one type.
constexpr std::size_t kLogLinesKept = 20;
constexpr int kPlaces = 10;

// Each label fills six columns: a full-width digit takes two, so places 1 to 9 have two blanks in
// front to line up with the two digits of place 10.
constexpr const char* kPlaceLabels[kPlaces] = {"  １位", "  ２位", "  ３位", "  ４位", "  ５位",
                                               "  ６位", "  ７位", "  ８位", "  ９位", "１０位"};

// What sets one top-ten list apart from the other. tallyTask() picks one of the two constants
// below and runs the same code for both.
struct Tally {
    const char* fileName;
    const char* title;
    const char* heading;
    // A pointer to member: it names the field to rank by, and rankUsers() applies it to each
    // record. Another list needs only another constant, not another ranking loop.
    long station::UserRecord::*count;
};
constexpr Tally kLoginTally{"SYUKEI1.TXT", "     コネクト回数別ベスト１０",
                            "  __[順位]_[ｺﾈｸﾄ回数]_[CALL]__ ", &station::UserRecord::loginCount};
constexpr Tally kWriteTally{"SYUKEI2.TXT", "     書き込み回数別ベスト１０",
                            "  __[順位]_[書込回数]_[CALL]__ ", &station::UserRecord::writeCount};

// The defaults are also what an unfilled place prints, and the count of 0 is the bar a first
// candidate must reach: a user with 0 still gets a place, a negative count never does.
struct Place {
    std::string callsign = "NOCALL";
    long count = 0;
};

// Places 1 to 10: the highest count not placed yet; equal counts go to the
// later record, since each one at least as high takes the place.
std::vector<Place> rankUsers(const station::StationFiles& files, long userCount,
                             long station::UserRecord::*count) {
    // The records are copied into memory and the register is closed before the ranking, which goes
    // over them once for each place.
    station::UserRegister users = station::openUserRegister(files);
    // The smaller of the two counts rules. With 3 users in the status and 4 records in the file,
    // record 4 is left out however high its counts are; with fewer records than users, nothing is
    // read past the end.
    const int last = static_cast<int>(std::min<long>(userCount, users.recordCount()));
    std::vector<station::UserRecord> records;
    for (int u = 1; u <= last; ++u) records.push_back(users.read(u));
    users.close();

    std::vector<Place> places;
    // Holds callsigns, not record numbers, so of several records with the same callsign only the
    // best one gets a place.
    std::set<std::string> placed;
    for (int r = 0; r < kPlaces; ++r) {
        Place best;
        bool found = false;
        // Counts 5, 12 and 5 give 12 first. In the next round the first 5 is taken as best and
        // then replaced by the third record, whose 5 is equal; the first record follows in round
        // three.
        for (const station::UserRecord& record : records) {
            // The same shortened form is looked up, stored and printed, so the check against the
            // placed ones can't miss because of a difference in length.
            const std::string callsign = station::leftField(record.callsign, 6);
            if (record.*count >= best.count && !placed.count(callsign)) {
                best = {callsign, record.*count};
                found = true;
            }
        }
        if (found) placed.insert(best.callsign);
        // One entry is added in every round, found or not, so the result has exactly kPlaces
        // entries and the caller may index it without a check.
        places.push_back(found ? best : Place{});
    }
    return places;
}

// `place` counts from 0, as kPlaceLabels does. The result is Shift-JIS, fit for both the file and
// sayBytes(); passing it through sjis() again would convert it twice.
std::string placeLine(int place, const Place& entry) {
    return "   " + station::sjis(kPlaceLabels[place]) + "   " +
           station::rightField(station::numberText(entry.count), 6) + "    " + entry.callsign;
}

}  // namespace

// The whole answer must match, upper and lower case included. On a mismatch the message and the
// pause are done here, so a caller has nothing left to do but return.
bool checkPassword(Keeper& keeper, const char* prompt) {
    if (ask(keeper, prompt, 2) == keeper.config.maintenancePassword) return true;
    emptyLine(keeper);
    setColour(keeper, 4);
    beep(keeper);
    line(keeper, "                           パスワードが違います！", 4);
    setColour(keeper, 7);
    pause(keeper);
    return false;
}

// Two questions stand before the first write, the password and then Y. The register's presence is
// also checked before anything is changed, so each way out up to that point leaves all three files
// as they were.
void resetFilesTask(Keeper& keeper) {
    startTaskScreen(keeper);
    setColour(keeper, 6);
    blankLine(keeper);
    blankLine(keeper);
    line(keeper, "                      全てのデータファイルを初期化します。 ", 6);
    line(keeper, "                     この処理で初期化されるデータファイルは", 6);
    line(keeper, "                          LOG.DAT/USER.DAT/STATUS.DAT      ", 3);
    line(keeper, "                        以上の３ファイルとなっています。   ", 6);
    blankLine(keeper);
    line(keeper, "                     ﾞ ユーザー管理が初期化されてしまいます", 4);
    line(keeper, "                       ので、この処理は開局時のみに実行する", 4);
    line(keeper, "                       様にして下さい。                   ﾞ", 4);
    blankLine(keeper);
    // No pause here: checkPassword() has already made one after its refusal.
    if (!checkPassword(keeper, "                      ●パスワードを入力して下さい > ")) return;
    if (!isYes(ask(keeper, "                     ◎ログ情報を初期化しますか (Y/N)", 2))) {
        pause(keeper);
        return;
    }
    const station::StationFiles files = keeper.files();
    const std::string users = files.path(station::kUserFile);
    // Nothing is reset when the register is not there: the sysop looks first.
    if (!station::fileExists(users))
        throw station::StationError(station::kUserFile, "cannot be deleted (not there)");
    // The register goes last: a run cut off before it can be run again, and
    // once it is gone the other two are reset already.
    station::rewriteTextFile(files.path(station::kLogFile), {}, station::kLogFile);
    // Written with no lines, the status file stays but is empty, while the register is removed
    // altogether. keeper.status in memory isn't touched, so a session reset later in the same run
    // writes the held values back into this file.
    station::rewriteTextFile(files.path(station::kStatusFile), {}, station::kStatusFile);
    station::removeFile(users, station::kUserFile);
    emptyLine(keeper);
    setColour(keeper, 2);
    beep(keeper);
    line(keeper, "                        現ログ情報ファイル初期化完了...", 2);
    setColour(keeper, 7);
    pause(keeper);
}

// The log is read once, before the screen is drawn. The number shown and the lines kept both come
// from that reading, not from a second look at the file after the answer.
void shortenLogTask(Keeper& keeper) {
    const station::StationFiles files = keeper.files();
    const std::vector<std::string> log =
        station::requireTextLines(files.path(station::kLogFile), station::kLogFile);

    startTaskScreen(keeper);
    setColour(keeper, 6);
    blankLine(keeper);
    blankLine(keeper);
    line(keeper, "                     この処理はログ情報が２０件以上溜まった", 6);
    blankLine(keeper);
    line(keeper, "                     場合に、新しい情報２０件を残して古い情", 6);
    blankLine(keeper);
    line(keeper, "                     報を削除することが可能です。          ", 6);
    blankLine(keeper);
    say(keeper, "                       ただ今のログ件数は ", 6);
    // numberText() puts a blank before the number, so only the one behind it is added here. The
    // same blank gives the "[ 2 ]" form in the listing below.
    sayBytes(keeper, station::numberText(static_cast<long>(log.size())) + " ", 3);
    put(keeper, "件です       ", 6);
    emptyLine(keeper);
    for (int i = 0; i < 3; ++i) blankLine(keeper);
    if (!isYes(ask(keeper, "                        処理を実行しますか？ <Y/N> ", 2))) {
        pause(keeper);
        return;
    }
    // The newest lines stand at the top of the log, so the ones to keep are taken from its start.
    // Of 35 lines, 1 to 20 stay; of 5, all stay, since std::min() holds the end of the range
    // inside the log.
    const std::vector<std::string> kept(log.begin(),
                                        log.begin() + std::min(log.size(), kLogLinesKept));
    // The numbers shown begin at 2, so twenty kept lines are listed as 2 to 21. They are for the
    // screen only; the file gets the bare text.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        sayBytes(keeper, "[" + station::numberText(static_cast<long>(i) + 2) + " ]" + kept[i], 7,
                 0);
        emptyLine(keeper);
    }
    // The kept lines are appended to LOG.DMY, which then becomes the log: the
    // lines of a LOG.DMY left over from an interrupted update stay in front.
    // The new log is put in place whole before LOG.DMY goes, and then begins
    // with all of it, so taking LOG.DMY back after a crash in between changes
    // nothing (log_file.h).
    const std::string copyPath = files.path(station::kLogCopyFile);
    station::FileRewrite shortened(files.path(station::kLogFile), station::kLogFile);
    // Usually there is no LOG.DMY and this adds nothing. When there is one, its lines come on top
    // of the twenty: two left over make a log of 22 lines.
    shortened.copyLinesOf(copyPath, station::kLogCopyFile);
    for (const std::string& text : kept) shortened.writeLine(text);
    shortened.finish();
    if (station::fileExists(copyPath)) station::removeFile(copyPath, station::kLogCopyFile);
    emptyLine(keeper);
    setColour(keeper, 2, 0);
    beep(keeper);
    line(keeper, "                         ◎ログ情報処理の完了...", 2);
    setColour(keeper, 7);
    pause(keeper);
}

// The status is read twice, once for the count on the screen and once after the answer. Only a yes
// reaches writeStatus(), so declining leaves the file byte for byte as it was.
void resetSessionCountTask(Keeper& keeper) {
    readStatus(keeper);
    startTaskScreen(keeper);
    blankLine(keeper);
    blankLine(keeper);
    line(keeper, "                       これは使用環境をリセットする処理です。 ", 6);
    line(keeper, "                       また同時にカラーバッファーを退避します。", 6);
    blankLine(keeper);
    say(keeper, "                 （起動回数が", 6);
    put(keeper, "1000回以上", 4);
    put(keeper, "になったら実行して下さい）", 6);
    emptyLine(keeper);
    blankLine(keeper);
    say(keeper, "                     ただ今システム起動回数は ", 6);
    // The count is text in the status and is shown as it stands. putBytes() goes on from the
    // cursor in the line that say() began.
    putBytes(keeper, keeper.status.sessionCount, 3);
    put(keeper, " 回です。        ", 6);
    emptyLine(keeper);
    blankLine(keeper);
    blankLine(keeper);
    setColour(keeper, 2);
    blankLine(keeper);
    blankLine(keeper);
    if (!isYes(ask(keeper, "                            実行しますか？ <Y/N> ", 2))) {
        pause(keeper);
        return;
    }
    // Read afresh because writeStatus() writes the other fields too: what goes back is the state
    // after the answer, not the one from when the screen was drawn.
    readStatus(keeper);
    keeper.status.sessionCount = "0";
    writeStatus(keeper);
    setColour(keeper, 7);
    emptyLine(keeper);
    line(keeper, "                            退避処理は正常終了しました", 7);
    beep(keeper);
    pause(keeper);
}

// Each round makes one list, shows it and writes its file, then asks again, so both files can be
// made in one visit. The only return is the one after an answer other than 1 or 2.
void tallyTask(Keeper& keeper) {
    while (true) {
        startTaskScreen(keeper);
        setColour(keeper, 6);
        blankLine(keeper);
        blankLine(keeper);
        line(keeper, "                     RIDEの全ユーザーを対象に、ログイン回数", 6);
        line(keeper, "                     と書き込み回数を集計します。              ", 6);
        line(keeper, "                     ランキング１位から１０位までを集計して、テ", 6);
        line(keeper, "                     キストファイルを作成します。　　　　　　　", 6);
        line(keeper, "                     SYUKEI1.TXTとSYUKEI2.TXTというファイルが、", 6);
        line(keeper, "                     ﾃｷｽﾄﾌｧｲﾙ用ﾃﾞﾚｸﾄﾘｨに作られます。           ", 6);
        line(keeper, "                     このファイルを、RIDEのＭコマンドなどで", 6);
        line(keeper, "                     見られる様にするとＦＢです。              ", 6);
        for (int i = 0; i < 4; ++i) blankLine(keeper);
        const std::string answer =
            ask(keeper, "                       [1]:ログイン [2]:書き込み [3]:中止 >", 2);
        // "3" has no test of its own: an empty line or any other text leaves the task just the
        // same.
        if (answer != "1" && answer != "2") {
            pause(keeper);
            return;
        }
        const Tally& tally = answer == "1" ? kLoginTally : kWriteTally;

        readStatus(keeper);
        // To the end of each row: the explanation lines reach past 56 columns.
        clearRows(keeper, 7, 20, kTaskColumn, platform::kColumns);
        const station::StationFiles files = keeper.files();
        const std::vector<Place> places =
            rankUsers(files, keeper.status.userCountValue(), tally.count);
        // The file's lines are collected here while the screen is drawn and written in one go at
        // the end. They are Shift-JIS already, so fixed texts pass through sjis() as they are
        // added.
        std::vector<std::string> lines{">", station::sjis(tally.title), "",
                                       station::sjis(tally.heading)};
        at(keeper, 8, kTaskColumn);
        sayBytes(keeper, std::string(13, ' ') + station::sjis(tally.heading), 2, 0);
        emptyLine(keeper);
        for (int r = 0; r < kPlaces; ++r) {
            lines.push_back(placeLine(r, places[static_cast<std::size_t>(r)]));
            // The very bytes just added for the file are shown, so screen and file can't differ;
            // only the indent is the screen's own.
            sayBytes(keeper, std::string(26, ' ') + lines.back(), 7);
            emptyLine(keeper);
        }
        lines.push_back(std::string(53, ' '));
        lines.push_back(std::string(14, ' ') + files.now().date + station::sjis(" 現在"));
        // A plain joining of two strings: the configured directory has to end with its separator.
        // The joined name, not the path made from it, is what an error is reported under.
        const std::string name = keeper.config.textDirectory + tally.fileName;
        station::rewriteTextFile(files.path(name), lines, name);

        emptyLine(keeper);
        // The answer is dropped. The question only holds the list on the screen until Return,
        // before the next round draws over it.
        ask(keeper, "                            リターンキーを押して下さい。", 22);
    }
}

}  // namespace keeper
