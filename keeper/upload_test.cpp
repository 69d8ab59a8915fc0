// Task 9: text files posted onto a board as a station's "W" posts them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/board_records.h"
#include "common/user_record.h"
#include "tests/station/keeper_station.h"

namespace keeper {
namespace {

using ::testing::HasSubstr;
using testing_support::KeeperStation;
using testing_support::ScreenWatch;

// One encoded user record. Tests join two of these into a whole USER.DAT and compare the entire
// file after the run, so a change to the wrong user or to any other field shows up too.
std::string userBytes(const std::string& callsign, long writeCount) {
    station::UserRecord user;
    user.callsign = callsign;
    user.writeCount = writeCount;
    const station::RecordBytes bytes = user.encode();
    return std::string(bytes.data(), bytes.size());
}

// Records are counted from 1 and are 128 bytes long: n = 2 reads bytes 128 to 255. An index
// shorter than the record's start makes substr throw, which ends the test as failed.
station::IndexRecord indexRecord(const KeeperStation& station, const std::string& board, int n) {
    const std::string bytes = station.dir.read(board + "/INDEX.DAT");
    return station::IndexRecord::decode(station::recordFrom(bytes.substr(128 * (n - 1), 128)));
}

// The upload's answers after the menu key: yes to start, drive, file,
// board, sender, addressee, title, yes to store.
std::vector<std::string> uploadAnswers(const std::string& file, const std::string& board,
                                       const std::string& sender, const std::string& to,
                                       const std::string& title) {
    // The order is the order of the prompts, so one answer too few or too many shifts each later
    // one to the wrong question. The list stops after the yes to store: the caller still has to
    // answer the question about going on, with "N" or with "y" and the next file's answers.
    return {"9", "Y", "A", file, board, sender, to, title, "Y"};
}

class KeeperUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        // 24 bytes: 12 with the first line's CR LF and 12 with the second line's bare LF. The
        // mixed line ends let a test tell the source's length from the length of the stored text,
        // which is 25.
        station.dir.write("floppy/NEWS.TXT", "First line\r\nSecond line\n");
        station.dir.write("STATUS.DAT", "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n\r\n");
        station.dir.write("USER.DAT", userBytes("JA1ABC", 4) + userBytes("JL1XYZ", 0));
    }
    KeeperStation station;
};

// Follows one upload through all it leaves behind: the screen report, the body, the index record,
// the last number given and the sender's write count.
TEST_F(KeeperUpload, PostsTheFileAsAStationsWriteWouldAndCountsTheSender) {
    auto answers = uploadAnswers("NEWS.TXT", "1", "JA1ABC", "", "Club news");
    answers.push_back("N");
    station.type(answers);
    // Two blanks stand before 24: one ends the fixed text, the other is the one numberText puts in
    // front of the number.
    ScreenWatch reported(station, "NO.1 に  24 Byte 登録しました");
    station.run();
    EXPECT_TRUE(reported.seen);

    const std::string header = " ALL 2026-12-20 10:04:59 JA1ABC Club news\r\n";
    // Both lines end in CR LF here, though the source's second line had only a line feed: the body
    // is written line by line, not copied.
    const std::string body = header + "First line\r\nSecond line\r\n";
    EXPECT_EQ(station.dir.read("BBS/BD1/1"), body);
    station::IndexRecord expected;
    expected.fileNumber = 1;
    expected.postDate = "2026-12-20";
    expected.postTime = "10:04";
    expected.fromCall = "JA1ABC";
    expected.title = "Club news";
    expected.toCall = "ALL";
    expected.setSize(24);  // the source file's length, its one bare line feed included
    const station::RecordBytes bytes = expected.encode();
    EXPECT_EQ(station.dir.read("BBS/BD1/INDEX.DAT"), std::string(bytes.data(), bytes.size()));
    // The size stands right-aligned in the seven bytes from offset 69.
    EXPECT_EQ(station.dir.read("BBS/BD1/INDEX.DAT").substr(69, 7), "     24");
    EXPECT_EQ(station.dir.read("BBS/BD1/FILENO.DAT").substr(0, 8), " 1      ");
    // The sender's write count, raised in place.
    EXPECT_EQ(station.dir.read("USER.DAT"), userBytes("JA1ABC", 5) + userBytes("JL1XYZ", 0));
}

