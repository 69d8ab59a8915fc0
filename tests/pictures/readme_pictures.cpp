// readme-pictures DEMO_DIR OUT_DIR: the two pictures of the README's first
// ten minutes, made again whenever the station changes (scripts/readme-pictures).
//
// The station's own code runs on a copy of the demo station on the scripted
// machine of the tests (a virtual clock, a TNC that answers every command and
// plays a calling station), so the pictures show exactly what the programs
// show. OUT_DIR/console.png is the sysop's console as the console snapshot
// draws it; OUT_DIR/caller-session.png is what the caller's terminal shows:
// every byte the station sent in the session, with the caller's own lines
// echoed where they were typed, through the same console device (so the
// colours the station sends are drawn) and the same snapshot.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch_directory.h"
#include "common/sjis.h"
#include "host/station/station_main.h"
#include "platform/console/snapshot.h"
#include "tests/support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the caller types after the callsign: the list of board 1, one
// message, and the count of new messages per board, then nothing (the
// session stays at the prompt).
const std::vector<std::string> kCallerLines = {"F", "R 6", "N", "2"};

// The caller's terminal: the station ends its lines with CR alone, which the
// TNC's converse mode turns into a new line for the caller.
std::string asTerminalSees(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        out += c;
        if (c == '\r') out += '\n';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: readme-pictures DEMO_DIR OUT_DIR\n", stderr);
        return 2;
    }
    const fs::path demo = argv[1], out = argv[2];
    station::ScratchDirectory station;
    fs::copy(demo, station.path(), fs::copy_options::recursive);

    testing_support::FakePlatform machine;
    machine.setWorkingDirectory(station.path());
    machine.setClock({2026, 12, 21, 20, 15, 0});
    machine.idleLimit = 30min;

    // The caller's side, in the order it happened: what the station sent,
    // and each line the caller typed when the TNC passed it on.
    std::string callerSaw;
    std::size_t sent = 0, linesLeft = 0;
    bool called = false;
    machine.onWait = [&] {
        if (!called) return;
        if (machine.tnc.stationLines.size() < linesLeft) {
            const std::size_t typed = kCallerLines.size() - linesLeft;
            callerSaw += kCallerLines[typed] + "\r";
            linesLeft = machine.tnc.stationLines.size();
        }
        callerSaw += machine.tnc.transparentOut.substr(sent);
        sent = machine.tnc.transparentOut.size();
    };
    machine.at(5s, [&] {
        machine.tnc.connect("JA1AAA", kCallerLines);
        called = true;
        linesLeft = kCallerLines.size();
        callerSaw = "JA1AAA\r";
    });
    bool pictured = false;
    machine.at(2min, [&] {
        platform::Console caller;
        caller.writeDevice(asTerminalSees(callerSaw));
        for (const auto& [console, name] : {std::pair{&machine.console(), "console.png"},
                                            std::pair{&caller, "caller-session.png"}}) {
            const std::string failure = platform::writeSnapshotPng(*console, (out / name).string());
            if (!failure.empty()) {
                std::fprintf(stderr, "readme-pictures: %s: %s\n", name, failure.c_str());
                std::exit(1);
            }
        }
        pictured = true;
        throw testing_support::Idle{};
    });
    try {
        host::runHost(machine);
    } catch (const testing_support::Idle&) {
    }
    if (!pictured) {
        std::fputs("readme-pictures: the station ended before the pictures were taken\n", stderr);
        return 1;
    }
    std::printf("readme-pictures: %s and %s written\n", (out / "console.png").c_str(),
                (out / "caller-session.png").c_str());
    return 0;
}
