/*
 * Checks the minute count, the menu choice and the beacon text through functions that take plain
 * values and return their result, so no station fixture or clock is needed.
 */
#include "host/link/session_loop.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ConnectedMinutes, CountFromTheLoginMinute) {
    EXPECT_EQ(connectedMinutesAt(9 * 60 + 30, 9, 30), 0);
    EXPECT_EQ(connectedMinutesAt(9 * 60 + 30, 9, 58), 28);
    EXPECT_EQ(connectedMinutesAt(9 * 60 + 30, 10, 1), 31);
}

TEST(ConnectedMinutes, ASessionAcrossMidnightCountsOnIntoTheNewDay) {
    EXPECT_EQ(connectedMinutesAt(23 * 60 + 50, 0, 10), 20);
    // 23:59 is minute 1439, so 0 - 1439 + 1440 leaves 1.
    EXPECT_EQ(connectedMinutesAt(23 * 60 + 59, 0, 0), 1);
    // Begun before 23:00: still a positive count, never a negative one.
    EXPECT_EQ(connectedMinutesAt(22 * 60 + 30, 0, 15), 105);
    // Noon is minute 720 and 01:00 minute 60: -660 + 1440 = 780, thirteen hours.
    EXPECT_EQ(connectedMinutesAt(12 * 60, 1, 0), 780);
}

TEST(CommandMenuFile, ByScreenTypeAndMenuLevel) {
    EXPECT_EQ(commandMenuFile("0", "1"), "CMD_MON2.TXT");
    EXPECT_EQ(commandMenuFile("0", "2"), "CMD_MON1.TXT");
    EXPECT_EQ(commandMenuFile("1", "1"), "CMD_ESC2.TXT");
    EXPECT_EQ(commandMenuFile("1", "2"), "CMD_ESC1.TXT");
    EXPECT_EQ(commandMenuFile("0", "0"), "");
    EXPECT_EQ(commandMenuFile("1", "0"), "");
}

TEST(BeaconLine, ListsEachAddresseeOfUnreadMailOnce) {
    // Only "PN" entries count, so the PY, PK and blank states drop out. The second JA1ABC is a
    // duplicate, and JH3AB keeps its padding blank in the expected line.
    std::vector<MailEntry> mail = {
        {"PN", "JA1ABC"}, {"PY", "JR2XYZ"}, {"PN", "JH3AB "},
        {"PN", "JA1ABC"}, {"PK", "JE4QQQ"}, {"  ", "ALL   "},
    };
    EXPECT_EQ(buildBeaconLine("JA1ZZZ BBS", mail), "BT JA1ZZZ BBS\nMail for >JA1ABC,JH3AB ");
}

TEST(BeaconLine, WithNoUnreadMailEndsInTheMark) {
    EXPECT_EQ(buildBeaconLine("BBS", {}), "BT BBS\nMail for >");
    // A list that holds only mail in another state must give the same line as an empty list.
    EXPECT_EQ(buildBeaconLine("BBS", {{"PY", "JA1ABC"}}), "BT BBS\nMail for >");
}

TEST(BeaconLine, AnAddresseeNamedInTheBeaconTextIsStillListed) {
    // Only the list itself decides whether a callsign is already there.
    EXPECT_EQ(buildBeaconLine("JA1ABC mailbox", {{"PN", "JA1ABC"}}),
              "BT JA1ABC mailbox\nMail for >JA1ABC");
}

}  // namespace
}  // namespace host
