/*
 * Runs K and A lines through the dispatcher against a hand-made board 1 and checks the reply, the
 * index bytes, the body file, the session tags and the beeps. Each test seeds the board first,
 * then opens a session at the console or over the air, then sends a command. Two tables cover the
 * single kills and restores; the tests after them cover the dispatcher's refusal, a whole kill and
 * restore cycle, and a counter that disagrees with the index.
 */
#include "host/commands/kill_restore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "host/commands/dispatcher.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::FakeTnc;
using testing_support::StationFixture;

const std::string kBoard1 = "BBS/BD1/";

// An INDEX.DAT record laid out by hand.
std::string indexRecord(int number, const std::string& from, const std::string& state,
                        const std::string& to) {
    using station::leftField;
    // The widths fix the offsets: 8 + 10 + 5 + 6 + 40 + 7 = 76, so the state stands at 76 and 77
    // and the addressee begins at 78. The state must be two characters, as it is added without
    // padding.
    std::string r = leftField(station::numberText(number), 8) + "2026-12-1910:15" +
                    leftField(from, 6) + leftField("TITLE", 40) + station::rightField("123", 7) +
                    state + leftField(to, 6) + std::string(6, ' ') + " " + "******      " +
                    std::string(5, ' ') + "  2";
    return leftField(r, 128);
}

// The state is the raw two-character field: "PK" is personal mail with the kill mark in its second
// character.
struct Message {
    std::string from, state, to;
};

class KillRestoreTest : public ::testing::Test {
  protected:
    StationFixture station;

    // Board 1 holds these messages, each with a body file.
    void seed(const std::vector<Message>& messages) {
        // Message n + 1 becomes record n, so numbers start at 1 while offsets in the index start
        // at 0.
        std::string index;
        for (std::size_t n = 0; n < messages.size(); ++n) {
            const Message& m = messages[n];
            index += indexRecord(static_cast<int>(n + 1), m.from, m.state, m.to);
            station.write(kBoard1 + std::to_string(n + 1), " ALL 2026-12-19 10:15:00 X T\r\n");
        }
        station.write(kBoard1 + "INDEX.DAT", index);
        // The counter equals the number of seeded records, left-aligned in 8 columns and then
        // blank-filled to a 128-byte record.
        station.write(
            kBoard1 + "FILENO.DAT",
            station::leftField(
                station::leftField(station::numberText(static_cast<long>(messages.size())), 8),
                128));
    }
    // Sets the session fields directly instead of running the login, so no login notices mix with
    // the replies. Over the air the fake TNC also needs transparent mode and a carrier.
    Host& session(bool atConsole, const std::string& callsign = "JA1ABC") {
        Host& h = station.makeHost();
        h.connected = true;
        h.sessionActive = true;
        h.isConsoleSession = atConsole;
        if (!atConsole) {
            station.platform.tnc.mode = FakeTnc::Mode::Transparent;
            station.platform.tnc.carrier = true;
        }
        h.session.callsign = callsign;
        h.session.currentBoard = 1;
        h.session.boardNumberText = "1";
        // The commands open the index through this directory, not through the board number, so the
        // two must agree.
        h.currentBoardDirectory = h.config.boardDirectory(1);
        return h;
    }
    // Going through dispatchCommand upper-cases the line and applies the console-only rule for A,
    // which a direct call to the handler would skip.
    static void command(Host& h, const std::string& line) {
        h.currentLine = line + "\r\n";
        dispatchCommand(h);
    }
    // Record number starts at (number - 1) * 128; for message 2 the state is read at 128 + 76 =
    // 204.
    std::string state(int number) const {
        return station.read(kBoard1 + "INDEX.DAT")
            .substr(static_cast<std::size_t>(number - 1) * 128 + 76, 2);
    }
    // The first line the command sent (to the station, or at the console to
    // the console's scrolling rows).
    std::string reply(bool atConsole) {
        // Over the air the reply must be the very first line, and at(0) throws if nothing was
        // sent. At the console the rows are searched for the first one starting with MSG, and an
        // empty string means none was found.
        if (!atConsole) return station.linesToStation().at(0);
        for (int row = 2; row <= 24; ++row) {
            std::string text = station.consoleRow(row);
            if (text.starts_with("MSG")) return text;
        }
        return "";
    }
};

