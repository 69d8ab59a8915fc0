/*
 * Turns a Telnet byte stream into events and builds the bytes to send back, including the
 * serial-port option that RFC 2217 adds to Telnet. Received chunks go through Decoder::feed, which
 * keeps its state between calls, so a sequence may be split at any byte. Subnegotiation events can
 * then be read by parseComPort and the valueAs helpers, while WILL, WONT, DO and DONT events go to
 * Negotiation::answer, which returns the reply or an empty string. The encoders keep no state;
 * those for the serial-port option pass through encodeSubnegotiation, which does the framing and
 * escaping.
 */
#include "platform/serial/rfc2217.h"

namespace station::rfc2217 {

namespace {

char byte(uint8_t value) {
    return static_cast<char>(value);
}
// Where char is signed, the byte 0xFF reads as -1 and would not compare equal to a uint8_t
// constant, so received bytes are converted here before they are compared or shifted.
uint8_t unsignedByte(char value) {
    return static_cast<uint8_t>(value);
}

}  // namespace

// --- decoder ----------------------------------------------------------------

void Decoder::emitData(std::vector<Event>& out, char value) {
    // A run of data bytes within one feed call is gathered into a single event; any other event in
    // between starts a new one. This relies on a default Event being a data event.
    if (out.empty() || out.back().kind != Event::Kind::kData) out.push_back(Event{});
    out.back().bytes.push_back(value);
}

// Hands over the pending event and leaves the decoder in the data state. A caller that needs
// another state must set it afterwards, as the lost-SE branch of feed does.
void Decoder::finishSubnegotiation(std::vector<Event>& out) {
    out.push_back(std::move(pending_));
    pending_ = Event{};
    state_ = State::kData;
}

// Returns the events completed by this chunk. An unfinished command or subnegotiation stays in the
// members until later bytes end it, so one Decoder must see one connection's bytes in order, with
// none skipped.
std::vector<Event> Decoder::feed(std::string_view chunk) {
    std::vector<Event> out;
    for (char c : chunk) {
        const uint8_t b = unsignedByte(c);
        switch (state_) {
            case State::kData:
                if (b == telnet::kIac) {
                    state_ = State::kIac;
                } else {
                    emitData(out, c);
                }
                break;
            case State::kIac:
                switch (b) {
                    case telnet::kIac:
                        // A doubled IAC is one data byte of value 255.
                        emitData(out, c);
                        state_ = State::kData;
                        break;
                    case telnet::kWill:
                    case telnet::kWont:
                    case telnet::kDo:
                    case telnet::kDont:
                        // The verb is kept in a member because its option byte may arrive only
                        // with the next chunk.
                        verb_ = b == telnet::kWill   ? Event::Kind::kWill
                                : b == telnet::kWont ? Event::Kind::kWont
                                : b == telnet::kDo   ? Event::Kind::kDo
                                                     : Event::Kind::kDont;
                        state_ = State::kVerb;
                        break;
                    case telnet::kSb:
                        state_ = State::kSbOption;
                        break;
                    default:
                        // A stray SE lands here too; it is reported, not taken as data.
                        out.push_back(Event{Event::Kind::kCommand, b, {}, false});
                        state_ = State::kData;
                        break;
                }
                break;
            case State::kVerb:
                out.push_back(Event{verb_, b, {}, false});
                state_ = State::kData;
                break;
            case State::kSbOption:
                pending_ = Event{Event::Kind::kSubnegotiation, b, {}, false};
                state_ = State::kSbPayload;
                break;
            case State::kSbPayload:
                if (b == telnet::kIac) {
                    state_ = State::kSbIac;
                } else if (pending_.bytes.size() < maxSubnegotiation_) {
                    pending_.bytes.push_back(c);
                } else {
                    pending_.truncated = true;
                }
                break;
            case State::kSbIac:
                if (b == telnet::kIac) {
                    // An escaped IAC counts as one byte against the limit, since only the
                    // unescaped value is stored.
                    if (pending_.bytes.size() < maxSubnegotiation_) {
                        pending_.bytes.push_back(c);
                    } else {
                        pending_.truncated = true;
                    }
                    state_ = State::kSbPayload;
                } else if (b == telnet::kSe) {
                    finishSubnegotiation(out);
                } else {
                    // IAC followed by another command inside a subnegotiation:
                    // the SE was lost. End the subnegotiation here rather than
                    // swallow the rest of the stream, and take the command.
                    finishSubnegotiation(out);
                    // The IAC has already been consumed, so the state is set as if it had just
                    // been read and the current byte is fed again alone. If that byte is WILL, for
                    // example, the decoder ends in kVerb and the next byte of the chunk is taken
                    // as the option.
                    state_ = State::kIac;
                    const std::vector<Event> rest = feed(std::string_view(&c, 1));
                    out.insert(out.end(), rest.begin(), rest.end());
                }
                break;
        }
    }
    return out;
}

// --- encoders ---------------------------------------------------------------

std::string encodeData(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        out.push_back(c);
        // A data byte equal to IAC is doubled so that the receiver does not take it for a command:
        // the three bytes 41 FF 42 go out as 41 FF FF 42.
        if (unsignedByte(c) == telnet::kIac) out.push_back(c);
    }
    return out;
}

