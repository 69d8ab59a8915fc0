// KISS: the framing between a host and a TNC that passes AX.25 frames only
// (a KISS TNC, a sound-card modem's KISS port). Over the byte stream each
// frame is
//
//   FEND  command  contents  FEND
//
// with FEND 0xC0 inside a frame sent as FESC TFEND (0xDB 0xDC) and FESC as
// FESC TFESC (0xDB 0xDD). The command byte's high nibble is the TNC's port
// (0-15), its low nibble the command:
//
//   0 data          an AX.25 frame, without its FCS
//   1 TXDELAY       one byte, keying delay in 10 ms units
//   2 persistence   one byte, p = (value + 1) / 256
//   3 slot time     one byte, in 10 ms units
//   4 TX tail       one byte, in 10 ms units
//   5 full duplex   one byte, 0 half, else full
//   6 set hardware  TNC specific
//
// and the whole byte 0xFF, port nibble and all, leaves KISS mode (the
// "return" frame). A frame is bounded: what the decoder holds never exceeds
// its limit, and a longer frame is dropped up to its closing FEND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace station::kiss {

inline constexpr char kFend = '\xC0';
inline constexpr char kFesc = '\xDB';
inline constexpr char kTfend = '\xDC';
inline constexpr char kTfesc = '\xDD';

enum class Command : uint8_t {
    kData = 0,
    kTxDelay = 1,
    kPersistence = 2,
    kSlotTime = 3,
    kTxTail = 4,
    kFullDuplex = 5,
    kSetHardware = 6,
    kReturn = 0xFF,
};

inline constexpr uint8_t kMaxPort = 15;
// The longest frame contents the decoder takes: an AX.25 frame of ten
// addresses, two control bytes, the PID and an information field of 2048.
inline constexpr std::size_t kMaxContents = 70 + 2 + 1 + 2048;

struct Frame {
    uint8_t port = 0;
    Command command = Command::kData;
    std::string contents;
    bool operator==(const Frame&) const = default;
};

// The frame on the wire, FENDs at both ends. `port` above 15 is cut to its
// low nibble; the port of kReturn is not sent.
std::string encode(const Frame& frame);
std::string encodeData(uint8_t port, std::string_view ax25Frame);
std::string encodeParameter(uint8_t port, Command command, uint8_t value);
std::string encodeReturn();

// Frames out of the byte stream, also when it comes in pieces of any size.
// Bytes outside a frame (before the first FEND, noise) are dropped.
class Decoder {
  public:
    explicit Decoder(std::size_t maxContents = kMaxContents) : maxContents_(maxContents) {}

    // Appends the frames `bytes` completes to `frames`.
    void feed(std::string_view bytes, std::vector<Frame>& frames);
    // Frames dropped for being longer than the limit.
    std::size_t oversized() const { return oversized_; }

  private:
    void finish(std::vector<Frame>& frames);

    std::size_t maxContents_;
    bool inFrame_ = false;  // a FEND has opened a frame
    bool escaped_ = false;  // the last byte was FESC
    bool tooLong_ = false;  // the current frame is being dropped
    std::string pending_;   // the command byte and contents so far
    std::size_t oversized_ = 0;
};

}  // namespace station::kiss
