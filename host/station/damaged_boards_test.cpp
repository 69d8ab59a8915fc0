// Boards damaged as kills, power cuts and hands leave them: the start mends
// each without touching a body, the next caller reads every message and
// writes one that takes a number no body has, and the renumbering after it
// keeps every body's bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "common/record_file.h"
#include "common/text.h"
#include "tests/station/keeper_station.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::SeedMessage;
using testing_support::StationFixture;

// Runs the station once for each kind of damage to board 1 and checks what the start, the next
// caller and the renumbering make of it. Each row of kDamages pairs a function that spoils a board
// of five messages with the number the next write must get and the exact reports expected. The
// test snapshots the bodies after the damage, lets a caller read and write, and compares names and
// bytes. It then collects the live bodies in index order, runs the renumbering and compares again,
// so each stage's snapshot is the reference for the next.
constexpr std::size_t kRecord = station::kRecordSize;

// Every file of board 1 but its record files: name -> bytes.
std::map<std::string, std::string> bodiesOf(const StationFixture& station) {
    std::map<std::string, std::string> bodies;
    for (const auto& entry :
         std::filesystem::directory_iterator(station.directory.file("BBS/BD1"))) {
        const std::string name = entry.path().filename().string();
        // Leaves out INDEX.DAT, FILENO.DAT and the renumbering's RENUMBER.DAT. Anything else
        // counts as a body, so a set-aside "2.KPT" or a stray temporary file shows up in the
        // comparisons.
        if (name.ends_with(".DAT")) continue;
        bodies[name] = station.read("BBS/BD1/" + name);
    }
    return bodies;
}

// Reads the eight-byte number field that starts both an index record and the counter file. An
// offset past the end of `bytes` makes substr throw, so callers check the index size first.
long numberAt(const std::string& bytes, std::size_t offset) {
    return station::readDecimal(std::string_view(bytes).substr(offset, 8));
}

struct Damage {
    const char* name;
    // Applied to board 1 of messages 1-5, each with its body "body N".
    void (*make)(StationFixture& station);
    // Also the number of records the index must hold after the write, since every number passed
    // over needs a record too.
    long nextNumber;                  // the number the next caller's W gets
    // Compared as a whole and in order, so an extra, missing or reordered report fails the case.
    std::vector<std::string> told;    // what the start and the W tell the operator
    std::vector<std::string> mended;  // bodies the start completes (not kept byte for byte)
};

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of its
// raw bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// Builds a whole counter file: the number padded to its eight-byte field, then to one full record.
// counter(2) is thus well formed and only its value is wrong, unlike the "garbage" case.
std::string counter(long number) {
    return station::leftField(station::leftField(station::numberText(number), 8), kRecord);
}

// Bytes of one index record titled "Cut", the title the mended body's header line is checked for.
// Every field not set here keeps SeedMessage's default.
std::string record(int number, const std::string& state, const std::string& size) {
    SeedMessage m;
    m.messageState = state;
    m.sizeText = size;
    m.title = "Cut";
    return testing_support::indexRecordBytes(number, m);
}

