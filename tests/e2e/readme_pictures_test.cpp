// scripts/readme-pictures' program makes the README's two pictures again
// from the demo station, so they cannot quietly stop being made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/e2e_harness.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ReadmePictures, BothPicturesAreMadeFromTheDemoAsTheConsoleSnapshotDrawsThem) {
    TempDir temp;
    Process pictures;
    ASSERT_TRUE(pictures.start(
        STATION_BIN_DIR "/readme-pictures", {STATION_SOURCE_DIR "/demo", temp.path().string()},
        {.workingDirectory = temp.path(), .outputFile = temp.path() / "out"}));
    EXPECT_EQ(pictures.waitExit(20s), 0) << readAll(temp.path() / "out");
    for (const char* name : {"console.png", "caller-session.png"}) {
        SCOPED_TRACE(name);
        const std::string png = readAll(temp.path() / name);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        // IHDR: 640 x 400, the console's pixels.
        EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\x02\x80\0\0\x01\x90", 12));
    }
}

}  // namespace
}  // namespace testing_support