std::string encodeNegotiation(uint8_t verb, uint8_t opt) {
    return {byte(telnet::kIac), byte(verb), byte(opt)};
}

std::string encodeSubnegotiation(uint8_t opt, std::string_view payload) {
    std::string out{byte(telnet::kIac), byte(telnet::kSb), byte(opt)};
    // Only the payload is escaped; the IAC SE after it must stay single, or the receiver would
    // read it as data and never see the end.
    out += encodeData(payload);
    out += byte(telnet::kIac);
    out += byte(telnet::kSe);
    return out;
}

std::string encodeClientComPort(ComPortCommand command, std::string_view value) {
    std::string payload(1, byte(static_cast<uint8_t>(command)));
    payload += value;
    return encodeSubnegotiation(option::kComPort, payload);
}

// Same layout as the client form, but the command byte is raised by kServerOffset, which is how
// parseComPort tells the two directions apart.
std::string encodeServerComPort(ComPortCommand command, std::string_view value) {
    std::string payload(1,
                        byte(static_cast<uint8_t>(static_cast<uint8_t>(command) + kServerOffset)));
    payload += value;
    return encodeSubnegotiation(option::kComPort, payload);
}

std::string encodeSetBaudRate(uint32_t bitsPerSecond) {
    // Four bytes, highest first: 9600 is 0x2580 and goes out as 00 00 25 80. A byte of 0xFF in the
    // value is doubled later by encodeSubnegotiation.
    const std::string value{byte(static_cast<uint8_t>(bitsPerSecond >> 24)),
                            byte(static_cast<uint8_t>(bitsPerSecond >> 16)),
                            byte(static_cast<uint8_t>(bitsPerSecond >> 8)),
                            byte(static_cast<uint8_t>(bitsPerSecond))};
    return encodeClientComPort(ComPortCommand::kSetBaudRate, value);
}

std::string encodeSetDataSize(uint8_t bits) {
    return encodeClientComPort(ComPortCommand::kSetDataSize, std::string(1, byte(bits)));
}

std::string encodeSetParity(uint8_t parity) {
    return encodeClientComPort(ComPortCommand::kSetParity, std::string(1, byte(parity)));
}

std::string encodeSetStopSize(uint8_t stopBits) {
    return encodeClientComPort(ComPortCommand::kSetStopSize, std::string(1, byte(stopBits)));
}

std::string encodeSetControl(uint8_t value) {
    return encodeClientComPort(ComPortCommand::kSetControl, std::string(1, byte(value)));
}

std::string encodeSetModemStateMask(uint8_t mask) {
    return encodeClientComPort(ComPortCommand::kSetModemStateMask, std::string(1, byte(mask)));
}

// Uses the client's numbering, without the offset that encodeNotifyModemState adds for the same
// command.
std::string encodePollModemState() {
    return encodeClientComPort(ComPortCommand::kNotifyModemState);
}

std::string encodeNotifyModemState(uint8_t state) {
    return encodeServerComPort(ComPortCommand::kNotifyModemState, std::string(1, byte(state)));
}

// --- decoding option 44 -----------------------------------------------------

