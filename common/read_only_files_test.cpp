// A data file the station may not write is a run-time error naming it, and
// is left as it was, whichever operation meets it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/errors.h"
#include "common/log_file.h"
#include "common/test_station.h"

namespace station {
namespace {

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process that file permissions bind: when the tests
// run as root (who passes them all), the child first becomes an unprivileged
// user. Gives what `body` returned, or nothing when root cannot step down.
std::optional<std::string> withoutPrivileges(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(out[0]);
        std::string result = "\x01";  // could not step down
        if (::geteuid() != 0 ||
            (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)) {
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("other error: ") + e.what();
            }
        }
        [[maybe_unused]] ssize_t written = ::write(out[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (result == "\x01") return std::nullopt;
    return result;
}

// The station file an operation fails on, or "no error".
std::string failingFile(const std::function<void()>& operation) {
    try {
        operation();
        return "no error";
    } catch (const StationError& e) {
        return e.file();
    }
}

struct Case {
    const char* file;
    std::function<void(const StationFiles&)> operation;
};

const Case kCases[] = {
    {"STATUS.DAT", [](const StationFiles& files) { writeStatus(files, StatusFile{}); }},
    {"LOG.DAT", [](const StationFiles& files) { prependLogLine(files, "new"); }},
    {"USER.DAT", [](const StationFiles& files) { openUserRegister(files); }},
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Entries of the directory whose names start with a dot: temporary files.
int hiddenEntries(const std::string& directory) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().front() == '.') ++count;
    }
    return count;
}

TEST(ReadOnlyFiles, AreAnErrorNamingTheFileAndStayAsTheyWere) {
    for (const auto& c : kCases) {
        TestStation station;
        // The directory is open to all: only the file's own mode stands in
        // the way, as when a sysop marks a file read-only.
        ASSERT_EQ(::chmod(station.dir.path().c_str(), 0777), 0);
        const std::string path = station.dir.file(c.file);
        station.dir.write(c.file, "old\r\n");
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

        auto result =
            withoutPrivileges([&] { return failingFile([&] { c.operation(station.files); }); });
        if (!result) GTEST_SKIP() << "root cannot run this test as an unprivileged user here";
        EXPECT_EQ(*result, c.file);
        EXPECT_EQ(station.dir.read(c.file), "old\r\n") << c.file;
        EXPECT_EQ(modeOf(path), 0444u) << c.file;
        EXPECT_EQ(hiddenEntries(station.dir.path()), 0) << c.file;
    }
}

TEST(ReadOnlyFiles, AWritableFileOfAnotherOwnerIsRewrittenWithItsMode) {
    for (const auto& c : kCases) {
        TestStation station;
        ASSERT_EQ(::chmod(station.dir.path().c_str(), 0777), 0);
        const std::string path = station.dir.file(c.file);
        station.dir.write(c.file, "old\r\n");
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

        // As root this is another user's file: its owner cannot be kept, and
        // that is no reason to fail.
        auto result =
            withoutPrivileges([&] { return failingFile([&] { c.operation(station.files); }); });
        if (!result) GTEST_SKIP() << "root cannot run this test as an unprivileged user here";
        EXPECT_EQ(*result, "no error") << c.file;
        EXPECT_EQ(modeOf(path), 0666u) << c.file;
        EXPECT_EQ(hiddenEntries(station.dir.path()), 0) << c.file;
    }
}

}  // namespace
}  // namespace station
