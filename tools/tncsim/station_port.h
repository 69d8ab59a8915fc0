// The stations port as a calling station's terminal sees it: a TCP
// connection from nc or telnet.
//
// Incoming: telnet commands are answered (every option refused, so a telnet
// client stays in its line-by-line mode with local echo) and removed; the
// line ends of either program (LF, CR LF, CR NUL) become one CR, the TNC's
// line end. Outgoing: CR becomes CR LF so each line starts at the left of
// the caller's terminal; 0xFF is doubled as telnet framing wants.
//
// The station speaks Shift-JIS, as a radio caller's terminal takes it. With
// the UTF-8 charset the port turns it into UTF-8 for a caller in a UTF-8
// terminal (the PC-98 rows included) and what the caller types back into
// Shift-JIS; a character cut between two reads waits for its other half.
#pragma once

#include <string>
#include <string_view>

#include "platform/serial/rfc2217.h"

namespace station::tncsim {

enum class CallerCharset { kRaw, kUtf8 };

class StationPort {
  public:
    explicit StationPort(CallerCharset charset = CallerCharset::kRaw) : charset_(charset) {}

    // What the station sent, as the TNC takes it; negotiation answers for
    // the station are appended to `answers`.
    std::string fromStation(std::string_view wire, std::string& answers);
    // What the TNC sends, as it goes on the wire.
    std::string toStation(std::string_view text);

  private:
    std::string toCallerCharset(std::string text);
    std::string fromCallerCharset(std::string text);

    CallerCharset charset_;
    std::string heldOut_;  // a Shift-JIS lead byte whose trail byte is still to come
    std::string heldIn_;   // the start of a UTF-8 sequence still to be completed
    rfc2217::Decoder decoder_;
    rfc2217::Negotiation negotiation_;
    bool afterCrIn_ = false;   // the last byte taken was a CR (its LF or NUL is due)
    bool afterCrOut_ = false;  // the last byte sent was a CR (an LF of the host's is dropped)
};

}  // namespace station::tncsim
