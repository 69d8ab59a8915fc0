/*
 * Turns AX.25 frames into bytes and back, and does the same for the parameter list an XID frame
 * carries as its information. Both directions use the same tables of control codes, so a change
 * there alters sending and receiving together. Decoding walks from the front through addresses,
 * control, PID and information, and gives nothing at all when a part is missing or malformed. The
 * caller must name the modulo, because the bytes do not tell whether a numbered frame has one
 * control byte or two. No state is kept between calls, and no frame checksum is added or checked.
 */
#include "platform/ax25/ax25_frame.h"

#include <array>

namespace station::ax25 {

namespace {

// Six bytes of callsign and one that holds the SSID and flag bits.
constexpr std::size_t kAddressBytes = 7;
constexpr std::size_t kMaxAddresses = 2 + kMaxDigipeaters;
// The poll/final bit of a one-byte control field. In the two-byte form it is bit 0 of the second
// byte instead.
constexpr uint8_t kPollFinal8 = 0x10;

// Upper case only: Address::parse raises small letters before asking, while a small letter in a
// received address makes the frame invalid.
bool isCallCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct UnnumberedCode {
    FrameType type;
    uint8_t code;  // the control byte without P/F
};
// Compared with the poll/final bit cleared: a SABM with the bit set arrives as 0x3F and is found
// as 0x2F. A type without an entry here is decoded as kUnknown.
constexpr UnnumberedCode kUnnumbered[] = {
    {FrameType::kSABME, 0x6F}, {FrameType::kSABM, 0x2F}, {FrameType::kDISC, 0x43},
    {FrameType::kDM, 0x0F},    {FrameType::kUA, 0x63},   {FrameType::kFRMR, 0x87},
    {FrameType::kUI, 0x03},    {FrameType::kXID, 0xAF},  {FrameType::kTEST, 0xE3},
};

// The position is the two-bit code sent in bits 2 and 3 of the control byte, RR = 0 up to SREJ =
// 3, so the order must not change.
constexpr FrameType kSupervisory[] = {FrameType::kRR, FrameType::kRNR, FrameType::kREJ,
                                      FrameType::kSREJ};

// Characters are shifted left by one because bit 0 of each address byte is the extension bit: 'A'
// (0x41) is sent as 0x82. Only the final byte of the last address sets that bit. A short call is
// filled with blanks, and anything past six characters is dropped.
void encodeAddress(std::string& out, const Address& address, bool last) {
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = i < address.call.size() ? address.call[i] : ' ';
        out += static_cast<char>(static_cast<uint8_t>(c) << 1);
    }
    // SSID 5 gives 0x6A; with the flag it is 0xEA, and as the last address 0xEB. 0x60 sets the two
    // reserved bits.
    uint8_t ssid = static_cast<uint8_t>(0x60 | ((address.ssid & 0x0F) << 1));
    if (address.flag) ssid |= 0x80;
    if (last) ssid |= 0x01;
    out += static_cast<char>(ssid);
}

// Needs at least seven bytes, which decode() checks before calling. The extension bit of the last
// byte is left for decode() to read, as it ends the address list rather than belonging to the
// address.
std::optional<Address> decodeAddress(std::string_view bytes) {
    Address address;
    bool padding = false;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte & 1) return std::nullopt;  // an extension bit inside the call
        const char c = static_cast<char>(byte >> 1);
        if (c == ' ') {
            // Blanks may only fill up the end, so a character after a blank makes the address
            // invalid.
            padding = true;
        } else if (padding || !isCallCharacter(c)) {
            return std::nullopt;
        } else {
            address.call += c;
        }
    }
    if (address.call.empty()) return std::nullopt;
    const auto last = static_cast<uint8_t>(bytes[6]);
    address.ssid = static_cast<uint8_t>((last >> 1) & 0x0F);
    address.flag = (last & 0x80) != 0;
    return address;
}

}  // namespace

std::string Address::text() const {
    return ssid == 0 ? call : call + "-" + std::to_string(ssid);
}

