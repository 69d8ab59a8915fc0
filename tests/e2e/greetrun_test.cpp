// The opening program as a person starts it: its options, its tune as a WAV,
// its title as a PNG, in a window on a real X server, and in a terminal too
// small for it with keys mashed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "greeter/opening_tune.h"
#include "greeter/title_screen.h"
#include "platform/console/snapshot.h"
#include "platform/display/window_display.h"
#include "platform/sound/music_player.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/tmux.h"

// The reader itself is compiled in with the snapshot's own tests.
#include <stb/stb_image.h>

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string kGreetrun = STATION_BIN_DIR "/greetrun";

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program on the PATH, or "".
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Runs a program to its end; its status and what it wrote.
struct Ran {
    int status = -1;
    std::string output;
};
Ran runToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::filesystem::path& directory) {
    Process process;
    Process::Options options;
    options.workingDirectory = directory;
    options.outputFile = directory / "out.txt";
    Ran ran;
    if (!process.start(program, args, options)) return ran;
    ran.status = process.waitExit(20s).value_or(-1);
    ran.output = fileText(options.outputFile);
    return ran;
}

platform::Snapshot finishedTitle() {
    platform::Console console;
    greeter::drawTitle(console, [](std::chrono::milliseconds) {});
    return platform::takeSnapshot(console);
}

TEST(GreetrunProgram, HelpAndVersionAnswerWithoutStarting) {
    TempDir dir;
    for (const auto& [arg, expected] :
         {std::pair{"--help", "Usage: greetrun"}, std::pair{"--version", "greetrun 3.40"}}) {
        const Ran ran = runToEnd(kGreetrun, {arg}, dir.path());
        EXPECT_EQ(ran.status, 0) << arg;
        EXPECT_THAT(ran.output, HasSubstr(expected));
    }
    const Ran bad = runToEnd(kGreetrun, {"--loud"}, dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.output, HasSubstr("unknown option --loud"));
}

TEST(GreetrunProgram, WavHoldsOneRoundOfTheTune) {
    TempDir dir;
    ASSERT_EQ(runToEnd(kGreetrun, {"--wav", "tune.wav"}, dir.path()).status, 0);
    std::vector<std::string> round;
    for (std::string_view text : greeter::kOpeningTune)
        if (!text.empty()) round.emplace_back(text);
    const std::string expected = platform::wavBytes(platform::renderTune(round));
    const std::string written = fileText(dir.path() / "tune.wav");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    // A round is some tens of seconds.
    const double seconds = double(written.size() - 44) / 2 / platform::kSampleRate;
    EXPECT_GT(seconds, 30);
    EXPECT_LT(seconds, 120);
    EXPECT_NE(runToEnd(kGreetrun, {"--wav", "/nonexistent/tune.wav"}, dir.path()).status, 0);
}

TEST(GreetrunProgram, SnapshotIsTheFinishedTitle) {
    TempDir dir;
    ASSERT_EQ(runToEnd(kGreetrun, {"--snapshot", "title.png"}, dir.path()).status, 0);
    int width = 0, height = 0, channels = 0;
    const std::string path = (dir.path() / "title.png").string();
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const platform::Snapshot expected = finishedTitle();
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    int wrong = 0;
    for (int i = 0; i < width * height; ++i) {
        const platform::Rgb& want = expected.pixels[std::size_t(i)];
        wrong += pixels[3 * i] != want.red || pixels[3 * i + 1] != want.green ||
                 pixels[3 * i + 2] != want.blue;
    }
    stbi_image_free(pixels);
    EXPECT_EQ(wrong, 0);
}

// --- the window on an X server of the test's own -------------------------------

// A window's picture as xwd writes it (header in big-endian order, pixels in
// the order the header names).
struct XwdImage {
    int width = 0, height = 0;
    std::vector<platform::Rgb> pixels;
};

std::optional<XwdImage> parseXwd(const std::string& bytes) {
    auto field = [&](int index) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | uint8_t(bytes[std::size_t(index * 4 + i)]);
        return value;
    };
    if (bytes.size() < 100) return std::nullopt;
    const uint32_t headerSize = field(0), width = field(4), height = field(5);
    const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    const uint32_t colours = field(19);
    const std::size_t data = headerSize + colours * 12;
    if (bitsPerPixel != 32 || !masks[0] || !masks[1] || !masks[2] || width > 10000 ||
        height > 10000 || bytesPerLine < width * 4 ||
        bytes.size() < data + std::size_t(bytesPerLine) * height)
        return std::nullopt;
    XwdImage image;
    image.width = int(width);
    image.height = int(height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::size_t at = data + std::size_t(y) * bytesPerLine + x * 4;
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                const auto byte = uint8_t(bytes[at + std::size_t(byteOrder ? i : 3 - i)]);
                value = value << 8 | byte;
            }
            uint8_t rgb[3];
            for (int c = 0; c < 3; ++c) {
                const int shift = __builtin_ctz(masks[c]);
                rgb[c] = uint8_t((value & masks[c]) >> shift);
            }
            image.pixels.push_back({rgb[0], rgb[1], rgb[2]});
        }
    }
    return image;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// How many pixels of the window differ from the snapshot shown `scale`
