// Task 9: text files posted straight onto a board, made exactly as a
// station's "W" makes a message (common/message_store.h's startMessage).
#include <fstream>
#include <iterator>

#include "common/errors.h"
#include "common/message_store.h"
#include "common/sjis.h"
#include "common/text.h"
#include "common/text_file.h"
#include "keeper/screen.h"
#include "keeper/tasks.h"

namespace keeper {
namespace {

// The largest file taken as one message. Far beyond what a station reads
// over the air in one go, and small enough that a wrong file (a disk image,
// an archive) is noticed before it lands on a board.
constexpr std::uint64_t kMaxUploadBytes = 100000;
constexpr int kPromptColumn = 5;
constexpr int kAnswerColumn = 60;
constexpr std::size_t kTitleWidth = 40;

struct Refused {};

void refuse(Keeper& keeper, int row, int column, const char* utf8Message) {
    setColour(keeper, 4, 0);
    beep(keeper);
    at(keeper, row, column);
    put(keeper, utf8Message, 4, 0);
    setColour(keeper, 7, 0);
    throw Refused{};
}

// The prompt of one form row, the answer remembered from the previous file
// after it, and the sysop's answer typed at column 60.
std::string askRow(Keeper& keeper, int row, const char* utf8Prompt, const std::string* remembered) {
    at(keeper, row, kPromptColumn);
    put(keeper, utf8Prompt, 7);
    if (remembered) putBytes(keeper, *remembered, 6, 0);
    at(keeper, row, kAnswerColumn);
    setColour(keeper, 3, 0);
    std::string answer = readAnswer(keeper);
    setColour(keeper, 7, 0);
    return answer;
}

// Any control byte but the ones text files hold (tab, line ends, form feed,
// the colour escapes, the end-of-file mark) makes a file no text.
bool looksBinary(const std::string& bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == 0x0C || c == 0x1B || c == 0x1A)
            continue;
        return true;
    }
    return false;
}

struct Source {
    std::vector<std::string> lines;
    std::uint64_t length = 0;  // bytes in the file, as the directory lists it
};

// The source file's lines and length; a missing file is the error trap's.
Source readSource(Keeper& keeper, const std::string& dosName) {
    const std::string path = keeper.platform.mapPath(dosName);
    if (!station::fileExists(path))
        throw station::StationError(dosName, "cannot be opened (No such file or directory)");
    if (station::fileLength(path) > kMaxUploadBytes)
        refuse(keeper, 12, kPromptColumn,
               "                     ファイルが大き過ぎます(100000 Byteまで)");
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw station::StationError(dosName, "cannot be read");
    if (bytes.size() > kMaxUploadBytes)
        refuse(keeper, 12, kPromptColumn,
               "                     ファイルが大き過ぎます(100000 Byteまで)");
    if (looksBinary(bytes))
        refuse(keeper, 12, kPromptColumn, "                     テキストファイルではありません");
    return {station::splitTextLines(bytes), bytes.size()};
}

// The board of an answer: empty gives `empty`; none for a number outside
// 0..N-1.
std::optional<int> boardOf(const std::string& answer, int empty, int boards) {
    if (station::trimBlanks(answer).empty()) return empty;
    const long number = boardAnswerValue(answer);
    if (number < 0 || number > boards - 1) return std::nullopt;
    return static_cast<int>(number);
}

// Posts the source's lines as a new message; returns its number.
int store(Keeper& keeper, const std::string& boardDirectory, const station::NewMessage& message,
          const Source& source) {
    const station::StationFiles files = keeper.files();
    station::StartedMessage started = station::startMessage(files, boardDirectory, message);
    const int number = static_cast<int>(started.record.fileNumber);
    for (const std::string& text : started.told(boardDirectory)) {
        keeper.platform.reportToOperator("keeprun: " + text);
        // Row 22: free between the counts and the last question.
        at(keeper, 22, kPromptColumn);
        putBytes(keeper, text, 6);
    }
    try {
        for (const std::string& text : source.lines) started.body.writeLine(text);
        started.body.close();
    } catch (const station::StationError&) {
        // The source is still there to upload again; a message cut short
        // (a full disk) is taken back whole rather than left as a record
        // whose body does not hold what it claims.
        station::withdrawMessage(files, boardDirectory, started);
        throw;
    }
    // The size is the source file's length, as the sysop sees it in the
    // directory and as the upload reports it, not the body with its header.
    station::finishMessage(files, boardDirectory, number, false, source.length);
    return number;
}

