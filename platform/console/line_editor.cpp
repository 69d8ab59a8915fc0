#include "platform/console/line_editor.h"

#include <algorithm>

#include "common/text.h"

namespace platform {

LineEditor::Step LineEditor::take(uint8_t byte) {
    if (byte == '\r' || byte == '\n') return Step::Done;
    if (byte == 8 || byte == 0x7F) {
        rubOut();
        return Step::Editing;
    }
    if (byte < 0x20 && !limits_.controlBytes) return Step::Editing;
    if (line_.size() >= limits_.maxLength) return Step::Full;
    const char c = static_cast<char>(byte);
    line_ += c;
    console_.print(std::string_view(&c, 1));
    return Step::Editing;
}

void LineEditor::rubOut() {
    if (line_.empty()) return;
    const std::size_t width = station::lastCharacterWidth(line_);
    line_.erase(line_.size() - width);
    // A character that wrapped onto the row above stays shown there; the
    // cursor in column 1 has nothing to its left on this row.
    if (console_.cursorColumn() == 1) return;
    const int column = std::max(1, console_.cursorColumn() - static_cast<int>(width));
    console_.locate(console_.cursorRow(), column);
    console_.print(std::string(width, ' '));
    console_.locate(console_.cursorRow(), column);
}

}  // namespace platform
