// Terminal input bytes -> station keys.
//
// A terminal sends a function key as an escape sequence whose form depends on
// the terminal (xterm, rxvt, the Linux console) and typed text as UTF-8. The
// decoder turns both into the keys the programs see: Shift-JIS bytes and
// trapped keys. It reads no clock itself: the caller passes the time with the
// bytes, so the escape timeout can be tested without sleeping.
//
// Forms understood (anything else that starts with ESC is dropped whole):
//   F1-F4    ESC O P..S, ESC [ 11~..14~, ESC [ 1;m P..S, ESC [ [ A..D
//   F5       ESC [ 15~, ESC [ [ E
//   F6-F12   ESC [ 17~ 18~ 19~ 20~ 21~ 23~ 24~ (an added ;m modifier is ignored)
//   HELP     ESC [ 28~ (the VT220 Help key)
//   F1-F10   ESC followed by 1-9, 0 (for terminals that keep the real
//            function keys for themselves)
// A lone ESC, not followed by anything within 50 ms, is the Escape key (27).
// DEL (127) and BS (8) are backspace (8); CR, LF and CR LF are Return (13).
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The terminal's named keys that can be mapped to key traps.
enum class NamedKey { F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, Help };
constexpr int kNamedKeyCount = 13;

// "F1".."F12", "HELP".
std::string namedKeyName(NamedKey key);
// The key for a name (case-insensitive), if there is one.
std::optional<NamedKey> namedKeyFromName(std::string_view name);

// Which trap each named key raises; 0 means the key does nothing.
class KeyMap {
  public:
    // F1-F9 are traps 1-9, F10 is the system-end key, F12 and Help are HELP;
    // F11 does nothing.
    KeyMap();
    int trapFor(NamedKey key) const { return traps_[static_cast<std::size_t>(key)]; }
    void set(NamedKey key, int trap) { traps_[static_cast<std::size_t>(key)] = trap; }
    bool operator==(const KeyMap&) const = default;

  private:
    std::array<int, kNamedKeyCount> traps_{};
};

// A trap number the programs know: 1-10, 30 (system end), 31 (HELP).
constexpr bool isKnownTrap(int trap) {
    return (trap >= 1 && trap <= 10) || trap == kSystemEndKey || trap == kHelpKey;
}

class KeyDecoder {
  public:
    static constexpr std::chrono::milliseconds kEscapeTimeout{50};

    explicit KeyDecoder(KeyMap map = KeyMap());

    // Bytes read from the terminal at time `now`; returns the keys completed.
    std::vector<Key> feed(std::string_view bytes, std::chrono::milliseconds now);
    // Settles a pending ESC whose timeout has passed by `now`.
    std::vector<Key> expire(std::chrono::milliseconds now);
    // When expire() should be called next, if an ESC is pending.
    std::optional<std::chrono::milliseconds> deadline() const;

  private:
    void take(uint8_t byte, std::vector<Key>& out);
    void finishEscape(std::vector<Key>& out);
    void emitNamed(NamedKey key, std::vector<Key>& out) const;
    void takeUtf8(uint8_t byte, std::vector<Key>& out);

    KeyMap map_;
    std::string escape_;  // ESC and what followed it, while a sequence is open
    std::chrono::milliseconds escapeStart_{0};
    std::string utf8_;  // a typed character not yet complete
    std::size_t utf8Length_ = 0;
    bool lastWasCr_ = false;
};

}  // namespace platform
