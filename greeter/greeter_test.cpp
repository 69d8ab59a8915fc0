/*
 * Runs the whole opening on a fake machine with its own clock and checks what it leaves behind.
 * Each test scripts F1 presses or a stop request at set machine times, runs the greeter until it
 * returns or the machine goes idle, and then reads the recorded commands, beeps, screen and sound.
 * The audio output stamps each delivery with the same clock, so sound and key timing can be
 * compared. Script entries must be added before the run starts.
 */
#include "greeter/greeter.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "greeter/opening_tune.h"
#include "tests/support/fake_platform.h"

namespace greeter {
namespace {

using std::chrono::milliseconds;
using testing_support::FakePlatform;

// Keeps what was queued and when.
class RecordingOutput : public platform::AudioOutput {
  public:
    explicit RecordingOutput(platform::Platform& platform) : platform_(platform) {}
    void queue(const std::vector<int16_t>& more) override {
        calls.push_back(platform_.monotonic());
        // Taken before the insert, so it tells how much sound was queued ahead of this call. Entry
        // i here belongs to entry i of `calls`.
        sampleCounts.push_back(samples.size());
        samples.insert(samples.end(), more.begin(), more.end());
    }
    std::vector<milliseconds> calls;
    std::vector<std::size_t> sampleCounts;  // samples queued before each call
    std::vector<int16_t> samples;

