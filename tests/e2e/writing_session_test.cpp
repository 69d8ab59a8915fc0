// Writing, personal mail and killing end to end: hostrun on the demo station,
// a station calling in through tncsim, and the files it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "common/sjis.h"
#include "common/text.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Drives a running station over a simulated radio link and then checks the bytes it left on disk.
// Each test works out the next message number from the demo's own counter file, starts the
// program, types as a caller, ends the session or kills the program, and only then reads the data
// files. The helpers cut fixed-width fields out of 128-byte records, so the column numbers in the
// tests are the file format itself. A body file and its index record are checked against each
// other, since the record repeats the body's date, time, writer, title and size.
const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

// Record `number` of a board's INDEX.DAT.
std::string indexRecord(const StationRun& run, const std::string& board, int number) {
    // A missing file reads as empty, so it gives "" just like a record past the end. Numbers start
    // at 1: record 3 begins at byte 256 and needs a file of at least 384 bytes.
    std::string index = run.readFile("BBS/" + board + "/INDEX.DAT").value_or("");
    std::size_t at = static_cast<std::size_t>(number - 1) * 128;
    return at + 128 <= index.size() ? index.substr(at, 128) : "";
}

// The highest message number of a board of the demo as it ships: what the
// test writes comes after it.
int demoLastNumber(const std::string& board) {
    // Reads the demo itself rather than the run's directory, so the answer does not depend on what
    // a test has written.
    std::ifstream in(kDemo / "BBS" / board / "FILENO.DAT", std::ios::binary);
    std::string counter(8, ' ');
    in.read(counter.data(), 8);
    return static_cast<int>(station::readDecimal(counter));
}

std::string numberField(int number) {
    return station::leftField(station::numberText(number), 8);
}

// The station's record in USER.DAT (the demo may know other stations).
std::string userRecord(const StationRun& run, const std::string& callsign) {
    // Records are matched on their first 6 bytes, with the callsign padded to that width. An
    // incomplete record at the end of the file is not looked at.
    const std::string users = run.readFile("USER.DAT").value_or("");
    for (std::size_t at = 0; at + 128 <= users.size(); at += 128)
        if (users.compare(at, 6, station::leftField(callsign, 6)) == 0)
            return users.substr(at, 128);
    return "";
}

// The header line of a body file as the record dates it:
// state, addressee, date, time with seconds, writer, title.
void expectHeader(const std::string& body, const std::string& record, const std::string& start,
                  const std::string& rest) {
    // The record must already hold at least 18 bytes, or substr throws.
    const std::string date = record.substr(8, 10), time = record.substr(18, 5);
    EXPECT_EQ(body.substr(0, start.size() + 1), start + " ") << body;
    EXPECT_EQ(body.substr(start.size() + 1, 17), date + " " + time + ":") << body;
    // The record keeps no seconds, so the two digits before this offset go unchecked. With start "
    // ALL" (4 bytes), the date, time and colon fill bytes 5 to 21, the seconds 22 and 23, and the
    // rest begins at 24.
    EXPECT_EQ(body.substr(start.size() + 20, rest.size() + 3), " " + rest + "\r\n") << body;
}

// A new station does its personal settings first: the demo asks for names.
void newStationSettings(Caller& caller) {
    for (const char* line : {"U", "1", "QRV", "TARO", "10", "0", "2"}) caller.sendLine(line);
}

// Bye, with the notice the demo asks for when it has none of today.
void sayBye(Caller& caller) {
    caller.sendLine("B");
    caller.sendLine("A notice from the writing test");
}

// These runs do not ask the simulator for a UTF-8 caller, so the expected text has to be in
// Shift-JIS bytes.
const std::string kStored = station::sjis("を登録しました");