// Takes "ja1abc-10" as JA1ABC with SSID 10. A dash with nothing after it is refused, and so is an
// SSID above 15, which would not fit its four bits.
std::optional<Address> Address::parse(std::string_view text) {
    const std::size_t dash = text.find('-');
    // Without a dash the count is npos, and substr then takes the whole text.
    const std::string_view base = text.substr(0, dash);
    if (base.empty() || base.size() > 6) return std::nullopt;
    Address address;
    for (char c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!isCallCharacter(c)) return std::nullopt;
        address.call += c;
    }
    if (dash == std::string_view::npos) return address;
    const std::string_view ssid = text.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2) return std::nullopt;
    unsigned value = 0;
    for (char c : ssid) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 15) return std::nullopt;
    address.ssid = static_cast<uint8_t>(value);
    return address;
}

const char* frameTypeName(FrameType type) {
    switch (type) {
        case FrameType::kI:
            return "I";
        case FrameType::kRR:
            return "RR";
        case FrameType::kRNR:
            return "RNR";
        case FrameType::kREJ:
            return "REJ";
        case FrameType::kSREJ:
            return "SREJ";
        case FrameType::kSABM:
            return "SABM";
        case FrameType::kSABME:
            return "SABME";
        case FrameType::kUA:
            return "UA";
        case FrameType::kDM:
            return "DM";
        case FrameType::kDISC:
            return "DISC";
        case FrameType::kFRMR:
            return "FRMR";
        case FrameType::kUI:
            return "UI";
        case FrameType::kXID:
            return "XID";
        case FrameType::kTEST:
            return "TEST";
        case FrameType::kUnknown:
            break;
    }
    return "?";
}

bool Frame::isSupervisory() const {
    for (FrameType t : kSupervisory)
        if (type == t) return true;
    return false;
}

// The flags of the frame's own destination and source are ignored: the command bits are set on
// copies from frame.command. The digipeaters' flags go out as they stand.
std::string encode(const Frame& frame, Modulo modulo) {
    std::string out;
    Address destination = frame.destination;
    Address source = frame.source;
    destination.flag = frame.command;
    source.flag = !frame.command;
    // Digipeaters beyond the limit are left out, so that the address list stays one decode()
    // accepts.
    const std::size_t digis = std::min(frame.digipeaters.size(), kMaxDigipeaters);
    encodeAddress(out, destination, false);
    encodeAddress(out, source, digis == 0);
    for (std::size_t i = 0; i < digis; ++i)
        encodeAddress(out, frame.digipeaters[i], i + 1 == digis);

    const bool extended = modulo == Modulo::k128;
    const auto pf = static_cast<uint8_t>(frame.pollFinal ? 1 : 0);
    bool withPid = false;
    if (frame.type == FrameType::kI) {
        if (extended) {
            // N(S) 5, N(R) 3 and the poll bit give 0x0A 0x07.
            out += static_cast<char>((frame.ns & 0x7F) << 1);
            out += static_cast<char>(((frame.nr & 0x7F) << 1) | pf);
        } else {
            // The same values in one byte: 0x60 for N(R), 0x10 for the poll bit and 0x0A for N(S)
            // make 0x7A.
            out += static_cast<char>(((frame.nr & 7) << 5) | (pf << 4) | ((frame.ns & 7) << 1));
        }
        withPid = true;
    } else if (frame.isSupervisory()) {
        uint8_t ss = 0;
        for (uint8_t i = 0; i < 4; ++i)
            if (kSupervisory[i] == frame.type) ss = i;
        if (extended) {
            out += static_cast<char>((ss << 2) | 0x01);
            out += static_cast<char>(((frame.nr & 0x7F) << 1) | pf);
        } else {
            out += static_cast<char>(((frame.nr & 7) << 5) | (pf << 4) | (ss << 2) | 0x01);
        }
    } else {
        // A type not in the table keeps the frame's own control byte, so a frame decoded as
        // kUnknown is sent again with the same code. The poll/final bit is cleared first and then
        // set from pollFinal alone.
        uint8_t code = static_cast<uint8_t>(frame.control & ~kPollFinal8);
        for (const UnnumberedCode& u : kUnnumbered)
            if (u.type == frame.type) code = u.code;
        out += static_cast<char>(code | (pf << 4));
        withPid = frame.type == FrameType::kUI;
    }
    if (withPid) out += static_cast<char>(frame.pid);
    out += frame.info;
    return out;
}

