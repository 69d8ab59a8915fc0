// A beeper's voice: notes as a square wave, and WAV files of it.
//
// One voice, one level. The wave keeps its phase from one note to the next,
// so legato notes join without a click; a note's silent tail and rests are
// zero samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/mml.h"

namespace platform {

constexpr int kSampleRate = 22050;

class SquareWave {
  public:
    explicit SquareWave(int sampleRate = kSampleRate) : rate_(sampleRate) {}
    // Appends the samples of `note` to `out` (16-bit signed, mono).
    void render(const Note& note, std::vector<int16_t>& out);
    int sampleRate() const { return rate_; }

  private:
    int rate_;
    double phase_ = 0;  // in cycles, 0-1
    // Fractions of a sample carried over so that many notes add up to the
    // exact total length.
    double carry_ = 0;
};

// The samples of `notes` from a fresh wave.
std::vector<int16_t> renderNotes(const std::vector<Note>& notes, int sampleRate = kSampleRate);

// A RIFF WAVE file of 16-bit mono PCM.
std::string wavBytes(const std::vector<int16_t>& samples, int sampleRate = kSampleRate);
// Writes wavBytes() to `path`; "" or what went wrong.
std::string writeWav(const std::string& path, const std::vector<int16_t>& samples,
                     int sampleRate = kSampleRate);

}  // namespace platform
