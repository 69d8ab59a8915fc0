/*
 * Maps a DOS path by walking it one component at a time from a starting directory, correcting the
 * case of names that do not exist as written. map() does the walk and turns to findIgnoringCase
 * only when the exact name is absent. Both fill caches in shared_ although they are const, and
 * copies of a DosPaths use the same caches without a lock, so calls on copies must not overlap
 * between threads.
 */
#include "common/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace station {
namespace {

// Changes ASCII letters only, independent of the locale that std::toupper follows.
char upperLetter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool hasLetters(std::string_view name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string upperCase(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = upperLetter(c);
    return upper;
}

bool exists(const std::string& path) {
    struct stat info;
    // Any failure of stat counts as "not there", including a symbolic link whose target is
    // missing.
    return ::stat(path.c_str(), &info) == 0;
}

std::string joinPath(const std::string& directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    // Keeps the root from doubling its slash: "/" and "home" give "/home".
    if (directory.back() == '/') return directory + std::string(name);
    return directory + "/" + std::string(name);
}

}  // namespace

std::string DosPaths::findIgnoringCase(const std::string& directory, std::string_view name) const {
    if (!hasLetters(name)) return {};
    struct stat info;
    if (::stat(directory.c_str(), &info) != 0) return {};
    // A directory seen for the first time gets an empty entry with settled false, which forces the
    // reading below.
    Listing& listing = shared_->listings[directory];
    const bool unchanged = listing.settled && listing.device == info.st_dev &&
                           listing.inode == info.st_ino &&
                           listing.mtimeSeconds == info.st_mtim.tv_sec &&
                           listing.mtimeNanoseconds == info.st_mtim.tv_nsec;
    if (!unchanged) {
        listing.names.clear();
        DIR* dir = ::opendir(directory.c_str());
        if (!dir) {
            // This ends the life of `listing`, so nothing may use the reference afterwards.
            shared_->listings.erase(directory);
            return {};
        }
        ++shared_->directoryReads;
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view found = entry->d_name;
            if (!hasLetters(found)) continue;
            // emplace keeps an existing entry. With "index.dat" and "INDEX.DAT" side by side the
            // smaller, "INDEX.DAT", wins whatever order readdir gives.
            auto [place, added] = listing.names.emplace(upperCase(found), found);
            if (!added && found < place->second) place->second = found;
        }
        ::closedir(dir);
        // These values come from the stat made before the reading. A change during the reading
        // gives the directory a newer mtime, so the next lookup reads it again.
        listing.device = info.st_dev;
        listing.inode = info.st_ino;
        listing.mtimeSeconds = info.st_mtim.tv_sec;
        listing.mtimeNanoseconds = info.st_mtim.tv_nsec;
        // As the kept files are judged, by the same clock: a directory
        // changed in the clock's last second is read again until it has
        // been quiet.
        FileStamp stamp;
        stamp.exists = true;
        stamp.seconds = info.st_mtim.tv_sec;
        listing.settled = stamp.settled(clock_());
    }
    // An unsettled listing still answers this lookup; only the next one reads again.
    auto match = listing.names.find(upperCase(name));
    return match == listing.names.end() ? std::string() : match->second;
}

DosPaths::DosPaths(std::string workingDirectory, FileClock clock)
    : workingDirectory_(std::move(workingDirectory)), clock_(std::move(clock)) {
    // Also keeps `current` in map() from being empty, which its call of back() relies on.
    if (workingDirectory_.empty()) workingDirectory_ = ".";
}

void DosPaths::setDrive(char letter, std::string directory) {
    char drive = upperLetter(letter);
    if (drive < 'A' || drive > 'D') return;
    // An empty string is stored like any other; driveDirectory takes it as "not set".
    drives_[static_cast<std::size_t>(drive - 'A')] = std::move(directory);
}

// The reference points into this object: a later setDrive for the same letter changes what it
// shows.
const std::string& DosPaths::driveDirectory(char letter) const {
    const char upper = upperLetter(letter);
    if (!isDriveLetter(upper)) return workingDirectory_;
    const std::string& own = drives_[static_cast<std::size_t>(upper - 'A')];
    return own.empty() ? workingDirectory_ : own;
}

// With drive B set to "/srv/b", "B:\BBS\X.DAT" starts at "/srv/b" and walks "BBS", then "X.DAT";
// the empty piece before the first slash is skipped.
std::string DosPaths::map(std::string_view dosPath) const {
    std::string path(dosPath);
    std::string current = workingDirectory_;
    bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                    ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (hasDrive) {
        current = driveDirectory(path[0]);
        path.erase(0, 2);
    } else if (!path.empty() && path[0] == '/') {
        current = "/";
    }
    // Must follow the test for a leading "/": done earlier, "\BBS" would start at this machine's
    // root instead of the working directory.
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
        // A trailing slash alone does not count: in "TEXT/" nothing follows, so "TEXT" is looked
        // up afresh.
        const bool directory = start < path.size();  // more components follow
        if (directory && found) {
            auto known = shared_->directories.find(exact);
            if (known != shared_->directories.end()) {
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
        // Only directories that were found are remembered, so one created later is noticed.
        if (directory && found) shared_->directories.emplace(exact, mapped);
        current = std::move(mapped);
    }
    // The split drops a final slash. It is put back because callers append file names to such
    // prefixes.
    if (trailingSlash && current.back() != '/') current += '/';
    return current;
}

}  // namespace station