// A body that belongs to no message (a renumbering's leftover) is never
// written over: the upload takes the next number and says so.
TEST_F(KeeperUpload, ABodyAlreadyThereIsKeptAndTheUploadTakesTheNextNumber) {
    // Only the body file is made, with no index record for it, so number 1 looks free in the index
    // but is taken on the disk.
    station.dir.write("BBS/BD1/1", "an old body\r\n");
    auto answers = uploadAnswers("NEWS.TXT", "1", "JA1ABC", "", "Club news");
    answers.push_back("N");
    station.type(answers);
    station.run();
    EXPECT_EQ(station.dir.read("BBS/BD1/1"), "an old body\r\n");
    EXPECT_TRUE(
        station.dir.read("BBS/BD1/2").ends_with(" Club news\r\nFirst line\r\nSecond line\r\n"));
    // The kept body gets a record of its own, marked with asterisks as its sender. That keeps
    // message 2 in the second record, so number and place in the index still agree.
    EXPECT_EQ(indexRecord(station, "BBS/BD1", 1).fromCall, "******");
    EXPECT_EQ(indexRecord(station, "BBS/BD1", 2).title, station::leftField("Club news", 40));
    // A substring is enough, since store() puts "keeprun: " in front of the text it reports.
    EXPECT_THAT(station.platform.operatorReports,
                ::testing::Contains(HasSubstr("BBS\\BD1\\1: a body of no message was there; "
                                              "kept, and the new message is 2")));
}

// After a yes to going on, an empty answer means the remembered one for drive, file, board, sender
// and title. The addressee is not remembered: empty there means ALL again. MORE.TXT lies on the
// drive, yet the empty file name posts NEWS.TXT a second time.
TEST_F(KeeperUpload, ASecondFileWithEveryAnswerEmptyRepeatsTheFirst) {
    station.dir.write("floppy/MORE.TXT", "more\r\n");
    auto answers = uploadAnswers("NEWS.TXT", "1", "JA1ABC", "", "Club news");
    answers.insert(answers.end(), {"y", "", "", "", "", "", "", "Y", "N"});
    station.type(answers);
    station.run();
    EXPECT_EQ(station.dir.read("BBS/BD1/2"),
              " ALL 2026-12-20 10:04:59 JA1ABC Club news\r\nFirst line\r\nSecond line\r\n");
    EXPECT_EQ(indexRecord(station, "BBS/BD1", 2).fileNumber, 2);
    EXPECT_EQ(station.dir.read("BBS/BD1/FILENO.DAT").substr(0, 8), " 2      ");
    // Raised once for each file stored: 4, then 5, then 6.
    EXPECT_EQ(station.dir.read("USER.DAT").substr(55, 4), " 6  ");
}

// On the first file nothing is remembered to fall back on, so empty answers take fixed defaults
// instead.
TEST_F(KeeperUpload, FirstFileDefaults) {
    // An empty board answer is board 0, an empty sender the sysop, an empty
    // title 24 blanks.
    auto answers = uploadAnswers("NEWS.TXT", "", "", "", "");
    answers.push_back("N");
    station.type(answers);
    station.run();
    // The header up to the title is 32 bytes: 5 for the addressee with its blanks, 11 for the
    // date, 9 for the time and 7 for the sender. The 24 blanks of the title and the line end
    // follow, so the blank title is not trimmed away.
    EXPECT_EQ(station.dir.read("BBS/BD0/1").substr(0, 32 + 24 + 2),
              " ALL 2026-12-20 10:04:59 JL1XYZ " + std::string(24, ' ') + "\r\n");
    EXPECT_EQ(station::trimRightBlanks(indexRecord(station, "BBS/BD0", 1).fromCall), "JL1XYZ");
}

