// AX.25 frames as a KISS TNC passes them (no flags, no FCS), and the
// information field of XID.
//
// Address field: 2 to 10 addresses of 7 bytes, the destination, the source
// and up to 8 digipeaters. Each is six letters or digits shifted left one bit
// (blank padded), then one byte
//
//   bit 7     C (destination, source: command/response) or H (digipeater:
//             has been repeated)
//   bits 6-5  reserved, sent as 1 1
//   bits 4-1  SSID 0-15
//   bit 0     1 on the last address of the field
//
// A command has the destination's C bit set and the source's clear, a
// response the other way round (both equal: an AX.25 1.x station, taken as a
// command).
//
// Control field, modulo 8 one byte, modulo 128 two for I and S frames (the
// first byte sent first; U frames are one byte either way):
//
//   I   N(R)<<5 | P<<4 | N(S)<<1           mod 128: N(S)<<1, then N(R)<<1 | P
//   S   N(R)<<5 | P/F<<4 | SS<<2 | 01      mod 128: SS<<2 | 01, then N(R)<<1 | P/F
//       SS: 00 RR, 01 RNR, 10 REJ, 11 SREJ
//   U   MMM P/F MM 11: SABME 6F, SABM 2F, DISC 43, DM 0F, UA 63, FRMR 87,
//       UI 03, XID AF, TEST E3 (P/F is 0x10)
//
// I and UI frames carry the PID byte, then the information field; XID,
// TEST, FRMR and a multi-SREJ carry an information field without a PID.
// Whether I and S frames are modulo 8 or 128 is the link's, not the frame's:
// decode() is told.
//
// XID information field: FI 0x82, GI 0x80, a two-byte group length, then
// parameters PI PL PV (PV of PL bytes, most significant first):
//   2 classes of procedures (2 bytes: ABM 0x0100, half duplex 0x2000, full
//     duplex 0x4000)
//   3 HDLC optional functions (3 bytes: REJ 0x020000, SREJ 0x040000,
//     extended address 0x800000, modulo 8 0x000400, modulo 128 0x000800,
//     TEST 0x002000, 16-bit FCS 0x008000, synchronous transmit 0x000002,
//     multi-SREJ 0x000020, segmenter 0x000040)
//   5, 6 I field length transmit, receive (in bits)
//   7, 8 window size transmit, receive (frames)
//   9 acknowledge timer T1 (ms)        10 retries N2
// An absent parameter keeps its current value; an unknown one is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::ax25 {

enum class Modulo : uint8_t { k8 = 8, k128 = 128 };

inline constexpr std::size_t kMaxDigipeaters = 8;
inline constexpr uint8_t kPidNoLayer3 = 0xF0;

struct Address {
    std::string call;   // one to six letters or digits, upper case
    uint8_t ssid = 0;   // 0-15
    bool flag = false;  // C bit, or H bit for a digipeater

    // "JA1ABC" or "JA1ABC-1", as a TNC-2 writes it.
    std::string text() const;
    // An address from "CALL[-SSID]" (letters in either case), flag clear.
    static std::optional<Address> parse(std::string_view text);
    // The same station: call and SSID, whatever the flag.
    bool sameStation(const Address& other) const {
        return call == other.call && ssid == other.ssid;
    }
    bool operator==(const Address&) const = default;
};

enum class FrameType {
    kI,
    kRR,
    kRNR,
    kREJ,
    kSREJ,
    kSABM,
    kSABME,
    kUA,
    kDM,
    kDISC,
    kFRMR,
    kUI,
    kXID,
    kTEST,
    kUnknown,  // a control field that is none of the above
};
const char* frameTypeName(FrameType type);

struct Frame {
    Address destination;
    Address source;
    std::vector<Address> digipeaters;
    FrameType type = FrameType::kUI;
    bool command = true;  // from the C bits; encode() sets them from it
    bool pollFinal = false;
    uint8_t ns = 0, nr = 0;
    uint8_t pid = kPidNoLayer3;  // I and UI
    std::string info;
    uint16_t control = 0;  // the control field as received (first byte low)

    bool isSupervisory() const;
    bool operator==(const Frame&) const = default;
};

std::string encode(const Frame& frame, Modulo modulo = Modulo::k8);
// nullopt when the bytes are no AX.25 frame: a short or overlong address
// field, a character that is no letter or digit, no control field, an I or
// UI frame without its PID.
std::optional<Frame> decode(std::string_view bytes, Modulo modulo = Modulo::k8);

// One line for logs and test messages: "JA1ABC>JL1XYZ-1,RELAY*: I cmd P S2 R5 [12 bytes]".
std::string describe(const Frame& frame);

// --- XID ------------------------------------------------------------------

// The ways to ask for frames again (a set of these in the optional functions).
enum RejectMode : uint8_t { kRej = 1, kSrej = 2, kMultiSrej = 4 };

struct XidParameters {
    std::optional<bool> fullDuplex;
    std::optional<uint8_t> rejectModes;  // RejectMode bits
    std::optional<Modulo> modulo;
    std::optional<uint32_t> iFieldTxBytes, iFieldRxBytes;
    std::optional<uint32_t> windowTx, windowRx;
    std::optional<uint32_t> ackTimerMs;
    std::optional<uint32_t> retries;
    bool operator==(const XidParameters&) const = default;
};

std::string encodeXid(const XidParameters& parameters);
// nullopt when the field is malformed (wrong identifiers, a length beyond
// the field); an empty field is valid and sets nothing.
std::optional<XidParameters> decodeXid(std::string_view info);

}  // namespace station::ax25
