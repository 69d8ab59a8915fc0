#include "platform/display/terminal_display.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/sjis.h"

namespace platform {

namespace {

constexpr int kCellWidth = 8, kCellHeight = 16;

// Half of a cell's pixels: less than that is a line or a hatch, not a fill.
constexpr int kDominantPixels = kCellWidth * kCellHeight / 2;

// Alternate screen, no automatic wrap (a character in the last column must
// never scroll the sysop's terminal), then back again.
constexpr char kEnterModes[] = "\x1b[?1049h\x1b[?7l";
constexpr char kRestoreModes[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// DECSC and DECRC: position and colours saved and restored.
constexpr char kSaveCursor[] = "\0337";
constexpr char kRestoreCursor[] = "\0338";

std::size_t cellIndex(int row, int column) {
    return std::size_t(row - 1) * kColumns + std::size_t(column - 1);
}

// A glyph is written only when it holds no control character of any kind
// (C0, DEL or C1), whatever the conversion gave.
bool isPrintableUtf8(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = uint8_t(text[i]);
        if (byte < 0x20 || byte == 0x7f) return false;
        if (byte == 0xc2 && i + 1 < text.size() && uint8_t(text[i + 1]) < 0xa0) return false;
    }
    return true;
}

std::string glyphOf(uint8_t lead, uint8_t trail) {
    if (trail == 0 && lead >= 0x20 && lead < 0x7f) return std::string(1, char(lead));
    if (trail == 0 && (lead < 0x20 || lead == 0x7f)) return " ";
    std::string utf8 = station::sjisCharToUtf8(lead, trail);
    return isPrintableUtf8(utf8) ? utf8 : " ";
}

// The half-width sound marks (0xDE, 0xDF) are characters of their own on the
// console, but in Unicode they extend the grapheme before them, and
// terminals that join graphemes draw them into the cell on their left: the
// disconnect line " <<< \xDE" "DISCONNECT" came out as "<<<" with a mark on
// the blank and a gap after it. Behind a half-width katakana that is how the
// pair should look anyway; anywhere else a spacing look-alike one column
// wide stands in.
bool isSoundMark(const Cell& cell) {
    return !cell.wide && !cell.trail && (cell.byte == 0xde || cell.byte == 0xdf);
}
bool isHalfWidthKatakana(const Cell& cell) {
    return !cell.wide && !cell.trail && cell.byte >= 0xa6 && cell.byte <= 0xdf;
}
std::string standaloneSoundMark(uint8_t byte) {
    return byte == 0xde ? "\u02ba" : "\u1d52";  // modifier letters double prime, small o
}

// How many of a cell's pixels have each colour.
using PixelCounts = std::array<int, 16>;
PixelCounts cellPixels(const GraphicPlane& graphic, int row, int column) {
    PixelCounts counts{};
    const auto& pixels = graphic.pixels();
    const int left = (column - 1) * kCellWidth, top = (row - 1) * kCellHeight;
    for (int y = top; y < top + kCellHeight; ++y) {
        const uint8_t* line = pixels.data() + std::size_t(y) * kPixelWidth + std::size_t(left);
        for (int x = 0; x < kCellWidth; ++x) ++counts[line[x] & 15];
    }
    return counts;
}

uint8_t cellBackground(const PixelCounts& counts, uint8_t own) {
    int best = 1;
    for (int colour = 2; colour < 16; ++colour) {
        if (counts[std::size_t(colour)] > counts[std::size_t(best)]) best = colour;
    }
    return counts[std::size_t(best)] >= kDominantPixels ? uint8_t(best) : uint8_t(own & 15);
}

bool isBlank(const ScreenCell& cell) {
    return cell.width == 1 && cell.glyph == " ";
}

// A checker of four braille dots (1, 3, 5, 8): what a cell of the
// background hatch shows. Braille is one column wide in every terminal,
// also where ambiguous characters (shades, blocks) are drawn two wide.
constexpr char kHatchGlyph[] = "\u2895";
// Dots in a cell before it counts as hatched (the hatch gives 16).
constexpr int kHatchDots = 8;

// The colour of the dots of a hatch in a cell: the colour other than the
// cell's background with the most pixels (at least kHatchDots) none of which
// touches another of its colour, even corner to corner, as the hatch's dots
// (one on, three off, on every other line) never do and the pixels of a
// line, a box or a ring always do. A line drawn over the hatch (the frame,
// the title rule) does not hide it.
std::optional<uint8_t> hatchColour(const GraphicPlane& graphic, int row, int column,
                                   const PixelCounts& counts, uint8_t background) {
    // Most cells have too few pixels of any other colour: no look at their neighbours.
    bool enough = false;
    for (uint8_t c = 0; c < 16; ++c)
        enough = enough || (c != background && counts[c] >= kHatchDots);
    if (!enough) return std::nullopt;
    const auto& pixels = graphic.pixels();
    const int left = (column - 1) * kCellWidth, top = (row - 1) * kCellHeight;
    auto at = [&](int x, int y) {
        return uint8_t(pixels[std::size_t(top + y) * kPixelWidth + std::size_t(left + x)] & 15);
    };
    std::array<int, 16> dots{};
    std::array<bool, 16> touching{};
    for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
            const uint8_t here = at(x, y);
            if (here == background || touching[here]) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx != 0 || dy != 0) && nx >= 0 && nx < kCellWidth && ny >= 0 &&
                        ny < kCellHeight && at(nx, ny) == here)
                        touching[here] = true;
                }
            ++dots[here];
        }
    }
    std::optional<uint8_t> colour;
    for (uint8_t c = 0; c < 16; ++c) {
        if (touching[c] || dots[c] < kHatchDots) continue;
        if (!colour || dots[c] > dots[*colour]) colour = c;
    }
    return colour;
}

