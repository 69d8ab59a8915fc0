#include "platform/display/display.h"

#include <cstdio>

namespace platform {

namespace {

// For tests and services: the console model is kept, nothing is drawn.
// Notices still go to standard error, so a service log shows why it stopped.
class HeadlessDisplay : public Display {
  public:
    void present(const Console&) override {}
    void suspend(LeaveBehind) override {}
    void resume() override {}
    void notice(const std::string& utf8Text) override {
        std::string line;
        for (char c : utf8Text) {
            if (uint8_t(c) >= 0x20 && c != 0x7f) line += c;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
};

}  // namespace

std::unique_ptr<Display> makeHeadlessDisplay() {
    return std::make_unique<HeadlessDisplay>();
}

}  // namespace platform