// One kill of message 1 or of a number near it, with everything expected afterwards. The reply
// holds the number as numberText writes it, so 1 shows as " 1".
struct KillCase {
    const char* name;
    bool atConsole;
    Message message;  // message 1 of board 1
    std::string line;
    std::string reply;
    std::string state;  // afterwards
    bool bodyKept;
    bool tagged;
};

class KillTest : public KillRestoreTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillTest, MarksOnlyWhatTheSessionMayKill) {
    const KillCase& c = GetParam();
    // The second message makes 2 the last valid number, so K3 is the first one past the end, and
    // it serves as a neighbour that must not change.
    seed({c.message, {"JA1ZZZ", "  ", "ALL"}});
    const std::string before = station.read(kBoard1 + "INDEX.DAT");
    Host& h = session(c.atConsole);
    // The beeps are compared as a difference, so those made before the command do not count.
    const int beeps = station.platform.beeps;
    command(h, c.line);

    EXPECT_EQ(reply(c.atConsole), c.reply);
    EXPECT_EQ(state(1), c.state);
    EXPECT_EQ(station.exists(kBoard1 + "1"), c.bodyKept);
    EXPECT_EQ(h.session.sessionTags, c.tagged ? ",K" : "");
    // Only 160 and 101 go through the refusal that beeps; 153, for a missing or zero number, is
    // sent without one.
    const bool refused = c.reply == "MSG160[]" || c.reply == "MSG101[]";
    EXPECT_EQ(station.platform.beeps - beeps, refused ? 1 : 0);
    // Everything but the state character stays as it was, message 2 included.
    std::string after = station.read(kBoard1 + "INDEX.DAT");
    // Byte 77 is the second state character of record 1. Putting the old value back lets one
    // comparison cover all the other bytes of both records.
    after[77] = before[77];
    EXPECT_EQ(after, before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    KillRestore, KillTest,
    ::testing::Values(
        KillCase{"OwnMessage", false, {"JA1ABC", "  ", "ALL"}, "K1", "MSG99[ 1]MSG100[]", " K", true, true},
        KillCase{"MailToTheStation", false, {"JA1ZZZ", "PY", "JA1ABC"}, "K1", "MSG99[ 1]MSG100[]", "PK", true, true},
        KillCase{"MailItSent", false, {"JA1ABC", "PN", "JA1ZZZ"}, "K 1", "MSG99[ 1]MSG100[]", "PK", true, true},
        KillCase{"SomeoneElsesMessage", false, {"JA1ZZZ", "  ", "ALL"}, "K1", "MSG160[]", "  ", true, false},
        KillCase{"AlreadyKilled", false, {"JA1ABC", " K", "ALL"}, "K1", "MSG101[]", " K", true, false},
        KillCase{"KilledAtTheConsole", false, {"JA1ABC", " *", "ALL"}, "K1", "MSG101[]", " *", true, false},
        KillCase{"BeyondTheLast", false, {"JA1ABC", "  ", "ALL"}, "K3", "MSG160[]", "  ", true, false},
        KillCase{"NoNumber", false, {"JA1ABC", "  ", "ALL"}, "K", "MSG153[]", "  ", true, false},
        KillCase{"NumberZero", false, {"JA1ABC", "  ", "ALL"}, "K0", "MSG153[]", "  ", true, false},
        KillCase{"ConsoleAnyMessage", true, {"JA1ZZZ", "  ", "ALL"}, "K1", "MSG99[ 1]MSG214[]", " *", false, true},
        KillCase{"ConsoleKilledByAStation", true, {"JA1ZZZ", "PK", "JA1ABC"}, "K1", "MSG99[ 1]MSG214[]", "P*", false, true},
        KillCase{"ConsoleAlreadyKilledThere", true, {"JA1ZZZ", " *", "ALL"}, "K1", "MSG101[]", " *", true, false},
        KillCase{"ConsoleBeyondTheLast", true, {"JA1ZZZ", "  ", "ALL"}, "K9", "MSG160[]", "  ", true, false}),
    [](const auto& param) { return std::string(param.param.name); });
// clang-format on

struct RestoreCase {
    const char* name;
    Message message;
    std::string line;
    std::string reply;
    std::string state;
};

class RestoreTest : public KillRestoreTest, public ::testing::WithParamInterface<RestoreCase> {};

// Only a K mark can be undone. An addressee of ALL in either case gets two blanks back, any other
// gets PN; every other mark is answered with 161 and stays.
TEST_P(RestoreTest, BringsBackWhatAStationKilled) {
    const RestoreCase& c = GetParam();
    seed({c.message});
    Host& h = session(true, "JR1SYS");
    command(h, c.line);
    EXPECT_EQ(reply(true), c.reply);
    EXPECT_EQ(state(1), c.state);
    // The tag is added only after a successful restore, so 161 and 82 must leave the tags empty.
    EXPECT_EQ(h.session.sessionTags, c.reply.starts_with("MSG98") ? ",A" : "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    KillRestore, RestoreTest,
    ::testing::Values(
        RestoreCase{"PublicMessage", {"JA1ABC", " K", "ALL"}, "A1", "MSG98[ 1]", "  "},
        RestoreCase{"AllInLowerCase", {"JA1ABC", " K", "all"}, "a1", "MSG98[ 1]", "  "},
        RestoreCase{"ReadMailBecomesUnread", {"JA1ABC", "PK", "JA1ZZZ"}, "A1", "MSG98[ 1]", "PN"},
        RestoreCase{"ToACallsignIsMail", {"JA1ABC", " K", "JA1ZZZ"}, "A1", "MSG98[ 1]", "PN"},
        RestoreCase{"KilledAtTheConsole", {"JA1ABC", " *", "ALL"}, "A1", "MSG161[]", " *"},
        RestoreCase{"Live", {"JA1ABC", "PY", "JA1ZZZ"}, "A1", "MSG161[]", "PY"},
        RestoreCase{"BeyondTheLast", {"JA1ABC", " K", "ALL"}, "A2", "MSG161[]", " K"},
        RestoreCase{"NoNumber", {"JA1ABC", " K", "ALL"}, "A", "MSG82[]", " K"}),
    [](const auto& param) { return std::string(param.param.name); });
// clang-format on

TEST_F(KillRestoreTest, RestoreIsAnUnknownCommandOverTheAir) {
    seed({{"JA1ABC", " K", "ALL"}});
    // The record is one that the console could restore, so only the kind of session can cause the
    // 144.
    Host& h = session(false);
    command(h, "A1");
    EXPECT_EQ(station.linesToStation().at(0), "MSG144[]");
    EXPECT_EQ(state(1), " K");
}

// A station kills its mail, the console restores it unread; killed at the
// console it is gone for good. The record, byte for byte, at each step.
TEST_F(KillRestoreTest, KillAndRestoreRewriteOnlyTheStateOfTheRecord) {
    seed({{"JA1ZZZ", "PY", "JA1ABC"}});
    command(session(false), "K1");
    EXPECT_EQ(station.read(kBoard1 + "INDEX.DAT"), indexRecord(1, "JA1ZZZ", "PK", "JA1ABC"));
    // JR1SYS is neither sender nor addressee: the console acts on any message, whatever callsign
    // it uses.
    command(session(true, "JR1SYS"), "A1");
    EXPECT_EQ(station.read(kBoard1 + "INDEX.DAT"), indexRecord(1, "JA1ZZZ", "PN", "JA1ABC"));
    // The body must outlive the station's kill, or the restored record would have no text.
    EXPECT_TRUE(station.exists(kBoard1 + "1"));
    command(session(true, "JR1SYS"), "K1");
    EXPECT_EQ(station.read(kBoard1 + "INDEX.DAT"), indexRecord(1, "JA1ZZZ", "P*", "JA1ABC"));
    EXPECT_FALSE(station.exists(kBoard1 + "1"));
    // The record now carries *, so this second restore is refused and the bytes stay as the
    // console's kill left them.
    command(session(true, "JR1SYS"), "A1");
    EXPECT_EQ(station.read(kBoard1 + "INDEX.DAT"), indexRecord(1, "JA1ZZZ", "P*", "JA1ABC"));
}

// With a counter of 30000 and one record, the limit is min(30000, 1) = 1, so K7 is refused before
// any record is read.
TEST_F(KillRestoreTest, ACounterBeyondTheIndexKillsNothing) {
    seed({{"JA1ABC", "  ", "ALL"}});
    station.write(kBoard1 + "FILENO.DAT", station::leftField(" 30000", 128));
    Host& h = session(true, "JR1SYS");
    command(h, "K7");
    EXPECT_EQ(reply(true), "MSG160[]");
    // A write to record 7 would have lengthened the file; it must still hold exactly one record.
    EXPECT_EQ(station.read(kBoard1 + "INDEX.DAT").size(), 128u);
}

}  // namespace
}  // namespace host
