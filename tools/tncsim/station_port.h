// The stations port as a calling station's terminal sees it: a TCP
// connection from nc or telnet.
//
// Incoming: telnet commands are answered (every option refused, so a telnet
// client stays in its line-by-line mode with local echo) and removed; the
// line ends of either program (LF, CR LF, CR NUL) become one CR, the TNC's
// line end. Outgoing: CR becomes CR LF so each line starts at the left of
// the caller's terminal; 0xFF is doubled as telnet framing wants.
#pragma once

#include <string>
#include <string_view>

#include "platform/rfc2217.h"

namespace station::tncsim {

class StationPort {
  public:
    // What the station sent, as the TNC takes it; negotiation answers for
    // the station are appended to `answers`.
    std::string fromStation(std::string_view wire, std::string& answers);
    // What the TNC sends, as it goes on the wire.
    std::string toStation(std::string_view text);

  private:
    rfc2217::Decoder decoder_;
    rfc2217::Negotiation negotiation_;
    bool afterCrIn_ = false;   // the last byte taken was a CR (its LF or NUL is due)
    bool afterCrOut_ = false;  // the last byte sent was a CR (an LF of the host's is dropped)
};

}  // namespace station::tncsim
