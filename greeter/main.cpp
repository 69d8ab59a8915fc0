// greetrun: the opening program. Runs in the station's working directory.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "greeter/greeter.h"
#include "greeter/opening_tune.h"
#include "greeter/title_screen.h"
#include "platform/console/snapshot.h"
#include "platform/display/window_display.h"
#include "platform/linux_platform.h"
#include "platform/sound/music_player.h"

namespace {

// --help and --version are not handled in main itself: this text goes into kProgram, and
// station::answerInfoOption, asked first for an argument, answers from there.
constexpr const char* kUsage =
    R"(Usage: greetrun [--wav FILE | --snapshot FILE]

The station's opening program: the title screen and its tune. F1 starts the
station (hostrun, from beside greetrun) ten seconds later, in this terminal.

The title is shown in a window when a desktop is there (DISPLAY or
WAYLAND_DISPLAY set), else in the terminal with the picture drawn in coarse
blocks; "display = terminal | window | headless" in PLATFORM.INI chooses.
The drawing's pauses and the ten seconds are scaled by "pacing.screens"
there (or by "pacing" when it is not given; 0 = no pauses).
The tune plays on the sound device when there is one.

  --wav FILE       write one round of the tune to FILE (WAV) and end
  --snapshot FILE  write the finished title screen to FILE (PNG) and end
  --help           this text
  --version        the version
)";

const station::ProgramInfo kProgram{"greetrun", station::kStationRelease, kUsage};

// The empty string that ends kOpeningTune is left out here, so the renderer gets the 20 strings of
// one round. writeWav reports trouble as text and success as an empty string, which becomes exit
// status 0.
int writeTune(const std::string& path) {
    std::vector<std::string> strings;
    for (std::string_view text : greeter::kOpeningTune)
        if (!text.empty()) strings.emplace_back(text);
    const std::string problem = platform::writeWav(path, platform::renderTune(strings));
    return problem.empty() ? 0 : station::failure(kProgram, problem);
}

// Uses the same drawTitle as the live program, but on a bare console and with a pause that returns
// at once, so the finished picture is there without any waiting.
int writeTitle(const std::string& path) {
    platform::Console console;
    greeter::drawTitle(console, [](std::chrono::milliseconds) {});
    const std::string problem = platform::writeSnapshotPng(console, path);
    return problem.empty() ? 0 : station::failure(kProgram, problem);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever the first argument is, its pass through the loop returns, so the title and tune run
    // only when greetrun is started without arguments.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (auto status = station::answerInfoOption(kProgram, arg)) return *status;
        if (arg == "--wav" || arg == "--snapshot") {
            // argv[argc] is a null pointer, and building a std::string from it is undefined, so a
            // missing file name must be caught before argv[i + 1] is used.
            if (i + 1 >= argc)
                return station::usageError(kProgram, std::string(arg) + " needs a file");
            return arg == "--wav" ? writeTune(argv[i + 1]) : writeTitle(argv[i + 1]);
        }
        return station::usageError(kProgram, "unknown option " + std::string(arg));
    }

    // Declared outside the block so that the reason outlives the platform. At the closing brace
    // music goes first, then sound, then machine, the reverse of their construction; music is
    // built on the other two and must stay declared after them.
    std::optional<std::string> failure;
    {
        platform::LinuxPlatformOptions options;
        options.pictureFirst = true;
        options.programName = "greetrun";
        // Without a built-in window display the factory keeps its default.
        if (platform::windowDisplayBuilt()) options.windowFactory = platform::makeWindowDisplay;
        auto machine = platform::makeLinuxPlatform(options);
        std::unique_ptr<platform::AudioOutput> sound = platform::openSoundDeviceAtFirstSound();
        platform::MusicPlayer music(*machine, *sound);
        failure = greeter::runGreeter(*machine, music);
    }
    if (!failure) return 0;  // asked to stop
    // The terminal is the sysop's again before the reason is shown.
    return station::failure(kProgram, *failure);
}
