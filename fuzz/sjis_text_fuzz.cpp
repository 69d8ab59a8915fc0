// Shift-JIS <-> UTF-8 and the CR LF text files: any bytes give valid UTF-8,
// a text converted there and back once stays as it is on further rounds, and
// the file reader gives the lines the line splitter gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sjis.h"
#include "common/text_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch.h"

namespace {

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80         ? 1
                             : (lead >> 5) == 6  ? 2
                             : (lead >> 4) == 14 ? 3
                             : (lead >> 3) == 30 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += length;
    }
    return true;
}

const std::string& scratchFile() {
    static const std::string path = fuzz::scratchDirectory() + "/TEXT.TXT";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = station::sjisToUtf8(bytes);
    FUZZ_CHECK(validUtf8(utf8));
    const std::string once = station::utf8ToSjis(utf8);
    FUZZ_CHECK(station::utf8ToSjis(station::sjisToUtf8(once)) == once);
    FUZZ_CHECK(validUtf8(station::sjisToUtf8(station::utf8ToSjis(bytes))));

    {
        station::TextWriter file(scratchFile(), station::TextWriter::Mode::Create);
        file.write(bytes);
        file.close();
    }
    std::vector<std::string> read;
    station::TextReader reader(scratchFile());
    while (auto line = reader.readLine()) read.push_back(*line);
    FUZZ_CHECK(read == station::splitTextLines(bytes));
    FUZZ_CHECK(*station::readTextLines(scratchFile()) == read);
    return 0;
}