// The names are more than labels: the test picks out the healthy board and the "bodies a
// renumbering" row by their text, and testName makes the test names from them, which must stay
// distinct.
const Damage kDamages[] = {
    {"a healthy board", [](StationFixture&) {}, 6, {}, {}},
    {"bodies a renumbering left above the last message",
     [](StationFixture& s) {
         // The index and the counter still say 5, so the start has nothing to mend. Only the write
         // meets these files, passing over 6 and 7 to take 8.
         s.write("BBS/BD1/6", "old six\r\n");
         s.write("BBS/BD1/7", "old seven\r\n");
     },
     8,
     {"hostrun: BBS/BD1/6, 7: a body of no message was there; kept, and the new message is 8"},
     {}},
    {"INDEX.DAT emptied, FILENO.DAT kept",
     [](StationFixture& s) { s.write("BBS/BD1/INDEX.DAT", ""); },
     6,
     {"hostrun: BBS/BD1/INDEX.DAT: records 1-5 held no message; marked removed",
      "hostrun: BBS/BD1/1-5: no message of the index; kept as it is"},
     {}},
    {"INDEX.DAT cut short",
     [](StationFixture& s) {
         // Records 1-3 stay whole while the counter still says 5, so the start has to fill places
         // 4 and 5 with removed records.
         s.write("BBS/BD1/INDEX.DAT", s.read("BBS/BD1/INDEX.DAT").substr(0, 3 * kRecord));
     },
     6,
     {"hostrun: BBS/BD1/INDEX.DAT: records 4, 5 held no message; marked removed",
      "hostrun: BBS/BD1/4, 5: no message of the index; kept as it is"},
     {}},
    {"INDEX.DAT and FILENO.DAT both emptied",
     [](StationFixture& s) {
         // With both files empty nothing records that five messages existed. The start reports
         // nothing, and it is the write that finds bodies 1-5 and goes on to 6.
         s.write("BBS/BD1/INDEX.DAT", "");
         s.write("BBS/BD1/FILENO.DAT", "");
     },
     6,
     {"hostrun: BBS/BD1/1-5: a body of no message was there; kept, and the new message is 6"},
     {}},
    {"FILENO.DAT lowered by hand",
     [](StationFixture& s) { s.write("BBS/BD1/FILENO.DAT", counter(2)); },
     6,
     {"hostrun: BBS/BD1/FILENO.DAT: 2 raised to 5, the last message"},
     {}},
    {"FILENO.DAT empty",
     [](StationFixture& s) { s.write("BBS/BD1/FILENO.DAT", ""); },
     6,
     {"hostrun: BBS/BD1/FILENO.DAT: 0 raised to 5, the last message"},
     {}},
    {"FILENO.DAT garbage",
     [](StationFixture& s) { s.write("BBS/BD1/FILENO.DAT", "garbage"); },
     6,
     {"hostrun: BBS/BD1/FILENO.DAT: 0 raised to 5, the last message"},
     {}},
    {"FILENO.DAT a huge number",
     [](StationFixture& s) { s.write("BBS/BD1/FILENO.DAT", counter(9999999)); },
     6,
     {"hostrun: BBS/BD1/FILENO.DAT: 9999999 brought back to 5, the last message"},
     {}},
    {"a last record of zero bytes, its number taken",
     [](StationFixture& s) {
         // A full-length record of zeros: the index size is still a multiple of the record size,
         // so only the content shows that place 6 holds no message. The number stays used and the
         // write gets 7.
         s.write("BBS/BD1/INDEX.DAT", s.read("BBS/BD1/INDEX.DAT") + std::string(kRecord, '\0'));
         s.write("BBS/BD1/FILENO.DAT", counter(6));
     },
     7,
     {"hostrun: BBS/BD1/INDEX.DAT: records 6 held no message; marked removed"},
     {}},
    {"a torn last record with its body",
     [](StationFixture& s) {
         // Sixty bytes end the record before its state field at offset 76, so nothing says whether
         // message 6 was live. Its number is still used up: the counter goes from 5 to 6, the body
         // stays, and the write gets 7.
         s.write("BBS/BD1/INDEX.DAT",
                 s.read("BBS/BD1/INDEX.DAT") + record(6, "  ", " retry").substr(0, 60));
         s.write("BBS/BD1/6", " ALL 2026-12-19 10:00:00 JA1ZZZ Cut\r\nhalf\r\n");
     },
     7,
     {"hostrun: BBS/BD1/FILENO.DAT: 5 raised to 6, the last number in use",
      "hostrun: BBS/BD1/INDEX.DAT: records 6 held no message; marked removed",
      "hostrun: BBS/BD1/6: no message of the index; kept as it is"},
     {}},
    {"a hole of zero bytes in the middle",
     [](StationFixture& s) {
         std::string index = s.read("BBS/BD1/INDEX.DAT");
         // Record 3 starts at 2 * kRecord, as places count from 1. Replacing it with the same
         // length leaves records 4 and 5 where their numbers say.
         index.replace(2 * kRecord, kRecord, std::string(kRecord, '\0'));
         s.write("BBS/BD1/INDEX.DAT", index);
         // With no body 3 there, only the index is reported; there is no "kept as it is" line as
         // for the torn record.
         std::filesystem::remove(s.directory.file("BBS/BD1/3"));
     },
     6,
     {"hostrun: BBS/BD1/INDEX.DAT: records 3 held no message; marked removed"},
     {}},
    {"a cut-off message killed at the console",
     [](StationFixture& s) {
         std::string index = s.read("BBS/BD1/INDEX.DAT");
         // The record is already marked removed, so its missing body needs no mending and no
         // report. Number 5 is not given out again.
         index.replace(4 * kRecord, kRecord, record(5, " *", " retry"));
         s.write("BBS/BD1/INDEX.DAT", index);
         std::filesystem::remove(s.directory.file("BBS/BD1/5"));
     },
     6,
     {},
     {}},
    {"killed right after the body was made",
     [](StationFixture& s) {
         std::string index = s.read("BBS/BD1/INDEX.DAT");
         // The record is whole and live, but its body is empty and the counter is one behind. The
         // start must raise the counter and write the header line, which is why "5" is listed as
         // mended.
         index.replace(4 * kRecord, kRecord, record(5, "  ", " retry"));
         s.write("BBS/BD1/INDEX.DAT", index);
         s.write("BBS/BD1/5", "");
         s.write("BBS/BD1/FILENO.DAT", counter(4));
     },
     6,
     {"hostrun: BBS/BD1/FILENO.DAT: 4 raised to 5, the last message",
      "hostrun: BBS/BD1/5: a message cut off before its body; given its header line"},
     {"5"}},
};