// The PC-98 draws box-drawing characters and rules two cells wide, the line
// running on through the second cell; terminals draw them one column wide.
// For each of U+2500-U+257F what the second cell holds so the line goes on:
// l ─, h ━, d ═, s the character itself (dashes), . nothing (no arm to the
// right).
constexpr char kRightArms[] =
    "lh..ss..ss..lhlh....lhlh....lhll"
    "lhhh........llhhllhhllhhllhhllhh"
    "llllhlhhhlhhss..d.dld...dld...dl"
    "d...dlddlddldl..l.....l...h.h.l.";
static_assert(sizeof kRightArms == 128 + 1);

// What follows a wide cell's glyph on the terminal in its second column:
// the line's continuation for a box-drawing character or a rule, else
// nothing (the column is blanked).
std::string_view continuationOf(const ScreenCell& cell) {
    if (cell.width != 2) return {};
    if (cell.glyph == "\u2015") return "\u2015";  // horizontal bar
    const std::string& g = cell.glyph;
    if (g.size() != 3 || uint8_t(g[0]) != 0xe2 || (uint8_t(g[1]) & 0xfe) != 0x94) return {};
    const std::size_t index = std::size_t((uint8_t(g[1]) & 1) << 6 | (uint8_t(g[2]) & 0x3f));
    switch (kRightArms[index]) {
        case 'l':
            return "\u2500";
        case 'h':
            return "\u2501";
        case 'd':
            return "\u2550";
        case 's':
            return g;
        default:
            return {};
    }
}

// Two cells look the same on the terminal (a blank shows only its background).
bool looksSame(const ScreenCell& a, const ScreenCell& b) {
    if (isBlank(a) && isBlank(b)) return a.background == b.background;
    return a == b;
}

}  // namespace

int ansiColourOf(int consoleColour) {
    // Console colours count blue, green, red in bits 0-2; ANSI red, green, blue.
    static constexpr std::array<int, 8> kToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
    const int colour = consoleColour & 15;
    return kToAnsi[std::size_t(colour & 7)] + (colour & 8);
}