enum class Next { File, StopKeepingAnswers, Stop };

// One file of the run, and what comes after it.
Next uploadOne(Keeper& keeper) {
    UploadAnswers& remembered = keeper.uploadAnswers;
    const bool continuing = keeper.continuing;
    clearRows(keeper, 6, 22, kTaskColumn, 75);
    at(keeper, 8, kTaskColumn);
    put(keeper, "           *** ファイル・アップロード処理 *** ", 6);
    at(keeper, 9, kTaskColumn);
    setColour(keeper, 5);
    blankLine(keeper);

    std::string drive = askRow(keeper, 10, "                ※アップロードファイルのドライブは？  >",
                               &remembered.drive);
    if (drive.empty() && continuing) drive = remembered.drive;
    // A drive without a drive.X line is the working directory, as for the
    // console's "/UP": station::DosPaths maps the path for both.
    if (drive.size() != 1 || !station::DosPaths::isDriveLetter(drive[0]))
        refuse(keeper, 11, kPromptColumn,
               "                           指定のドライブが間違ってます");

    std::string fileName = askRow(
        keeper, 11, "                ※アップロードするファイル名は？      >", &remembered.fileName);
    if (fileName.empty()) {
        if (!continuing)
            refuse(keeper, 12, kPromptColumn, "                                 入力が違います");
        fileName = remembered.fileName;
    }
    const Source source = readSource(keeper, drive + ":" + fileName);

    const std::string boardAnswer = askRow(
        keeper, 12, "                ※アップロードするボード番号は？      >", &remembered.board);
    const int rememberedBoard =
        continuing ? static_cast<int>(station::readDecimal(remembered.board)) : 0;
    const std::optional<int> board = boardOf(boardAnswer, rememberedBoard, keeper.boardCount());
    if (!board)
        refuse(keeper, 13, kPromptColumn, "                        ボード番号が大き過ぎます!");
    const std::string boardDirectory = keeper.config.boardDirectory(*board);
    keeper.boardNumberText = station::plainNumber(*board);
    keeper.boardDirectory = boardDirectory;
    at(keeper, 13, kPromptColumn);
    put(keeper, "                  対象のボードの名称 は ﾞ ", 7);
    const std::string& title = keeper.config.boardTitle[static_cast<std::size_t>(*board)];
    putBytes(keeper, title.empty() ? "" : title.substr(1), 3);
    put(keeper, " ﾞ です", 7);

    std::string sender = askRow(
        keeper, 14, "                ※発信元は？（リターンでシスオペです）>", &remembered.sender);
    if (sender.empty()) sender = continuing ? remembered.sender : keeper.config.sysopCallsign;

    const std::string to =
        askRow(keeper, 15, "                ※宛先は？  （リターンで全局宛です  ）>", nullptr);
    const bool mailBoard = *board == keeper.config.mailBoardNumberValue;
    station::NewMessage message;
    message.callsign = sender;
    if (to.empty() || to == "ALL" || to == "all") {
        message.to = "ALL";
        message.state = "  ";
    } else if (mailBoard) {
        message.to = station::cutToWidth(to, 6);
        message.state = "PN";
    } else {
        refuse(keeper, 16, 7, "                  メール専用ボードではありません!");
    }
    const bool mailToAll = mailBoard && to == "ALL";

    at(keeper, 16, kPromptColumn);
    put(keeper, "                ※タイトルを入力して下さい(最大30文字)", 7);
    at(keeper, 17, 1);
    putBytes(keeper, std::string(25, ' '), 7);
    putBytes(keeper, remembered.title, 6, 0);
    at(keeper, 19, kPromptColumn);
    put(keeper,
        mailBoard ? "                ※   *--------*---------*---------*          "
                  : "                ※   *--------*---------*---------*--------- ",
        7);
    at(keeper, 18, 26);
    setColour(keeper, 3, 0);
    std::string titleAnswer = readAnswer(keeper);
    setColour(keeper, 7, 0);
    if (titleAnswer.empty()) titleAnswer = continuing ? remembered.title : std::string(24, ' ');
    message.title = station::cutToWholeCharacters(titleAnswer, kTitleWidth);

    remembered = {drive, fileName, station::plainNumber(*board), sender, message.title};

    at(keeper, 20, kPromptColumn);
    put(keeper, "                     アップロードを実行しますか？ <Y/N>", 7);
    if (!isYes(readAnswer(keeper))) return Next::StopKeepingAnswers;

    at(keeper, 20, kPromptColumn);
    put(keeper, "                        アップロード中です.......            ", 6);
    const int number = store(keeper, boardDirectory, message, source);
    beep(keeper);
    at(keeper, 20, kTaskColumn);
    putBytes(keeper,
             "           NO." + station::plainNumber(number) + station::sjis(" に ") +
                 station::numberText(static_cast<long>(source.length)) +
                 station::sjis(" Byte 登録しました"),
             6);

    // The sender's write count and message counts.
    const station::StationFiles files = keeper.files();
    readStatus(keeper);
    std::string writeCountText = "*";
    if (sender.size() <= 6) {
        station::UserRegister users = station::openUserRegister(files);
        const long userCount = std::min<long>(keeper.status.userCountValue(), users.recordCount());
        if (int user = station::findUser(users, static_cast<int>(userCount), sender); user > 0) {
            station::UserRecord record = users.read(user);
            record.writeCount += 1;
            users.write(user, record);
            writeCountText = users.read(user).writeCountText();
        }
    }
    const station::MessageCounts counts = station::countMessagesForUser(files, sender, 0);

    at(keeper, 21, kPromptColumn);
    put(keeper, "                    貴方の書込数 =", 7, 0);
    putBytes(keeper, writeCountText, 3);
    put(keeper, " ／総合数 =", 7);
    putBytes(keeper, station::numberText(counts.messageCount) + " ", 3);
    if (mailToAll) {
        put(keeper, "／お知らせ数 =", 7);
        putBytes(keeper, station::numberText(counts.mailBoardMessageCount), 3);
    }
    at(keeper, 23, kPromptColumn);
    put(keeper, "                        引き続いて行いますか？　<Y/N> ", 2, 0);
    const bool more = isYes(readAnswer(keeper));
    setColour(keeper, 7, 0);
    return more ? Next::File : Next::Stop;
}

}  // namespace

void uploadTask(Keeper& keeper) {
    startTaskScreen(keeper);
    setColour(keeper, 6);
    blankLine(keeper);
    blankLine(keeper);
    line(keeper, "                     テキストファイルをRIDEにログインせずに", 6);
    line(keeper, "                     直接、アップロードします。                ", 6);
    line(keeper, "                     ＦＳＷのファイルや、数の多いファイルをボー", 6);
    line(keeper, "                     ドに大量アップするのに、効果的な処理です。", 6);
    for (int i = 0; i < 6; ++i) blankLine(keeper);
    const bool go =
        isYes(ask(keeper, "                     アップロード処理を行いますか？ <Y/N>", 2));
    keeper.continuing = false;
    Next next = Next::StopKeepingAnswers;
    if (go) {
        try {
            while ((next = uploadOne(keeper)) == Next::File) keeper.continuing = true;
        } catch (const Refused&) {
            next = Next::Stop;
        }
    }
    // A no before storing keeps the answers, shown again by the next run.
    if (next == Next::Stop) keeper.uploadAnswers = {};
    keeper.continuing = false;
    pause(keeper);
}

}  // namespace keeper
