#include "host/core/console_screen.h"

#include <gtest/gtest.h>

#include "platform/console/snapshot.h"
#include "platform/display/terminal_display.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

using testing_support::StationFixture;

// backgroundPattern (line 53): 1 hatches the background in colour 9, 2 in
// colour 24 (the setting may also name the colour); the hatch is in the
// snapshot's pixels and shows on the terminal as dots in its colour.
TEST(BackgroundPattern, HatchesTheConsoleInItsColourOnEveryFrontEnd) {
    struct Case {
        const char* setting;
        int colour;  // 0: no hatch
    } cases[] = {{"0", 0}, {"1", 9}, {"9", 9}, {"2", 24}, {"24", 24}, {"3", 0}};
    for (const Case& c : cases) {
        StationFixture station;
        station.setSetting(53, c.setting);
        station.run();
        const platform::Console& console = station.platform.console();
        // (4, 20): a dot of the hatch's line at y = 20, in the blank row 2.
        const platform::Snapshot snapshot = platform::takeSnapshot(console);
        EXPECT_EQ(snapshot.at(4, 20), platform::paletteColour(c.colour)) << c.setting;
        EXPECT_EQ(snapshot.at(5, 20), platform::paletteColour(0)) << c.setting;
        EXPECT_EQ(snapshot.at(6, 22), platform::paletteColour(c.colour)) << c.setting;
        const platform::ScreenCell cell =
            platform::screenFrameOf(console)[80 + 1];  // row 2, column 2
        EXPECT_EQ(cell.glyph, c.colour ? "\u2895" : " ") << c.setting;
        if (c.colour) {
            EXPECT_EQ(cell.foreground, c.colour & 15) << c.setting;
        }
    }
}

}  // namespace
}  // namespace host