ScreenFrame screenFrameOf(const Console& console) {
    ScreenFrame frame;
    const TextPlane& text = console.text();
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& cell = text.at(row, column);
            ScreenCell& out = frame[cellIndex(row, column)];
            if (cell.trail && column > 1 && frame[cellIndex(row, column - 1)].width == 2) {
                out = frame[cellIndex(row, column - 1)];
                out.glyph.clear();
                out.width = 0;
                continue;
            }
            const bool wide = cell.wide && column < kColumns && text.at(row, column + 1).trail;
            out.width = wide ? 2 : 1;
            out.glyph =
                cell.trail ? " " : glyphOf(cell.byte, wide ? text.at(row, column + 1).byte : 0);
            if (isSoundMark(cell) &&
                (column == 1 || !isHalfWidthKatakana(text.at(row, column - 1))))
                out.glyph = standaloneSoundMark(cell.byte);
            out.foreground = uint8_t(cell.colour & 15);
            const PixelCounts pixels = cellPixels(console.graphic(), row, column);
            out.background = cellBackground(pixels, cell.background);
            out.blink = cell.blink;
            if (isBlank(out) && !cell.reverse) {
                if (const auto dots =
                        hatchColour(console.graphic(), row, column, pixels, out.background)) {
                    out.glyph = kHatchGlyph;
                    out.foreground = *dots;
                    out.blink = false;
                }
            }
            if (cell.reverse) std::swap(out.foreground, out.background);
        }
    }
    return frame;
}

void addCoarseGraphics(ScreenFrame& frame, const Console& console) {
    const auto& pixels = console.graphic().pixels();
    auto halfColour = [&](int left, int top) {
        std::array<int, 16> counts{};
        for (int y = top; y < top + kCellHeight / 2; ++y) {
            const uint8_t* line = pixels.data() + std::size_t(y) * kPixelWidth + std::size_t(left);
            for (int x = 0; x < kCellWidth; ++x) ++counts[line[x] & 15];
        }
        return uint8_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
    };
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& cell = console.text().at(row, column);
            ScreenCell& out = frame[cellIndex(row, column)];
            // The picture's own pixels show here, so a cell that looked like
            // a hatch of dots (a ring's sparse pixels) is drawn as the rest.
            const bool blank = out.glyph == " " || out.glyph == kHatchGlyph;
            if (out.width != 1 || !blank || cell.reverse || cell.background != 0) continue;
            const int left = (column - 1) * kCellWidth, top = (row - 1) * kCellHeight;
            const uint8_t upper = halfColour(left, top), lower = halfColour(left, top + 8);
            out.glyph = " ";
            out.foreground = uint8_t(cell.colour & 15);
            out.background = lower;
            out.blink = false;
            if (upper != lower) {
                out.glyph = "\xe2\x96\x80";  // upper half block
                out.foreground = upper;
            }
        }
    }
}

// --- TerminalRenderer ----------------------------------------------------------

namespace {

// The SGR sequence that sets these console colours (0-15) from scratch.
std::string sgrOf(int foregroundColour, int backgroundColour, bool blink) {
    const int foreground = ansiColourOf(foregroundColour),
              background = ansiColourOf(backgroundColour);
    return "\x1b[0;" + std::to_string(foreground < 8 ? 30 + foreground : 90 + foreground - 8) +
           ";" + std::to_string(background < 8 ? 40 + background : 100 + background - 8) +
           (blink ? ";5m" : "m");
}

}  // namespace

void TerminalRenderer::moveTo(std::string& out, int row, int column) {
    if (row == termRow_ && column == termColumn_) return;
    const int terminalColumn = column + originColumn_ - 1;
    if (row == termRow_) {
        out += "\x1b[" + std::to_string(terminalColumn) + "G";
    } else {
        out += "\x1b[" + std::to_string(row + originRow_ - 1) + ";" +
               std::to_string(terminalColumn) + "H";
    }
    termRow_ = row;
    termColumn_ = column;
}

void TerminalRenderer::setPen(std::string& out, const ScreenCell& cell) {
    if (penKnown_ && pen_.background == cell.background &&
        (isBlank(cell) || (pen_.foreground == cell.foreground && pen_.blink == cell.blink))) {
        return;
    }
    out += sgrOf(cell.foreground, cell.background, cell.blink);
    pen_ = cell;
    penKnown_ = true;
}

void TerminalRenderer::drawCell(std::string& out, int row, int column, const ScreenCell& cell) {
    moveTo(out, row, column);
    setPen(out, cell);
    if (const std::string_view continuation = continuationOf(cell); !continuation.empty()) {
        out += cell.glyph;
        out += continuation;
        termColumn_ = 0;
        return;
    }
    if (cell.width == 2) {
        // Blank both columns first: a terminal that draws this glyph one
        // column wide still shows nothing stale in the second.
        out += "  ";
        termColumn_ = 0;
        moveTo(out, row, column);
    }
    out += cell.glyph;
    // After anything but ASCII the terminal's idea of the width is not
    // trusted: the next cell is positioned explicitly.
    const bool ascii = cell.width == 1 && cell.glyph.size() == 1;
    termColumn_ = ascii && column < kColumns ? column + 1 : 0;
}

