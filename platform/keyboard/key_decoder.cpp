#include "platform/keyboard/key_decoder.h"

#include <algorithm>
#include <cctype>

#include "common/sjis.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = 27;
constexpr std::size_t kLongestSequence = 16;  // longer ones are no key of ours

constexpr std::array<const char*, kNamedKeyCount> kNames = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "HELP"};

NamedKey functionKey(int number) {
    return static_cast<NamedKey>(number - 1);
}

// The key of "ESC [ n ~", shared by xterm, rxvt and the Linux console.
std::optional<NamedKey> tildeKey(int n) {
    struct Entry {
        int code;
        NamedKey key;
    };
    static constexpr Entry kTable[] = {
        {11, NamedKey::F1},   {12, NamedKey::F2},  {13, NamedKey::F3},  {14, NamedKey::F4},
        {15, NamedKey::F5},   {17, NamedKey::F6},  {18, NamedKey::F7},  {19, NamedKey::F8},
        {20, NamedKey::F9},   {21, NamedKey::F10}, {23, NamedKey::F11}, {24, NamedKey::F12},
        {28, NamedKey::Help},
    };
    for (const Entry& e : kTable)
        if (e.code == n) return e.key;
    return std::nullopt;
}

// F1-F4 from the final byte P, Q, R, S of SS3 or CSI forms.
std::optional<NamedKey> pqrsKey(char final) {
    if (final >= 'P' && final <= 'S') return functionKey(final - 'P' + 1);
    return std::nullopt;
}

// The first parameter of a CSI parameter string ("15;2" -> 15), -1 if none.
int firstParameter(std::string_view params) {
    if (params.empty() || !std::isdigit(static_cast<unsigned char>(params[0]))) return -1;
    int n = 0;
    for (char c : params) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = std::min(n * 10 + (c - '0'), 9999);
    }
    return n;
}

std::optional<NamedKey> csiKey(std::string_view params, char final) {
    if (final == '~') return tildeKey(firstParameter(params));
    // xterm: ESC [ P alone, or ESC [ 1 ; modifier P with Shift, Ctrl, Alt.
    if (params.empty() || params == "1" || params.starts_with("1;")) return pqrsKey(final);
    return std::nullopt;
}

bool isFinalByte(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool isParameterOrIntermediate(uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}

std::size_t utf8SequenceLength(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;  // a stray continuation byte or no lead byte at all
}

}  // namespace

std::string namedKeyName(NamedKey key) {
    return kNames[static_cast<std::size_t>(key)];
}

std::optional<NamedKey> namedKeyFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        std::string_view candidate = kNames[i];
        if (candidate.size() == name.size() &&
            std::equal(name.begin(), name.end(), candidate.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == b;
            }))
            return static_cast<NamedKey>(i);
    }
    return std::nullopt;
}

KeyMap::KeyMap() {
    for (int n = 1; n <= 9; ++n) set(functionKey(n), n);
    set(NamedKey::F10, kSystemEndKey);
    set(NamedKey::F11, 0);
    set(NamedKey::F12, kHelpKey);
    set(NamedKey::Help, kHelpKey);
}

KeyDecoder::KeyDecoder(KeyMap map) : map_(map) {}

std::vector<Key> KeyDecoder::feed(std::string_view bytes, std::chrono::milliseconds now) {
    std::vector<Key> out = expire(now);
    for (char c : bytes) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte == kEsc) escapeStart_ = now;  // every ESC opens a sequence afresh
        take(byte, out);
    }
    return out;
}

std::vector<Key> KeyDecoder::expire(std::chrono::milliseconds now) {
    std::vector<Key> out;
    if (!escape_.empty() && now - escapeStart_ >= kEscapeTimeout) {
        // A lone ESC is the Escape key; a sequence cut short is nothing.
        if (escape_.size() == 1) out.push_back(Key::ofByte(kEsc));
        escape_.clear();
    }
    return out;
}