std::optional<Frame> decode(std::string_view bytes, Modulo modulo) {
    std::array<Address, kMaxAddresses> addresses;
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        // Checked before each address is read, so an address list whose end bit never comes stops
        // here and cannot run past the array or the input.
        if (count == kMaxAddresses || bytes.size() < at + kAddressBytes) return std::nullopt;
        const std::optional<Address> address = decodeAddress(bytes.substr(at, kAddressBytes));
        if (!address) return std::nullopt;
        addresses[count++] = *address;
        const bool last = (static_cast<uint8_t>(bytes[at + 6]) & 1) != 0;
        at += kAddressBytes;
        if (last) break;
    }
    // A destination and a source are the least there can be, and at least one control byte has to
    // follow them.
    if (count < 2 || at >= bytes.size()) return std::nullopt;

    Frame frame;
    frame.destination = addresses[0];
    frame.source = addresses[1];
    frame.digipeaters.assign(addresses.begin() + 2, addresses.begin() + count);
    // Only a clear destination bit with a set source bit makes a response. Two equal bits, as
    // older versions of the protocol send, count as a command.
    frame.command = !(!frame.destination.flag && frame.source.flag);

    const auto first = static_cast<uint8_t>(bytes[at]);
    const bool extended = modulo == Modulo::k128;
    const bool numbered = (first & 0x03) != 0x03;  // I or S
    if (numbered && extended) {
        if (bytes.size() < at + 2) return std::nullopt;
        const auto second = static_cast<uint8_t>(bytes[at + 1]);
        // The first byte goes into the low half: 0x0A 0x07 is kept as 0x070A and read as N(S) 5,
        // N(R) 3 with the poll/final bit set.
        frame.control = static_cast<uint16_t>(first | (second << 8));
        frame.nr = static_cast<uint8_t>(second >> 1);
        frame.pollFinal = (second & 1) != 0;
        if ((first & 1) == 0) frame.ns = static_cast<uint8_t>(first >> 1);
        at += 2;
    } else {
        frame.control = first;
        frame.pollFinal = (first & kPollFinal8) != 0;
        if (numbered) {
            frame.nr = static_cast<uint8_t>(first >> 5);
            if ((first & 1) == 0) frame.ns = static_cast<uint8_t>((first >> 1) & 7);
        }
        at += 1;
    }

    bool withPid = false;
    if ((first & 1) == 0) {
        frame.type = FrameType::kI;
        withPid = true;
    } else if (numbered) {
        frame.type = kSupervisory[(first >> 2) & 3];
    } else {
        // An unknown code does not fail the decoding: the control byte and the rest of the frame
        // are kept for the caller.
        frame.type = FrameType::kUnknown;
        for (const UnnumberedCode& u : kUnnumbered)
            if (u.code == (first & ~kPollFinal8)) frame.type = u.type;
        withPid = frame.type == FrameType::kUI;
    }
    if (withPid) {
        if (at >= bytes.size()) return std::nullopt;
        frame.pid = static_cast<uint8_t>(bytes[at++]);
    }
    frame.info = std::string(bytes.substr(at));
    return frame;
}