std::string TerminalRenderer::repaint(const ScreenFrame& frame, bool full) {
    std::string out;
    if (full) {
        out = "\x1b[0m\x1b[2J";
        penKnown_ = false;
        termRow_ = termColumn_ = 0;
    }
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const ScreenCell& cell = frame[cellIndex(row, column)];
            if (cell.width == 0) continue;  // drawn with the wide cell on its left
            if (!full && looksSame(cell, last_[cellIndex(row, column)]) &&
                (cell.width == 1 ||
                 looksSame(frame[cellIndex(row, column + 1)], last_[cellIndex(row, column + 1)]))) {
                continue;
            }
            drawCell(out, row, column, cell);
        }
    }
    last_ = frame;
    valid_ = true;
    return out;
}

void TerminalRenderer::placeCursor(std::string& out, int row, int column, bool visible) {
    moveTo(out, row, column);
    if (!cursorStateKnown_ || visible != cursorVisible_) out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorRow_ = row;
    cursorColumn_ = column;
    cursorVisible_ = visible;
    cursorStateKnown_ = true;
}

std::string TerminalRenderer::update(const Console& console) {
    const bool full = !valid_;
    if (full) cursorStateKnown_ = false;
    // The console presents at every wait and mostly has not changed: the
    // planes' versions tell without looking at a cell.
    std::string out;
    if (full || console.text().version() != lastTextVersion_ ||
        console.graphic().version() != lastGraphicVersion_) {
        ScreenFrame frame = screenFrameOf(console);
        if (coarseGraphics_) addCoarseGraphics(frame, console);
        out = repaint(frame, full);
        lastTextVersion_ = console.text().version();
        lastGraphicVersion_ = console.graphic().version();
    }
    if (console.bells() < bells_) bells_ = console.bells();  // a fresh console
    if (console.bells() > bells_) {
        out += '\a';
        bells_ = console.bells();
    }
    placeCursor(out, console.cursorRow(), console.cursorColumn(), console.cursorVisible());
    return out;
}

void TerminalRenderer::forgetRow(int row) {
    ScreenCell unknown;
    unknown.width = 255;  // like no cell at all, so every one is drawn again
    for (int column = 1; column <= kColumns; ++column) last_[cellIndex(row, column)] = unknown;
    lastGraphicVersion_ = 0;  // so the next update repaints
}

void TerminalRenderer::setOrigin(int row, int column) {
    if (row == originRow_ && column == originColumn_) return;
    originRow_ = row;
    originColumn_ = column;
    invalidate();
}

std::string TerminalRenderer::redrawLast() {
    cursorStateKnown_ = false;
    std::string out = repaint(ScreenFrame(last_), true);
    placeCursor(out, cursorRow_, cursorColumn_, cursorVisible_);
    return out;
}

