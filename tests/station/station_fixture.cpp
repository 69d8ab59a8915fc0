/*
 * Builds a complete station in a scratch directory and drives it in one of two ways. The
 * constructor lays down the data files, directories and empty texts, while the configuration stays
 * in the maps until run() or makeHost() writes it, so a test must change the maps before either
 * call. run() plays the whole program; makeHost() prepares a host on which single operations can
 * be called. Afterwards the reading functions, linesToStation() and consoleRow() show what was
 * left on disk, sent to the TNC and drawn.
 */
#include "tests/station/station_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "host/station/start_notices.h"
#include "host/station/startup.h"
#include "host/station/station_main.h"
#include "host/station/sysop_keys.h"

namespace testing_support {

StationFixture::StationFixture() {
    settings = {
        {8, "JR1HST"}, {9, "9600"},    {10, "JR1SYS"}, {11, "600"},   {12, "0"}, {13, "BBS/"},
        {24, "5"},     {35, "BD0/"},   {36, "0"},      {37, "-"},     {38, "9"}, {39, "00/00"},
        {40, "0"},     {41, "1"},      {42, "0"},      {43, "TEXT/"}, {44, "0"}, {45, "JR1HST BBS"},
        {46, "term"},  {47, "SECRET"}, {48, "0"},      {49, "0"},     {50, "0"}, {51, "0"},
        {52, "0"},     {53, "0"},      {54, "0"},      {55, "0"},     {56, "0"}, {57, "0"},
        {58, "0"},     {59, "0"},      {60, "ON"},     {61, "-"},
    };
    const char* titles[] = {"0MAIL", "1FREE",  "0TECH",  "0LOCAL", "0SALE",
                            "0SIX",  "0SEVEN", "0EIGHT", "0NINE",  "0LIMITED"};
    for (int n = 0; n < 10; ++n) {
        settings[14 + n] = "BD" + std::to_string(n) + "/";
        settings[25 + n] = titles[n];
    }
    platform.setWorkingDirectory(directory.path());
    write("LOG.DAT", "");
    // The second line is the user count. seedUsers() replaces this file together with USER.DAT so
    // that the two agree.
    write("STATUS.DAT", "0\r\n0\r\n\r\n\r\n0\r\nOFF\r\n\r\n");
    for (int n = 0; n < 10; ++n)
        std::filesystem::create_directories(directory.file("BBS/BD" + std::to_string(n)));
    std::filesystem::create_directories(directory.file("TEXT"));
    // Every text a session of the fixture's configuration (no fortune)
    // reads, empty, so a test sees only what it wrote and the start-up names
    // none as missing; a test of a missing text removes it.
    for (const host::StationText& text : host::textsTheSessionsRead(station::StationConfig{}))
        write("TEXT/" + text.name, "");
}

void StationFixture::writeText(const std::string& name, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    write("TEXT/" + name, bytes);
}

// A file that cannot be opened reads as an empty string; use exists() to tell a missing file from
// an empty one.
std::string StationFixture::read(const std::string& name) const {
    std::ifstream in(directory.file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the pair CR LF ends a line; a lone CR or LF stays in the text. "a\r\n\r\nb" gives "a", ""
// and "b".
std::vector<std::string> StationFixture::readLines(const std::string& name) const {
    std::vector<std::string> lines;
    std::string bytes = read(name), line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
        } else {
            line += bytes[i];
        }
    }
    // A last line without CR LF is kept, but a file ending in CR LF yields no extra empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool StationFixture::exists(const std::string& name) const {
    return std::filesystem::exists(directory.file(name));
}

void StationFixture::writeConfig() {
    std::string bytes;
    for (int line = 1; line <= 61; ++line) {
        auto it = settings.find(line);
        std::string label = station::leftField("SETTING " + std::to_string(line), 24);
        // A line missing from the map is cut to 10 characters and so ends before column 25,
        // whereas one set to "" keeps its full 24-column label.
        bytes += (it == settings.end() ? label.substr(0, 10) : label + it->second) + "\r\n";
    }
    // A message set above lastMessage is not written; raise lastMessage first.
    for (int number = 62; number <= lastMessage; ++number) {
        auto it = messages.find(number);
        bytes +=
            (it == messages.end() ? "MSG" + std::to_string(number) + "[#?_]" : it->second) + "\r\n";
    }
    write("CONFIG34.DAT", bytes);
}

// Each call replaces the previous host, so references to the earlier one dangle. host() may be
// used only after this.
host::Host& StationFixture::makeHost() {
    writeConfig();
    host_ = std::make_unique<host::Host>(platform);
    auto& h = *host_;
    h.config = station::loadStationConfig(platform.mapPath("CONFIG34.DAT"));
    host::calibratePauses(h);
    h.currentBoardDirectory = h.config.baseDirectory + h.config.mailDirectory;
    h.generalErrorHandlingArmed = true;
    host::armSysopKeys(h);
    platform.console().setScrollRegion(2, 24);
    return h;
}

// The program runs on the platform alone and leaves host_ untouched, so host() does not give the
// host that ran here.
std::optional<int> StationFixture::run() {
    writeConfig();
    try {
        return host::runHost(platform);
    } catch (const Idle&) {
        return std::nullopt;
    }
}

std::vector<std::string> StationFixture::linesToStation() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : platform.tnc.transparentOut) {
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last CR, such as a prompt still waiting for its answer, becomes the final
    // entry.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string StationFixture::consoleRow(int row) {
    return station::trimRightBlanks(platform.console().text().rowBytes(row));
}

}  // namespace testing_support
