/*
 * Builds each log entry in memory from the two name functions and escapeForLog(), whose escapes
 * keep raw line ends and bare quotes out of the text so that its closing quote can be found, then
 * writes it to the stream in one call.
 */
#include "platform/tnc2/traffic_log.h"

namespace station::tnc2 {

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::kCommand:
            return "command";
        case Mode::kConverse:
            return "converse";
        case Mode::kTransparent:
            return "transparent";
    }
    // Reached only by a value outside the enumeration, as from a cast.
    return "?";
}

namespace {

const char* directionName(Direction direction) {
    switch (direction) {
        case Direction::kHostToTnc:
            return "host>tnc";
        case Direction::kTncToHost:
            return "tnc>host";
        case Direction::kStationToTnc:
            return "station>tnc";
        case Direction::kTncToStation:
            return "tnc>station";
        case Direction::kEvent:
            return "event";
    }
    return "?";
}

}  // namespace

std::string escapeForLog(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // A plain char may be signed, and a negative value would index hex before its start.
        const auto b = static_cast<unsigned char>(c);
        // Tested before the range check, which would otherwise write it as \x0d.
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7f) {
            out += "\\x";
            // High half first: byte 0x83 gives 8 and 3, so \x83.
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void TrafficLog::line(Direction direction, Mode mode, std::string_view text,
                      std::string_view note) {
    if (out_ == nullptr) return;
    std::string entry = directionName(direction);
    entry += ' ';
    entry += modeName(mode);
    entry += " \"";
    entry += escapeForLog(text);
    entry += '"';
    if (!note.empty()) {
        entry += ' ';
        entry += note;
    }
    entry += '\n';
    std::fwrite(entry.data(), 1, entry.size(), out_);
    std::fflush(out_);
}

}  // namespace station::tnc2
