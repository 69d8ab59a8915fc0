// DOS paths: a path that names no directory of this machine ("/...") and
// does not climb ("..") maps under the directory of its drive, or under the
// working directory, whatever its case, slashes and drive letter.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/dos_path.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch.h"

namespace {

struct Tree {
    std::string work, driveA;
    Tree() {
        work = fuzz::scratchDirectory();
        driveA = work + "/floppy";
        for (const char* directory : {"/BBS/BD1", "/bbs/Bd2", "/TEXT", "/floppy/LOG"})
            std::filesystem::create_directories(work + directory);
    }
};

bool climbs(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);  // "B:..\X" climbs from B:
    std::string text(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool under(const std::string& path, const std::string& directory) {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    return normal == directory || normal.starts_with(directory + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tree tree;
    std::string_view path(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string_view::npos || path.starts_with("/") || climbs(path))
        return 0;
    station::DosPaths paths(tree.work);
    paths.setDrive('A', tree.driveA);
    const std::string mapped = paths.map(path);
    const bool onA = path.size() >= 2 && path[1] == ':' && (path[0] == 'A' || path[0] == 'a');
    FUZZ_CHECK(under(mapped, onA ? tree.driveA : tree.work));
    // A second mapping, with the directories now remembered, agrees.
    FUZZ_CHECK(paths.map(path) == mapped);
    return 0;
}
