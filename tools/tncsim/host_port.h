// The host's side of the simulator: an RFC 2217 server, as a serial-port
// bridge serves a TNC's port. It undoes the telnet framing, answers option
// negotiation and the COM-PORT-OPTION requests, turns SET-CONTROL break-on
// followed by break-off into the TNC's break, and reports carrier detect with
// NOTIFY-MODEMSTATE once the client has asked for the modem state (by a
// SET-MODEMSTATE-MASK or a NOTIFY-MODEMSTATE poll).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial/rfc2217.h"
#include "tools/tncsim/tnc.h"

namespace station::tncsim {

class HostPort {
  public:
    explicit HostPort(TrafficLog& log) : log_(log) {}

    // What the server says first: it offers BINARY both ways and asks for
    // the COM-PORT-OPTION.
    std::string greeting();
    // Takes bytes from the host: data and breaks go to `tnc` in the order they
    // came, answers for the host are appended to `wire`.
    void receive(std::string_view bytes, Tnc& tnc, std::string& wire);
    // Data for the host, framed.
    static std::string frame(std::string_view data) { return rfc2217::encodeData(data); }
    // Follows the TNC's carrier; a change is reported to the host when it
    // asked for reports.
    void updateCarrier(const Tnc& tnc, std::string& wire);

  private:
    void comPort(const rfc2217::ComPortMessage& message, Tnc& tnc, std::string& wire);
    uint8_t modemState() const;

    TrafficLog& log_;
    rfc2217::Decoder decoder_;
    rfc2217::Negotiation negotiation_;
    bool carrier_ = false;
    bool breakHeld_ = false;
    bool reportModemState_ = false;
    uint8_t modemMask_ = 0xFF;
    uint32_t baudRate_ = 9600;
    uint8_t dataSize_ = 8, parity_ = 1, stopSize_ = 1;
};

}  // namespace station::tncsim
