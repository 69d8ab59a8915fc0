#include "platform/display/window_display.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The window opens at the largest whole scale whose 640x400 multiple, with
// a title bar, fits the screen's usable area.
TEST(WindowScale, TheLargestWholeFactorThatFitsTheScreen) {
    const struct {
        int width, height, scale;
    } cases[] = {
        {640, 480, 1},   {800, 600, 1},   {1024, 768, 1},  {1366, 768, 1},  {1280, 1024, 2},
        {1280, 1000, 2}, {1920, 1080, 2}, {1920, 1200, 2}, {2560, 1440, 3}, {3840, 2160, 5},
        {1279, 1024, 1}, {1280, 831, 1},  {1280, 832, 2},  {320, 200, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowScaleFor(c.width, c.height), c.scale) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace platform