  private:
    platform::Platform& platform_;
};

// The opening on the fake machine with `pacing` 1, F1 pressed at `presses`.
struct Opening {
    explicit Opening(std::vector<milliseconds> presses) {
        machine.pacing_ = 1;
        machine.idleLimit = std::chrono::minutes(3);
        // The callbacks keep `this`, so an Opening must stay where it was built and not be copied
        // or moved.
        for (milliseconds at : presses) machine.at(at, [this] { machine.press(1); });
        // Captures the screen at the moment of the hand-over, while the announcement is still on
        // it. Column 6 lies within its words.
        machine.onReplace = [this](const std::string&) {
            replacedAt.push_back(machine.now());
            announcement = machine.console().text().rowBytes(22);
            announcementColour = machine.console().text().at(22, 6).colour;
        };
    }
    std::optional<std::string> run() {
        platform::MusicPlayer music(machine, output);
        return runGreeter(machine, music);
    }
    // Must be declared before `output`, whose initializer binds a reference to it.
    FakePlatform machine;
    RecordingOutput output{machine};
    std::vector<milliseconds> replacedAt;
    std::string announcement;
    int announcementColour = 0;
};

// The drawing takes about four seconds at pacing 1.
constexpr milliseconds kWhileDrawing{1000}, kWhilePlaying{8000};

TEST(Greeter, F1WhileTheTitleIsDrawnDoesNothing) {
    Opening opening({kWhileDrawing, milliseconds(1500)});
    // The tune repeats without end and both presses were dropped during the drawing, so only the
    // machine's idle limit ends the run, by throwing.
    EXPECT_THROW(opening.run(), testing_support::Idle);
    EXPECT_TRUE(opening.machine.commandsRun.empty());
    EXPECT_EQ(opening.machine.beeps, 0);
}

TEST(Greeter, F1WhileTheTunePlaysStartsTheStationTenSecondsLater) {
    Opening opening({kWhileDrawing, kWhilePlaying});
    // A return value means the replacement failed, so the greeter passes on the reason the fake
    // machine gives.
    EXPECT_EQ(opening.run(), opening.machine.replaceFailure);
    EXPECT_EQ(opening.machine.commandsRun, std::vector<std::string>{"replace hostrun"});
    ASSERT_EQ(opening.replacedAt.size(), 1u);
    // Taken once the string being queued is in, then the ten seconds.
    EXPECT_GE(opening.replacedAt[0], kWhilePlaying + kStartDelay);
    // F1 is looked at only between strings, so up to 3 s are allowed for it to be noticed: pressed
    // at 8000 ms, the hand-over must fall between 18000 and 21000 ms.
    EXPECT_LE(opening.replacedAt[0], kWhilePlaying + kStartDelay + milliseconds(3000));
    EXPECT_EQ(opening.machine.beeps, 1);
    EXPECT_EQ(opening.announcement.substr(3, 19), "  Now initing....  ");
    EXPECT_EQ(opening.announcementColour, 12);
    EXPECT_EQ(opening.machine.console().colour(), 7);
}

// The ten seconds the title promises are ten seconds with a quick link's
// pacing too: the title's pauses follow the screen pacing.
TEST(Greeter, TheTenSecondsFollowTheScreenPacing) {
    Opening opening({kWhileDrawing, kWhilePlaying});
    // The two pacings differ so that using the wrong one shows: 10 s * 0.2 would hand over after
    // about 2 s and miss the lower bound.
    opening.machine.pacing_ = 0.2;
    opening.machine.screenPacing_ = 1.0;
    opening.run();
    ASSERT_EQ(opening.replacedAt.size(), 1u);
    EXPECT_GE(opening.replacedAt[0], kWhilePlaying + kStartDelay);
    EXPECT_LE(opening.replacedAt[0], kWhilePlaying + kStartDelay + milliseconds(3000));
}

TEST(Greeter, ASecondF1DuringTheWaitChangesNothing) {
    Opening once({kWhilePlaying});
    once.run();
    // The later presses come at 12000 and 17500 ms, both inside the wait, which ends no earlier
    // than 18000 ms. Equal hand-over times show that they neither shorten nor restart it.
    Opening twice(
        {kWhilePlaying, kWhilePlaying + milliseconds(4000), kWhilePlaying + milliseconds(9500)});
    twice.run();
    EXPECT_EQ(twice.machine.commandsRun, std::vector<std::string>{"replace hostrun"});
    EXPECT_EQ(twice.replacedAt, once.replacedAt);
    EXPECT_EQ(twice.machine.beeps, 1);
}

TEST(Greeter, WithNoPacingTheHandOverFollowsAtOnce) {
    Opening opening({});
    // The title's pauses are skipped as well, so a press at 1000 ms already finds F1 armed, and
    // the start delay becomes 10 s * 0 = 0.
    opening.machine.pacing_ = 0;
    opening.machine.at(milliseconds(1000), [&] { opening.machine.press(1); });
    opening.run();
    ASSERT_EQ(opening.replacedAt.size(), 1u);
    EXPECT_LE(opening.replacedAt[0], milliseconds(1000 + 3000));
}

TEST(Greeter, TheTuneStartsAgainAfterItsLastStringWithoutAPause) {
    std::vector<std::string> round;
    for (std::string_view text : kOpeningTune)
        if (!text.empty()) round.emplace_back(text);
    ASSERT_EQ(round.size(), 20u);
    // The empty last entry is the mark at which the greeter goes back to the first string; without
    // it the index would run off the end of the array.
    ASSERT_TRUE(kOpeningTune.back().empty());
    const std::vector<int16_t> oneRound = platform::renderTune(round);
    const double roundSeconds = double(oneRound.size()) / platform::kSampleRate;

    // F1 in the middle of the second round.
    const auto drawn = milliseconds(4000);
    // The factor 1500 is one and a half rounds in milliseconds: a round of 20 s would put the
    // press 30000 ms after the drawing.
    Opening opening({drawn + milliseconds(static_cast<long long>(roundSeconds * 1500))});
    opening.run();
    std::vector<std::string> twoRounds = round;
    twoRounds.insert(twoRounds.end(), round.begin(), round.end());
    // Rendered in one go, not as `oneRound` twice, so that settings left by the last string can
    // carry into the second round.
    const std::vector<int16_t> expected = platform::renderTune(twoRounds);
    const std::vector<int16_t>& played = opening.output.samples;
    // More than a round and a quarter must have been played, or the comparison would hardly reach
    // the repeat.
    ASSERT_GT(played.size(), oneRound.size() + oneRound.size() / 4);
    // Has to stop the test on failure, since std::equal below would otherwise read past the end of
    // `expected`.
    ASSERT_LE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
    // The notes were always queued before the ones ahead of them had run
    // out: the sound never stopped between two strings.
    const milliseconds start = opening.output.calls.front();
    for (std::size_t i = 0; i < opening.output.calls.size(); ++i) {
        const double queuedUntil =
            double(opening.output.sampleCounts[i]) * 1000.0 / platform::kSampleRate;
        // The queued samples as milliseconds give the time at which the sound would run dry. The
        // extra 1 ms allows for the clock's whole milliseconds.
        ASSERT_LE(double((opening.output.calls[i] - start).count()), queuedUntil + 1) << i;
    }
}

TEST(Greeter, AStopRequestEndsItWithoutStartingTheStation) {
    struct Case {
        std::vector<milliseconds> presses;
        milliseconds stopAt;
    };
    // While the tune plays; during the wait after F1.
    const Case kCases[] = {{{}, kWhilePlaying},
                           {{kWhilePlaying}, kWhilePlaying + milliseconds(6000)}};
    for (const Case& c : kCases) {
        Opening opening(c.presses);
        opening.machine.at(c.stopAt, [&] { opening.machine.stopRequest = true; });
        EXPECT_EQ(opening.run(), std::nullopt);
        EXPECT_TRUE(opening.machine.commandsRun.empty());
        // The stop must cut a wait short: in the second case it comes at 14000 ms, while the start
        // delay would last beyond 18000 ms.
        EXPECT_LE(opening.machine.now(), c.stopAt + milliseconds(1));
        EXPECT_EQ(opening.machine.console().colour(), 7);
    }
}

TEST(Greeter, EveryStringOfTheTuneReads) {
    // One reader takes all the strings, so octave shifts add up as they do in playing, and a drift
    // out of octaves 3 to 4 shows at the string that causes it.
    platform::MmlReader reader;
    for (std::string_view text : kOpeningTune) {
        reader.read(text);
        EXPECT_EQ(reader.error(), "") << text;
        EXPECT_GE(reader.octave(), 3) << text;
        EXPECT_LE(reader.octave(), 4) << text;
    }
    EXPECT_EQ(kOpeningTune.front(), "O4T180 MLMB < L4F P4 L8EFL4G P4 L8CDL4E-");
}

}  // namespace
}  // namespace greeter
