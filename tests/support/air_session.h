// The session a caller has with the station on the air, for the tests that
// compare it with the same session over tncsim: the caller's whole session
// (login, U, L, V, F, R, W in Shift-JIS, N, B) and what of it differs from
// run to run (times, dates, minutes, the fortune, a prompt's prize); and
// what a modem's log tells of the frames on the air.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/agw_frame.h"
#include "tests/support/e2e_harness.h"

namespace testing_support {

// The station's prompt in the demo.
const std::string& demoPrompt();
// The prompts in what a caller has received.
std::size_t promptsReceived(const Caller& caller);
bool waitForPrompts(Caller& caller, std::size_t count, Millis timeout);
// The bytes with what differs from run to run replaced by marks.
std::string withoutClockAndFortune(const std::string& bytes);
// The whole session of a new caller, each command typed once the station has
// answered the one before; what the caller received.
std::string wholeSession(StationRun& run, Millis perCommand,
                         const std::string& callsign = "JA1ABC");

// The frames of `kind` ("(I ", "(SABM", "(DM") from `from` to `to` in a
// modem's log (AirPath::stationModemLog()): with `sent` those it sent
// ("[0L] FROM>TO,DIGI:(I cmd, ..."), else those it heard ("[0.3] ...").
// `to` may carry digipeaters ("JA1ABC,JA1DGI*"); without them it takes the
// frames over any path too.
std::size_t framesInModemLog(std::string_view log, std::string_view from, std::string_view to,
                             bool sent, std::string_view kind = "(I ");

// A station of the test's own on a modem, speaking AGW itself (direwolf's own
// AX.25 then), e.g. for a call that the station refuses.
class AgwStation : public Connection {
  public:
    void send(const station::agw::Frame& frame);
    // Waits for a frame of `kind` from the server; the frames before it are dropped.
    std::optional<station::agw::Frame> expect(char kind, Millis timeout);

  protected:
    void absorb(std::string_view wire) override { decoder_.feed(wire, frames_); }

  private:
    station::agw::Decoder decoder_;
    std::vector<station::agw::Frame> frames_;
};

}  // namespace testing_support
