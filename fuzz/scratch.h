// A directory for the files a target writes, made once per run under the
// temporary directory (scripts/fuzz points TMPDIR at one it removes after).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fuzz {

inline const std::string& scratchDirectory() {
    static const std::string directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "station-fuzz-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    return directory;
}

}  // namespace fuzz
