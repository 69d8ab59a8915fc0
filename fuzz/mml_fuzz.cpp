// The music macro language: any strings give notes of finite, non-negative
// lengths that sound no longer than they last, at audible or no frequency,
// and the settings stay within their ranges from one string to the next.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/sound/mml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    platform::MmlReader reader;
    // Strings separated by newlines, as one PLAY statement after another.
    while (true) {
        const std::size_t end = rest.find('\n');
        for (const platform::Note& note : reader.read(rest.substr(0, end))) {
            FUZZ_CHECK(std::isfinite(note.lengthSeconds) && note.lengthSeconds >= 0);
            FUZZ_CHECK(std::isfinite(note.soundingSeconds) && note.soundingSeconds >= 0);
            FUZZ_CHECK(note.soundingSeconds <= note.lengthSeconds);
            FUZZ_CHECK(std::isfinite(note.frequencyHz) && note.frequencyHz >= 0 &&
                       note.frequencyHz < 20000);
        }
        FUZZ_CHECK(reader.octave() >= 1 && reader.octave() <= 8);
        FUZZ_CHECK(reader.tempo() >= 32 && reader.tempo() <= 255);
        FUZZ_CHECK(reader.defaultLength() >= 1 && reader.defaultLength() <= 64);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
