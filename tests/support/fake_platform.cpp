/*
 * Drives a program under test from a script, with wait() as the engine: it runs due actions, hands
 * over one station line or moves the virtual clock. Bytes the program writes go through the
 * modem's mode, which decides whether they are collected raw, recorded as lines or also answered.
 * Replies gather in a host-bound buffer that serialRead() drains a byte at a time. Date and time
 * texts derive from the same clock, so they change only as waits move it.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>

#include "common/dos_path.h"

namespace testing_support {

using std::chrono::milliseconds;

void FakeTnc::connect(const std::string& callsignAndRoute, std::vector<std::string> lines) {
    // The mode stays as it is, so the queued lines are held back until the host has switched to
    // transparent mode; wait() checks for both.
    carrier = true;
    toHost += "*** CONNECTED to " + callsignAndRoute + "\r\n";
    for (auto& l : lines) stationLines.push_back(std::move(l));
}

void FakeTnc::hangUp() {
    stationLines.clear();
    toHost += "\r\n*** DISCONNECTED\r\n";
    carrier = false;
    mode = Mode::Command;
}

void FakeTnc::hostBreak(bool on) {
    // Only a change of state counts: a repeated "on" records no second <BREAK>, and an "off"
    // without a break before it gives no prompt.
    if (on && !breakOn_) {
        written.push_back("<BREAK>");
        mode = Mode::Command;
    }
    // Back in command mode a TNC-2 starts a fresh line and prompts.
    if (!on && breakOn_ && answerCommands) toHost += "\r\ncmd:";
    breakOn_ = on;
}

void FakeTnc::hostWrites(std::string_view bytes) {
    // No byte is interpreted here, not even a CR, so the host can't leave this mode by writing; it
    // takes hostBreak() or hangUp().
    if (mode == Mode::Transparent) {
        transparentOut += bytes;
        return;
    }
    for (char c : bytes) {
        if (c != '\r') {
            partial_ += c;
            continue;
        }
        // A command may arrive over several calls; partial_ keeps the piece until its CR comes.
        // "CO" then "NV\r" gives the one line "CONV".
        std::string line = partial_;
        partial_.clear();
        written.push_back(line);
        if (mode == Mode::Converse) continue;  // sent on the air, no answer
        if (answer) {
            if (std::optional<std::string> instead = answer(line)) {
                toHost += *instead;
                continue;
            }
        }
        std::string upper = station::upperAscii(line);
        if (upper == "T") {
            mode = Mode::Transparent;
            continue;
        }
        if (upper == "CONV" || upper == "K") {
            mode = Mode::Converse;
            continue;
        }
        if (upper == "D") {
            if (carrier) {
                carrier = false;
                stationLines.clear();
                toHost += "*** DISCONNECTED\r\n";
            }
        }
        // "D" falls through to here, so with a carrier the host reads "*** DISCONNECTED", then the
        // echoed "D", then "cmd:". The mode switches above skip this echo.
        if (answerCommands) toHost += line + "\r\ncmd:";
    }
}

std::optional<uint8_t> FakeTnc::takeByte() {
    if (!toHost.empty()) {
        auto b = static_cast<uint8_t>(toHost.front());
        toHost.erase(0, 1);
        return b;
    }
    if (!hasBulk()) return std::nullopt;
    auto b = static_cast<uint8_t>(bulk_[bulkRead_++]);
    // The offset must go back to 0 together with the clear; otherwise hasBulk() would measure the
    // next queued stream against the old position.
    if (!hasBulk()) bulk_.clear(), bulkRead_ = 0;
    return b;
}

FakePlatform::FakePlatform() = default;

void FakePlatform::at(milliseconds when, std::function<void()> action) {
    scheduled_.emplace_back(when, std::move(action));
    // Stable, so actions set for the same time run in the order they were added.
    std::stable_sort(scheduled_.begin(), scheduled_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void FakePlatform::setClock(const station::DateTime& start) {
    startYear_ = start.year;
    startMonth_ = start.month;
    startDay_ = start.day;
    startSecondOfDay_ = start.hour * 3600L + start.minute * 60L + start.second;
}

void FakePlatform::type(std::string_view bytes) {
    for (char c : bytes) keys.push_back(platform::Key::ofByte(static_cast<uint8_t>(c)));
}

void FakePlatform::beep() {
    ++beeps;
    console_.bell();
}

std::optional<platform::Key> FakePlatform::readKey() {
    if (keys.empty()) return std::nullopt;
    platform::Key k = keys.front();
    keys.pop_front();
    return k;
}

bool FakePlatform::serialOpen(const std::string& description) {
    openedDescription = description;
    return true;
}

std::optional<uint8_t> FakePlatform::serialRead() {
    return tnc.takeByte();
}

station::DateTime FakePlatform::clockAt(milliseconds t) const {
    // Example: a 09:30:00 start is 34200 s; after 52200 s the total is 86400, which gives one day
    // more and 00:00:00.
    long total = startSecondOfDay_ + static_cast<long>(t.count() / 1000);
    long days = total / 86400;
    long second = total % 86400;
    station::DateTime d;
    d.year = startYear_;
    d.month = startMonth_;
    d.day = startDay_ + static_cast<int>(days);  // scenarios stay inside one month
    d.hour = static_cast<int>(second / 3600);
    d.minute = static_cast<int>(second / 60 % 60);
    d.second = static_cast<int>(second % 60);
    return d;
}

std::string FakePlatform::dateText() {
    return station::dateText(clockAt(now_));
}
std::string FakePlatform::timeText() {
    return station::timeText(clockAt(now_));
}
int FakePlatform::secondsSinceMidnight() {
    auto d = clockAt(now_);
    return d.hour * 3600 + d.minute * 60 + d.second;
}

void FakePlatform::runDue() {
    while (!scheduled_.empty() && scheduled_.front().first <= now_) {
        // The action is taken off the list before it runs, because it may call at() itself, which
        // reorders or reallocates the list.
        auto action = std::move(scheduled_.front().second);
        scheduled_.erase(scheduled_.begin());
        action();
        idleSince_ = now_;
    }
}

void FakePlatform::wait(milliseconds timeout, WaitFor what) {
    if (onWait) onWait();
    runDue();
    // Input of a kind the caller did not ask for doesn't end the wait. Returning here leaves the
    // clock where it was.
    if ((what.keys && !keys.empty()) || (what.serial && serialHasInput())) {
        idleSince_ = now_;
        return;
    }
    if (what.serial && tnc.carrier && tnc.mode == FakeTnc::Mode::Transparent &&
        !tnc.stationLines.empty()) {
        tnc.toHost += tnc.stationLines.front() + "\r";
        tnc.stationLines.pop_front();
        idleSince_ = now_;
        return;
    }
    // At least 1 ms passes even for a zero timeout, so a polling loop still reaches idleLimit.
    // With an action due in 1200 ms, a 5000 ms wait stops after 1200 and runs it.
    milliseconds step = std::max(timeout, milliseconds(1));
    if (!scheduled_.empty())
        step = std::min(step, std::max(scheduled_.front().first - now_, milliseconds(1)));
    now_ += step;
    runDue();
    // Checked after runDue(), since an action that has just run restarts the idle count.
    if (now_ - idleSince_ > idleLimit) throw Idle{};
}

std::string FakePlatform::replaceWith(const std::string& name, const std::vector<std::string>&) {
    commandsRun.push_back("replace " + name);
    if (onReplace) onReplace(name);
    return replaceFailure;
}

int FakePlatform::runCommand(const std::string& commandLine) {
    commandsRun.push_back("run " + commandLine);
    if (onCommand) onCommand(commandLine);
    return 0;
}

int FakePlatform::runShell() {
    commandsRun.push_back("shell");
    return 0;
}

}  // namespace testing_support
