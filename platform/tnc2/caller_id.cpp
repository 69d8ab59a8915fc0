/*
 * Reads a caller's address line and writes it back as text. parseCallerLine() puts the line in
 * upper case, splits it into words and checks each word in its place: callsign, VIA or V, then the
 * digipeaters. One bad word rejects the whole line, so no half-read CallerId is returned.
 */
#include "platform/tnc2/caller_id.h"

#include "common/text.h"

namespace station::tnc2 {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Separators in a row give no empty words, so "A, B" and "A,,B" both yield two.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is cleared before it is filled
            // again.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

}  // namespace

bool isCallsign(std::string_view text) {
    const std::size_t dash = text.find('-');
    // Without a dash the length is npos, and the base is the whole text.
    const std::string_view base = text.substr(0, dash);
    if (base.empty() || base.size() > 6) return false;
    for (char c : base) {
        if (!isAsciiAlnum(c)) return false;
    }
    if (dash == std::string_view::npos) return true;
    const std::string_view ssid = text.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2) return false;
    for (char c : ssid) {
        if (c < '0' || c > '9') return false;
    }
    // One or two digits are certain here, so stoi() cannot throw.
    return std::stoi(std::string(ssid)) <= 15;
}

std::optional<CallerId> parseCallerLine(std::string_view line) {
    const std::vector<std::string> parts = words(upperAscii(line));
    if (parts.empty() || !isCallsign(parts[0])) return std::nullopt;
    CallerId caller{parts[0], {}};
    if (parts.size() == 1) return caller;
    if (parts[1] != "VIA" && parts[1] != "V") return std::nullopt;
    if (parts.size() == 2 || parts.size() - 2 > kMaxDigipeaters) return std::nullopt;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (!isCallsign(parts[i])) return std::nullopt;
        caller.route.push_back(parts[i]);
    }
    return caller;
}

std::string CallerId::reportText() const {
    std::string text = callsign;
    for (std::size_t i = 0; i < route.size(); ++i) {
        text += i == 0 ? " VIA " : ",";
        text += route[i];
    }
    return text;
}

}  // namespace station::tnc2
