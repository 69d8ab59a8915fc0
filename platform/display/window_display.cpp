/*
 * Shows the console in an SDL2 window and turns the window's key and text events into keys for the
 * program. makeWindowDisplay() starts SDL's video part, settles on a scale and passes the window
 * to a WindowDisplay, which closes both in its destructor. present() makes a new picture when the
 * console has changed, and draw() scales that kept picture onto the window, so an exposed or
 * resized window is repainted without a console. Window events are handled in takeKeys(), which
 * therefore has to be called regularly. A build without SDL2 has a factory that just gives the
 * reason.
 */
#include "platform/display/window_display.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/sjis.h"
#include "platform/console/snapshot.h"
#include "platform/quiet_stderr.h"

#if STATION_WITH_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#if STATION_WITH_X11
#include <X11/Xlib.h>
#endif
#endif

namespace platform {

int windowScaleFor(int width, int height) {
    // The usable area leaves the desktop's panels out already; the window's
    // title bar takes a little of its height, its side borders next to none.
    constexpr int kTitleBar = 32;
    // Whole multiples keep the pixels square and equal. For a picture of 640 by 400, an area of
    // 1920 by 1080 gives min(3, 1048 / 400 = 2) = 2. An area too small for the picture still gives
    // 1.
    return std::max(1, std::min(width / kPixelWidth, (height - kTitleBar) / kPixelHeight));
}

#if STATION_WITH_SDL2

bool windowDisplayBuilt() {
    return true;
}

namespace {

constexpr int kCellWidth = 8, kCellHeight = 16;

std::optional<NamedKey> namedKeyOf(SDL_Keycode key) {
    // Counts on F1 to F12 being consecutive in both enumerations: F5 is 4 after F1 in each.
    if (key >= SDLK_F1 && key <= SDLK_F12) return NamedKey(int(NamedKey::F1) + (key - SDLK_F1));
    if (key == SDLK_HELP) return NamedKey::Help;
    return std::nullopt;
}

class WindowDisplay : public Display {
  public:
    WindowDisplay(const WindowOptions& options, SDL_Window* window)
        : options_(options), window_(window) {
        // Printable characters arrive as text events, with layout and input method applied, and
        // SDL sends these only while text input is on.
        SDL_StartTextInput();
#if STATION_WITH_X11
        SDL_SysWMinfo info;
        // SDL compares this version with its own and refuses the query if it is not filled in.
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
            x11_ = info.info.x11.display;
            // The connection's descriptor lets a caller wait for window events together with its
            // other input. With another window system it stays -1.
            eventFd_ = XConnectionNumber(x11_);
        }
#endif
    }

    // The window goes first, since it belongs to the video part shut down after it.
    ~WindowDisplay() override {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void present(const Console& console) override {
        // Comes before the early return, because a bell alone does not change the picture.
        ringBell(console.bells());
        const bool changed =
            !valid_ || console.text().version() != textVersion_ ||
            console.graphic().version() != graphicVersion_ || console.cursorRow() != cursorRow_ ||
            console.cursorColumn() != cursorColumn_ || console.cursorVisible() != cursorVisible_;
        if (!changed) return;
        textVersion_ = console.text().version();
        graphicVersion_ = console.graphic().version();
        cursorRow_ = console.cursorRow();
        cursorColumn_ = console.cursorColumn();
        cursorVisible_ = console.cursorVisible();
        picture_ = takeSnapshot(console);
        // The cursor is painted into the picture itself, so moving or hiding it needs a new
        // snapshot to remove the old one. It reads the cursor fields, which must be set by now.
        if (cursorVisible_) drawCursor(console.text().at(cursorRow_, cursorColumn_).colour);
        // Must precede draw(), which does nothing without a valid picture.
        valid_ = true;
        draw();
    }

    void suspend(LeaveBehind) override {}
    void resume() override {
        draw();
    }

    // Goes to standard error as one line: control characters, line ends included, are dropped. The
    // cast keeps the UTF-8 bytes from 0x80 up, which a signed char would make negative.
    void notice(const std::string& utf8Text) override {
        std::string line;
        for (char c : utf8Text)
            if (uint8_t(c) >= 0x20 && c != 0x7f) line += c;
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    std::vector<Key> takeKeys() override {
        std::vector<Key> keys;
        SDL_Event event;
        SDL_PumpEvents();
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    // Closing the window acts like Ctrl-C and takes the program's own path for
                    // SIGINT.
                    std::raise(SIGINT);
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        draw();
                    break;
                case SDL_KEYDOWN:
                    keyDown(event.key.keysym, keys);
                    break;
                case SDL_TEXTINPUT:
                    // One key per Shift JIS byte, so a kanji becomes two keys, lead byte first.
                    for (char c : station::utf8ToSjis(event.text.text))
                        keys.push_back(Key::ofByte(uint8_t(c)));
                    break;
                default:
                    break;
            }
        }
        return keys;
    }

