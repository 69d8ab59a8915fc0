/*
 * Translates between a caller's telnet byte stream and the text the TNC handles. Incoming bytes
 * pass telnet decoding, then line-end folding, then charset conversion; outgoing text passes line
 * ends, charset and telnet escaping. Flags and held bytes carry over between calls, so one object
 * must serve one connection, with its data in order.
 */
#include "tools/tncsim/station_port.h"

#include <algorithm>
#include <utility>

#include "common/sjis.h"
#include "common/text.h"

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
                // Clearing the flag lets one byte at most be swallowed per CR: CR LF LF gives two
                // CRs, so the empty line survives.
                afterCrIn_ = false;  // the second half of CR LF or CR NUL
                continue;
            }
            afterCrIn_ = c == '\r';
            text += c == '\n' ? '\r' : c;
        }
    }
    return fromCallerCharset(std::move(text));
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
    // Escaping comes last because 0xFF must be doubled in the bytes that really go out.
    return rfc2217::encodeData(toCallerCharset(std::move(wire)));
}

std::string StationPort::toCallerCharset(std::string text) {
    if (charset_ == CallerCharset::kRaw) return text;
    text.insert(0, std::exchange(heldOut_, {}));
    // The scan starts at the front because a trail byte can have the value of a lead byte. Of 83
    // 83 83 the first two form a pair and only the third is held.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isLeadByte(static_cast<unsigned char>(text[i]))) continue;
        if (i + 1 == text.size()) {
            heldOut_ = text.substr(i);
            text.resize(i);
            break;
        }
        ++i;  // the trail byte
    }
    return sjisToUtf8(text);
}

std::string StationPort::fromCallerCharset(std::string text) {
    if (charset_ == CallerCharset::kRaw) return text;
    text.insert(0, std::exchange(heldIn_, {}));
    // The last sequence's lead byte is at most three bytes from the end.
    const std::size_t n = text.size();
    // With E3 81 at the end, the second step back finds E3, which needs three bytes but has two,
    // so both are held.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back) {
            heldIn_ = text.substr(n - back);
            text.resize(n - back);
        }
        break;
    }
    return utf8ToSjis(text);
}

}  // namespace station::tncsim