class DamagedBoards : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedBoards, AreMendedWithEveryBodyKeptAndTheNextWriteNumberedAboveThem) {
    const Damage& damage = GetParam();
    StationFixture station;
    station.writeConfig();
    station.platform.setClock({2026, 12, 20, 15, 30, 22});
    testing_support::seedBoard(station, 1, std::vector<SeedMessage>(5));
    for (int n = 1; n <= 5; ++n)
        station.write("BBS/BD1/" + std::to_string(n), "body " + std::to_string(n) + "\r\n");
    const bool healthy = std::string(damage.name) == "a healthy board";
    damage.make(station);
    // Taken after the damage, so bodies the case removed are not expected back and those it added
    // must survive.
    const std::map<std::string, std::string> before = bodiesOf(station);
    const std::string indexBefore = station.read("BBS/BD1/INDEX.DAT");
    const std::string counterBefore = station.read("BBS/BD1/FILENO.DAT");

    // The caller reads every number the board may hold, then writes.
    std::vector<std::string> lines;
    // Eight is the highest number a case gives out. The reads also cover removed and not yet
    // written numbers, none of which may be answered with an ERROR.
    for (int n = 1; n <= 8; ++n) lines.push_back("R" + std::to_string(n));
    for (const char* line : {"W", "After", "text", ".", "B"}) lines.push_back(line);
    std::string indexAtStart, counterAtStart;
    // At 900 ms the start is done and the caller, due at one second, has not connected, so this
    // catches the start's work apart from the write's.
    station.platform.at(milliseconds(900), [&] {
        indexAtStart = station.read("BBS/BD1/INDEX.DAT");
        counterAtStart = station.read("BBS/BD1/FILENO.DAT");
    });
    station.platform.at(seconds(1), [&] { station.platform.tnc.connect("JA1ZZZ", lines); });
    station.run();

    if (healthy || std::string(damage.name).starts_with("bodies a renumbering")) {
        EXPECT_EQ(indexAtStart, indexBefore) << "the start changed a healthy index";
        EXPECT_EQ(counterAtStart, counterBefore) << "the start changed a healthy counter";
    }
    const std::vector<std::string> sent = station.linesToStation();
    for (const std::string& line : sent) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    EXPECT_THAT(sent, ::testing::Contains(::testing::StartsWith(
                          "MSG84[" + std::to_string(damage.nextNumber) + "]")));
    EXPECT_EQ(station.platform.operatorReports, damage.told);