// Board 2 is the mail board here. An addressee other than ALL gives state PN and a header starting
// with P; ALL gives two blanks and a header starting with a blank, on either kind of board.
TEST_F(KeeperUpload, MailBoardAddresseesAndTitles) {
    struct Case {
        const char* board;
        const char* to;
        const char* title;
        const char* state;
        const char* toCall;
        const char* headerStart;
    } cases[] = {
        {"2", "ja2bbb", "short", "PN", "ja2bbb", "P ja2bbb "},  // stored as typed
        {"2", "JA2BBB-10", "x", "PN", "JA2BBB", "P JA2BBB "},   // cut to six
        {"2", "all", "x", "  ", "ALL", " ALL "},
        {"1", "ALL", "x", "  ", "ALL", " ALL "},
    };
    for (const Case& c : cases) {
        // A new station for each case, so that its message is number 1 and its record the first.
        KeeperStation one;
        one.dir.write("floppy/NEWS.TXT", "text\r\n");
        auto answers = uploadAnswers("NEWS.TXT", c.board, "JA1ABC", c.to, c.title);
        answers.push_back("N");
        one.type(answers);
        one.run();
        const std::string board = std::string(c.board) == "2" ? "BBS/MAIL" : "BBS/BD1";
        const station::IndexRecord record = indexRecord(one, board, 1);
        EXPECT_EQ(record.messageState, c.state) << c.to;
        EXPECT_EQ(station::trimRightBlanks(record.toCall), c.toCall) << c.to;
        EXPECT_THAT(one.dir.read(board + "/1"), ::testing::StartsWith(c.headerStart)) << c.to;
    }
}

// Only a blank answer takes the default board. "abc" is not blank: it goes through the number
// reading and comes out as 0.
TEST_F(KeeperUpload, TheBoardAnswerIsReadAsANumber) {
    // Its leading digits; text without any is board 0.
    struct Case {
        const char* answer;
        const char* board;
    } cases[] = {{"1x", "BBS/BD1"}, {"abc", "BBS/BD0"}, {" 1 ", "BBS/BD1"}};
    for (const Case& c : cases) {
        KeeperStation one;
        one.dir.write("floppy/NEWS.TXT", "text\r\n");
        auto answers = uploadAnswers("NEWS.TXT", c.answer, "JA1ABC", "", "hello");
        answers.push_back("N");
        one.type(answers);
        one.run();
        EXPECT_EQ(station::trimRightBlanks(indexRecord(one, c.board, 1).title), "hello")
            << c.answer;
        EXPECT_THAT(one.dir.read(std::string(c.board) + "/1"), HasSubstr("text\r\n")) << c.answer;
    }
}

// The title is 45 bytes long, so ABCDE falls away, in the index record and in the body's header
// alike.
TEST_F(KeeperUpload, ALongTitleIsCutToFortyBytes) {
    const std::string title = "0123456789012345678901234567890123456789ABCDE";
    auto answers = uploadAnswers("NEWS.TXT", "1", "JA1ABC", "", title);
    answers.push_back("N");
    station.type(answers);
    station.run();
    EXPECT_EQ(indexRecord(station, "BBS/BD1", 1).title, title.substr(0, 40));
    EXPECT_THAT(station.dir.read("BBS/BD1/1"), HasSubstr(title.substr(0, 40) + "\r\n"));
}

// The title is 39 + 2 = 41 bytes in Shift-JIS. A cut at byte 40 would leave the first half of the
// kanji, so the whole character goes and 39 bytes remain. The index field is filled up to 40 with
// a blank; the header line ends right after the 39.
TEST_F(KeeperUpload, ATitleIsCutBeforeAKanjiTheFortiethByteWouldHalve) {
    // Typed as a person types it: UTF-8, one kanji that is two bytes in Shift-JIS.
    const std::string title = std::string(39, 'x') + "亜";
    auto answers = uploadAnswers("NEWS.TXT", "1", "JA1ABC", "", title);
    answers.push_back("N");
    station.type(answers);
    station.run();
    EXPECT_EQ(indexRecord(station, "BBS/BD1", 1).title, std::string(39, 'x') + " ");
    EXPECT_THAT(station.dir.read("BBS/BD1/1"), HasSubstr(" " + std::string(39, 'x') + "\r\n"));
}