TEST(WritingSession, AStationWritesAMessageAndAMailAndKillsTheMessage) {
    const int message = demoLastNumber("BD1") + 1, mailNumber = demoLastNumber("BD2") + 1;
    StationRun run(kDemo);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << run.programOutput();
        newStationSettings(caller);
        // The line after W is the title and the lone "." ends the message without being stored.
        // "/UP" and the indented line check that text resembling a command and leading spaces are
        // kept as typed.
        for (const char* line : {"W", "E2E public", "line one", "/UP", "  indented", "."})
            caller.sendLine(line);
        ASSERT_TRUE(caller.expect(kStored, 10s)) << printable(caller.received());
        ASSERT_TRUE(caller.expect(station::sjis("通算 1回"), 5s)) << printable(caller.received());
        // W followed by a callsign writes personal mail, which goes to board 2 and takes its
        // number from that board's counter.
        for (const char* line : {"W JA1AAA", "E2E mail", "hello", "."}) caller.sendLine(line);
        ASSERT_TRUE(caller.expect(station::sjis("局宛の個人メールを"), 10s));
        ASSERT_TRUE(caller.expect(kStored, 10s)) << printable(caller.received());
        caller.sendLine("K" + std::to_string(message));
        ASSERT_TRUE(caller.expect(station::sjis("削除しました。"), 10s))
            << printable(caller.received());
        caller.sendLine("K1");  // the demo's own message: not this station's
        ASSERT_TRUE(caller.expect(station::sjis("そのメッセージは削除できません。"), 10s))
            << printable(caller.received());
        sayBye(caller);
        ASSERT_TRUE(caller.waitClosed(20s)) << printable(caller.received());
    }
    // Waits until the station is ready for another call, so that stopping it does not cut into the
    // end of this session.
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));
    run.stop();

    // The public message on board 1, killed by its writer; its body kept.
    const std::string body = run.readFile("BBS/BD1/" + std::to_string(message)).value_or("");
    const std::string record = indexRecord(run, "BD1", message);
    ASSERT_EQ(record.size(), 128u);
    expectHeader(body, record, " ALL", "JA1ABC E2E public");
    EXPECT_THAT(body, ::testing::EndsWith("\r\nline one\r\n/UP\r\n  indented\r\n"));
    EXPECT_EQ(record.substr(0, 8), numberField(message));
    EXPECT_EQ(record.substr(23, 46), "JA1ABC" + station::leftField("E2E public", 40));
    // Size in 7 columns, two state columns, addressee in 6. A 44-byte header line and 27 bytes of
    // text make 71, giving "     71 KALL   ".
    EXPECT_EQ(record.substr(69, 15),
              station::rightField(std::to_string(body.size()), 7) + " K" + "ALL   ");
    // Killing does not turn the counter back, so the number is not given out again.
    EXPECT_EQ(run.readFile("BBS/BD1/FILENO.DAT").value_or("").substr(0, 8), numberField(message));
    EXPECT_EQ(indexRecord(run, "BD1", 1).substr(76, 2), "  ") << "the demo's message stays";

    // The mail in the mail board's store, unread.
    const std::string mail = run.readFile("BBS/BD2/" + std::to_string(mailNumber)).value_or("");
    const std::string mailRecord = indexRecord(run, "BD2", mailNumber);
    ASSERT_EQ(mailRecord.size(), 128u);
    expectHeader(mail, mailRecord, "P JA1AAA", "JA1ABC E2E mail");
    EXPECT_THAT(mail, ::testing::EndsWith("\r\nhello\r\n"));
    // The first state column marks personal mail and the second holds N while it is unread.
    EXPECT_EQ(mailRecord.substr(69, 15),
              station::rightField(std::to_string(mail.size()), 7) + "PN" + "JA1AAA");

    const std::string user = userRecord(run, "JA1ABC");
    ASSERT_EQ(user.size(), 128u);
    // Both the message and the mail count, and killing the message takes nothing off.
    EXPECT_EQ(user.substr(55, 4), " 2  ");  // writeCount
    EXPECT_THAT(run.readFile("LOG.DAT").value_or(""), HasSubstr("']|U,W,S,K,B "));
}