std::string TerminalRenderer::lastFrameAsLines() const {
    if (!valid_) return {};
    // A cell shows something when it has a glyph or a background of its own.
    auto shows = [](const ScreenCell& cell) { return !isBlank(cell) || cell.background != 0; };
    auto lastShownColumn = [&](int row) {
        int last = 0;
        for (int column = 1; column <= kColumns; ++column)
            if (shows(last_[cellIndex(row, column)])) last = column;
        return last;
    };
    int first = 0, lastRow = 0;
    for (int row = 1; row <= kRows; ++row) {
        if (lastShownColumn(row) == 0) continue;
        if (first == 0) first = row;
        lastRow = row;
    }
    std::string out;
    if (first == 0) return out;
    for (int row = first; row <= lastRow; ++row) {
        const int end = lastShownColumn(row);
        bool placed = true;  // the terminal's column is the cell's
        std::optional<ScreenCell> pen;
        for (int column = 1; column <= end; ++column) {
            const ScreenCell& cell = last_[cellIndex(row, column)];
            if (cell.width == 0) continue;
            // Where the line starts on the normal screen is not known, so the
            // column is set within the line only.
            if (!placed) out += "\x1b[" + std::to_string(column) + "G";
            // A blank shows only its background; nothing blinks in the record.
            if (!pen || pen->background != cell.background ||
                (!isBlank(cell) && pen->foreground != cell.foreground)) {
                out += sgrOf(cell.foreground, cell.background, false);
                pen = cell;
            }
            // A wide cell blanks both columns first, as drawCell() does,
            // unless its line runs on through the second.
            const std::string_view continuation = continuationOf(cell);
            if (cell.width == 2 && continuation.empty())
                out += "  \x1b[" + std::to_string(column) + "G";
            out += cell.glyph;
            out += continuation;
            placed = cell.width == 1 && cell.glyph.size() == 1;
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

std::string tooSmallNotice(int columns, int rows) {
    return "The terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
           "; the station console needs at least 80x25. Please enlarge it.";
}

// --- the terminal display ------------------------------------------------------

namespace {

// The terminal to put back when the program ends or dies; -1 when none.
std::atomic<int> gRestoreFd{-1};
volatile std::sig_atomic_t gResized = 0;

constexpr std::array<int, 9> kFatalSignals = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT,
                                              SIGBUS, SIGFPE, SIGSEGV, SIGTERM};
std::array<struct sigaction, kFatalSignals.size()> gPreviousFatal;

void restoreTerminalNow() {
    const int fd = gRestoreFd.exchange(-1);
    if (fd < 0) return;
    ssize_t ignored = ::write(fd, kRestoreModes, sizeof kRestoreModes - 1);
    (void)ignored;
}

void onFatalSignal(int signal) {
    restoreTerminalNow();
    // Whatever was there before (the default, or another part of the
    // program putting its own state back) handles the signal as it would have.
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal) sigaction(signal, &gPreviousFatal[i], nullptr);
    }
    raise(signal);
}

void onResize(int) {
    gResized = 1;
}

// Once per process, and never taken away: with no display active they have
// nothing to restore and pass every signal on, so handlers that other parts
// of the program put over them (the keyboard's) keep a chain without loops.
void installProcessHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restoreTerminalNow);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_NODEFER;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        sigaction(kFatalSignals[i], &action, &gPreviousFatal[i]);
        // A signal the program was told to ignore (a hang-up under nohup)
        // stays ignored: the display must not restore itself and carry on.
        if (gPreviousFatal[i].sa_handler == SIG_IGN) {
            sigaction(kFatalSignals[i], &gPreviousFatal[i], nullptr);
        }
    }
    action.sa_handler = onResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

// One display at a time restores the terminal and follows its size.
std::atomic<bool> gClaimed{false};

// The most rows a notice covers on a terminal with no row to spare.
constexpr int kOverlayRows = 3;

// Strips every control character from a text meant for the terminal and cuts
// it to `columns` characters.
std::string plainText(const std::string& utf8, int columns) {
    std::string out;
    int count = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = uint8_t(utf8[i]);
        if (byte < 0x20 || byte == 0x7f) continue;
        if (byte == 0xc2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) < 0xa0) {
            ++i;
            continue;
        }
        if ((byte & 0xc0) != 0x80 && ++count > columns) break;
        out += char(byte);
    }
    return out;
}

// A text without control characters in lines of at most `columns` characters.
std::vector<std::string> wrapped(const std::string& plain, int columns) {
    std::vector<std::string> lines(1);
    int count = 0;
    for (char c : plain) {
        if ((uint8_t(c) & 0xc0) != 0x80 && count++ == columns) {
            lines.emplace_back();
            count = 1;
        }
        lines.back() += c;
    }
    return lines;
}

int characterCount(const std::string& utf8) {
    int count = 0;
    for (char c : utf8) count += (uint8_t(c) & 0xc0) != 0x80;
    return count;
}

class TerminalDisplay : public Display {
  public:
    explicit TerminalDisplay(const TerminalOptions& options)
        : options_(options), renderer_(options.coarseGraphics) {
        querySize();
        if (options_.installHandlers) claimTerminal();
        enter();
    }

    ~TerminalDisplay() override {
        leave(LeaveBehind::ConsoleText);
        if (handlersInstalled_) gClaimed = false;
        std::string lines;
        for (const std::string& text : notices_) lines += plainText(text, 1000) + "\r\n";
        writeAll(lines);
    }

