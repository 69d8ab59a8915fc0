// PLATFORM.INI: any text gives settings within their ranges and one message
// per line it could not use, each naming the file and the line, and the same
// text read again gives the same result.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const platform::LoadedSettings loaded = platform::parseSettings(text);
    const platform::Settings& s = loaded.settings;
    FUZZ_CHECK(std::isfinite(s.guardSeconds) && s.guardSeconds >= 0);
    FUZZ_CHECK(std::isfinite(s.pacing) && s.pacing >= 0);
    FUZZ_CHECK(std::isfinite(s.replyTimeoutSeconds) && s.replyTimeoutSeconds >= 0);
    FUZZ_CHECK(s.tncLineLength > 0);
    for (int key = 0; key < platform::kNamedKeyCount; ++key) {
        const int trap = s.keys.trapFor(static_cast<platform::NamedKey>(key));
        FUZZ_CHECK(trap == 0 || platform::isKnownTrap(trap));
    }
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    FUZZ_CHECK(loaded.messages.size() <= lines);
    for (const std::string& message : loaded.messages)
        FUZZ_CHECK(message.starts_with("PLATFORM.INI line "));
    const platform::LoadedSettings again = platform::parseSettings(text);
    FUZZ_CHECK(again.messages == loaded.messages);
    return 0;
}