// times larger, leaving out the text cursor's cell.
long differences(const XwdImage& window, const platform::Snapshot& expected, int scale,
                 int cursorRow, int cursorColumn) {
    if (window.width != expected.width * scale || window.height != expected.height * scale)
        return -1;
    long wrong = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const int px = x / scale, py = y / scale;
            if (px / 8 + 1 == cursorColumn && py / 16 + 1 == cursorRow) continue;
            wrong += !(window.pixels[std::size_t(y) * std::size_t(window.width) + std::size_t(x)] ==
                       expected.at(px, py));
        }
    }
    return wrong;
}

TEST(GreetrunWindow, ShowsTheTitlePixelForPixelAndHandsOverOnF1) {
    if (!platform::windowDisplayBuilt()) GTEST_SKIP() << "built without SDL2";
    const std::string xvfb = findProgram("Xvfb"), xwd = findProgram("xwd");
    if (xvfb.empty() || xwd.empty()) GTEST_SKIP() << "Xvfb or xwd is not installed";

    // Xvfb picks a free display itself and names it once it is ready.
    Process server;
    Process::Options serverOptions;
    serverOptions.pipeStdout = true;
    ASSERT_TRUE(
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                     serverOptions));
    const std::optional<std::string> number = server.readLine(10s);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
    const std::string display = ":" + *number;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");

    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("display", "window");
    ASSERT_TRUE(run.start("greetrun"));

    // The window opens as large as fits the screen: twice the picture here.
    const int scale = platform::windowScaleFor(1600, 1200);
    ASSERT_EQ(scale, 2);
    const platform::Snapshot expected = finishedTitle();
    long wrong = -1;
    std::string shot;
    for (auto end = std::chrono::steady_clock::now() + 60s;
         wrong != 0 && std::chrono::steady_clock::now() < end;) {
        shot =
            commandOutput("DISPLAY=" + display + " " + xwd + " -silent -name greetrun 2>/dev/null");
        if (std::optional<XwdImage> image = parseXwd(shot))
            wrong = differences(*image, expected, scale, 23, 79);
        if (wrong != 0) ::usleep(100'000);  // X offers no event for "drawn"; look again gently
    }
    ASSERT_EQ(wrong, 0) << "the window does not show the snapshot (" << shot.size()
                        << " bytes from xwd)\n"
                        << run.programOutput();

    const std::string xdotool = findProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed: F1 not tried";
    // F1 typed into the window: with pacing 0 the station follows at once,
    // in the same process, and sets the TNC up.
    ASSERT_EQ(std::system(("DISPLAY=" + display + " " + xdotool +
                           " search --sync --name greetrun windowfocus --sync key F1")
                              .c_str()),
              0);
    EXPECT_TRUE(run.tnc().waitForLog("host>tnc", 30s)) << run.programOutput();
    const std::filesystem::path image =
        std::filesystem::read_symlink("/proc/" + std::to_string(run.program().pid()) + "/exe");
    EXPECT_EQ(image.filename(), "hostrun");
}

// --- a terminal too small, keys mashed ------------------------------------------

TEST(GreetrunTerminal, TooSmallAndMashedItStillRunsAndHandsOver) {
    StationRun run(STATION_SOURCE_DIR "/demo");
    run.setting("display", "terminal");
    run.setting("pacing", "0.2");
    ASSERT_TRUE(run.prepare());
    Tmux tmux;
    ASSERT_TRUE(tmux.start("cd " + run.directory().string() +
                               " && exec env -u DISPLAY -u WAYLAND_DISPLAY " + kGreetrun,
                           60, 20));
    ASSERT_TRUE(tmux.waitFor("The terminal is 60x20", 10s));
    // Whether these land while the title is drawn or after it (F1 then
    // starts the hand-over early) depends on the machine's load; either way
    // the program must carry on to the station.
    for (int i = 0; i < 5; ++i) tmux.sendKeys("F1 F2 a Enter Escape 1 F10 C-z");

    // Large enough again: the title, its picture in half blocks.
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.waitFor("PARSONAL MAIL BOX SYSTEM KAPRIN(2)plus", 20s));
    EXPECT_TRUE(tmux.waitFor("\xe2\x96\x80", 1s));

    tmux.resize(60, 20);
    ASSERT_TRUE(tmux.waitFor("The terminal is 60x20", 10s));
    // The title may still be finishing (F1 is then not armed yet), so F1
    // again until it is taken; a second press during the wait does nothing.
    // The tune takes F1 between two strings, two seconds at this pacing
    // later the station sets its TNC up.
    bool handedOver = false;
    for (int press = 0; press < 3 && !handedOver; ++press) {
        tmux.sendKeys("F1");
        handedOver = run.tnc().waitForLog("host>tnc", 10s);
    }
    EXPECT_TRUE(handedOver);
    tmux.resize(80, 25);
    EXPECT_TRUE(tmux.waitFor("<< CONNECT Wait >>", 20s));
}

}  // namespace
}  // namespace testing_support
