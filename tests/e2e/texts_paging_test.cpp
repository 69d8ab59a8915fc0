// The station's texts, a page answered at the console and a chat, end to
// end: hostrun on the demo station with tncsim, the sysop's keys on the
// headless console's standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "common/sjis.h"
#include "common/text_file.h"
#include "tests/station/seed_records.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::filesystem::path kDemo = STATION_SOURCE_DIR "/demo";

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The last line of a demo text that has something on it.
std::string lastTextLine(const std::string& name) {
    auto lines = station::requireTextLines((kDemo / "TEXT" / name).string());
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    return lines.empty() ? "" : lines.back();
}

TEST(TextsPagingAndChat, TextsThenAPageAnsweredAtTheConsoleThenAChatBothWays) {
    StationRun run(kDemo);
    // The rings need some length for a key to come during one: at this pacing
    // a page lasts 5 s.
    run.setting("pacing", "0.1");
    ASSERT_TRUE(run.prepare());
    // A station that has done its personal settings, and an old notice so the
    // bye asks for a new one.
    SeedUser user;
    user.callsign = "JA1ABC";
    writeFile(run.directory() / "USER.DAT", userRecordBytes(user));
    writeFile(run.directory() / "STATUS.DAT",
              "3\r\n1\r\nJA1ABC\r\n,B\r\n3\r\nOFF\r\n2020-01-01 JL1XYZ old notice\r\n");
    ASSERT_TRUE(run.start("hostrun"));
    ASSERT_TRUE(run.waitUntilAcceptingCalls(2));

    Caller caller;
    ASSERT_TRUE(run.call(caller, "JA1ABC"));
    ASSERT_TRUE(caller.expect("[KAPRIN(2)PLUS-$3.40]", 10s)) << run.programOutput();

    for (const char* command : {"H", "I", "M"}) caller.sendLine(command);
    for (const char* text : {"HELP.TXT", "INFO.TXT", "MESSAGE.TXT"})
        ASSERT_TRUE(caller.expect(lastTextLine(text), 20s))
            << text << ": " << printable(caller.received());

    caller.sendLine("T");
    ASSERT_TRUE(caller.expect(station::sjis("オペレータを呼び出しています"), 20s))
        << printable(caller.received());
    // A key typed before the rings begin is thrown away; the sysop keeps
    // pressing Return until the station hears the answer.
    const std::string answered = station::sjis("オペレータが出ました");
    bool heard = false;
    for (int tries = 0; tries < 50 && !heard; ++tries) {
        run.sendKeys("\r");
        heard = caller.waitUntil(
            [&] { return caller.received().find(answered) != std::string::npos; }, 100ms);
    }
    ASSERT_TRUE(heard) << printable(caller.received());
    ASSERT_TRUE(caller.expect(answered, 1s));

    run.sendKeys(
        "\x1b"
        "2");  // F2
    ASSERT_TRUE(caller.expect(station::sjis("オペレータとのチャットです"), 10s))
        << printable(caller.received());
    // The station's line is chat: the log command does not run.
    caller.sendLine("L");
    ASSERT_TRUE(run.tnc().waitForLog("station>tnc transparent \"L\"", 10s));
    run.sendKeys("Hello from the console\r");
    ASSERT_TRUE(caller.expect("Hello from the console", 10s)) << printable(caller.received());
    run.sendKeys(
        "\x1b"
        "2");
    ASSERT_TRUE(caller.expect(station::sjis("チャットを終わります"), 10s))
        << printable(caller.received());

    caller.sendLine("B");
    caller.sendLine("Greetings after a chat");
    ASSERT_TRUE(caller.waitClosed(20s)) << printable(caller.received());
    ASSERT_TRUE(run.waitForFile("LOG.DAT", 20s, "JA1ABC"));
    run.stop();

    std::string log = run.readFile("LOG.DAT").value_or("");
    EXPECT_THAT(log, HasSubstr("|H,I,M,T,Chat,B ")) << log;
}

}  // namespace
}  // namespace testing_support
