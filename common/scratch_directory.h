// A fresh directory for a test, removed with everything in it afterwards.
//
// Tests of the data files build a whole station directory in one of these:
// ScratchDirectory dir; dir.write("STATUS.DAT", "1\r\n..."); ...
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace station {

class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "station-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` (slashes allowed) inside the directory.
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Writes `bytes` as the whole file, creating directories on the way.
    void write(std::string_view name, std::string_view bytes) const {
        std::filesystem::path target = file(name);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void makeDirectory(std::string_view name) const {
        std::filesystem::create_directories(file(name));
    }
    // The whole file, or "" when it is missing.
    std::string read(std::string_view name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

  private:
    std::string path_;
};

}  // namespace station