std::optional<std::chrono::milliseconds> KeyDecoder::deadline() const {
    if (escape_.empty()) return std::nullopt;
    return escapeStart_ + kEscapeTimeout;
}

void KeyDecoder::emitNamed(NamedKey key, std::vector<Key>& out) const {
    int trap = map_.trapFor(key);
    if (trap != 0) out.push_back(Key::ofTrap(trap));
}

void KeyDecoder::take(uint8_t byte, std::vector<Key>& out) {
    if (!escape_.empty()) {
        escape_.push_back(static_cast<char>(byte));
        finishEscape(out);
        return;
    }
    bool cr = byte == '\r';
    bool swallowLf = byte == '\n' && lastWasCr_;
    lastWasCr_ = cr;
    if (byte >= 0x80 || !utf8_.empty()) {
        takeUtf8(byte, out);
        return;
    }
    if (swallowLf) return;
    switch (byte) {
        case kEsc:
            escape_.assign(1, static_cast<char>(kEsc));
            return;
        case '\r':
        case '\n':
            out.push_back(Key::ofByte(13));
            return;
        case 127:
        case 8:
            out.push_back(Key::ofByte(8));
            return;
        default:
            out.push_back(Key::ofByte(byte));
    }
}

// Called after each byte added to an open escape sequence: emits and closes
// it once it is complete, or keeps it open.
void KeyDecoder::finishEscape(std::vector<Key>& out) {
    const std::size_t length = escape_.size();
    const uint8_t last = static_cast<uint8_t>(escape_.back());
    auto close = [&](std::optional<NamedKey> key) {
        escape_.clear();
        if (key) emitNamed(*key, out);
    };
    // A control byte inside a sequence breaks it off; the byte counts on its own.
    auto breakOff = [&] {
        escape_.clear();
        if (last == kEsc && length == 2) out.push_back(Key::ofByte(kEsc));  // ESC ESC
        take(last, out);
    };

    if (length == 2) {
        if (last == '[' || last == 'O') return;
        if (last >= '1' && last <= '9') return close(functionKey(last - '0'));
        if (last == '0') return close(NamedKey::F10);
        if (last < 0x20) return breakOff();
        return close(std::nullopt);  // Alt with a key: nothing of ours
    }
    if (length > kLongestSequence) return close(std::nullopt);
    if (escape_[1] == 'O') {  // SS3
        if (last == 'M') {    // keypad Enter in application mode
            close(std::nullopt);
            out.push_back(Key::ofByte(13));
            return;
        }
        if (isFinalByte(last)) return close(pqrsKey(static_cast<char>(last)));
        if (isParameterOrIntermediate(last)) return;
        return breakOff();
    }
    // CSI
    if (length == 3 && last == '[') return;  // the Linux console's ESC [ [ X
    if (escape_[2] == '[') {
        if (last >= 'A' && last <= 'E') return close(functionKey(last - 'A' + 1));
        if (last < 0x20) return breakOff();
        return close(std::nullopt);
    }
    if (isFinalByte(last))
        return close(
            csiKey(std::string_view(escape_).substr(2, length - 3), static_cast<char>(last)));
    if (isParameterOrIntermediate(last)) return;
    breakOff();
}

void KeyDecoder::takeUtf8(uint8_t byte, std::vector<Key>& out) {
    if (utf8_.empty()) {
        utf8Length_ = utf8SequenceLength(byte);
        if (utf8Length_ != 0) utf8_.push_back(static_cast<char>(byte));
        return;  // a byte that starts no character is dropped
    }
    if ((byte & 0xC0) != 0x80) {
        // The character was cut short: drop it and read this byte afresh.
        utf8_.clear();
        lastWasCr_ = false;
        take(byte, out);
        return;
    }
    utf8_.push_back(static_cast<char>(byte));
    if (utf8_.size() < utf8Length_) return;
    for (char c : station::utf8ToSjis(utf8_)) out.push_back(Key::ofByte(static_cast<uint8_t>(c)));
    utf8_.clear();
}

}  // namespace platform
