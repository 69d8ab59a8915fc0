#include "host/commands/writing.h"

#include <algorithm>
#include <optional>

#include "common/message_store.h"
#include "common/station_files.h"
#include "common/text.h"
#include "host/link/link_io.h"
#include "host/store/prompt.h"
#include "host/store/upload.h"

namespace host {
namespace {

constexpr std::size_t kTitleWidth = 38;
constexpr std::size_t kMailBoardTitlePromptWidth = 35;
constexpr std::size_t kCallsignWidth = 6;

// Puts the board path back when the command ends, whichever way it ends: a
// confirmation, an abandoned entry, a lost link or a run-time error.
class SavedBoard {
  public:
    explicit SavedBoard(Host& host) : host_(host), saved_(host.currentBoardDirectory) {}
    ~SavedBoard() { restore(); }
    SavedBoard(const SavedBoard&) = delete;
    SavedBoard& operator=(const SavedBoard&) = delete;
    void restore() { host_.currentBoardDirectory = saved_; }

  private:
    Host& host_;
    std::string saved_;
};

struct Entry {
    station::NewMessage message;
    bool personalMail = false;
    bool writtenOnMailStore = false;  // plain "W" while the mail store was current
};

bool isMailStore(const Host& host, const std::string& boardDirectory) {
    return boardDirectory == host.config.mailBoardDirectory();
}

// The received line (CR LF included), upper-cased, is exactly `word` and its
// line end: "." ends the text, ". " is text.
bool isEndLine(const std::string& line, std::string_view word) {
    return station::upperAscii(line.substr(0, word.size() + 1)) == std::string(word) + "\r";
}

// A station's line to leave when the carrier has gone.
void readLineOrEnd(Host& host) {
    readInputLine(host);
    if (host.carrierLost) throw SessionEnding{};
}

// The addressee of personal mail from the command line "W " + callsign +
// CR LF: a callsign of five characters gets a blank after it. Nothing when
// the callsign is not five or six letters and digits; it goes into the
// beacon's TNC command, where control bytes would act.
std::optional<std::string> addresseeOf(const std::string& line) {
    if (line.size() != 9 && line.size() != 10) return std::nullopt;
    std::string callsign = line.substr(2, line.size() - 4);
    for (char c : callsign) {
        bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return std::nullopt;
    }
    return station::leftField(callsign, kCallsignWidth);
}

// The count of messages written, one up in the writer's USER.DAT record.
void raiseWriteCount(Host& host) {
    Session& s = host.session;
    const station::StationFiles files = stationFiles(host);
    station::StatusFile status;
    station::readStatus(files, status);
    station::UserRegister users = station::openUserRegister(files);
    const int userCount =
        static_cast<int>(std::min<long>(status.userCountValue(), users.recordCount()));
    const std::string own = station::leftField(s.callsign, kCallsignWidth);
    for (int n = 1; n <= userCount; ++n) {
        station::UserRecord record = users.read(n);
        if (record.callsign != own) continue;
        const long count = record.writeCount + 1;
        if (host.config.announceWriteCount == 1) sendMessage(host, 102, station::numberText(count));
        record.writeCount = count;
        users.write(n, record);
        s.writeCount = count;
        s.writeCountText = station::numberText(count);
        s.hasNewMessages = true;
    }
    users.close();
}

// Bodies the new message's number passed over (a renumbering's leftovers,
// an index cut short): kept, and the sysop told once, as the number rule
// gives them a removed record and no writer meets them again.
void tellStrayBodies(Host& host, const std::string& board, const station::StartedMessage& started) {
    for (const std::string& text : started.told(board)) {
        auto& con = host.platform.console();
        con.setColour(6, 0);
        con.print(" " + text);
        con.newLine();
        con.setColour(7, 0);
        host.platform.reportToOperator("hostrun: " + text);
    }
}

// The title, the body lines up to an end line, and the bookkeeping.
void enterMessage(Host& host, Entry& entry, SavedBoard& savedBoard) {
    Session& s = host.session;
    const bool onMailStore = isMailStore(host, host.currentBoardDirectory);
    sendMessage(host, !onMailStore || entry.writtenOnMailStore ? 157 : 158);
    std::string titlePrompt = message(host, 85);
    if (s.currentBoard == host.config.mailBoardNumberValue)
        titlePrompt = station::cutToWholeCharacters(titlePrompt, kMailBoardTitlePromptWidth) +
                      host.colourCodes.reset;
    sendLine(host, titlePrompt);

    readLineOrEnd(host);
    if (isEndLine(host.currentLine, "..")) {
        savedBoard.restore();
        sendMessage(host, 159);
        showPrompt(host);
        return;
    }
    entry.message.title = station::cutToWholeCharacters(typedText(host), kTitleWidth);

    const station::StationFiles files = stationFiles(host);
    const std::string board = host.currentBoardDirectory;
    station::StartedMessage started = station::startMessage(files, board, entry.message);
    const int number = static_cast<int>(started.record.fileNumber);
    station::TextWriter& body = started.body;
    tellStrayBodies(host, board, started);

    // Every line reaches the file as it comes, so a lost link or a crash
    // leaves the " retry" record with all that was received: at the latest
    // when no further line waits (lines that wait are no safer in memory
    // than in the file's buffer, and a burst costs no write per line).
    bool abandoned = false;
    while (true) {
        readLineOrEnd(host);
        const std::string& line = host.currentLine;
        if (isEndLine(line, ".") || isEndLine(line, "/EX")) break;
        if (isEndLine(line, "..")) {
            abandoned = true;
            break;
        }
        if (isEndLine(line, "/UP") && host.isConsoleSession) {
            insertFileIntoBody(host, body);
            continue;
        }
        body.write(line);
        if (!lineWaiting(host)) body.flush();
    }
    body.close();
    const std::uint64_t size = body.size();
    station::finishMessage(files, board, number, abandoned, size);
    savedBoard.restore();

    if (abandoned) {
        sendMessage(host, 159);
        showPrompt(host);
        return;
    }
    sendLine(host, message(host, 84, station::plainNumber(number)) +
                       message(host, 83, station::numberText(static_cast<long>(size))));
    if (s.boardNumberText == "0" && !entry.personalMail) sendMessage(host, 124);
    raiseWriteCount(host);
    showPrompt(host);
}

}  // namespace

void writeCommand(Host& host) {
    Session& s = host.session;
    Entry entry;
    if (isMailStore(host, host.currentBoardDirectory)) {
        sendMessage(host, 156);
        sendLine(host, std::string(9, ' '));
        entry.writtenOnMailStore = true;
    }
    SavedBoard savedBoard(host);
    entry.message.state = "  ";
    entry.message.to = "ALL";
    entry.message.callsign = s.callsign;
    addSessionTag(s, "W");
    enterMessage(host, entry, savedBoard);
}

void personalMailCommand(Host& host) {
    Session& s = host.session;
    std::optional<std::string> addressee = addresseeOf(host.currentLine);
    if (!addressee) {
        sendMessage(host, 86);
        showPrompt(host);
        return;
    }
    Entry entry;
    entry.personalMail = true;
    SavedBoard savedBoard(host);
    host.currentBoardDirectory = host.config.mailBoardDirectory();
    sendLine(host, std::string(7, ' '));
    sendLine(host, message(host, 88, station::trimLeftBlanks(*addressee)) +
                       message(host, 87, host.config.mailBoardNumber));
    sendLine(host, std::string(7, ' '));
    entry.message.state = "PN";
    entry.message.to = *addressee;
    entry.message.callsign = s.callsign;
    addSessionTag(s, "S");
    enterMessage(host, entry, savedBoard);
}

}  // namespace host