    void present(const Console& console) override {
        if (suspended_ || broken_) return;
        if (gResized && handlersInstalled_) {
            gResized = 0;
            querySize();
            repaintNext();
            tooSmallShown_ = false;  // the size it names has changed
        }
        if (columns_ < kColumns || rows_ < kRows) {
            if (!tooSmallShown_) {
                std::string text = "\x1b[0m\x1b[2J\x1b[H";
                std::vector<std::string> lines =
                    wrapped(plainText(tooSmallNotice(columns_, rows_), 1000), columns_);
                if (!notices_.empty()) {
                    for (auto& line : wrapped(plainText(notices_.back(), 1000), columns_))
                        lines.push_back(std::move(line));
                }
                for (std::size_t i = 0; i < lines.size() && int(i) < rows_; ++i)
                    text += (i > 0 ? "\r\n" : "") + lines[i];
                writeAll(text);
                tooSmallShown_ = true;
                repaintNext();
            }
            return;
        }
        tooSmallShown_ = false;
        std::string bytes = renderer_.update(console);
        if (rowsBelow() > 0) {
            if (screenWiped_ || noticeChanged_) bytes += noticeBelow();
        } else {
            bytes += overlayNotice(console, !bytes.empty());
        }
        screenWiped_ = noticeChanged_ = false;
        writeAll(bytes);
    }

    void suspend(LeaveBehind what) override {
        if (suspended_) return;
        leave(what);
        suspended_ = true;
    }

    void resume() override {
        if (!suspended_) return;
        suspended_ = false;
        querySize();
        enter();
        tooSmallShown_ = false;
        if (columns_ >= kColumns && rows_ >= kRows) {
            writeAll(renderer_.redrawLast() + (rowsBelow() > 0 ? noticeBelow() : ""));
        } else {
            repaintNext();
        }
    }

    void noticeUntilKey(const std::string& utf8Text) override {
        notice(utf8Text);
        untilKey_ = true;
    }

    void keyPressed() override {
        if (!std::exchange(untilKey_, false)) return;
        overlayUntil_ = {};  // gone at the next present
    }

    void notice(const std::string& utf8Text) override {
        notices_.push_back(utf8Text);
        if (notices_.size() > 10) notices_.erase(notices_.begin());
        noticeChanged_ = true;
        tooSmallShown_ = false;  // shown with the size message
        if (suspended_) writeAll(plainText(utf8Text, 1000) + "\r\n");
    }

