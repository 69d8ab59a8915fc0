/*
 * Turns notes into samples and packs samples into WAV bytes. SquareWave::render() appends one note
 * and leaves phase_ and carry_ for the next, so a tune has to go through one SquareWave in order.
 * writeWav() stores what wavBytes() builds.
 */
#include "platform/sound/square_wave.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

// Loud enough to hear, quiet enough not to startle.
constexpr int16_t kLevel = 6000;

// Low byte first whatever the machine's own byte order, as RIFF requires.
void put16(std::string& out, uint16_t value) {
    out += char(value & 0xff);
    out += char(value >> 8);
}
void put32(std::string& out, uint32_t value) {
    put16(out, uint16_t(value & 0xffff));
    put16(out, uint16_t(value >> 16));
}

}  // namespace

void SquareWave::render(const Note& note, std::vector<int16_t>& out) {
    const double exact = note.lengthSeconds * rate_ + carry_;
    // At 22050 Hz a note of 1/48 s is 459.375 samples: the first two give 459 and carry 0.375 and
    // 0.75, the third reaches 460.125 and gives 460.
    const auto total = static_cast<long>(std::floor(exact));
    carry_ = exact - double(total);
    // Rounded to nearest, this could exceed the rounded-down total by one, hence the cap.
    const long sounding =
        std::min(total, static_cast<long>(std::lround(note.soundingSeconds * rate_)));
    const double step = note.frequencyHz / rate_;
    for (long i = 0; i < total; ++i) {
        if (i < sounding && note.frequencyHz > 0) {
            out.push_back(phase_ < 0.5 ? kLevel : int16_t(-kLevel));
            phase_ += step;
            phase_ -= std::floor(phase_);
        } else {
            out.push_back(0);
            phase_ = 0;
        }
    }
}

std::vector<int16_t> renderNotes(const std::vector<Note>& notes, int sampleRate) {
    SquareWave wave(sampleRate);
    std::vector<int16_t> samples;
    for (const Note& note : notes) wave.render(note, samples);
    return samples;
}

std::string wavBytes(const std::vector<int16_t>& samples, int sampleRate) {
    const auto dataSize = uint32_t(samples.size() * 2);
    std::string out = "RIFF";
    // Counts what follows this field: three samples give 36 + 6 = 42 in a file of 50 bytes.
    put32(out, 36 + dataSize);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, uint32_t(sampleRate));
    put32(out, uint32_t(sampleRate) * 2);
    put16(out, 2);   // bytes per frame
    put16(out, 16);  // bits per sample
    out += "data";
    put32(out, dataSize);
    out.reserve(out.size() + dataSize);
    for (int16_t sample : samples) put16(out, uint16_t(sample));
    return out;
}

std::string writeWav(const std::string& path, const std::vector<int16_t>& samples, int sampleRate) {
    const std::string bytes = wavBytes(samples, sampleRate);
    // Streams need not set errno, so an old value would be reported as the reason.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a write that fails this late is still noticed below.
    if (file) file.close();
    if (!file)
        return "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
    return "";
}

}  // namespace platform
