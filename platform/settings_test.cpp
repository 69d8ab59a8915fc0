/*
 * Feeds settings text to parseSettings(), and files to loadSettings(), and checks both halves of
 * the result: the Settings values and the problem lists. Ordinary mistakes must land in `messages`
 * and leave defaults behind, while a com1 value that names no port and mistakes in the KISS
 * settings must land in `errors`, which the program stops on. BadLine pairs one faulty line with
 * part of its expected report; it drives a parameterised suite for the messages and two loops for
 * the errors. Those tests put two good lines in front, so the reported number has to be 3.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

TEST(Settings, EmptyTextGivesTheDefaults) {
    LoadedSettings loaded = parseSettings("");
    EXPECT_TRUE(loaded.messages.empty());
    const Settings& s = loaded.settings;
    EXPECT_EQ(s.com1, "/dev/ttyS0");
    EXPECT_EQ(s.carrier, CarrierSource::Line);
    EXPECT_EQ(s.breakWay, BreakWay::Line);
    EXPECT_EQ(s.guardSeconds, 1.0);
    EXPECT_EQ(s.pacing, 1.0);
    EXPECT_EQ(s.replyTimeoutSeconds, 5.0);
    EXPECT_FALSE(s.display.has_value());
    for (const std::string& drive : s.drives) EXPECT_EQ(drive, "");
    EXPECT_EQ(s.shell, "");
    // Comparing with KeyMap() only shows that parsing left the map alone; the two lookups after it
    // pin what the default map holds for F10 and F12.
    EXPECT_EQ(s.keys, KeyMap());
    EXPECT_EQ(s.keys.trapFor(NamedKey::F10), kSystemEndKey);
    EXPECT_EQ(s.keys.trapFor(NamedKey::F12), kHelpKey);
}

TEST(Settings, EveryKeyIsRead) {
    // The text mixes a CRLF ending, leading blanks, a key in mixed case, a missing blank around
    // `=`, a trailing comment and an empty line, so the values below also show that none of these
    // leaks into a key or value.
    LoadedSettings loaded = parseSettings(
        "# a station on the bench\n"
        "com1 = rfc2217://localhost:7000\r\n"
        "  COM1.Carrier=reports   # the bridge has no DCD\n"
        "com1.break = escape\n"
        "com1.guard = 0.5\n"
        "pacing = 0\n"
        "com1.reply-timeout = 1.5\n"
        "\n"
        "display = headless\n"
        "drive.A = /srv/bbs/a\n"
        "drive.d = /mnt/d\n"
        "shell = /bin/bash\n"
        "keys.F11 = 30\n"
        "keys.F10 = 10\n"
        "keys.help = none\n");
    EXPECT_TRUE(loaded.messages.empty()) << testing::PrintToString(loaded.messages);
    const Settings& s = loaded.settings;
    EXPECT_EQ(s.com1, "rfc2217://localhost:7000");
    EXPECT_EQ(s.carrier, CarrierSource::Reports);
    EXPECT_EQ(s.breakWay, BreakWay::Escape);
    EXPECT_EQ(s.guardSeconds, 0.5);
    EXPECT_EQ(s.pacing, 0.0);
    EXPECT_EQ(s.replyTimeoutSeconds, 1.5);
    EXPECT_EQ(s.display, DisplayKind::Headless);
    EXPECT_EQ(s.drives[0], "/srv/bbs/a");
    EXPECT_EQ(s.drives[3], "/mnt/d");
    EXPECT_EQ(s.shell, "/bin/bash");
    // The number 30 in the file has to come back as kSystemEndKey. F10 has that trap by default,
    // so reading 10 from it shows that a line replaces the default rather than adding to it.
    EXPECT_EQ(s.keys.trapFor(NamedKey::F11), kSystemEndKey);
    EXPECT_EQ(s.keys.trapFor(NamedKey::F10), 10);
    // The word `none` is taken as well as a number and gives trap 0, the value for a key that does
    // nothing.
    EXPECT_EQ(s.keys.trapFor(NamedKey::Help), 0);
}

TEST(Settings, OtherComLinkForms) {
    EXPECT_EQ(parseSettings("com1 = tcp://10.0.0.2:4001").settings.com1, "tcp://10.0.0.2:4001");
    EXPECT_EQ(parseSettings("com1 = /dev/ttyUSB0").settings.com1, "/dev/ttyUSB0");
    const Settings air =
        parseSettings("com1 = agw://127.0.0.1:8000\ncom1.agw-port = 1\ncom1.log = tnc.log\n")
            .settings;
    EXPECT_EQ(air.com1, "agw://127.0.0.1:8000");
    EXPECT_EQ(air.link.agwPort, 1);
    EXPECT_EQ(air.link.tncLog, "tnc.log");
    const Settings kiss =
        parseSettings(
            "com1 = kiss://127.0.0.1:8001\ncom1.kiss-port = 15\n"
            "com1.kiss-start = KISS ON\\rRESTART\\r\\x23\\\\\ncom1.kiss-return = yes\n")
            .settings;
    EXPECT_EQ(kiss.com1, "kiss://127.0.0.1:8001");
    EXPECT_EQ(kiss.link.kissPort, 15);
    // The doubled backslashes are C++ escapes: the file holds `\r`, `\x23` and `\\` as typed
    // characters, and the parser turns them into a carriage return, `#` and one backslash. `\x23`
    // is needed because a plain `#` would start a comment and cut the value short.
    EXPECT_EQ(kiss.link.kissStart, "KISS ON\rRESTART\r#\\");
    EXPECT_TRUE(kiss.link.kissReturn);
    EXPECT_EQ(parseSettings("com1 = kiss:/dev/rfcomm0").settings.com1, "kiss:/dev/rfcomm0");
    EXPECT_FALSE(parseSettings("com1.kiss-return = no").settings.link.kissReturn);
    EXPECT_EQ(parseSettings("pacing = 2.5").settings.pacing, 2.5);
    // The screen factor stands by itself and is not multiplied by pacing: 0.2 and 1 give 1.0, not
    // 0.2.
    EXPECT_EQ(parseSettings("pacing = 0.2\npacing.screens = 1").settings.screenPacing, 1.0);
    // Without its own line the value stays unset instead of receiving a copy of 0.2, so code that
    // uses it must fall back to pacing itself.
    EXPECT_EQ(parseSettings("pacing = 0.2").settings.screenPacing, std::nullopt) << "as pacing";
    EXPECT_EQ(parseSettings("display = terminal").settings.display, DisplayKind::Terminal);
    EXPECT_EQ(parseSettings("display = Window").settings.display, DisplayKind::Window);
    EXPECT_EQ(parseSettings("tnc.linelength = 256").settings.tncLineLength, 256u);
}

// `says` is searched for as a substring, so a case can quote just the part of the wording that
// matters.
struct BadLine {
    std::string line;
    std::string says;  // part of the message
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in BadLine's namespace; it
// makes a parameter show as its line instead of as raw bytes.
void PrintTo(const BadLine& c, std::ostream* os) {
    *os << testing_support::escaped(c.line);
}

class BadSettingsLines : public testing::TestWithParam<BadLine> {};

TEST_P(BadSettingsLines, AreReportedWithTheirNumberAndKeepTheDefault) {
    const BadLine& bad = GetParam();
    // `pacing = 1` repeats the default, so it takes up a line without disturbing the comparison
    // with the defaults below.
    LoadedSettings loaded = parseSettings("# first\npacing = 1\n" + bad.line + "\n");
    // This has to be an ASSERT: the checks after it index messages[0], which does not exist when
    // nothing was reported.
    ASSERT_EQ(loaded.messages.size(), 1u) << bad.line;
    EXPECT_NE(loaded.messages[0].find("PLATFORM.INI line 3: "), std::string::npos)
        << loaded.messages[0];
    EXPECT_NE(loaded.messages[0].find(bad.says), std::string::npos) << loaded.messages[0];
    Settings defaults;
    const Settings& s = loaded.settings;
    EXPECT_EQ(s.com1, defaults.com1);
    EXPECT_EQ(s.carrier, defaults.carrier);
    EXPECT_EQ(s.breakWay, defaults.breakWay);
    EXPECT_EQ(s.guardSeconds, defaults.guardSeconds);
    EXPECT_EQ(s.pacing, defaults.pacing);
    EXPECT_EQ(s.screenPacing, defaults.screenPacing);
    EXPECT_EQ(s.replyTimeoutSeconds, defaults.replyTimeoutSeconds);
    EXPECT_EQ(s.display, defaults.display);
    EXPECT_EQ(s.drives, defaults.drives);
    EXPECT_EQ(s.shell, defaults.shell);
    EXPECT_EQ(s.keys, defaults.keys);
}

const BadLine kBadLines[] = {
    {"colour = blue", "unknown setting \"colour\""},
    {"just some words", "key = value"},
    {"= 5", "key = value"},
    {"pacing = fast", "pacing"},
    {"pacing = -1", "pacing"},
    {"pacing = inf", "pacing"},
    {"pacing =", "pacing"},
    {"pacing.screens = slow", "pacing.screens must be a number >= 0"},
    {"pacing.screens = -2", "pacing.screens must be a number >= 0"},
    {"com1.agw-port = 256", "radio port, 0 to 255"},
    {"com1.agw-port = first", "radio port, 0 to 255"},
    {"com1.log =", "com1.log needs a file"},
    {"com1.carrier = dcd", "line or reports"},
    {"com1.break = brk", "line or escape"},
    {"com1.guard = -1", "seconds from 0 to 15"},
    {"com1.guard = 60", "seconds from 0 to 15"},
    {"com1.reply-timeout = 0", "com1.reply-timeout"},
    {"com1.reply-timeout = soon", "com1.reply-timeout"},
    {"com1.reply-timeout = 7200", "com1.reply-timeout"},
    {"display = tty", "terminal, headless or window"},
    {"drive.E = /tmp", "unknown setting"},
    {"drive.A =", "drive.a"},
    {"shell =", "shell"},
    {"tnc.linelength = 8", "tnc.linelength"},
    {"tnc.linelength = 12x", "tnc.linelength"},
    {"keys.F13 = 1", "key name"},
    {"keys.F1 = 11", "key trap"},
    {"keys.F1 = one", "key trap"},
};
// Runs the TEST_P body once for each row, so one failing row does not keep the others from being
// tried.
INSTANTIATE_TEST_SUITE_P(Table, BadSettingsLines, testing::ValuesIn(kBadLines));

// A com1 value that names no port would only show as a TNC that never
// answers, on whatever port the default names: it is an error the program
// stops with, naming the file, the line and the forms com1 takes.
TEST(Settings, AComValueThatNamesNoPortIsAnError) {
    const BadLine cases[] = {
        {"com1 = rfc2217//127.0.0.1:8001",
         "is none of a device path (/dev/...), "
         "rfc2217://HOST:PORT, tcp://HOST:PORT, agw://HOST:PORT, kiss://HOST:PORT or "
         "kiss:/dev/..."},
        {"com1 = COM1", "is none of a device path"},
        {"com1 = tcp://host", "tcp://HOST:PORT"},
        {"com1 = rfc2217://host:99999", "port 99999 is out of range (1 to 65535)"},
        {"com1 = agw://localhost:80000", "port 80000 is out of range (1 to 65535)"},
        {"com1 = tcp://localhost:0", "port 0 is out of range (1 to 65535)"},
        {"com1 = tcp://localhost:80a", "tcp://HOST:PORT"},
        {"com1 = rfc2217://:7000", "rfc2217://HOST:PORT"},
        {"com1 = agw://host", "agw://HOST:PORT"},
        {"com1 = kiss://host", "kiss://HOST:PORT"},
        {"com1 = kiss:ttyUSB0", "kiss:/dev/... (a device)"},
        {"com1 = kiss:", "kiss:/dev/... (a device)"},
    };
    for (const BadLine& bad : cases) {
        LoadedSettings loaded = parseSettings("# first\npacing = 1\n" + bad.line + "\n");
        // The problem must appear in one list only; an entry here too would report the same line
        // twice.
        EXPECT_TRUE(loaded.messages.empty()) << bad.line;
        ASSERT_EQ(loaded.errors.size(), 1u) << bad.line;
        EXPECT_NE(loaded.errors[0].find("PLATFORM.INI line 3: com1 \""), std::string::npos)
            << loaded.errors[0];
        EXPECT_NE(loaded.errors[0].find(bad.says), std::string::npos) << loaded.errors[0];
    }
    // The counterpart to the cases above: a well-formed address is kept as written and raises no
    // error.
    EXPECT_EQ(parseSettings("com1 = agw://127.0.0.1:8000").settings.com1, "agw://127.0.0.1:8000");
    EXPECT_TRUE(parseSettings("com1 = agw://127.0.0.1:8000").errors.empty());
}

// The KISS link's own settings: a mistake in one would only show as a TNC
// that hears no call, so each stops the program, naming its line.
TEST(Settings, AMistakeInAKissSettingIsAnError) {
    // The kiss-start cases cover an empty value, an unknown escape (`\t`), `\x` with one digit,
    // `\x` with digits that are not hex, and a backslash with nothing after it. Port 16 is one
    // past the last valid port.
    const BadLine cases[] = {
        {"com1.kiss-port = 16", "com1.kiss-port must be the KISS port, 0 to 15"},
        {"com1.kiss-port = -1", "com1.kiss-port must be the KISS port, 0 to 15"},
        {"com1.kiss-port = one", "com1.kiss-port must be the KISS port, 0 to 15"},
        {"com1.kiss-start =", "com1.kiss-start must be the text"},
        {"com1.kiss-start = KISS ON\\t", "com1.kiss-start must be the text"},
        {"com1.kiss-start = \\x4", "com1.kiss-start must be the text"},
        {"com1.kiss-start = \\xZZ", "com1.kiss-start must be the text"},
        {"com1.kiss-start = ends with \\", "com1.kiss-start must be the text"},
        {"com1.kiss-return = maybe", "com1.kiss-return must be yes or no"},
    };
    for (const BadLine& bad : cases) {
        LoadedSettings loaded = parseSettings("# first\npacing = 1\n" + bad.line + "\n");
        EXPECT_TRUE(loaded.messages.empty()) << bad.line;
        ASSERT_EQ(loaded.errors.size(), 1u) << bad.line;
        // Here the expected text is joined to the line prefix, so the message must begin with the
        // setting's name; elsewhere in the file `says` may match at a later point.
        EXPECT_NE(loaded.errors[0].find("PLATFORM.INI line 3: " + bad.says), std::string::npos)
            << loaded.errors[0];
    }
}

TEST(Settings, SeveralBadLinesAllReportedAndGoodOnesKept) {
    LoadedSettings loaded = parseSettings("pacing = x\ncom1 = tcp://h:1\nnonsense\n");
    ASSERT_EQ(loaded.messages.size(), 2u);
    EXPECT_NE(loaded.messages[0].find("line 1"), std::string::npos);
    EXPECT_NE(loaded.messages[1].find("line 3"), std::string::npos);
    EXPECT_EQ(loaded.settings.com1, "tcp://h:1");
}

TEST(Settings, MissingFileMeansDefaultsWithoutComplaint) {
    LoadedSettings loaded = loadSettings("/nonexistent/dir/PLATFORM.INI");
    EXPECT_TRUE(loaded.messages.empty());
    EXPECT_EQ(loaded.settings.com1, Settings().com1);
}

TEST(Settings, FileIsReadAndNamedInMessages) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("settings_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadSettings() opens it.
    std::ofstream(dir / "PLATFORM.INI") << "pacing = 0\nbogus = 1\n";
    LoadedSettings loaded = loadSettings((dir / "PLATFORM.INI").string());
    EXPECT_EQ(loaded.settings.pacing, 0.0);
    ASSERT_EQ(loaded.messages.size(), 1u);
    // rfind() with position 0 matches only at the start, so the message must open with the bare
    // file name and not with the directory passed in.
    EXPECT_EQ(loaded.messages[0].rfind("PLATFORM.INI line 2: ", 0), 0u) << loaded.messages[0];
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
