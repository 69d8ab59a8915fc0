#include "common/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace station {
namespace {

char upperLetter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperLetter(a[i]) != upperLetter(b[i])) return false;
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The name in `directory` that equals `name` ignoring case, or "" when there
// is none. Among several, the first in byte order, so the choice is stable.
std::string findIgnoringCase(const std::string& directory, std::string_view name) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        if (sameIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (matches.empty()) return {};
    return *std::min_element(matches.begin(), matches.end());
}

std::string joinPath(const std::string& directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    if (directory.back() == '/') return directory + std::string(name);
    return directory + "/" + std::string(name);
}

}  // namespace

DosPaths::DosPaths(std::string workingDirectory) : workingDirectory_(std::move(workingDirectory)) {
    if (workingDirectory_.empty()) workingDirectory_ = ".";
}

void DosPaths::setDrive(char letter, std::string directory) {
    char drive = upperLetter(letter);
    if (drive < 'A' || drive > 'D') return;
    drives_[static_cast<std::size_t>(drive - 'A')] = std::move(directory);
}

bool DosPaths::hasDrive(char letter) const {
    const char upper = upperLetter(letter);
    return upper >= 'A' && upper <= 'D' && !drives_[static_cast<std::size_t>(upper - 'A')].empty();
}

std::string DosPaths::map(std::string_view dosPath) const {
    std::string path(dosPath);
    std::string current = workingDirectory_;
    bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                    ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (hasDrive) {
        char drive = upperLetter(path[0]);
        if (drive <= 'D' && !drives_[static_cast<std::size_t>(drive - 'A')].empty()) {
            current = drives_[static_cast<std::size_t>(drive - 'A')];
        }
        path.erase(0, 2);
    } else if (!path.empty() && path[0] == '/') {
        current = "/";
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool trailingSlash = !path.empty() && path.back() == '/';

    bool found = true;  // once a component is missing, nothing below it exists
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view component(path.data() + start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        std::string exact = joinPath(current, component);
        const bool directory = start < path.size();  // more components follow
        if (directory && found) {
            auto known = directories_->find(exact);
            if (known != directories_->end()) {
                current = known->second;
                continue;
            }
        }
        std::string mapped;
        if (!found || component == "." || component == ".." || exists(exact)) {
            mapped = exact;
        } else if (std::string match = findIgnoringCase(current, component); !match.empty()) {
            mapped = joinPath(current, match);
        } else {
            found = false;
            mapped = exact;
        }
        if (directory && found) directories_->emplace(exact, mapped);
        current = std::move(mapped);
    }
    if (trailingSlash && current.back() != '/') current += '/';
    return current;
}

}  // namespace station
