/*
 * Translates between an RFC 2217 client and the simulated TNC without touching a socket: the
 * caller passes bytes in and gets answers appended to wire. receive splits the input into events
 * and sends data to the TNC, COM-PORT messages to comPort and option requests to the negotiation.
 * updateCarrier is called separately to notice carrier changes; it shares carrier_, the mask and
 * the report flag with comPort. greeting sets the allowed options, so it belongs before the first
 * receive.
 */
#include "tools/tncsim/host_port.h"

namespace station::tncsim {

namespace rfc = rfc2217;
using rfc::ComPortCommand;

namespace {

std::string byteValue(uint8_t value) {
    // Built with a count, so a zero byte is kept as a byte of the string.
    return std::string(1, static_cast<char>(value));
}

// Most significant byte first, as RFC 2217 sends numbers: 9600 is 0x2580 and becomes 00 00 25 80.
std::string uint32Value(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

}  // namespace

std::string HostPort::greeting() {
    negotiation_.allowLocal(rfc::option::kBinary);
    negotiation_.allowRemote(rfc::option::kBinary);
    negotiation_.allowLocal(rfc::option::kSuppressGoAhead);
    negotiation_.allowRemote(rfc::option::kSuppressGoAhead);
    negotiation_.allowLocal(rfc::option::kComPort);
    negotiation_.allowRemote(rfc::option::kComPort);
    // Suppress-go-ahead is allowed above but not requested; it comes into use if the client asks.
    return negotiation_.requestLocal(rfc::option::kBinary) +
           negotiation_.requestRemote(rfc::option::kBinary) +
           negotiation_.requestRemote(rfc::option::kComPort);
}

// Gives 0x30 without a carrier and 0xB0 with one. The change bit is added by updateCarrier.
uint8_t HostPort::modemState() const {
    // A TNC's port always shows DSR and CTS; carrier detect follows the link.
    return static_cast<uint8_t>(rfc::modem::kDataSetReady | rfc::modem::kClearToSend |
                                (carrier_ ? rfc::modem::kCarrierDetect : 0));
}

void HostPort::receive(std::string_view bytes, Tnc& tnc, std::string& wire) {
    for (const rfc::Event& event : decoder_.feed(bytes)) {
        switch (event.kind) {
            case rfc::Event::Kind::kData:
                tnc.hostData(event.bytes);
                break;
            case rfc::Event::Kind::kSubnegotiation:
                if (const auto message = rfc::parseComPort(event)) {
                    comPort(*message, tnc, wire);
                } else {
                    log_.event(tnc.mode(),
                               "ignored subnegotiation of option " + std::to_string(event.code));
                }
                break;
            case rfc::Event::Kind::kCommand:
                break;  // NOP and the like mean nothing to a serial line
            default:
                wire += negotiation_.answer(event);
                break;
        }
    }
}

void HostPort::comPort(const rfc::ComPortMessage& message, Tnc& tnc, std::string& wire) {
    if (message.fromServer) {
        log_.event(tnc.mode(), "ignored a server's COM-PORT-OPTION message from the host");
        return;
    }
    // A value that cannot be read as one byte counts as 0, which the size, parity and stop cases
    // take as a question about the present setting.
    const uint8_t value = rfc::valueAsByte(message.value).value_or(0);
    const auto answer = [&](std::string_view replyValue) {
        wire += rfc::encodeServerComPort(message.command, replyValue);
    };
    switch (message.command) {
        case ComPortCommand::kSignature:
            // An empty value asks for the signature; text is the client's own and gets no answer.
            if (message.value.empty()) answer("tncsim");
            break;
        case ComPortCommand::kSetBaudRate:
            // A rate of 0 is a question. The rate, like the sizes and parity below, is only
            // remembered for the answers; no line speed depends on it.
            if (const auto rate = rfc::valueAsUint32(message.value); rate && *rate != 0) {
                baudRate_ = *rate;
            }
            answer(uint32Value(baudRate_));
            break;
        case ComPortCommand::kSetDataSize:
            if (value != 0) dataSize_ = value;
            answer(byteValue(dataSize_));
            break;
        case ComPortCommand::kSetParity:
            if (value != 0) parity_ = value;
            answer(byteValue(parity_));
            break;
        case ComPortCommand::kSetStopSize:
            if (value != 0) stopSize_ = value;
            answer(byteValue(stopSize_));
            break;
        case ComPortCommand::kSetControl:
            switch (value) {
                case rfc::control::kBreakOn:
                    breakHeld_ = true;
                    answer(byteValue(value));
                    break;
                case rfc::control::kBreakOff:
                    answer(byteValue(value));
                    // The break takes effect on release, and only after a break-on; a lone
                    // break-off is answered but does nothing to the TNC.
                    if (breakHeld_) tnc.hostBreak();
                    breakHeld_ = false;
                    break;
                case rfc::control::kRequestFlowSetting:
                    answer(byteValue(rfc::control::kNoFlowControl));
                    break;
                case rfc::control::kRequestBreakState:
                    answer(
                        byteValue(breakHeld_ ? rfc::control::kBreakOn : rfc::control::kBreakOff));
                    break;
                default:  // DTR, RTS, flow control: taken as set
                    answer(byteValue(value));
                    break;
            }
            break;
        case ComPortCommand::kNotifyModemState:  // the client polls the modem state
            reportModemState_ = true;
            // Brought up to date here so that updateCarrier does not report the same change again.
            carrier_ = tnc.carrier();
            answer(byteValue(modemState()));
            break;
        case ComPortCommand::kSetModemStateMask:
            modemMask_ = value;
            reportModemState_ = true;
            carrier_ = tnc.carrier();
            answer(byteValue(modemMask_));
            // The present state follows the answer at once, through the new mask: with mask 0x80
            // and no carrier, 0x30 becomes 0x00.
            wire += rfc::encodeNotifyModemState(modemState() & modemMask_);
            break;
        case ComPortCommand::kSetLineStateMask:
        case ComPortCommand::kPurgeData:
            // Acknowledged by repeating the value; nothing is purged or masked.
            answer(byteValue(value));
            break;
        case ComPortCommand::kNotifyLineState:
        case ComPortCommand::kFlowControlSuspend:
        case ComPortCommand::kFlowControlResume:
            break;
    }
}

// A change is recorded and logged even if no reports were asked for, so a client that asks later
// is not sent old changes.
void HostPort::updateCarrier(const Tnc& tnc, std::string& wire) {
    if (tnc.carrier() == carrier_) return;
    carrier_ = tnc.carrier();
    log_.event(tnc.mode(), carrier_ ? "carrier detect raised" : "carrier detect dropped");
    if (!reportModemState_) return;
    const uint8_t state = modemState() | rfc::modem::kCarrierDetectChanged;
    // Sent even when the mask leaves nothing: a dropped carrier gives 0x38, which mask 0x80 turns
    // into 0x00, and that tells the client it is gone.
    wire += rfc::encodeNotifyModemState(state & modemMask_);
}

}  // namespace station::tncsim