  private:
    void querySize() {
        winsize size{};
        if (ioctl(options_.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns_ = size.ws_col;
            rows_ = size.ws_row;
        } else {
            columns_ = options_.columns;
            rows_ = options_.rows;
        }
        // A larger terminal shows the console in its middle.
        originRow_ = std::max(rows_ - kRows, 0) / 2 + 1;
        originColumn_ = std::max(columns_ - kColumns, 0) / 2 + 1;
        renderer_.setOrigin(originRow_, originColumn_);
    }

    // The terminal's rows under the console, where notices go.
    int rowsBelow() const { return rows_ - (originRow_ - 1) - kRows; }

    // The latest notice wrapped to the terminal's width; nothing when there is none.
    std::vector<std::string> noticeText() const {
        if (notices_.empty()) return {};
        return wrapped(plainText(notices_.back(), 1000), columns_);
    }

    // Saving and restoring the cursor leaves the renderer's picture of the
    // terminal (position and colours) as it was.
    static std::string at(int row) { return "\x1b[" + std::to_string(row) + ";1H"; }

    // The latest notice on the rows under the console, as many as it needs
    // and has; the rest of them cleared.
    std::string noticeBelow() const {
        const std::vector<std::string> lines = noticeText();
        std::string out = kSaveCursor;
        for (int i = 0; i < rowsBelow(); ++i) {
            out += at(rows_ - rowsBelow() + 1 + i) + "\x1b[0m\x1b[2K";
            if (std::size_t(i) < lines.size()) out += lines[std::size_t(i)];
        }
        return out + kRestoreCursor;
    }

    // On a terminal with no row to spare, the notice covers the console's
    // last rows in reverse.
    std::string noticeOver(int rowCount) const {
        const std::vector<std::string> lines = noticeText();
        std::string out = kSaveCursor;
        for (int i = 0; i < rowCount; ++i) {
            const std::string& text = lines[lines.size() - std::size_t(rowCount - i)];
            const std::string padding(std::size_t(std::max(columns_ - characterCount(text), 0)),
                                      ' ');
            out += at(originRow_ + kRows - rowCount + i) + "\x1b[0;7m" + text + padding;
        }
        return out + kRestoreCursor;
    }

    // On a terminal of exactly 25 rows a notice covers the last rows for a
    // while and is then drawn over by the console again.
    std::string overlayNotice(const Console& console, bool consoleDrawn) {
        const auto now = options_.clock ? options_.clock() : std::chrono::steady_clock::now();
        if (noticeChanged_)
            overlayUntil_ = untilKey_ ? std::chrono::steady_clock::time_point::max()
                                      : now + options_.noticeTime;
        const bool showing = !notices_.empty() && now < overlayUntil_;
        const int rowCount = showing ? std::min(int(noticeText().size()), kOverlayRows) : 0;
        std::string bytes;
        if (rowCount < overlayRows_) {
            for (int row = kRows - overlayRows_ + 1; row <= kRows - rowCount; ++row)
                renderer_.forgetRow(row);
            bytes = renderer_.update(console);
        }
        if (showing && (noticeChanged_ || consoleDrawn || screenWiped_ || !bytes.empty()))
            bytes += noticeOver(rowCount);
        overlayRows_ = rowCount;
        return bytes;
    }

    void enter() {
        if (entered_) return;
        entered_ = true;
        writeAll(kEnterModes);
        if (handlersInstalled_) gRestoreFd = options_.fd;
        repaintNext();
    }

    void repaintNext() {
        renderer_.invalidate();
        screenWiped_ = true;
    }

    // Leaving twice would restore the cursor saved on entry twice over.
    // The console's last frame, when it was drawn whole, is written again on
    // the normal screen, so what the console said last (the shell's hint,
    // the end text, a failure) is still there to read.
    void leave(LeaveBehind what) {
        if (!entered_) return;
        entered_ = false;
        if (handlersInstalled_) gRestoreFd = -1;
        const bool drawn = columns_ >= kColumns && rows_ >= kRows;
        writeAll(kRestoreModes + (what == LeaveBehind::ConsoleText && drawn
                                      ? renderer_.lastFrameAsLines()
                                      : std::string()));
    }

    void claimTerminal() {
        if (gClaimed.exchange(true)) return;  // another display already looks after it
        installProcessHandlersOnce();
        gResized = 0;
        handlersInstalled_ = true;
    }

    // Writes everything, waiting for a terminal that is slow to take it. A
    // terminal that has gone away stops the drawing; one that takes nothing
    // for a long time (output held with ^S) loses this frame, and the next
    // presents everything again.
    void writeAll(const std::string& bytes) {
        if (broken_) return;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(options_.fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd ready{options_.fd, POLLOUT, 0};
                if (poll(&ready, 1, 2000) > 0) continue;
                repaintNext();
                return;
            }
            broken_ = true;
            return;
        }
    }

    TerminalOptions options_;
    TerminalRenderer renderer_;
    int columns_ = kColumns, rows_ = kRows;
    bool suspended_ = false, broken_ = false, tooSmallShown_ = false;
    bool screenWiped_ = true, noticeChanged_ = false;
    bool handlersInstalled_ = false, entered_ = false;
    int overlayRows_ = 0;  // console rows the notice covers now
    int originRow_ = 1, originColumn_ = 1;
    std::chrono::steady_clock::time_point overlayUntil_{};
    bool untilKey_ = false;  // the latest notice stays until a key
    std::vector<std::string> notices_;
};

}  // namespace

std::unique_ptr<Display> makeTerminalDisplay(const TerminalOptions& options) {
    return std::make_unique<TerminalDisplay>(options);
}

std::unique_ptr<Display> makeTerminalDisplay() {
    return makeTerminalDisplay(false);
}

std::unique_ptr<Display> makeTerminalDisplay(bool coarseGraphics) {
    if (!isatty(STDOUT_FILENO)) {
        throw std::runtime_error(
            "the terminal display needs a terminal on standard output (set display = headless "
            "in PLATFORM.INI to run without one)");
    }
    TerminalOptions options;
    options.coarseGraphics = coarseGraphics;
    return makeTerminalDisplay(options);
}

}  // namespace platform