    // Every body that was there is there with its bytes, but for those the
    // start completed.
    const std::map<std::string, std::string> after = bodiesOf(station);
    std::vector<std::string> names, expectedNames;
    for (const auto& entry : after) names.push_back(entry.first);
    for (const auto& entry : before) expectedNames.push_back(entry.first);
    // The new message's body is the one file that may be added. It is appended last, so the list
    // is sorted to match the map's order by name.
    expectedNames.push_back(std::to_string(damage.nextNumber));
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(names, expectedNames) << "no body made up, none lost";
    for (const auto& [name, bytes] : before) {
        if (std::find(damage.mended.begin(), damage.mended.end(), name) != damage.mended.end())
            continue;
        ASSERT_TRUE(after.count(name)) << name << " was lost";
        EXPECT_EQ(after.at(name), bytes) << name << " was changed";
    }
    for (const std::string& name : damage.mended)
        EXPECT_EQ(after.at(name), " ALL 2026-12-19 10:00:00 JA1ZZZ Cut\r\n") << name;
    const std::string written = station.read("BBS/BD1/" + std::to_string(damage.nextNumber));
    EXPECT_TRUE(written.ends_with(" JA1ZZZ After\r\ntext\r\n")) << written;

    // The board is whole: every record numbered as its place, the counter at
    // the last one, every live message with its body.
    const std::string index = station.read("BBS/BD1/INDEX.DAT");
    // Numbers passed over must have records as well: with both files emptied, the first write
    // leaves six records, not one.
    ASSERT_EQ(index.size(), static_cast<std::size_t>(damage.nextNumber) * kRecord);
    EXPECT_EQ(numberAt(station.read("BBS/BD1/FILENO.DAT"), 0), damage.nextNumber);
    std::vector<std::string> liveBodies;
    for (long n = 1; n <= damage.nextNumber; ++n) {
        const std::size_t at = static_cast<std::size_t>(n - 1) * kRecord;
        EXPECT_EQ(numberAt(index, at), n);
        // The second character of the two-character state at offset 76: '*' for " *", 'K' for "
        // K". A sender field of six asterisks also means that the place holds no live message.
        const char mark = index[at + 77];
        if (mark == '*' || mark == 'K' || index.compare(at + 23, 6, "******") == 0) continue;
        EXPECT_TRUE(after.count(std::to_string(n))) << "message " << n << " has no body";
        // A missing body still gets an empty entry, so that later entries keep their position for
        // the check after the renumbering.
        liveBodies.push_back(after.count(std::to_string(n)) ? after.at(std::to_string(n)) : "");
    }

    // Then keeprun's renumbering of the board: the live messages keep their
    // bodies in order, and every other body is still stored, byte for byte.
    testing_support::runKeeprunIn(station.directory.path(), station.directory.file("floppy"),
                                  "3\rY\r1\r");
    const std::map<std::string, std::string> renumbered = bodiesOf(station);
    // The renumbering changes names, so only contents are compared. A multiset also notices when
    // one of two equal bodies disappears.
    std::multiset<std::string> bytesBefore, bytesAfter;
    for (const auto& entry : after) bytesBefore.insert(entry.second);
    for (const auto& entry : renumbered) bytesAfter.insert(entry.second);
    EXPECT_EQ(bytesAfter, bytesBefore) << "a body was lost or changed by the renumbering";
    // Checked by itself because bodiesOf skips .DAT files and would not show it left behind.
    EXPECT_FALSE(station.exists("BBS/BD1/RENUMBER.DAT"));
    const std::size_t live = station.read("BBS/BD1/INDEX.DAT").size() / kRecord;
    // Guards the indexing of liveBodies below. The counts agree only while no case leaves a 'K'
    // record, because the renumbering keeps a place for one and liveBodies does not.
    ASSERT_EQ(live, liveBodies.size());
    for (std::size_t n = 1; n <= live; ++n) {
        ASSERT_TRUE(renumbered.count(std::to_string(n))) << "message " << n << " has no body";
        // Live messages close up in their old order. After the emptied index, message 6 is the
        // only live one, so it becomes message 1 and must match liveBodies[0].
        EXPECT_EQ(renumbered.at(std::to_string(n)), liveBodies[n - 1]) << "message " << n;
    }
}

// "INDEX.DAT cut short" -> "INDEXDATCutShort".
std::string testName(const std::string& text) {
    std::string name;
    bool wordStart = true;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            wordStart = false;
        } else {
            // GoogleTest does not accept spaces or punctuation in test names. Only a space starts
            // a new capital, so the dot in "INDEX.DAT" just drops out and "a cut-off message"
            // becomes "ACutoffMessage".
            wordStart = c == ' ';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(, DamagedBoards, ::testing::ValuesIn(kDamages),
                         [](const auto& param) { return testName(param.param.name); });

}  // namespace
}  // namespace host
