/*
 * Checks how MusicPlayer keeps time on a fake platform, with an output that records the samples
 * and the clock reading of each queue() call. The tests compare these with times worked out from
 * tempo and note length, for a full queue, a waiting key and a queue that ran dry.
 */
#include "platform/sound/music_player.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// Keeps what was queued and when.
class RecordingOutput : public AudioOutput {
  public:
    explicit RecordingOutput(Platform& platform) : platform_(platform) {}
    void queue(const std::vector<int16_t>& more) override {
        calls.push_back(platform_.monotonic());
        samples.insert(samples.end(), more.begin(), more.end());
    }
    std::vector<milliseconds> calls;
    std::vector<int16_t> samples;

  private:
    Platform& platform_;
};

TEST(MusicPlayer, QueuesWithoutWaitingUntilTheQueueIsFull) {
    testing_support::FakePlatform machine;
    RecordingOutput output(machine);
    MusicPlayer player(machine, output);
    // 40 eighth notes at tempo 120, a quarter second each.
    std::string mml = "T120 L8";
    for (int i = 0; i < 40; ++i) mml += " C";
    EXPECT_EQ(player.play(mml), "");
    ASSERT_EQ(output.calls.size(), 40u);
    // The first 32 went in at once; each further one when the oldest ended.
    EXPECT_EQ(output.calls[31], milliseconds(0));
    EXPECT_EQ(output.calls[32], milliseconds(250));
    // The last of the 40 notes waits for the eighth to end: 8 x 250 ms.
    EXPECT_EQ(output.calls[39], milliseconds(2000));
    EXPECT_EQ(player.queued(), MusicPlayer::kQueueNotes);
    // Rendering note by note must match one long run, since phase and carry live in the wave and
    // not in the buffer.
    EXPECT_EQ(output.samples, renderTune({mml}));
}

TEST(MusicPlayer, KeysDoNotCutTheWaitForRoomShort) {
    testing_support::FakePlatform machine;
    RecordingOutput output(machine);
    MusicPlayer player(machine, output);
    machine.press(1);
    std::string mml = "T120 L8";
    for (int i = 0; i < 33; ++i) mml += " C";
    player.play(mml);
    // Of 33 notes just the last has to wait, until the first one ends.
    EXPECT_EQ(machine.now(), milliseconds(250));
    EXPECT_EQ(machine.keys.size(), 1u);  // still there for the program
}

TEST(MusicPlayer, AQueueThatRanDryStartsAgainFromNow) {
    testing_support::FakePlatform machine;
    RecordingOutput output(machine);
    MusicPlayer player(machine, output);
    player.play("T120 L4 C");
    EXPECT_EQ(player.queued(), 1u);
    machine.wait(milliseconds(2000));
    EXPECT_EQ(player.queued(), 0u);
    player.play("C");
    // L4 at tempo 120 is 500 ms and carries over to this string. The note starts at 2000, so it is
    // unfinished at 2499 and over at 2500.
    machine.wait(milliseconds(499));
    EXPECT_EQ(player.queued(), 1u);
    machine.wait(milliseconds(1));
    EXPECT_EQ(player.queued(), 0u);
}

}  // namespace
}  // namespace platform
