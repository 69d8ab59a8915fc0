/*
 * Turns frames into the bytes of the AGW connection and back, and reads the texts a server puts in
 * them. Outgoing frames pass through encode(); incoming bytes gather in the Decoder until whole
 * frames can be cut off. The other functions work on the data of a single frame, so only the
 * Decoder remembers anything between calls.
 */
#include "platform/serial/agw_frame.h"

#include <algorithm>

#include "common/text.h"

namespace station::agw {

namespace {

void putUint32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Needs at least four bytes. It starts from the highest one: 05 01 00 00 gives 0, 0, 1 and then 1
// * 256 + 5 = 261.
uint32_t getUint32(std::string_view bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

// Cutting to nine characters before padding leaves at least one NUL, the end mark fieldText()
// looks for.
std::string callField(std::string_view call) {
    std::string field(call.substr(0, kCallField - 1));
    field.resize(kCallField, '\0');
    return field;
}

std::string fieldText(std::string_view field) {
    return std::string(field.substr(0, std::min(field.find('\0'), field.size())));
}

// The words of `text` separated by blanks or commas.
std::vector<std::string> callList(std::string_view text) {
    std::vector<std::string> calls;
    std::string call;
    for (char c : text) {
        if (c == ',' || c == ' ') {
            if (!call.empty()) calls.push_back(std::move(call));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // word.
            call.clear();
        } else {
            call += c;
        }
    }
    if (!call.empty()) calls.push_back(std::move(call));
    return calls;
}

// What follows " Via " up to `stop` in `line` (case as the server writes it).
std::vector<std::string> viaList(std::string_view line, std::string_view stop) {
    for (std::string_view word : {" Via ", " VIA ", " via "}) {
        const std::size_t at = line.find(word);
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + word.size());
        // When `stop` is missing, find() gives npos and the list runs to the end of the line.
        rest = rest.substr(0, rest.find(stop));
        return callList(rest);
    }
    return {};
}

}  // namespace

std::string encode(const Frame& frame) {
    std::string out;
    out.reserve(kHeaderSize + frame.data.size());
    out += static_cast<char>(frame.port);
    out.append(3, '\0');
    out += frame.kind;
    out += '\0';
    out += static_cast<char>(frame.pid);
    out += '\0';
    out += callField(frame.callFrom);
    out += callField(frame.callTo);
    putUint32(out, static_cast<uint32_t>(frame.data.size()));
    out.append(4, '\0');
    out += frame.data;
    return out;
}

bool Decoder::feed(std::string_view bytes, std::vector<Frame>& frames) {
    if (broken_) return false;
    pending_.append(bytes);
    std::size_t at = 0;
    while (pending_.size() - at >= kHeaderSize) {
        const std::string_view header = std::string_view(pending_).substr(at, kHeaderSize);
        const uint32_t length = getUint32(header.substr(28, 4));
        // Checked before waiting for the data, so an impossible length is never gathered. Frames
        // completed earlier in the same call stay in `frames`.
        if (length > kMaxData) {
            broken_ = true;
            pending_.clear();
            return false;
        }
        // The loop condition guarantees a whole header, so this subtraction cannot wrap. An
        // incomplete frame stays in pending_ for the next call.
        if (pending_.size() - at - kHeaderSize < length) break;
        Frame frame;
        frame.port = static_cast<uint8_t>(header[0]);
        frame.kind = header[4];
        frame.pid = static_cast<uint8_t>(header[6]);
        frame.callFrom = fieldText(header.substr(8, kCallField));
        frame.callTo = fieldText(header.substr(18, kCallField));
        frame.data = pending_.substr(at + kHeaderSize, length);
        frames.push_back(std::move(frame));
        at += kHeaderSize + length;
    }
    // Erased once after the loop, because `at` and the header views refer to pending_ as it stood.
    pending_.erase(0, at);
    return true;
}

std::string viaField(const std::vector<std::string>& digipeaters) {
    std::string out(1, static_cast<char>(digipeaters.size()));
    for (const std::string& digi : digipeaters) out += callField(digi);
    return out;
}

std::string_view textOf(std::string_view data) {
    return data.substr(0, std::min(data.find('\0'), data.size()));
}

tnc2::CallerId connectedCaller(const Frame& frame) {
    const std::string_view text = textOf(frame.data);
    return {upperAscii(frame.callFrom), viaList(text, "\r")};
}

tnc2::HeardFrame heardFrame(const Frame& frame) {
    const std::string_view data = textOf(frame.data);
    const std::size_t lineEnd = std::min(data.find('\r'), data.size());
    const std::string_view header = data.substr(0, lineEnd);
    // Without a '\r', lineEnd is already the size; the min() keeps substr() in range and the text
    // comes out empty.
    std::string_view text = data.substr(std::min(lineEnd + 1, data.size()));
    // The server ends the text with a line end or two of its own.
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return {frame.callFrom, frame.callTo, viaList(header, " <"), std::string(text)};
}

std::optional<uint32_t> outstandingCount(const Frame& frame) {
    if (frame.data.size() < 4) return std::nullopt;
    return getUint32(frame.data);
}

}  // namespace station::agw
