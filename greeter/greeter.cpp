#include "greeter/greeter.h"

#include <algorithm>

#include "greeter/opening_tune.h"
#include "greeter/title_screen.h"

namespace greeter {

namespace {

using std::chrono::milliseconds;

milliseconds paced(platform::Platform& platform, milliseconds time) {
    return milliseconds(static_cast<long long>(double(time.count()) * platform.screenPacing()));
}

// Keys that come while nothing is armed have no effect.
void forgetKeys(platform::Platform& platform) {
    while (platform.readKey()) {
    }
}

// Whether F1 was pressed; every other key is forgotten.
bool takeF1(platform::Platform& platform) {
    bool pressed = false;
    while (std::optional<platform::Key> key = platform.readKey()) {
        if (key->isTrap(1)) pressed = true;
    }
    return pressed;
}

// Waits the whole time: keys neither end the wait nor act. Only a request
// to stop the program does.
void waitIgnoringKeys(platform::Platform& platform, milliseconds time) {
    const milliseconds end = platform.monotonic() + time;
    do {
        platform.wait(std::max(end - platform.monotonic(), milliseconds(0)),
                      platform::Platform::WaitFor{false, false});
        forgetKeys(platform);
    } while (platform.monotonic() < end && !platform.stopRequested());
}

std::optional<std::string> startStation(platform::Platform& platform) {
    platform.beep();
    printAnnouncement(platform.console());
    waitIgnoringKeys(platform, paced(platform, kStartDelay));
    platform.console().setColour(7, 0);
    if (platform.stopRequested()) return std::nullopt;
    return platform.replaceWith("hostrun", {});
}

}  // namespace

std::optional<std::string> runGreeter(platform::Platform& platform, platform::MusicPlayer& music) {
    // The pauses run on one timeline, so the time spent showing the picture
    // counts as part of them and the drawing keeps the machine's pace.
    // Without pacing the picture is shown once, when it is finished.
    milliseconds due = platform.monotonic();
    drawTitle(platform.console(), [&](milliseconds time) {
        if (platform.screenPacing() == 0 || platform.stopRequested()) return forgetKeys(platform);
        due += paced(platform, time);
        waitIgnoringKeys(platform, std::max(due - platform.monotonic(), milliseconds(0)));
    });
    forgetKeys(platform);
    std::size_t next = 0;
    while (!platform.stopRequested()) {
        if (takeF1(platform)) return startStation(platform);
        if (kOpeningTune[next].empty()) next = 0;
        music.play(kOpeningTune[next++]);
    }
    platform.console().setColour(7, 0);
    return std::nullopt;
}

}  // namespace greeter
