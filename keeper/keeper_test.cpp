// The program frame: start guard, menu, the tasks that leave the menu and
// the error trap.
#include "keeper/keeper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/station/keeper_station.h"

namespace keeper {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::KeeperStation;
using testing_support::ScreenWatch;

// Spelled out again instead of shared with the program, so a changed message makes the test fail.
constexpr const char* kGuard = " 始めに ﾞGREETRUN.EXEﾞ か ﾞHOSTRUN.EXEﾞ を起動して下さい！ ";
// Part of the prompt on row 18. Finding it on the screen shows that the menu is up and waiting.
constexpr const char* kMenuPrompt = "選択番号を入力して下さい。";

// The hand-over flag is the sixth line of STATUS.DAT. The cases vary that line and the command
// tail separately, and the mixed ones show that -S counts only when the flag does not already let
// the program in.
TEST(KeeperStartGuard, RunsOnlyAfterTheHandOverOrWithDashS) {
    struct Case {
        const char* status;
        const char* tail;
        bool runs;
    } cases[] = {
        {"0\r\n0\r\n\r\n\r\n0\r\nON\r\n\r\n", "", true},
        {"0\r\n0\r\n\r\n\r\n0\r\nONLINE\r\n\r\n", "", true},  // the first two characters
        {"0\r\n0\r\n\r\n\r\n0\r\n  ON  \r\n\r\n", "", true},  // blanks trimmed
        {"0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n\r\n", "", false},
        {"0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n\r\n", "-S", true},
        {"0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n\r\n", "  -s x", true},
        {"0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n\r\n", "S", false},
        {"0\r\n0\r\n\r\n\r\n0\r\n", "", false},  // five lines: no flag
        {"", "", false},
    };
    // A fresh station for each case, so that files, screen and beep count do not carry over.
    for (const Case& c : cases) {
        KeeperStation station;
        station.dir.write("STATUS.DAT", c.status);
        station.platform.tail = c.tail;
        const int status = station.run();
        // A run left waiting at the menu reports -1, while a refusal reports the program's own
        // exit status, 1.
        if (c.runs) {
            EXPECT_EQ(status, -1) << c.status << c.tail;
            EXPECT_THAT(station.screen(), HasSubstr(kMenuPrompt)) << c.status << c.tail;
        } else {
            EXPECT_EQ(status, 1) << c.status << c.tail;
            EXPECT_EQ(station.farewell, std::string(kGuard) +
                                            "\nkeeprun: the maintenance program is started by "
                                            "hostrun's F5 (hand-over key); run 'keeprun -S' in "
                                            "the station directory for the maintenance alone");
            EXPECT_THAT(station.screen(), HasSubstr(kGuard));
            // The one beep comes from startGuard; the menu, which beeps at each drawing, was never
            // shown.
            EXPECT_EQ(station.platform.beeps, 1);
        }
    }
}

TEST(KeeperStartGuard, MissingStatusFileOrConfigurationEndsTheProgram) {
    KeeperStation noStatus;
    // Removed after the station has been set up, so nothing but STATUS.DAT is missing. The
    // farewell carries the error's text, which names the file.
    std::filesystem::remove(noStatus.dir.file("STATUS.DAT"));
    EXPECT_EQ(noStatus.run(), 1);
    EXPECT_THAT(noStatus.farewell, HasSubstr("STATUS.DAT"));

    KeeperStation noConfig;  // run() would write the settings
    // Gets the program past the start guard whatever the flag says, so that the missing settings
    // are what ends it.
    noConfig.platform.tail = "-S";
    std::string farewell;
    EXPECT_EQ(runKeeper(noConfig.platform, farewell), 1);
    EXPECT_EQ(farewell, "CONFIG34.DAT が読み出せません。再確認して下さい！");
}

TEST(KeeperMenu, DrawsTheTitleAndTheRuledBoxInThePc98Characters) {
    KeeperStation station;
    station.run();
    auto& text = station.platform.console().text();
    EXPECT_EQ(station::trimRightBlanks(station::sjisToUtf8(text.rowBytes(1))),
              " (( Zedarad MailBox KAPRIN(2) PLUS Ver3.40 )) JL1XYZ-1's RBBS System  2026-12-20");
    // The expected top edge is built from raw bytes, not with boxRow, so the test also covers the
    // conversion: a corner, fifteen pieces and a corner, 34 bytes in all.
    std::string top = "\x86\xB1";
    for (int i = 0; i < 15; ++i) top += "\x86\xA3";
    top += "\x86\xB5";
    // Row strings count from 0 and screen columns from 1, so offset 25 is column 26, the left edge
    // of the box.
    EXPECT_EQ(text.rowBytes(6).substr(25, 34), top);
    EXPECT_EQ(text.rowBytes(7).substr(25, 34),
              "\x86\xA5"
              "1" +
                  station::sjis("･･･ ") +
                  station::leftField(station::sjis("ログ情報の初期化"), 25) + "\x86\xA5");
    // The tenth item, key 0, is on row 7 + 9 = 16, directly above the bottom edge.
    EXPECT_EQ(text.rowBytes(16).substr(25, 7),
              "\x86\xA5"
              "0" +
                  station::sjis("･･･ "));
    EXPECT_EQ(text.rowBytes(17).substr(25, 2), "\x86\xB9");
    // The right corner takes the last two of the 34 cells from column 26 on, columns 58 and 59,
    // which begin at offset 57.
    EXPECT_EQ(text.rowBytes(17).substr(57, 2), "\x86\xBD");
    // A ruled-line piece is one character over two cells.
    EXPECT_TRUE(text.at(6, 26).wide);
    EXPECT_TRUE(text.at(6, 27).trail);
    EXPECT_EQ(text.at(6, 26).colour, 3);
    EXPECT_EQ(text.at(7, 28).colour, 5);  // the key of task 1
    // The border takes columns 26 and 27, the key 28 and the dots 29 to 32, so the label begins at
    // column 33.
    EXPECT_EQ(text.at(7, 33).colour, 3);  // a label in scheme 0
    EXPECT_THAT(station.screen(), HasSubstr("JL1XYZ-1' RBBS"));
    EXPECT_THAT(
        station::sjisToUtf8(text.rowBytes(25)),
        HasSubstr("※ 項目の１，２，３については実行を行う際、十分注意して下さい！ [*]押下:MS-DOS"));
}

TEST(KeeperMenu, BackgroundAndColoursFollowTheSettings) {
    struct Case {
        const char* pattern;
        const char* scheme;
        int hatch;  // colour of the first dot of the hatch, -1 for none
        int boxFill;
        int labelColour;
    } cases[] = {{"1", "0", 9, 0, 3}, {"2", "1", 24, 8, 0}, {"0", "1", -1, 8, 0}};
    for (const Case& c : cases) {
        KeeperStation station;
        // The settings have to be changed before run(), which writes them to the configuration
        // file.
        station.settings[53] = c.pattern;
        station.settings[59] = c.scheme;
        station.run();
        const auto& g = station.platform.console().graphic();
        // One dot in four of every other line (y = 20 from x = 0, y = 22 from x = 2).
        EXPECT_EQ(g.point(4, 20), c.hatch < 0 ? 0 : c.hatch) << c.pattern;
        EXPECT_EQ(g.point(5, 20), 0) << c.pattern;
        EXPECT_EQ(g.point(6, 22), c.hatch < 0 ? 0 : c.hatch) << c.pattern;
        // A point inside the menu box, clear of its border.
        EXPECT_EQ(g.point(300, 150), c.boxFill) << c.scheme;
        EXPECT_EQ(g.point(300, 8), 3);  // the title bar
        EXPECT_EQ(g.point(600, 8), 5);  // the date box
        EXPECT_EQ(station.platform.console().text().at(7, 33).colour, c.labelColour);
    }
}

TEST(KeeperMenu, AnswersThatAreNoTaskOnlyBeep) {
    KeeperStation station;
    // "12" and the row of sevens begin with valid keys; they would start a task if only the first
    // character were looked at.
    station.type({"X", "", "12", std::string(10000, '7'), "q"});
    station.run();
    // One beep for every drawing of the menu, one for each refused answer
    // and one when the long answer filled the line.
    EXPECT_EQ(station.platform.beeps, 6 + 5 + 1);
    EXPECT_TRUE(station.platform.commandsRun.empty());
    EXPECT_EQ(station.dir.read("STATUS.DAT"), "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n\r\n");
}

TEST(KeeperMenu, TaskScreensKeepTheMenuHeading) {
    KeeperStation menu;
    menu.run();
    // Collects rows 1 to 5, the title, the callsign and the heading, which lie above the box and
    // have to look the same on every task screen.
    auto rows = [](KeeperStation& station) {
        std::string bytes;
        for (int row = 1; row <= 5; ++row)
            bytes += station.platform.console().text().rowBytes(row) + "\n";
        return bytes;
    };
    const std::string heading = rows(menu);
    ASSERT_THAT(station::sjisToUtf8(heading), HasSubstr("JL1XYZ-1' RBBS"));
    ASSERT_THAT(station::sjisToUtf8(heading), HasSubstr("   システム・メンテナンス処理   "));
    // Each task at its first question.
    for (const char* task : {"1", "2", "3", "4", "5", "7", "8", "9"}) {
        KeeperStation station;
        station.type({task});
        station.run();
        // Without this check a task that never opened its screen would pass, as the menu itself
        // shows the same heading.
        EXPECT_THAT(station.screen(), Not(HasSubstr(kMenuPrompt))) << task;
        EXPECT_EQ(rows(station), heading) << task;
    }
}

TEST(KeeperMenu, TaskZeroStartsTheHostAndTheOthersComeBackToTheMenu) {
    KeeperStation station;
    // The watch must exist before run(): the message is gone from the final screen once the menu
    // is drawn again.
    ScreenWatch failure(station, "hostrun: not available in tests");
    station.type({"6", "*", "0"});
    station.run();
    // The order also shows that the program came back to the menu after each of the first two, or
    // the next key would not have been taken.
    EXPECT_THAT(station.platform.commandsRun,
                ElementsAre("run term --port", "shell", "replace hostrun"));
    // Still here (the fake cannot start it): the reason and the menu again.
    EXPECT_TRUE(failure.seen);
    EXPECT_THAT(station.screen(), HasSubstr(kMenuPrompt));
}

TEST(KeeperMenu, TheTerminalProgramAndTheShellReadTheSettingsAgain) {
    KeeperStation station;
    // While the terminal program runs, the sysop edits the station callsign.
    station.platform.onCommand = [&](const std::string&) {
        station.settings[8] = "JR2ZZZ";
        station.writeConfig();
    };
    station.type({"6"});
    station.run();
    EXPECT_THAT(station.platform.commandsRun, ElementsAre("run term --port"));
    EXPECT_THAT(station.screen(), HasSubstr("JR2ZZZ's RBBS System"));
    EXPECT_THAT(station.screen(), HasSubstr("JR2ZZZ' RBBS"));
}

TEST(KeeperEnding, TheEndOfTheKeysEndsTheProgram) {
    struct Case {
        std::vector<std::string> answers;
    } cases[] = {{{}}, {{"5", "Y"}}, {{"5"}}};
    for (const Case& c : cases) {
        KeeperStation station;
        station.platform.keysEnd = true;
        station.type(c.answers);
        EXPECT_EQ(station.run(), 0);
        EXPECT_EQ(station.farewell, "keeprun: the keyboard's input has ended");
        // Task 5 done (the user count held to the empty register), or its
        // question left unanswered and nothing written.
        EXPECT_EQ(station.dir.read("STATUS.DAT"),
                  c.answers.size() == 2 ? "3\r\n0\r\nJA1ABC\r\n,L,B\r\n0\r\nON\r\n\r\n\r\n"
                                        : "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n\r\n");
    }
}

TEST(KeeperEnding, AStopRequestEndsItAtTheNextWait) {
    // While the menu waits, in a task's question, in the pause after a task.
    for (const std::vector<std::string>& answers :
         {std::vector<std::string>{}, std::vector<std::string>{"5"},
          std::vector<std::string>{"5", "N"}}) {
        KeeperStation station;
        // Gives the pauses a length, so that the third case can be stopped in one.
        station.platform.pacing_ = 1;
        station.type(answers);
        station.platform.at(std::chrono::milliseconds(1),
                            [&] { station.platform.stopRequest = true; });
        EXPECT_EQ(station.run(), 0);
        // Unlike the end of the keys, a stop request leaves no line for the shell.
        EXPECT_EQ(station.farewell, "");
        EXPECT_TRUE(station.platform.commandsRun.empty());
        EXPECT_EQ(station.dir.read("STATUS.DAT"), "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n\r\n");
    }
}

// A result screen stays for its pause by the screen pacing, whatever the
// link's: the demo reads its results in real time with a quick TNC.
TEST(KeeperPauses, ResultScreensFollowTheScreenPacing) {
    // Task 5 answered yes, its result, the menu again: the time it all took.
    auto timeTaken = [](double pacing, std::optional<double> screens) {
        KeeperStation station;
        station.platform.pacing_ = pacing;
        station.platform.screenPacing_ = screens;
        station.type({"5", "Y"});
        EXPECT_EQ(station.run(), -1);
        return station.platform.now();
    };
    const auto none = timeTaken(0.2, 0.0);
    // To a few milliseconds: the fake clock's steps.
    EXPECT_NEAR((timeTaken(0.2, 1.0) - none).count(), 1000, 5) << "real time";
    EXPECT_NEAR((timeTaken(0.2, std::nullopt) - none).count(), 200, 5) << "as pacing";
    EXPECT_NEAR((timeTaken(1.0, 0.0) - none).count(), 0, 5) << "the link's pacing plays no part";
}

TEST(KeeperErrorTrap, AMissingBoardDirectoryShowsTheMessageAndTheMenuComesBack) {
    KeeperStation station;
    // Answering board 1 then raises a StationError for something that is not there, and trapError
    // takes its missing-file branch.
    std::filesystem::remove_all(station.dir.file("BBS/BD1"));
    ScreenWatch message(station, "ファイルがありません....");
    station.type({"3", "Y", "1"});
    EXPECT_EQ(station.run(), -1);
    EXPECT_TRUE(message.seen);
    EXPECT_THAT(station.screen(), HasSubstr(kMenuPrompt));
    // Neither the task nor the restart may create the directory by the way.
    EXPECT_FALSE(station.dir.exists("BBS/BD1"));
}

TEST(KeeperErrorTrap, AnyOtherFileErrorRestartsTheProgram) {
    KeeperStation station;
    // An index that is a directory exists but cannot be opened as a file.
    station.dir.makeDirectory("BBS/BD1/INDEX.DAT");
    // isMissingFile finds the name on the disk, so trapError takes its other branch, with the
    // general restart message.
    ScreenWatch message(station, "異常があり再起動します");
    station.type({"3", "Y", "1"});
    EXPECT_EQ(station.run(), -1);
    EXPECT_TRUE(message.seen);
    EXPECT_THAT(station.screen(), HasSubstr(kMenuPrompt));
}

TEST(KeeperErrorTrap, HeadlessTheErrorIsNamedOnStandardErrorAndTheProgramEndsWithOne) {
    // A script's keys after the error would land in the wrong questions.
    KeeperStation station;
    station.platform.headlessDisplay = true;
    station.dir.makeDirectory("BBS/BD1/INDEX.DAT");
    station.type({"3", "Y", "1", "5", "Y"});
    EXPECT_EQ(station.run(), 1);
    ASSERT_FALSE(station.platform.operatorReports.empty());
    EXPECT_THAT(station.platform.operatorReports.back(),
                HasSubstr("keeprun: BBS\\BD1\\INDEX.DAT: cannot be opened"));
    EXPECT_EQ(station.dir.read("STATUS.DAT"), "3\r\n2\r\nJA1ABC\r\n,L,B\r\n7\r\nON\r\n\r\n")
        << "task 5 of the script did not run";
}

// keeprun mends a board before any task sees it, as hostrun's start does: a
// kill of its own upload between the record and the counter leaves the
// counter behind, and the next upload must come after the record.
TEST(KeeperStart, MendsTheBoardsBeforeTheMenu) {
    KeeperStation station;
    station::IndexRecord record;
    record.fileNumber = 1;
    record.postDate = "2026-12-20";
    record.postTime = "10:04";
    record.fromCall = "JA1ABC";
    record.title = "cut off";
    record.toCall = "ALL";
    const station::RecordBytes bytes = record.encode();
    station.dir.write("BBS/BD1/INDEX.DAT", std::string(bytes.data(), bytes.size()));
    station.dir.write("BBS/BD1/FILENO.DAT", "");
    ScreenWatch told(station, "BBS\\BD1\\FILENO.DAT: 0 raised to 1, the last message");
    EXPECT_EQ(station.run(), -1);
    EXPECT_TRUE(told.seen);
    EXPECT_THAT(station.platform.operatorReports,
                ElementsAre("keeprun: BBS\\BD1\\FILENO.DAT: 0 raised to 1, the last message",
                            "keeprun: BBS\\BD1\\1: a message cut off before its body; given its "
                            "header line"));
    EXPECT_EQ(station.dir.read("BBS/BD1/FILENO.DAT").substr(0, 8), " 1      ");
    EXPECT_EQ(station.dir.read("BBS/BD1/1"), " ALL 2026-12-20 10:04:00 JA1ABC cut off\r\n");
    EXPECT_THAT(station.screen(), HasSubstr(kMenuPrompt));
}

}  // namespace
}  // namespace keeper