std::optional<ComPortMessage> parseComPort(const Event& event) {
    // The empty check must come before bytes[0] is read, as a subnegotiation may carry an option
    // and no payload.
    if (event.kind != Event::Kind::kSubnegotiation || event.code != option::kComPort ||
        event.bytes.empty()) {
        return std::nullopt;
    }
    uint8_t code = unsignedByte(event.bytes[0]);
    const bool fromServer = code >= kServerOffset;
    if (fromServer) code = static_cast<uint8_t>(code - kServerOffset);
    // Checked after the offset is removed, so one upper bound serves both directions; a code above
    // kPurgeData gives no message.
    if (code > static_cast<uint8_t>(ComPortCommand::kPurgeData)) return std::nullopt;
    return ComPortMessage{static_cast<ComPortCommand>(code), fromServer, event.bytes.substr(1)};
}

// Reads the first four bytes, highest first, and ignores further ones; fewer than four give
// nullopt. For 00 00 25 80 the result goes 0, 0, 37, then 37 * 256 + 128 = 9600.
std::optional<uint32_t> valueAsUint32(std::string_view value) {
    if (value.size() < 4) return std::nullopt;
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) result = (result << 8) | unsignedByte(value[i]);
    return result;
}

std::optional<uint8_t> valueAsByte(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return unsignedByte(value[0]);
}

// --- negotiation --------------------------------------------------------------

std::string Negotiation::requestLocal(uint8_t opt) {
    if (local_[opt] != Q::kNo) return {};
    local_[opt] = Q::kWantYes;
    return encodeNegotiation(telnet::kWill, opt);
}

std::string Negotiation::requestRemote(uint8_t opt) {
    if (remote_[opt] != Q::kNo) return {};
    remote_[opt] = Q::kWantYes;
    return encodeNegotiation(telnet::kDo, opt);
}

// One side of the RFC 1143 state machine without the queue: `enable` is the
// peer's WILL/DO, otherwise its WONT/DONT. We answer only a change we did not
// ask for, so two ends that agree never echo each other for ever.
std::string Negotiation::answerSide(Q& state, bool allowed, bool enable, uint8_t yesVerb,
                                    uint8_t noVerb, uint8_t opt) {
    if (enable) {
        switch (state) {
            case Q::kNo:
                if (allowed) {
                    state = Q::kYes;
                    return encodeNegotiation(yesVerb, opt);
                }
                // The state stays kNo, so a peer that asks again is refused again.
                return encodeNegotiation(noVerb, opt);
            case Q::kWantYes:
                // The enable is the peer's agreement to our own request, so it completes the
                // exchange and gets no reply.
                state = Q::kYes;
                return {};
            case Q::kWantNo:  // our refusal answered by an enable: a faulty peer
                state = Q::kNo;
                return {};
            case Q::kYes:
                return {};
        }
    } else {
        switch (state) {
            case Q::kYes:
                state = Q::kNo;
                // A peer's disable is confirmed whether or not the option is allowed, and only
                // when it was on.
                return encodeNegotiation(noVerb, opt);
            case Q::kWantYes:
            case Q::kWantNo:
                // From kWantYes this is the peer's refusal of our request; the option is simply
                // off and nothing is sent.
                state = Q::kNo;
                return {};
            case Q::kNo:
                return {};
        }
    }
    return {};
}

// WILL and WONT speak of the peer's side, so they move remote_ and are answered with DO or DONT;
// DO and DONT speak of ours, so they move local_ and are answered with WILL or WONT. Other events
// give an empty string.
std::string Negotiation::answer(const Event& event) {
    const uint8_t opt = event.code;
    switch (event.kind) {
        case Event::Kind::kWill:
            return answerSide(remote_[opt], allowedRemote_[opt], true, telnet::kDo, telnet::kDont,
                              opt);
        case Event::Kind::kWont:
            return answerSide(remote_[opt], allowedRemote_[opt], false, telnet::kDo, telnet::kDont,
                              opt);
        case Event::Kind::kDo:
            return answerSide(local_[opt], allowedLocal_[opt], true, telnet::kWill, telnet::kWont,
                              opt);
        case Event::Kind::kDont:
            return answerSide(local_[opt], allowedLocal_[opt], false, telnet::kWill, telnet::kWont,
                              opt);
        default:
            return {};
    }
}

}  // namespace station::rfc2217
