// The AGWPE network protocol of a software TNC (direwolf's AGW port): frames
// of a 36-byte header and data, both ways over one TCP connection.
//
//   offset  size  field
//        0     1  radio port (0 = the first)        1-3 reserved
//        4     1  kind, a letter (below)            5   reserved
//        6     1  PID of the AX.25 frame            7   reserved
//        8    10  callFrom, NUL-padded (at most 9 characters)
//       18    10  callTo
//       28     4  data length, little-endian
//       32     4  reserved
//       36     n  data
//
// Kinds this system uses (client to server, then server to client):
//   'X' register callFrom (answer 'X', data 1 byte: 1 accepted)  'x' unregister
//   'C' connect callFrom to callTo            'v' the same through digipeaters
//   'D' data on the link callFrom-callTo      'd' disconnect it
//   'Y' frames outstanding on the link (answer 'Y', data uint32 little-endian)
//   'M' an unconnected (UI) frame, the data as text   'V' the same via digipeaters
//   'm' monitoring on/off (a toggle)
// and from the server: 'C' a link stands (data "*** CONNECTED To Station X\r\0",
// "With" for one this side started), 'd' a link ended, 'D' data, 'U' and 'I'
// frames heard (a header line " 1:Fm A To B Via D1,D2 <UI ...>[hh:mm:ss]\r",
// then the text), 'S' and 'T' other frames heard and our own.
//
// The data length comes from the other end: a frame claiming more than
// kMaxData is no frame of this protocol, and the connection is given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tnc2/tnc2.h"

namespace station::agw {

inline constexpr std::size_t kHeaderSize = 36;
inline constexpr std::size_t kMaxData = 65536;
// A callsign field holds this many characters and a NUL.
inline constexpr std::size_t kCallField = 10;

struct Frame {
    uint8_t port = 0;
    char kind = 0;
    uint8_t pid = 0;
    std::string callFrom;
    std::string callTo;
    std::string data;
    bool operator==(const Frame&) const = default;
};

std::string encode(const Frame& frame);

// Frames out of the bytes of the connection, also when they come in pieces.
class Decoder {
  public:
    // Appends the whole frames `bytes` completes to `frames`; false once the
    // stream is no AGW stream (a data length beyond kMaxData).
    bool feed(std::string_view bytes, std::vector<Frame>& frames);

  private:
    std::string pending_;
    bool broken_ = false;
};

// The data of 'V' and 'v': the number of digipeaters, then each in a field
// of 10 bytes; for 'V' the text follows.
std::string viaField(const std::vector<std::string>& digipeaters);

// Text data without the NUL that ends it (and anything after that).
std::string_view textOf(std::string_view data);

// The calling station of a 'C' frame from the server: callFrom, and the
// route when the text names one (" Via D1,D2" after the station).
tnc2::CallerId connectedCaller(const Frame& frame);

// A heard frame ('U', 'I') as the TNC's monitor shows it.
tnc2::HeardFrame heardFrame(const Frame& frame);

// The count of an answer 'Y' (nullopt when the data is too short).
std::optional<uint32_t> outstandingCount(const Frame& frame);

}  // namespace station::agw
