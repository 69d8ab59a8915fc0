// CONFIG34.DAT and its colour marks: a file of any bytes gives settings or
// the error for too few lines; a text without a mark is sent as it is, and
// a station's argument put in by "#?" is never searched for marks again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/errors.h"
#include "common/text_file.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = station::splitTextLines(bytes);
    try {
        const station::StationConfig config = station::parseStationConfig(lines);
        FUZZ_CHECK(lines.size() >= station::kSettingLines);
        for (int board = -1; board <= station::kBoardSlots; ++board) {
            const std::string directory = config.boardDirectory(board);
            if (board < 0 || board >= station::kBoardSlots) FUZZ_CHECK(directory.empty());
        }
        (void)config.boardCountValue();
    } catch (const station::StationError&) {
        FUZZ_CHECK(lines.size() < station::kSettingLines);
    }

    for (station::ScreenType screenType :
         {station::ScreenType::kPlain, station::ScreenType::kColour}) {
        const station::ColourCodes colours = station::setColourCodes(screenType);
        std::size_t longest = 0;
        for (const std::string* code :
             {&colours.red, &colours.green, &colours.yellow, &colours.blue, &colours.magenta,
              &colours.cyan, &colours.reset, &colours.blink, &colours.reverse})
            longest = std::max(longest, code->size());
        const std::string argument = lines.empty() ? "#1x" : lines.front();
        longest = std::max(longest, argument.size());
        for (std::size_t i = 0; i < lines.size() && i < 300; ++i) {
            const std::string& text = lines[i];
            const std::string out = station::expandColourMarks(text, argument, colours);
            if (text.find('#') == std::string::npos) FUZZ_CHECK(out == text);
            // At most 50 marks, each of three bytes, become at most `longest` bytes.
            FUZZ_CHECK(out.size() <= text.size() + 50 * longest);
            FUZZ_CHECK(station::expandColourMarks("#?x", text, colours) == text);
        }
    }
    return 0;
}
