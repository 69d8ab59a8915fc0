// A front-end that shows the console model to the sysop.
//
// `terminal` draws into the controlling terminal (UTF-8, ANSI colours, only
// the cells that changed); `headless` draws nothing; `window` (window_display.h)
// opens a window of its own. Chosen by `display` in PLATFORM.INI.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/platform.h"

namespace platform {

class Display {
  public:
    virtual ~Display() = default;
    // Brings what the sysop sees up to date with `console`. Cheap when
    // nothing changed (writes nothing at all).
    virtual void present(const Console& console) = 0;
    // What the terminal's normal screen shows once the console has left it:
    // the console's last frame, for the sysop to read under a shell or after
    // the program, or nothing, when the next program takes the screen at once.
    enum class LeaveBehind { ConsoleText, Nothing };
    // Hands the terminal back in its normal mode (before a child process or
    // at exit) and takes it again afterwards; resume() redraws everything.
    virtual void suspend(LeaveBehind what) = 0;
    virtual void resume() = 0;
    // A line for the sysop outside the console model (start-up failures,
    // a terminal that is too small), shown as plain text.
    virtual void notice(const std::string& utf8Text) = 0;

    // A front-end with a window of its own takes the keys typed into it:
    // takeKeys() gives those typed since the last call, eventFd() becomes
    // readable when there are more (-1 when it cannot say; a waiting caller
    // then looks again every few milliseconds while hasOwnEvents()).
    virtual bool hasOwnEvents() const { return false; }
    virtual std::vector<Key> takeKeys() { return {}; }
    virtual int eventFd() const { return -1; }
};

std::unique_ptr<Display> makeTerminalDisplay();  // needs a terminal on stdout
std::unique_ptr<Display> makeHeadlessDisplay();

}  // namespace platform
