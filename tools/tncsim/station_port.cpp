#include "tools/tncsim/station_port.h"

namespace station::tncsim {

std::string StationPort::fromStation(std::string_view wire, std::string& answers) {
    std::string text;
    for (const rfc2217::Event& event : decoder_.feed(wire)) {
        if (event.kind != rfc2217::Event::Kind::kData) {
            answers += negotiation_.answer(event);
            continue;
        }
        for (char c : event.bytes) {
            if ((c == '\n' || c == '\0') && afterCrIn_) {
                afterCrIn_ = false;  // the second half of CR LF or CR NUL
                continue;
            }
            afterCrIn_ = c == '\r';
            text += c == '\n' ? '\r' : c;
        }
    }
    return text;
}

std::string StationPort::toStation(std::string_view text) {
    std::string wire;
    for (char c : text) {
        if (c == '\n' && afterCrOut_) {
            afterCrOut_ = false;
            continue;
        }
        afterCrOut_ = c == '\r';
        wire += c;
        if (c == '\r') wire += '\n';
    }
    return rfc2217::encodeData(wire);
}

}  // namespace station::tncsim