TEST(WritingSession, ABurstFarLargerThanTheStationHoldsArrivesWholeAndInOrder) {
    // The station stops reading while lines wait: the sender is slowed,
    // no line is lost or taken twice.
    const int message = demoLastNumber("BD1") + 1;
    StationRun run(kDemo);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    // Lines go out ending in LF and are expected on disk with CR LF. The 1000 lines make 35,893
    // bytes of stored text.
    std::string burst = "W\nBurst\n", expected;
    for (int n = 1; n <= 1000; ++n) {
        const std::string line = "burst line " + std::to_string(n) + " of the message text";
        burst += line + "\n";
        expected += line + "\r\n";
    }
    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << run.programOutput();
        newStationSettings(caller);
        // The command, title, text and closing "." go in one send, without waiting for any prompt.
        caller.send(burst + ".\n");
        ASSERT_TRUE(caller.expect(kStored, 30s)) << printable(caller.received());
        sayBye(caller);
        ASSERT_TRUE(caller.waitClosed(20s)) << printable(caller.received());
    }
    run.stop();
    const std::string body = run.readFile("BBS/BD1/" + std::to_string(message)).value_or("");
    // Keeps the unsigned subtraction below from wrapping when the body is too short.
    ASSERT_GT(body.size(), expected.size());
    EXPECT_EQ(body.substr(body.size() - expected.size()), expected);
    // The title ends the header line, and 7 is the length of "Burst" with its CR LF. The text
    // lines have a small b, so the search can only hit the title.
    EXPECT_EQ(body.find("Burst\r\n") + 7, body.size() - expected.size())
        << "only the header before";
}

TEST(WritingSession, TheStationKilledMidBodyStartsAgainWithTheRetryMessage) {
    const int message = demoLastNumber("BD1") + 1;
    const std::string bodyFile = "BBS/BD1/" + std::to_string(message);
    StationRun run(kDemo);
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));
    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << run.programOutput();
        newStationSettings(caller);
        for (const char* line : {"W", "Crash", "kept 1", "kept 2"}) caller.sendLine(line);
        // Body lines reach the disk before the message is finished. Waiting for the second one
        // fixes what the file must hold when the kill comes.
        ASSERT_TRUE(run.waitForFile(bodyFile, 10s, "kept 2\r\n"));
        // SIGKILL cannot be caught, so the program gets no chance to tidy its files.
        ASSERT_EQ(kill(run.program().pid(), SIGKILL), 0);
        EXPECT_EQ(run.program().waitExit(5s), 128 + SIGKILL);
        EXPECT_TRUE(caller.waitClosed(10s)) << "the TNC drops the link with its host";
    }
    const std::string body = run.readFile(bodyFile).value_or("");
    const std::string record = indexRecord(run, "BD1", message);
    expectHeader(body, record, " ALL", "JA1ABC Crash");
    EXPECT_THAT(body, ::testing::EndsWith("\r\nkept 1\r\nkept 2\r\n"));
    // Until a message is finished, the word retry stands in the 7 size columns, and the two state
    // columns are blank.
    EXPECT_EQ(record.substr(69, 9), " retry   ");
    // The counter has already moved on, which keeps the restarted station from reusing this
    // number.
    EXPECT_EQ(run.readFile("BBS/BD1/FILENO.DAT").value_or("").substr(0, 8), numberField(message));

    // Started again, the station carries on past the cut-off message.
    Process again;
    Process::Options options;
    // The second program must run in the same directory to find the files the killed one left.
    options.workingDirectory = run.directory();
    options.outputFile = run.directory().parent_path() / "program-again.out";
    ASSERT_TRUE(again.start(STATION_BIN_DIR "/hostrun", {}, options));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(4));
    {
        Caller caller;
        ASSERT_TRUE(run.call(caller, "JA1ABC"));
        ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s));
        // No personal settings this time: those entered before the kill are expected to have been
        // saved.
        for (const char* line : {"W", "After", "text", "."}) caller.sendLine(line);
        ASSERT_TRUE(caller.expect(kStored, 10s)) << printable(caller.received());
        sayBye(caller);
        ASSERT_TRUE(caller.waitClosed(20s));
    }
    again.stop();
    run.stop();
    EXPECT_EQ(run.readFile("BBS/BD1/FILENO.DAT").value_or("").substr(0, 8),
              numberField(message + 1));
    EXPECT_EQ(indexRecord(run, "BD1", message), record) << "the cut-off message stays as it was";
    EXPECT_EQ(run.readFile(bodyFile).value_or(""), body);
    EXPECT_EQ(indexRecord(run, "BD1", message + 1).substr(29, 5), "After");
    // Only the finished message counts; the cut-off one was never added.
    EXPECT_EQ(userRecord(run, "JA1ABC").substr(55, 4), " 1  ");
}

}  // namespace
}  // namespace testing_support