// With no user record for the sender there is no write count to raise or show, hence the star. The
// message is posted all the same, and the total counts it.
TEST_F(KeeperUpload, AnUnknownSenderShowsAStarAndTheCounts) {
    ScreenWatch counts(station, "貴方の書込数 =* ／総合数 = 1 ");
    auto answers = uploadAnswers("NEWS.TXT", "1", "JR9NEW", "", "hello");
    answers.push_back("N");
    station.type(answers);
    station.run();
    EXPECT_TRUE(counts.seen);
    EXPECT_EQ(station.dir.read("USER.DAT"), userBytes("JA1ABC", 4) + userBytes("JL1XYZ", 0));
}

// B: has no directory of its own: it is the working directory, as the
// console's "/UP" takes it.
TEST_F(KeeperUpload, ADriveWithoutADirectoryIsTheWorkingDirectory) {
    station.dir.write("HERE.TXT", "from the station directory\r\n");
    std::vector<std::string> answers = {"9", "Y", "B", "HERE.TXT", "1", "", "", "Here", "Y", "N"};
    station.type(answers);
    station.run();
    EXPECT_EQ(station.dir.read("BBS/BD1/1"),
              " ALL 2026-12-20 10:04:59 JL1XYZ Here\r\nfrom the station directory\r\n");
}

// Each list of answers ends where the upload should stop, and the text watched for is the one
// shown at that point. Two cases end by other ways than a refusal: the "N" is a no to the last
// question, and the long file name is a missing file, which the error trap reports.
TEST_F(KeeperUpload, RefusedAnswersPostNothing) {
    station.dir.write("floppy/BINARY.BIN", std::string("MZ\0\x01\x02", 5));
    station.dir.write("floppy/HUGE.TXT", std::string(1 << 20, 'x'));
    struct Case {
        std::vector<std::string> answers;
        const char* shown;
    } cases[] = {
        {{"9", "Y", "E"}, "指定のドライブが間違ってます"},
        {{"9", "Y", "a"}, "指定のドライブが間違ってます"},
        {{"9", "Y", ""}, "指定のドライブが間違ってます"},
        {{"9", "Y", "A", ""}, "入力が違います"},
        {{"9", "Y", "A", "BINARY.BIN"}, "テキストファイルではありません"},
        {{"9", "Y", "A", "HUGE.TXT"}, "ファイルが大き過ぎます"},
        {{"9", "Y", "A", "NEWS.TXT", "3"}, "ボード番号が大き過ぎます!"},
        {{"9", "Y", "A", "NEWS.TXT", "-1"}, "ボード番号が大き過ぎます!"},
        {{"9", "Y", "A", "NEWS.TXT", "1", "", "JA2BBB"}, "メール専用ボードではありません!"},
        {{"9", "Y", "A", "NEWS.TXT", "1", "", "", "", "N"}, "アップロードを実行しますか？"},
        {{"9", "Y", "A", std::string(10000, 'Z')}, "ファイルがありません...."},
    };
    for (const Case& c : cases) {
        KeeperStation one;
        one.dir.write("floppy/NEWS.TXT", "text\r\n");
        // The length is given because the literal holds a zero byte, at which a plain C string
        // would end. That byte is also what makes the file count as binary.
        one.dir.write("floppy/BINARY.BIN", std::string("MZ\0\x01\x02", 5));
        one.dir.write("floppy/HUGE.TXT", std::string(1 << 20, 'x'));
        ScreenWatch shown(one, c.shown);
        one.type(c.answers);
        one.run();
        EXPECT_TRUE(shown.seen) << c.shown;
        for (const char* board : {"BBS/BD0", "BBS/BD1", "BBS/MAIL"}) {
            // Index and body are both checked, so a stop that left half a message behind would
            // fail.
            EXPECT_EQ(one.dir.read(std::string(board) + "/INDEX.DAT"), "") << c.shown;
            EXPECT_FALSE(one.dir.exists(std::string(board) + "/1")) << c.shown;
        }
    }
}

}  // namespace
}  // namespace keeper
