// Golden bytes of the 128-byte records, built by hand from their layouts.
#include <gtest/gtest.h>

#include "common/board_records.h"
#include "common/errors.h"
#include "common/record_file.h"
#include "common/scratch_directory.h"
#include "common/user_record.h"

namespace station {
namespace {

// Built from the iterator range, so zero bytes inside the record are kept and count in the
// comparison.
std::string bytesOf(const RecordBytes& record) {
    return std::string(record.begin(), record.end());
}
std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

// The results are not padded to the width: 5 gives two bytes, and putField does the padding. For
// 1000 in four bytes, " 1000" is one byte too long, so the leading blank goes. 10000 is too long
// even then and becomes 9999. The minus sign of a negative number takes the place of the blank, so
// -12345 has room for three nines' worth of digits but stops at -999.
TEST(RecordFields, DecimalTextInFixedWidths) {
    struct Case {
        long value;
        std::size_t width;
        const char* text;
    } cases[] = {
        {5, 4, " 5"},  {0, 4, " 0"},  {999, 4, " 999"}, {1000, 4, "1000"}, {10000, 4, "9999"},
        {-5, 4, "-5"}, {10, 2, "10"}, {100, 2, "99"},   {12, 8, " 12"},    {-12345, 4, "-999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decimalField(c.value, c.width), c.text) << c.value << " in " << c.width;
    }
}

TEST(UserRecordLayout, GoldenBytes) {
    UserRecord r;
    r.callsign = "JA1ABC";
    r.loginCount = 12;
    r.loginDate = "2026-12-20";
    r.loginTime = "10:04";
    r.logoutDate = "";
    r.logoutTime = "";
    r.lastLogoutDate = "2026-12-19";
    r.lastLogoutTime = "22:15";
    r.writeCount = 3;
    r.userNote = "note";
    r.userName = "\x83\x5E\x83\x8D";  // a name in katakana
    r.linesPerPage = "20";
    r.terminalCode = "1";
    r.registrationState = "2";
    r.messageCount = 25;
    r.mailBoardMessageCount = 4;
    // The pieces follow the field order without gaps: callsign at byte 0 (6), login count at 6
    // (4), login date and time at 10, logout at 25, last logout at 40, write count at 55 (4), note
    // at 59 (8), name at 67 (8), then the short codes at 75 to 78, message count at 79 (8) and
    // mail board count at 87 (2). The 39 blanks fill bytes 89 to 127.
    const std::string golden = std::string("JA1ABC") + " 12 " + "2026-12-20" + "10:04" +
                               blanks(10) + blanks(5) + "2026-12-19" + "22:15" + " 3  " +
                               "note    " + "\x83\x5E\x83\x8D    " + "20" + "1" + "2" + " 25     " +
                               " 4" + blanks(39);
    // Checked first because recordFrom pads or cuts, which would hide a miscounted golden string
    // from the decoding half of the test.
    ASSERT_EQ(golden.size(), kRecordSize);
    EXPECT_EQ(bytesOf(r.encode()), golden);

    UserRecord back = UserRecord::decode(recordFrom(golden));
    EXPECT_EQ(back.callsign, "JA1ABC");
    EXPECT_EQ(back.loginCount, 12);
    // Decoding keeps the padding: a date stored as an empty text comes back as ten blanks, and the
    // note as eight bytes. Code that compares decoded texts must allow for this.
    EXPECT_EQ(back.logoutDate, blanks(10));
    EXPECT_EQ(back.userNote, "note    ");
    EXPECT_EQ(back.mailBoardMessageCount, 4);
    EXPECT_EQ(bytesOf(back.encode()), golden);
    // The text forms have the full width of their fields, here a leading blank, the digits and
    // blanks up to four bytes.
    EXPECT_EQ(back.loginCountText(), " 12 ");
    EXPECT_EQ(back.writeCountText(), " 3  ");
    EXPECT_EQ(back.messageCountText(), " 25     ");
    EXPECT_EQ(back.mailBoardMessageCountText(), " 4");
}

// The fields left unset here take their values from UserRecord itself, so a changed default shows
// up as different bytes on disk. The run of 30 blanks is the logout and last logout dates and
// times, 10 + 5 + 10 + 5.
TEST(UserRecordLayout, NewRegistrationDefaults) {
    UserRecord r;
    r.callsign = "JA1AB";
    r.loginCount = 1;
    r.loginDate = "2026-12-20";
    r.loginTime = "10:04";
    const std::string golden = std::string("JA1AB ") + " 1  " + "2026-12-20" + "10:04" +
                               blanks(30) + " 0  " + "********" + "********" + "10" + "0" + "0" +
                               " 0      " + " 0" + blanks(39);
    ASSERT_EQ(golden.size(), kRecordSize);
    EXPECT_EQ(bytesOf(r.encode()), golden);
}

// Each input is cut short on purpose and recordFrom fills the rest with zero bytes. Those zeros
// stay in a decoded callsign, while in a number they count as non-digits. The last case puts its
// four bytes at 55, the write count field, where both leading blanks are skipped.
TEST(UserRecordLayout, DamagedRecordsReadByTheRules) {
    struct Case {
        std::string bytes;
        long loginCount, writeCount;
        std::string callsign;
    } cases[] = {
        {"JA1ABC 1x2", 1, 0, "JA1ABC"},                           // number stops at the non-digit
        {"JA1ABC" + std::string("\0\0\0\0", 4), 0, 0, "JA1ABC"},  // zero bytes
        {"JA1ABCabcd", 0, 0, "JA1ABC"},
        {"JA1", 0, 0, std::string("JA1\0\0\0", 6)},  // short last record
        {"", 0, 0, std::string(6, '\0')},
        {std::string(55, ' ') + "  42", 0, 42, blanks(6)},
    };
    for (const auto& c : cases) {
        UserRecord r = UserRecord::decode(recordFrom(c.bytes));
        EXPECT_EQ(r.loginCount, c.loginCount) << c.bytes;
        EXPECT_EQ(r.writeCount, c.writeCount) << c.bytes;
        EXPECT_EQ(r.callsign, c.callsign) << c.bytes;
        // The longest input has 59 bytes and this field starts at 79, so it is zero bytes in every
        // case.
        EXPECT_EQ(r.messageCount, 0);
    }
    // The record beyond the end matches no callsign, not even a blank one.
    EXPECT_NE(UserRecord::decode(zeroRecord()).callsign, blanks(6));
}

TEST(TerminalCode, DecodesAndEncodesTheTable) {
    struct Case {
        const char* code;
        const char* screenType;
        const char* menuLevel;
    } table[] = {
        {"2", "0", "0"}, {"3", "0", "1"}, {"0", "0", "2"},
        {"4", "1", "0"}, {"5", "1", "1"}, {"1", "1", "2"},
    };
    for (const auto& c : table) {
        // The second argument is the menu level to fall back on. It stays the same for all rows
        // while the expected levels differ, so a known code must override it.
        const TerminalSettings settings = decodeTerminalCode(c.code, MenuLevel::kShort);
        EXPECT_EQ(digitOf(settings.screenType), c.screenType) << c.code;
        EXPECT_EQ(digitOf(settings.menuLevel), c.menuLevel) << c.code;
        EXPECT_EQ(encodeTerminalCode(settings), c.code) << c.code;
    }
    // A damaged code: plain texts, the menu level as it was.
    EXPECT_EQ(decodeTerminalCode("7", MenuLevel::kShort),
              (TerminalSettings{ScreenType::kPlain, MenuLevel::kShort}));
    // A different fallback level from the check above shows that the level comes from the argument
    // and is not a constant.
    EXPECT_EQ(decodeTerminalCode(std::string(1, '\0'), MenuLevel::kNone),
              (TerminalSettings{ScreenType::kPlain, MenuLevel::kNone}));
}

TEST(IndexRecordLayout, GoldenBytesWithAShiftJisTitle) {
    IndexRecord r;
    r.fileNumber = 12;
    r.postDate = "2026-12-20";
    r.postTime = "10:04";
    r.fromCall = "JA1AB";
    // Second bytes 0x5C and 0x7C, then a kanji that byte 40 cuts in half.
    const std::string title = "\x83\x5C\x83\x7C" + std::string(35, 'x') + "\x8A\xBF";
    // The title has 41 bytes: 4 + 35 + 2. The field keeps 40, which leaves 0x8A at index 39 and
    // drops 0xBF.
    r.title = title;
    r.messageState = "PN";
    r.toCall = "JA1ABC";
    // The title starts at byte 29 (8 + 10 + 5 + 6), the size at 69, the state at 76 and the read
    // count at 108. The size text, the asterisks and the blank stretches were not set above; they
    // are what a new IndexRecord holds.
    const std::string golden = std::string(" 12     ") + "2026-12-20" + "10:04" + "JA1AB " +
                               title.substr(0, 40) + " retry " + "PN" + "JA1ABC" + blanks(6) + " " +
                               "******      " + blanks(5) + "  0" + blanks(17);
    ASSERT_EQ(golden.size(), kRecordSize);
    EXPECT_EQ(golden[29 + 39], '\x8A');  // the lead byte alone at the end of the title
    EXPECT_EQ(bytesOf(r.encode()), golden);

    IndexRecord back = IndexRecord::decode(recordFrom(golden));
    // The half character is kept as it is, neither dropped nor repaired, so that encoding again
    // gives the same bytes.
    EXPECT_EQ(back.title, title.substr(0, 40));
    EXPECT_EQ(back.sizeText, " retry ");
    // The mark is the second character of the two-byte state.
    EXPECT_EQ(back.stateMark(), 'N');
    EXPECT_EQ(back.readCount, 0);
    EXPECT_EQ(back.fileNumberText(), " 12     ");
    EXPECT_EQ(back.readCountText(), "  0");
    EXPECT_EQ(bytesOf(back.encode()), golden);
}

TEST(IndexRecordLayout, SizeReadCountAndState) {
    IndexRecord r;
    r.fileNumber = 1;
    r.setSize(1234);
    r.readCount = 7;
    r.setStateMark('K');
    RecordBytes bytes = r.encode();
    // Size and read count are right-justified, unlike the file number: " 1234" gets two more
    // blanks in front to fill seven bytes.
    EXPECT_EQ(fieldText(bytes, 69, 7), "   1234");
    EXPECT_EQ(fieldText(bytes, 76, 2), " K");
    EXPECT_EQ(fieldText(bytes, 108, 3), "  7");
    r.readCount = 123;
    EXPECT_EQ(fieldText(r.encode(), 108, 3), "123");
    r.readCount = 1000;  // more than the field holds: the largest that fits
    EXPECT_EQ(fieldText(r.encode(), 108, 3), "999");
    r.messageState = "P";  // a state short of its second character
    r.setStateMark('*');
    EXPECT_EQ(r.messageState, "P*");

    // Reserved fields are carried through a rewrite as they were read.
    std::string damaged = bytesOf(r.encode());
    // Bytes 84 to 89 are the first reserved field, which a new record leaves blank.
    damaged.replace(84, 6, "ABCDEF");
    IndexRecord reread = IndexRecord::decode(recordFrom(damaged));
    EXPECT_EQ(reread.reserved1, "ABCDEF");
    EXPECT_EQ(bytesOf(reread.encode()), damaged);
}

TEST(FileNumberRecordLayout, GoldenBytes) {
    FileNumberRecord r;
    r.lastFileNumber = 1;
    EXPECT_EQ(bytesOf(r.encode()), " 1      " + blanks(120));
    EXPECT_EQ(r.lastFileNumberText(), " 1      ");
    // A newly created file has no record 1, so its last file number reads as 0.
    EXPECT_EQ(FileNumberRecord::decode(zeroRecord()).lastFileNumber, 0);
    EXPECT_EQ(FileNumberRecord::decode(recordFrom(" 42")).lastFileNumber, 42);
    EXPECT_EQ(FileNumberRecord::decode(recordFrom("x42")).lastFileNumber, 0);
}

TEST(RecordFile, ReadsAndWritesInPlace) {
    ScratchDirectory dir;
    {
        RecordFile file(dir.file("INDEX.DAT"), "INDEX.DAT");  // created when missing
        EXPECT_EQ(file.recordCount(), 0);
        EXPECT_EQ(file.read(1), zeroRecord());
        RecordBytes record = blankRecord();
        record[0] = 'C';
        // Writing record 3 to an empty file starts at byte 256. The skipped records 1 and 2 count
        // as records and read as zero bytes.
        file.write(3, record);
        EXPECT_EQ(file.recordCount(), 3);
        EXPECT_EQ(file.read(3), record);
        EXPECT_EQ(file.read(2), zeroRecord());
        EXPECT_EQ(file.read(4), zeroRecord());
        record[0] = 'A';
        file.write(1, record);
    }
    std::string contents = dir.read("INDEX.DAT");
    // Reading record 4 did not lengthen the file, and going back to write record 1 did not cut it.
    ASSERT_EQ(contents.size(), 3 * kRecordSize);
    EXPECT_EQ(contents[0], 'A');
    EXPECT_EQ(contents[2 * kRecordSize], 'C');
}

TEST(RecordFile, ShortLastRecordIsPaddedWithZeroBytes) {
    ScratchDirectory dir;
    dir.write("USER.DAT", std::string(kRecordSize, 'x') + "JA1ABC 5");
    RecordFile file(dir.file("USER.DAT"), "USER.DAT");
    EXPECT_EQ(file.recordCount(), 2);
    RecordBytes second = file.read(2);
    EXPECT_EQ(bytesOf(second), "JA1ABC 5" + std::string(kRecordSize - 8, '\0'));
    // The login count field holds " 5" and two zero bytes; the number ends at the first of them.
    EXPECT_EQ(UserRecord::decode(second).loginCount, 5);
}

// Every record of a file of `count` records holds its own number in its
// first field, so a record served from the wrong place shows.
std::string numberedRecords(int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
        RecordBytes record = blankRecord();
        putField(record, 0, 8, std::to_string(n));
        bytes.append(record.data(), kRecordSize);
    }
    return bytes;
}

TEST(RecordFile, ScansInEitherDirectionServeEveryRecordFromItsPlace) {
    ScratchDirectory dir;
    const int count = 1500;  // several read windows
    // The four extra bytes form a short record 1501.
    dir.write("INDEX.DAT", numberedRecords(count) + "tail");
    RecordFile file(dir.file("INDEX.DAT"), "INDEX.DAT");
    ASSERT_EQ(file.recordCount(), count + 1);
    // The backward scan comes first and the forward scan uses the same open file, so the window
    // has to follow a change of direction.
    for (int n = count; n >= 1; --n) ASSERT_EQ(fieldNumber(file.read(n), 0, 8), n) << n;
    for (int n = 1; n <= count; ++n) ASSERT_EQ(fieldNumber(file.read(n), 0, 8), n) << n;
    EXPECT_EQ(bytesOf(file.read(count + 1)), "tail" + std::string(kRecordSize - 4, '\0'));
    EXPECT_EQ(file.read(count + 2), zeroRecord());
    // Jumps back and forth.
    for (int n : {700, 3, 1499, 2, 1000, 999, 1001, 1})
        EXPECT_EQ(fieldNumber(file.read(n), 0, 8), n) << n;
}

TEST(RecordFile, AReadAfterAWriteSeesItThroughEveryOpenFile) {
    ScratchDirectory dir;
    dir.write("INDEX.DAT", numberedRecords(10));
    RecordFile reader(dir.file("INDEX.DAT"), "INDEX.DAT");
    RecordFile writer(dir.file("INDEX.DAT"), "INDEX.DAT");
    EXPECT_EQ(fieldNumber(reader.read(10), 0, 8), 10);  // the window now holds 1-10
    RecordBytes changed = blankRecord();
    putField(changed, 0, 8, "77");
    writer.write(5, changed);
    // The reader's window was filled before the write and still has 5 in this place; serving it
    // would give 5 instead of 77.
    EXPECT_EQ(fieldNumber(reader.read(5), 0, 8), 77);
    EXPECT_EQ(fieldNumber(writer.read(5), 0, 8), 77);
    // A record written just past the end, and one past a gap.
    writer.write(11, changed);
    // The file ended at record 10 when the writer last read, so the new record must not be taken
    // for one beyond the end.
    EXPECT_EQ(fieldNumber(writer.read(11), 0, 8), 77);
    writer.write(14, changed);
    EXPECT_EQ(writer.read(13), zeroRecord());
    EXPECT_EQ(fieldNumber(reader.read(14), 0, 8), 77);
    // The reader was opened when the file had 10 records, so the count has to come from the file
    // as it is now.
    EXPECT_EQ(reader.recordCount(), 14);
}

TEST(RecordFile, FailuresNameTheFile) {
    ScratchDirectory dir;
    try {
        // Opening creates a missing file but not a missing directory, so this fails.
        RecordFile file(dir.file("NODIR/INDEX.DAT"), "B:\\NODIR\\INDEX.DAT");
        FAIL() << "opened";
    } catch (const StationError& e) {
        // The error carries the station's name for the file, the second argument, and not the path
        // on this machine.
        EXPECT_EQ(e.file(), "B:\\NODIR\\INDEX.DAT");
    }
    RecordFile file(dir.file("USER.DAT"), "USER.DAT");
    EXPECT_THROW(file.read(0), StationError);
    EXPECT_THROW(file.write(-1, blankRecord()), StationError);
    file.close();
    // Record 1 is a valid number, so it is the closed file that makes this read fail.
    EXPECT_THROW(file.read(1), StationError);
}

}  // namespace
}  // namespace station
