// A line typed at the console, as every program of the station takes one:
// the station's console entry and its questions, the maintenance program's
// answers.
//
// Each typed byte is echoed at the cursor in the console's colour and kept.
// Return ends the line. Backspace rubs out the last whole character, a kanji
// at once (common/text.h's lastCharacterWidth), on the console too. The
// keyboard gives LF as Return and DEL as backspace; typed bytes from another
// source are taken the same way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console/console.h"

namespace platform {

class LineEditor {
  public:
    struct Limits {
        std::size_t maxLength = std::string::npos;  // bytes; beyond it keys are refused
        bool controlBytes = true;                   // other bytes under 0x20 are kept
    };
    enum class Step {
        Editing,  // the line goes on
        Done,     // Return: line() is the whole line
        Full,     // a byte refused at maxLength
    };

    explicit LineEditor(Console& console) : LineEditor(console, Limits{}) {}
    LineEditor(Console& console, Limits limits) : console_(console), limits_(limits) {}

    Step take(uint8_t byte);
    const std::string& line() const { return line_; }

  private:
    void rubOut();

    Console& console_;
    Limits limits_;
    std::string line_;
};

}  // namespace platform
