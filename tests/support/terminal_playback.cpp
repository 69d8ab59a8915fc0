/*
 * Replays recorded terminal output into an in-memory libvterm screen and looks for the text as it
 * goes. Input is cut just before each escape, carriage return or line feed, and the rows are
 * searched after each piece, so text is seen before those bytes can move or erase it.
 */
#include "tests/support/terminal_playback.h"

#include <vterm.h>

#include <memory>
#include <string>

namespace testing_support {

bool shownOnTheTerminal(std::string_view written, std::string_view text, int columns, int rows) {
    const std::unique_ptr<VTerm, decltype(&vterm_free)> vt(vterm_new(rows, columns), vterm_free);
    vterm_set_utf8(vt.get(), 1);
    VTermScreen* screen = vterm_obtain_screen(vt.get());
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    // A cell's text is at most a few bytes of UTF-8.
    std::string row(static_cast<std::size_t>(columns) * 8, '\0');
    const auto shown = [&] {
        for (int r = 0; r < rows; ++r) {
            // Each row is read alone, so text that wraps onto a second row is not found.
            const std::size_t length = vterm_screen_get_text(screen, row.data(), row.size(),
                                                             VTermRect{r, r + 1, 0, columns});
            if (std::string_view(row.data(), length).find(text) != std::string_view::npos)
                return true;
        }
        return false;
    };
    for (std::size_t at = 0; at < written.size();) {
        // Searching from at + 1 skips the control byte that opens this piece; otherwise the piece
        // would be empty and the loop would not advance.
        const std::size_t next =
            std::min(written.find_first_of("\x1b\r\n", at + 1), written.size());
        vterm_input_write(vt.get(), written.data() + at, next - at);
        at = next;
        if (shown()) return true;
    }
    return false;
}

}  // namespace testing_support
