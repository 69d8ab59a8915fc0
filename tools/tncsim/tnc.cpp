/*
 * Follows one caller from opening the port to leaving it, and passes the traffic to `model_`. A
 * caller starts in kAwaitingCallsign, where input is gathered into lines until one parses as a
 * callsign; connected() then moves it to kConnected, and its data goes straight to the model.
 * kClosing means that queued words may still go out but input is ignored, until stationGone()
 * returns the state to kNone. Replies collect in `stationOut_`.
 */
#include "tools/tncsim/tnc.h"

namespace station::tncsim {

namespace {

constexpr const char* kCallsignPrompt = "Callsign (e.g. JA1ABC-1, or JA1ABC-1 VIA DIGI1,DIGI2): ";

}  // namespace

void Tnc::replyToStation(std::string_view text) {
    log_.line(Direction::kTncToStation, model_.mode(), text);
    stationOut_ += text;
}

void Tnc::stationOpened() {
    station_ = StationState::kAwaitingCallsign;
    // An earlier caller's half-typed line and failed tries must not count against this one.
    callerLine_.clear();
    callsignTries_ = 0;
    log_.event(model_.mode(), "station opened a connection");
    replyToStation(kCallsignPrompt);
}

std::string Tnc::refuseExtraStation() {
    log_.event(model_.mode(), "further station refused: one is already there");
    // The text is returned and not queued, because `stationOut_` belongs to the station already
    // there.
    const std::string text = "*** BUSY fm " + model_.settings().myCall + "\r";
    log_.line(Direction::kTncToStation, model_.mode(), text);
    return text;
}

void Tnc::stationData(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The state is tested for every byte because callerLine() can change it midway. If
        // "JA1ABC\rhello\r" arrives in one read and the call is accepted, the CR at index 6
        // connects and "hello\r" goes to the model.
        if (station_ == StationState::kConnected) {
            model_.stationData(bytes.substr(i));
            return;
        }
        if (station_ != StationState::kAwaitingCallsign) return;  // closing: the rest is dropped
        if (bytes[i] == '\r') {
            callerLine();
        } else if (callerLine_.size() < kMaxCallerLine) {
            callerLine_ += bytes[i];
        }
    }
}

void Tnc::callerLine() {
    // Emptying the buffer first means every way out of this method leaves it ready for the next
    // line.
    const std::string line = std::exchange(callerLine_, {});
    log_.line(Direction::kStationToTnc, model_.mode(), line);
    const std::optional<CallerId> caller = tnc2::parseCallerLine(line);
    if (!caller) {
        if (++callsignTries_ >= kCallsignTries) {
            replyToStation("No valid callsign: goodbye.\r");
            log_.event(model_.mode(), "caller closed: no valid callsign");
            station_ = StationState::kClosing;
            return;
        }
        replyToStation("Not a callsign.\r");
        replyToStation(kCallsignPrompt);
        return;
    }
    // On success nothing is set here; the move to kConnected happens in connected().
    if (!model_.incomingCall(*caller)) {
        replyToStation("*** BUSY fm " + model_.settings().myCall + "\r");
        station_ = StationState::kClosing;
    }
}

void Tnc::connected(const CallerId&) {
    station_ = StationState::kConnected;
    replyToStation("*** CONNECTED to " + model_.settings().myCall + "\r");
}

void Tnc::sendPacket(std::string_view packet) {
    if (station_ == StationState::kConnected) stationOut_ += packet;
}

void Tnc::disconnect() {
    if (station_ != StationState::kConnected) return;
    // The leading CR puts the notice on its own line even if the last data did not end one.
    replyToStation("\r*** DISCONNECTED\r");
    station_ = StationState::kClosing;
}

void Tnc::sendUnproto(const CallerId&, std::string_view) {
    log_.event(model_.mode(), "transmitted unconnected");
}

void Tnc::stationNotReading() {
    if (station_ != StationState::kConnected) {
        station_ = StationState::kClosing;
        return;
    }
    // Cleared before the call to drop the unread data, and again after it to drop any reply the
    // call may have queued.
    stationOut_.clear();
    model_.stationGone("the station does not take its data");
    stationOut_.clear();
}

void Tnc::stationGone() {
    switch (station_) {
        case StationState::kNone:
            return;
        case StationState::kAwaitingCallsign:
            if (!callerLine_.empty()) {
                // Logs what was typed without a closing CR, which callerLine() never got to see.
                log_.line(Direction::kStationToTnc, model_.mode(), callerLine_, "(unterminated)");
            }
            log_.event(model_.mode(), "station hung up before its callsign");
            break;
        case StationState::kConnected:
            model_.stationGone("the station hung up");
            break;
        case StationState::kClosing:
            break;
    }
    // The state changes only after the model has been told, so anything it calls back meanwhile
    // still sees kConnected. Clearing the output then keeps leftovers from reaching the next
    // caller.
    station_ = StationState::kNone;
    stationOut_.clear();
}

}  // namespace station::tncsim