    int eventFd() const override {
        return eventFd_;
    }
    bool hasOwnEvents() const override {
        return true;
    }

  private:
    // Handles the keys that produce no text. Printable ones are left to the text events; taking
    // them here too would enter them twice.
    void keyDown(const SDL_Keysym& key, std::vector<Key>& keys) {
        if (std::optional<NamedKey> named = namedKeyOf(key.sym)) {
            // A trap number of 0 means that none is assigned, and the key is then dropped.
            if (int trap = options_.keys.trapFor(*named)) keys.push_back(Key::ofTrap(trap));
            return;
        }
        if ((key.mod & KMOD_CTRL) && key.sym == SDLK_c) {
            std::raise(SIGINT);
            return;
        }
        switch (key.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                keys.push_back(Key::ofByte(13));
                break;
            case SDLK_BACKSPACE:
            case SDLK_DELETE:
                keys.push_back(Key::ofByte(8));
                break;
            case SDLK_ESCAPE:
                keys.push_back(Key::ofByte(27));
                break;
            case SDLK_TAB:
                keys.push_back(Key::ofByte(9));
                break;
            default:
                break;
        }
    }

    // The machine's beep is the desktop's bell.
    void ringBell(int bells) {
        // The console hands over a running count. Several new bells ring once, and a lower count,
        // as from a new console, is just taken over, so its next bell is heard.
        if (bells > bells_) {
#if STATION_WITH_X11
            if (x11_) {
                XBell(x11_, 0);
                // Xlib holds requests back in a buffer; without the flush the bell could sound
                // late.
                XFlush(x11_);
            }
#endif
        }
        bells_ = bells;
    }

    void drawCursor(int colour) {
        const int left = (cursorColumn_ - 1) * kCellWidth, top = (cursorRow_ - 1) * kCellHeight;
        const Rgb ink = paletteColour(colour);
        // The cursor is an underline in the last two of the cell's 16 pixel rows. In row 3, column
        // 5 it covers x 32 to 39 and y 46 to 47.
        for (int y = top + 14; y < top + 16; ++y)
            for (int x = left; x < left + kCellWidth; ++x)
                picture_.pixels[std::size_t(y) * kPixelWidth + std::size_t(x)] = ink;
    }

