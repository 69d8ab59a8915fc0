#include "platform/sound/square_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/sound/music_player.h"

namespace platform {
namespace {

uint32_t read32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

// The samples of a WAV file as wavBytes() writes it, after checking its header.
std::vector<int16_t> samplesOf(const std::string& wav) {
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(read32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(read32(wav, 20) & 0xffff, 1u);  // PCM
    EXPECT_EQ(read32(wav, 20) >> 16, 1u);     // mono
    EXPECT_EQ(read32(wav, 24), uint32_t(kSampleRate));
    EXPECT_EQ(read32(wav, 32) >> 16, 16u);  // bits per sample
    EXPECT_EQ(wav.substr(36, 4), "data");
    const uint32_t size = read32(wav, 40);
    EXPECT_EQ(size, wav.size() - 44);
    std::vector<int16_t> samples(size / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

// The frequency of a stretch of square wave, from its sign changes.
double frequencyOf(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
    int changes = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if ((samples[i] > 0) != (samples[i - 1] > 0)) ++changes;
    return changes / 2.0 / (double(to - from) / kSampleRate);
}

TEST(SquareWave, OneStringAsAWavHasItsNotesLengthsAndPitches) {
    // Tempo 150: a quarter note is 0.4 s. Normal articulation sounds 7/8 of it.
    MmlReader reader;
    const std::vector<Note> notes = reader.read("T150 O4 L4 A P8 L8 >C+ < L2 E. MS A");
    ASSERT_EQ(reader.error(), "");
    struct Expected {
        double start, sounding, length, frequency;
    };
    const Expected kExpected[] = {
        {0.0, 0.35, 0.4, 440.0},    {0.4, 0.0, 0.2, 0.0},   {0.6, 0.175, 0.2, 554.3653},
        {0.8, 1.05, 1.2, 329.6276}, {2.0, 0.6, 0.8, 440.0},  // staccato 3/4, still L2
    };
    const std::vector<int16_t> samples = samplesOf(wavBytes(renderNotes(notes)));
    ASSERT_EQ(samples.size(), std::size_t(std::lround(2.8 * kSampleRate)));
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.start);
        // A few samples of slack at each edge for the rounding of lengths.
        const auto begin = std::size_t(e.start * kSampleRate) + 3;
        const auto soundEnd = std::size_t((e.start + e.sounding) * kSampleRate);
        const auto end = std::size_t((e.start + e.length) * kSampleRate) - 3;
        if (e.frequency > 0) {
            EXPECT_NEAR(frequencyOf(samples, begin, soundEnd - 3), e.frequency, e.frequency * 0.02);
            for (std::size_t i = begin; i < soundEnd - 3; ++i) ASSERT_NE(samples[i], 0) << i;
        }
        for (std::size_t i = soundEnd + 3; i < end; ++i) ASSERT_EQ(samples[i], 0) << i;
    }
}

TEST(SquareWave, ManyShortNotesAddUpToTheirExactLength) {
    // 1/48 s does not divide into whole samples; the remainders are carried.
    std::vector<Note> notes(480, Note{440.0, 1.0 / 48, 1.0 / 48});
    EXPECT_EQ(renderNotes(notes).size(), std::size_t(10 * kSampleRate));
}

TEST(SquareWave, ATuneOfStringsIsReadWithItsSettingsCarriedOver) {
    // The second string has no tempo or length of its own.
    const std::vector<int16_t> samples = renderTune({"T240 L8 ML A", "A"});
    EXPECT_EQ(samples.size(), std::size_t(0.25 * kSampleRate));
    EXPECT_NEAR(frequencyOf(samples, 0, samples.size()), 440.0, 9.0);
}

TEST(SquareWave, WritingToADirectoryThatIsNotThereSaysWhy) {
    EXPECT_NE(writeWav("/nonexistent/dir/tune.wav", {1, 2, 3}), "");
}

}  // namespace
}  // namespace platform
