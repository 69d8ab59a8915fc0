/*
 * Copies a text file named at the console into an open message body, echoing each line on the way.
 * The typed name is trimmed, mapped to a host path and opened only if it leads to a regular file;
 * lines then pass from the reader to the console and the body until the reader yields nothing. A
 * name that cannot be opened and a read that fails share one failure report, while reaching the
 * end gives a beep and a success line.
 */
#include "host/store/upload.h"

#include <sys/stat.h>

#include <optional>

#include "common/errors.h"
#include "common/sjis.h"
#include "common/text.h"
#include "host/link/link_io.h"

namespace host {
namespace {

constexpr int kPromptColour = 6;
constexpr int kTextColour = 7;
constexpr int kFailureColour = 4;

// The file to insert, or nothing when it cannot be opened. Only a plain
// file is taken: a device or a pipe named by mistake could go on for ever.
std::optional<station::TextReader> openToInsert(const std::string& path, const std::string& name) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    try {
        return station::TextReader(path, name);
    } catch (const station::StationError&) {
        return std::nullopt;
    }
}

void reportNoFile(Host& host) {
    auto& con = host.platform.console();
    con.newLine();
    con.setColour(kFailureColour, 0);
    host.platform.beep();
    con.print(station::sjis("* No File's !!（Return writing）"));
    con.newLine();
    con.newLine();
    con.setColour(kTextColour, 0);
}

}  // namespace

void insertFileIntoBody(Host& host, station::TextWriter& body) {
    auto& con = host.platform.console();
    con.newLine();
    con.setColour(kPromptColour, 0);
    con.print(station::sjis("* File Name? (例 B:\\TEST) ＞"));
    con.setColour(kTextColour, 0);
    readInputLine(host);
    const std::string name = station::trimBlanks(typedText(host));

    std::optional<station::TextReader> file = openToInsert(host.platform.mapPath(name), name);
    if (!file) {
        reportNoFile(host);
        return;
    }
    while (true) {
        std::optional<std::string> line;
        // Only the read is inside the try, so an error from writing the body is not reported as a
        // missing file but passes on to the caller.
        try {
            line = file->readLine();
        } catch (const station::StationError&) {
            file.reset();
            reportNoFile(host);
            return;
        }
        // The test is on the optional, not on the text: an empty line is still a value and is
        // copied.
        if (!line) break;
        con.setColour(kTextColour, 0);
        con.print(*line);
        con.newLine();
        body.writeLine(*line);
        body.flush();
    }
    file.reset();
    host.platform.beep();
    con.setColour(kPromptColour, 0);
    con.print(station::sjis("* <<UP OK!>>"));
    con.newLine();
    con.newLine();
    con.setColour(kTextColour, 0);
}

}  // namespace host