    void draw() {
        if (!valid_) return;
        // Asked for on each drawing, because resizing the window makes the earlier surface
        // invalid. It belongs to the window and is not freed here.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        const int scale =
            std::max(1, std::min(surface->w / picture_.width, surface->h / picture_.height));
        // The rest is split evenly into borders. A picture of 640 by 400 on a surface of 1400 by
        // 900 gets scale 2, left 60 and top 50. On a smaller surface the offsets stay 0 and the
        // picture is cut off at the right and bottom.
        const int left = std::max(0, (surface->w - picture_.width * scale) / 2);
        const int top = std::max(0, (surface->h - picture_.height * scale) / 2);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        const int bytes = surface->format->BytesPerPixel;
        const int width = std::min(picture_.width * scale, surface->w - left);
        Rgb last{};
        Uint32 value = SDL_MapRGB(surface->format, 0, 0, 0);
        for (int y = 0; y < picture_.height; ++y) {
            const int firstRow = top + y * scale;
            if (firstRow >= surface->h) break;
            auto* row = static_cast<uint8_t*>(surface->pixels) + firstRow * surface->pitch;
            for (int x = 0; x < picture_.width; ++x) {
                const Rgb c = picture_.at(x, y);
                // value must remain the mapped form of last. Neighbouring pixels often share a
                // colour, so the mapping is done just where it changes.
                if (!(c == last)) {
                    value = SDL_MapRGB(surface->format, c.red, c.green, c.blue);
                    last = c;
                }
                for (int dx = 0; dx < scale; ++dx) {
                    const int px = left + x * scale + dx;
                    if (px >= surface->w) break;
                    uint8_t* at = row + px * bytes;
                    if (bytes == 4) {
                        std::memcpy(at, &value, 4);
                    } else {
                        // Pixels of two or three bytes are stored lowest byte first.
                        for (int b = 0; b < bytes; ++b) at[b] = uint8_t(value >> (8 * b));
                    }
                }
            }
            // The other rows of a scaled pixel are copies of the first.
            for (int dy = 1; dy < scale && firstRow + dy < surface->h; ++dy) {
                // Copies the picture's part of the row alone, as the borders are black already.
                // width is cut to the surface, so the copy stays within the row.
                std::memcpy(row + dy * surface->pitch + left * bytes, row + left * bytes,
                            std::size_t(width) * std::size_t(bytes));
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(window_);
    }

    WindowOptions options_;
    SDL_Window* window_;
    int eventFd_ = -1;
#if STATION_WITH_X11
    ::Display* x11_ = nullptr;
#endif
    int bells_ = 0;
    bool valid_ = false;
    // The versions of the planes the picture was made from.
    uint64_t textVersion_ = 0, graphicVersion_ = 0;
    int cursorRow_ = 0, cursorColumn_ = 0;
    bool cursorVisible_ = false;
    Snapshot picture_;
};

}  // namespace

std::unique_ptr<Display> makeWindowDisplay(const WindowOptions& options, std::string& why) {
    // Ctrl-C and the like stay the program's own: SDL would turn them into
    // a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    {
        // The braces end this object's life right after the start of SDL, so notices written to
        // standard error later are not affected.
        QuietStandardError quiet;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why = std::string("no window: ") + SDL_GetError();
            return nullptr;
        }
    }
    // With no desktop to reach SDL settles for drawing into memory, which
    // nobody would see.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy" || driver.empty()) {
        // The start succeeded, so it has to be undone on each way out that does not hand the
        // window on.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        why = "no window: no desktop to open it on";
        return nullptr;
    }
    int scale = options.scale;
    // A scale of 0 or less asks for the largest that fits the first display, or 1 if its size
    // cannot be had.
    if (scale <= 0) {
        SDL_Rect usable{};
        scale =
            SDL_GetDisplayUsableBounds(0, &usable) == 0 ? windowScaleFor(usable.w, usable.h) : 1;
    }
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         kPixelWidth * scale, kPixelHeight * scale, SDL_WINDOW_RESIZABLE);
    if (!window) {
        // The error text is read before the shutdown, which could replace it.
        why = std::string("no window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, kPixelWidth, kPixelHeight);
    return std::make_unique<WindowDisplay>(options, window);
}

#else

bool windowDisplayBuilt() {
    return false;
}

// Has the same signature as the SDL2 version, so callers need no conditional code: they check for
// null and report why.
std::unique_ptr<Display> makeWindowDisplay(const WindowOptions&, std::string& why) {
    why = "this build has no window (SDL2 was not found when it was built)";
    return nullptr;
}

#endif

}  // namespace platform
