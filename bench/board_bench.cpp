// The board commands on a station of ten boards of 10,000 messages each:
// one listing page, the reading of one message, and the login's count of
// new messages over all boards when everything is new (the longest count).
//
//   build/bin/board_bench
#include <benchmark/benchmark.h>

#include "host/commands/boards.h"
#include "host/commands/new_messages.h"
#include "host/commands/reading.h"
#include "tests/station/seed_records.h"
#include "tests/station/station_fixture.h"

namespace {

using testing_support::SeedMessage;

constexpr int kBoards = 10;
constexpr int kMessages = 10000;

// A station in session with JA1ABC on board 1, made once for all benchmarks.
struct LargeStation {
    testing_support::StationFixture station;
    host::Host* host = nullptr;

    LargeStation() {
        station.setSetting(24, "10");
        for (int b = 0; b < kBoards; ++b) {
            std::vector<SeedMessage> messages(kMessages);
            for (int n = 0; n < kMessages; ++n) {
                SeedMessage& m = messages[static_cast<std::size_t>(n)];
                m.postDate = "2026-12-" + std::to_string(10 + n * 10 / kMessages);
                m.title = "MESSAGE " + std::to_string(n + 1) + " ON BOARD " + std::to_string(b);
                if (n % 7 == 0) {
                    m.messageState = "PN";
                    m.toCall = "JA1QQQ";
                }
            }
            testing_support::seedBoard(station, b, messages);
        }
        std::string body = " ALL 2026-12-15 10:00:00 JA1ZZZ MESSAGE\r\n";
        for (int line = 0; line < 20; ++line)
            body += "A line of the message body, about as long as a station writes it.\r\n";
        station.write("BBS/BD1/5001", body);

        host::Host& h = station.makeHost();
        station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.connected = true;
        h.sessionActive = true;
        h.session.callsign = "JA1ABC";
        h.session.loginCountText = " 4";
        h.session.writeCountText = " 7";
        h.session.sessionLinesPerPage = "10";
        host::makeBoardCurrent(h, 1);
        host = &h;
    }

    void forget() {
        station.platform.tnc.transparentOut.clear();
        station.platform.tnc.written.clear();
    }
};

LargeStation& largeStation() {
    static LargeStation s;
    return s;
}

void BM_ListingPage(benchmark::State& state) {
    LargeStation& s = largeStation();
    host::Host& h = *s.host;
    for (auto _ : state) {
        s.station.platform.tnc.stationLines.push_back("N");  // the answer to the page question
        h.currentLine = "F\r\n";
        host::ListingResult result = host::listBoard(h, {});
        benchmark::DoNotOptimize(result);
        s.forget();
    }
}
BENCHMARK(BM_ListingPage)->Unit(benchmark::kMicrosecond);

void BM_ReadOneMessage(benchmark::State& state) {
    LargeStation& s = largeStation();
    host::Host& h = *s.host;
    for (auto _ : state) {
        h.currentLine = "R5001\r\n";
        host::readCommand(h);  // with its prompt
        s.forget();
    }
}
BENCHMARK(BM_ReadOneMessage)->Unit(benchmark::kMicrosecond);

void BM_LoginCountAllNew(benchmark::State& state) {
    LargeStation& s = largeStation();
    host::Host& h = *s.host;
    h.session.sinceStamp = host::makeSinceStamp("", "");  // a session cut off: all is new
    for (auto _ : state) {
        host::NewMessageCounts counts = host::countNewMessages(h);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_LoginCountAllNew)->Unit(benchmark::kMillisecond);

void BM_LoginCountSinceYesterday(benchmark::State& state) {
    LargeStation& s = largeStation();
    host::Host& h = *s.host;
    h.session.sinceStamp = "202612190000";  // the last tenth of every board is new
    for (auto _ : state) {
        host::NewMessageCounts counts = host::countNewMessages(h);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_LoginCountSinceYesterday)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