std::string describe(const Frame& frame) {
    std::string text = frame.source.text() + ">" + frame.destination.text();
    for (const Address& digi : frame.digipeaters)
        text += "," + digi.text() + (digi.flag ? "*" : "");
    text += ": ";
    text += frameTypeName(frame.type);
    text += frame.command ? " cmd" : " res";
    // It is the same bit in both cases: a poll in a command, a final in a response.
    if (frame.pollFinal) text += frame.command ? " P" : " F";
    if (frame.type == FrameType::kI) text += " S" + std::to_string(frame.ns);
    if (frame.type == FrameType::kI || frame.isSupervisory())
        text += " R" + std::to_string(frame.nr);
    if (!frame.info.empty()) text += " [" + std::to_string(frame.info.size()) + " bytes]";
    return text;
}

// --- XID ------------------------------------------------------------------

namespace {

constexpr uint8_t kFormatIndicator = 0x82;
constexpr uint8_t kGroupIdentifier = 0x80;

// The identifier byte that starts each parameter, followed by a length byte and the value.
// decodeXid skips identifiers not listed here.
enum Parameter : uint8_t {
    kClassesOfProcedures = 2,
    kOptionalFunctions = 3,
    kIFieldTx = 5,
    kIFieldRx = 6,
    kWindowTx = 7,
    kWindowRx = 8,
    kAckTimer = 9,
    kRetries = 10,
};

// These masks, and the function masks below, apply to the value read with its first byte highest.
// In the two-byte procedures field 0x0100 is thus bit 0 of the first byte sent.
constexpr uint32_t kBalancedMode = 0x0100;
constexpr uint32_t kHalfDuplex = 0x2000;
constexpr uint32_t kFullDuplex = 0x4000;

constexpr uint32_t kFunctionRej = 0x020000;
constexpr uint32_t kFunctionSrej = 0x040000;
constexpr uint32_t kFunctionExtendedAddress = 0x800000;
constexpr uint32_t kFunctionModulo8 = 0x000400;
constexpr uint32_t kFunctionModulo128 = 0x000800;
constexpr uint32_t kFunctionTest = 0x002000;
constexpr uint32_t kFunction16BitFcs = 0x008000;
constexpr uint32_t kFunctionMultiSrej = 0x000020;
constexpr uint32_t kFunctionSynchronousTx = 0x000002;

// Writes the value with its highest byte first. The length must not exceed 4, or the shift would
// reach the width of the value; callers pass 2, 3 or what bytesFor gives.
void appendParameter(std::string& out, uint8_t id, uint32_t value, std::size_t length) {
    out += static_cast<char>(id);
    out += static_cast<char>(length);
    for (std::size_t i = length; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The fewest bytes (at least one) that hold `value`.
std::size_t bytesFor(uint32_t value) {
    // 0 and 255 take one byte, 256 takes two. The limit of 4 also keeps the shift below 32 bits.
    std::size_t length = 1;
    while (length < 4 && (value >> (8 * length)) != 0) ++length;
    return length;
}

}  // namespace

// A parameter that is not set is left out altogether, so the receiver can tell it from one given
// as zero.
std::string encodeXid(const XidParameters& p) {
    std::string fields;
    if (p.fullDuplex) {
        appendParameter(fields, kClassesOfProcedures,
                        kBalancedMode | (*p.fullDuplex ? kFullDuplex : kHalfDuplex), 2);
    }
    // Reject modes and modulo share one field, so setting either sends both. With only the modulo
    // set, no reject bit goes out, and decodeXid then reports the modes as 0 rather than as not
    // given.
    if (p.rejectModes || p.modulo) {
        uint32_t functions =
            kFunctionExtendedAddress | kFunctionTest | kFunction16BitFcs | kFunctionSynchronousTx;
        const uint8_t modes = p.rejectModes.value_or(0);
        if (modes & kRej) functions |= kFunctionRej;
        if (modes & kSrej) functions |= kFunctionSrej;
        if (modes & kMultiSrej) functions |= kFunctionMultiSrej;
        if (p.modulo)
            functions |= *p.modulo == Modulo::k128 ? kFunctionModulo128 : kFunctionModulo8;
        appendParameter(fields, kOptionalFunctions, functions, 3);
    }
    // The scale turns information field sizes from bytes into the bits XID counts in: 256 bytes
    // become 2048, sent as 08 00. The product is held in 32 bits, so a size has to stay below
    // 536870912 bytes.
    const auto number = [&](uint8_t id, const std::optional<uint32_t>& value, uint32_t scale) {
        if (value) appendParameter(fields, id, *value * scale, bytesFor(*value * scale));
    };
    number(kIFieldTx, p.iFieldTxBytes, 8);
    number(kIFieldRx, p.iFieldRxBytes, 8);
    number(kWindowTx, p.windowTx, 1);
    number(kWindowRx, p.windowRx, 1);
    number(kAckTimer, p.ackTimerMs, 1);
    number(kRetries, p.retries, 1);

    std::string out;
    out += static_cast<char>(kFormatIndicator);
    out += static_cast<char>(kGroupIdentifier);
    // The length counts the parameters only, without these four leading bytes, and goes out high
    // byte first.
    out += static_cast<char>((fields.size() >> 8) & 0xFF);
    out += static_cast<char>(fields.size() & 0xFF);
    return out + fields;
}

// Empty information is a valid list with nothing set, whereas a wrong header or a length that
// overruns the data gives no result.
std::optional<XidParameters> decodeXid(std::string_view info) {
    XidParameters p;
    if (info.empty()) return p;
    if (info.size() < 4 || static_cast<uint8_t>(info[0]) != kFormatIndicator ||
        static_cast<uint8_t>(info[1]) != kGroupIdentifier)
        return std::nullopt;
    const std::size_t group = (static_cast<std::size_t>(static_cast<uint8_t>(info[2])) << 8) |
                              static_cast<uint8_t>(info[3]);
    // The size check above keeps this subtraction from wrapping round. Bytes after the group are
    // allowed and ignored.
    if (group > info.size() - 4) return std::nullopt;
    std::string_view fields = info.substr(4, group);
    while (!fields.empty()) {
        if (fields.size() < 2) return std::nullopt;
        const auto id = static_cast<uint8_t>(fields[0]);
        const auto length = static_cast<uint8_t>(fields[1]);
        if (fields.size() < 2u + length) return std::nullopt;
        uint32_t value = 0;
        for (std::size_t i = 0; i < length && i < 4; ++i)
            value = (value << 8) | static_cast<uint8_t>(fields[2 + i]);
        const bool given = length > 0 && length <= 4;  // 0: the default; longer: not ours
        // Has to come before the skip below: a parameter passed over without being removed would
        // be read again for ever.
        fields.remove_prefix(2u + length);
        if (!given) continue;
        switch (id) {
            case kClassesOfProcedures:
                // Full duplex only when it alone is offered; anything else
                // (some stations send the bytes the other way round) is half.
                p.fullDuplex = (value & kFullDuplex) != 0 && (value & kHalfDuplex) == 0;
                break;
            case kOptionalFunctions: {
                uint8_t modes = 0;
                if (value & kFunctionRej) modes |= kRej;
                if (value & kFunctionSrej) modes |= kSrej;
                if (value & kFunctionMultiSrej) modes |= kMultiSrej;
                p.rejectModes = modes;
                // When both are offered, modulo 8 is taken; when neither is, the modulo stays
                // unset.
                if ((value & kFunctionModulo128) && !(value & kFunctionModulo8))
                    p.modulo = Modulo::k128;
                else if (value & kFunctionModulo8)
                    p.modulo = Modulo::k8;
                break;
            }
            case kIFieldTx:
                // Back from bits to bytes, rounding down: 2047 bits give 255 bytes.
                p.iFieldTxBytes = value / 8;
                break;
            case kIFieldRx:
                p.iFieldRxBytes = value / 8;
                break;
            case kWindowTx:
                p.windowTx = value;
                break;
            case kWindowRx:
                p.windowRx = value;
                break;
            case kAckTimer:
                p.ackTimerMs = value;
                break;
            case kRetries:
                p.retries = value;
                break;
            default:
                break;
        }
    }
    return p;
}

}  // namespace station::ax25
