#include "platform/tnc2/tnc2.h"

#include <optional>

#include "common/text.h"

namespace station::tnc2 {

namespace {

constexpr char kCtrlC = 3;
constexpr char kBackspace = 8;
constexpr char kDelete = 127;

// Compared as unsigned, because where char is signed the bytes from 0x80 up are negative and would
// all count as control characters.
bool isControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
}

// Expects upper case, which executeCommand() sees to. An empty result means the word is neither on
// nor off, as opposed to false.
std::optional<bool> onOff(const std::string& value) {
    if (value == "ON" || value == "YES") return true;
    if (value == "OFF" || value == "NO") return false;
    return std::nullopt;
}

const char* onOffText(bool value) {
    return value ? "ON" : "OFF";
}

// The command words the TNC knows and the shortest abbreviation of each.
enum class Command {
    kBtext,
    kConmode,
    kConok,
    kConverse,
    kDisconnect,
    kEcho,
    kMonitor,
    kMycall,
    kRestart,
    kTrans
};
// A typed word matches when it is a beginning of `name` and has at least `shortest` letters:
// "CONV" is CONVERSE, while "CON" matches nothing.
struct CommandName {
    const char* name;
    std::size_t shortest;
    Command command;
};
// Searched before kParameters, and the first match wins, so a new entry needs a `shortest` that
// keeps it apart from both tables. "DI" is DISCONNECT but "DIG" reaches DIGIPEAT; "B" is too short
// for BTEXT and falls through to BEACON.
constexpr CommandName kCommands[] = {
    {"BTEXT", 2, Command::kBtext},   {"CONMODE", 4, Command::kConmode},
    {"CONOK", 4, Command::kConok},   {"CONVERSE", 4, Command::kConverse},
    {"K", 1, Command::kConverse},    {"DISCONNECT", 1, Command::kDisconnect},
    {"ECHO", 1, Command::kEcho},     {"MONITOR", 1, Command::kMonitor},
    {"MYCALL", 2, Command::kMycall}, {"RESTART", 7, Command::kRestart},
    {"TRANS", 1, Command::kTrans},
};

std::optional<Command> lookUp(std::string_view word) {
    for (const CommandName& entry : kCommands) {
        if (word.size() >= entry.shortest && std::string_view(entry.name).starts_with(word)) {
            return entry.command;
        }
    }
    return std::nullopt;
}

// The TNC-2 parameters that only need to be taken and shown: name, the
// shortest abbreviation, the kind of value, the factory default, and for a
// number its range.
enum class Kind { kFlag, kNumber, kText, kEveryOrAfter };
struct Parameter {
    const char* name;
    std::size_t shortest;
    Kind kind;
    const char* factory;
    unsigned low = 0, high = 255;
};
constexpr Parameter kParameters[] = {
    {"8BITCONV", 2, Kind::kFlag, "OFF"},
    {"AUTOLF", 2, Kind::kFlag, "ON"},
    {"AWLEN", 2, Kind::kNumber, "7", 7, 8},
    {"AX25L2V2", 2, Kind::kFlag, "ON"},
    {"BEACON", 1, Kind::kEveryOrAfter, "EVERY 0"},
    {"CHECK", 2, Kind::kNumber, "30"},
    {"CMDTIME", 3, Kind::kNumber, "1", 0, 15},
    {"CONSTAMP", 4, Kind::kFlag, "OFF"},
    {"CPACTIME", 2, Kind::kFlag, "OFF"},
    {"DIGIPEAT", 3, Kind::kFlag, "ON"},
    {"DWAIT", 2, Kind::kNumber, "33"},
    {"FLOW", 2, Kind::kFlag, "ON"},
    {"FRACK", 2, Kind::kNumber, "3", 1, 15},
    {"FULLDUP", 2, Kind::kFlag, "OFF"},
    {"HBAUD", 2, Kind::kNumber, "1200", 50, 9600},
    {"HEADERLN", 3, Kind::kFlag, "OFF"},
    {"LFADD", 2, Kind::kFlag, "OFF"},
    {"MALL", 2, Kind::kFlag, "ON"},
    {"MAXFRAME", 3, Kind::kNumber, "4", 1, 7},
    {"MCOM", 4, Kind::kFlag, "OFF"},
    {"MCON", 4, Kind::kFlag, "OFF"},
    {"MRPT", 2, Kind::kFlag, "ON"},
    {"MSTAMP", 2, Kind::kFlag, "OFF"},
    {"NEWMODE", 2, Kind::kFlag, "OFF"},
    {"NOMODE", 3, Kind::kFlag, "OFF"},
    {"PACLEN", 1, Kind::kNumber, "128", 0, 255},
    {"PACTIME", 4, Kind::kEveryOrAfter, "AFTER 10"},
    {"PARITY", 3, Kind::kNumber, "3", 0, 3},
    {"PASSALL", 4, Kind::kFlag, "OFF"},
    {"PERSIST", 2, Kind::kNumber, "63"},
    {"RESPTIME", 4, Kind::kNumber, "5"},
    {"RETRY", 3, Kind::kNumber, "10", 0, 15},
    {"SLOTTIME", 2, Kind::kNumber, "10"},
    {"TRACE", 4, Kind::kFlag, "OFF"},
    {"TXDELAY", 2, Kind::kNumber, "30", 0, 120},
    {"UNPROTO", 1, Kind::kText, "CQ"},
    {"XFLOW", 1, Kind::kFlag, "ON"},
};

const Parameter* lookUpParameter(std::string_view word) {
    for (const Parameter& p : kParameters) {
        if (word.size() >= p.shortest && std::string_view(p.name).starts_with(word)) return &p;
    }
    return nullptr;
}

// Five digits give at most 99999, so the sum cannot overflow before the range is checked. Signs
// and blanks are refused like any other non-digit.
std::optional<unsigned> smallNumber(std::string_view text, unsigned low, unsigned high) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// The value `argument` sets `p` to, as the TNC shows it; nullopt when it is
// none (the TNC answers EH?).
std::optional<std::string> parameterValue(const Parameter& p, const std::string& argument) {
    switch (p.kind) {
        case Kind::kFlag:
            if (const auto value = onOff(argument)) return onOffText(*value);
            return std::nullopt;
        case Kind::kNumber:
            if (const auto value = smallNumber(argument, p.low, p.high))
                return std::to_string(*value);
            return std::nullopt;
        case Kind::kText:
            return argument;
        case Kind::kEveryOrAfter: {
            // EVERY n or AFTER n: BEACON in tens of seconds (0 = off), PACTIME
            // in tenths of a second.
            const std::size_t blank = argument.find(' ');
            const std::string how = argument.substr(0, blank);
            const std::string count =
                blank == std::string::npos ? "" : trimBlanks(argument.substr(blank + 1));
            const auto value = smallNumber(count, 0, 250);
            if (how.empty() || !value) return std::nullopt;
            for (const char* word : {"EVERY", "AFTER"}) {
                if (std::string_view(word).starts_with(how))
                    return std::string(word) + " " + std::to_string(*value);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Shows or sets the parameter `word` names; the reply line.
std::string parameterCommand(std::map<std::string, std::string>& values, std::string_view word,
                             const std::string& argument) {
    const Parameter* parameter = lookUpParameter(word);
    if (parameter == nullptr) return "EH?";
    // The key is the full name and not the abbreviation typed, so "P" and "PACLEN" reach the same
    // entry.
    std::string& value = values[parameter->name];
    if (argument.empty()) return std::string(parameter->name) + " " + value;
    const auto set = parameterValue(*parameter, argument);
    if (!set) return "EH?";
    // The exchange stores the new value and yields the old one for the reply: "PACLEN 64" on a
    // fresh TNC answers "PACLEN was 128".
    return std::string(parameter->name) + " was " + std::exchange(value, *set);
}

// PACTIME: how long the gathered rest of a packet may wait for more.
struct PacketTimer {
    bool every = false;  // EVERY: counted from the packet's first byte; AFTER: from the last
    std::chrono::milliseconds wait{0};
};

PacketTimer packetTimer(const std::map<std::string, std::string>& parameters) {
    const std::string& value = parameters.at("PACTIME");
    const std::size_t blank = value.find(' ');
    const auto tenths =
        blank == std::string::npos ? std::nullopt : smallNumber(value.substr(blank + 1), 0, 250);
    return {value.starts_with("EVERY"), std::chrono::milliseconds(100 * tenths.value_or(0))};
}

}  // namespace

// Gives all parameters an entry, which is why other methods can use at() for PACLEN, BEACON and
// UNPROTO without a check; at() would throw on a missing one.
TncSettings::TncSettings() {
    for (const Parameter& p : kParameters) parameters[p.name] = p.factory;
}

// PACLEN 0 means 256. The result must not be 0, or the loop in flushToStation() would take nothing
// off and not end.
std::size_t Tnc2::packetLength() const {
    const auto value = smallNumber(settings_.parameters.at("PACLEN"), 0, 255);
    return value && *value > 0 ? *value : 256;
}

// --- output ---------------------------------------------------------------

void Tnc2::sendToHost(std::string_view text) {
    if (text.empty() || !hostPresent_) return;
    hostOut_ += text;
    // Kept for startHostLine(), so that a report opens a new line just when something already
    // stands on the current one.
    hostAtLineStart_ = text.back() == '\n' || text.back() == '\r';
}

void Tnc2::echoToHost(std::string_view text) {
    if (settings_.echo) sendToHost(text);
}

void Tnc2::startHostLine() {
    if (!hostAtLineStart_) sendToHost("\r\n");
}

void Tnc2::replyToHost(std::string_view line) {
    log_.line(Direction::kTncToHost, mode_, line);
    sendToHost(line);
    sendToHost("\r\n");
}

void Tnc2::prompt() {
    startHostLine();
    log_.line(Direction::kTncToHost, mode_, "cmd:");
    sendToHost("cmd:");
}

void Tnc2::sendToStation(std::string_view text) {
    if (connected_) stationOut_ += text;
}

void Tnc2::flushToStation() {
    const std::size_t packet = packetLength();
    std::string_view out = stationOut_;
    while (connected_ && !out.empty()) {
        radio_.sendPacket(out.substr(0, packet));
        out.remove_prefix(std::min(packet, out.size()));
    }
    stationOut_.clear();
    packetDue_.reset();
}

// The host's data is gathered into packets as a TNC-2 in transparent mode
// gathers it: a packet leaves as soon as PACLEN is full, and the rest once
// the host has been quiet for PACTIME (AFTER n) or that long after its first
// byte (EVERY n). So the lines of a text written one after another fill
// whole packets, however the host paces them below PACTIME. In converse
// mode each line has already left with its CR. Without a clock, or with a
// PACTIME of 0, the rest leaves at once.
void Tnc2::gatherForStation() {
    const std::size_t packet = packetLength();
    std::size_t sent = 0;
    while (connected_ && stationOut_.size() - sent >= packet) {
        radio_.sendPacket(std::string_view(stationOut_).substr(sent, packet));
        sent += packet;
    }
    stationOut_.erase(0, sent);
    if (stationOut_.empty() || !connected_) {
        stationOut_.clear();
        packetDue_.reset();
        return;
    }
    const PacketTimer timer = packetTimer(settings_.parameters);
    if (mode_ != Mode::kTransparent || !clock_ || timer.wait.count() == 0) return flushToStation();
    if (!timer.every || !packetDue_ || sent > 0) packetDue_ = clock_() + timer.wait;
}

void Tnc2::sendUnproto(std::string_view text) {
    // UNPROTO is stored as free text, so it is parsed at each use, and text that is no address
    // falls back to CQ without a route.
    const std::optional<CallerId> destination = parseCallerLine(settings_.parameters.at("UNPROTO"));
    radio_.sendUnproto(destination.value_or(CallerId{"CQ", {}}), text);
}

// Closes the current host line in the log and also clears line_ and lineCut_. A caller that still
// needs line_ has to copy it first, as commandByte() and converseByte() do.
void Tnc2::flushHostLog(std::string_view note, bool lineEnded) {
    // A line the host ended is logged even when empty; a cut-off one only
    // when something of it came.
    if (lineEnded || !hostLogged_.empty()) {
        log_.line(Direction::kHostToTnc, mode_, hostLogged_, note);
    }
    hostLogged_.clear();
    line_.clear();
    lineCut_ = false;
}

// --- host side --------------------------------------------------------------

void Tnc2::hostConnected() {
    hostPresent_ = true;
    hostAtLineStart_ = true;
    log_.event(mode_, "host connected");
}

void Tnc2::hostGone() {
    // Has to come before dropLink(), which discards whatever is left in stationOut_.
    flushToStation();
    flushHostLog("(unterminated)");
    log_.event(mode_, "host connection closed");
    hostPresent_ = false;
    hostOut_.clear();
    // With no call pending, callRegistered() returns at once, and clearing the held input keeps it
    // from reaching the next host.
    pendingCall_.reset();
    heldInput_.clear();
    if (connected_) dropLink("host gone", false);
}

void Tnc2::hostBreak() {
    flushToStation();
    flushHostLog("(unterminated)");
    log_.event(mode_, "break");
    enterCommandMode();
}

void Tnc2::enterCommandMode() {
    mode_ = Mode::kCommand;
    commandChars_ = 0;
    escapeSince_.reset();
    // A fresh line, then the prompt, whatever was on the line before.
    sendToHost("\r\n");
    prompt();
}

// The link's own jitter: bytes are timed as they are read, a little after
// the host wrote them.
constexpr std::chrono::milliseconds kCommandTimeSlack{20};

void Tnc2::setCommandTime(std::chrono::milliseconds time, Clock now) {
    commandTime_ = breakOnly_ ? std::chrono::milliseconds(0) : time;
    commandClock_ = std::move(now);
    showCommandTime();
}

void Tnc2::takeBreakOnly() {
    breakOnly_ = true;
    commandTime_ = std::chrono::milliseconds(0);
    commandChars_ = 0;
    escapeSince_.reset();
    showCommandTime();
}

// CMDTIME shows the time the escape is really checked with, in seconds.
void Tnc2::showCommandTime() {
    const long ms = static_cast<long>(commandTime_.count());
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    settings_.parameters["CMDTIME"] = text;
}

std::optional<std::chrono::milliseconds> Tnc2::tickDue() const {
    if (!escapeSince_) return std::nullopt;
    return *escapeSince_ + commandTime_ - kCommandTimeSlack;
}

void Tnc2::tick() {
    if (!escapeSince_ || !commandClock_ || commandClock_() < *tickDue()) return;
    escapeSince_.reset();
    flushToStation();
    flushHostLog("(unterminated)");
    log_.event(mode_, "command character three times");
    enterCommandMode();
}

void Tnc2::hostData(std::string_view bytes) {
    takeHostBytes(bytes);
    gatherForStation();
}

void Tnc2::takeHostBytes(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (pendingCall_) {
            // Taken in order once the radio has answered.
            const std::string_view rest = bytes.substr(i);
            heldInput_ +=
                rest.substr(0, kMaxHeldInput - std::min(kMaxHeldInput, heldInput_.size()));
            return;
        }
        const char c = bytes[i];
        tick();  // an escape whose silence has passed takes effect first
        switch (mode_) {
            case Mode::kCommand:
                commandByte(c);
                break;
            case Mode::kConverse:
                converseByte(c);
                break;
            case Mode::kTransparent:
                transparentByte(c);
                continue;  // it times its bytes itself
        }
        if (commandClock_) lastHostByte_ = commandClock_();
    }
}

void Tnc2::commandByte(char c) {
    if (c == '\r') {
        echoToHost("\r\n");
        const std::string line = line_;
        flushHostLog(lineCut_ ? "(cut)" : "", true);
        executeCommand(line);
        return;
    }
    // The log keeps the bytes as they came, backspaces included, while line_ holds the edited
    // command. The cap stops the log text from growing when no CR comes.
    if (hostLogged_.size() < 2 * kMaxCommandLine) hostLogged_ += c;
    if (c == kBackspace || c == kDelete) {
        if (!line_.empty()) {
            line_.pop_back();
            // Goes back, puts a blank over the character and goes back again, which wipes it from
            // the host's screen.
            echoToHost("\b \b");
        }
    } else if (c == '\n') {
        // A host that ends its lines with CR LF: the LF starts nothing.
        if (!line_.empty() && line_.size() < kMaxCommandLine) line_ += c;
    } else if (isControl(c)) {
        // Dropped, as the firmware ignores control characters it has no use for.
    } else if (line_.size() < kMaxCommandLine) {
        line_ += c;
        echoToHost(std::string_view(&c, 1));
    } else {
        // The surplus is neither stored nor echoed; the line still runs at the length it reached,
        // and is logged as "(cut)".
        lineCut_ = true;
    }
}

void Tnc2::converseByte(char c) {
    if (c == kCtrlC) {
        flushHostLog("(unterminated)");
        enterCommandMode();
        return;
    }
    if (c == '\r') {
        echoToHost("\r\n");
        const std::string line = line_ + '\r';
        sendToStation(line);
        flushToStation();  // the CR sends the packet
        flushHostLog("", true);
        if (!connected_) sendUnproto(line);
        return;
    }
    if (hostLogged_.size() < 2 * kMaxCommandLine) hostLogged_ += c;
    if (c == kBackspace || c == kDelete) {
        if (!line_.empty()) {
            line_.pop_back();
            echoToHost("\b \b");
        }
        return;
    }
    line_ += c;
    echoToHost(std::string_view(&c, 1));
    if (line_.size() >= kMaxCommandLine) {
        // A full packet goes out without waiting for the line end.
        const std::string packet = line_;
        sendToStation(packet);
        flushToStation();
        flushHostLog("(continued)");
        if (!connected_) sendUnproto(packet);
    }
}

void Tnc2::transparentByte(char c) {
    // The command character three times in a row leaves transparent mode;
    // fewer are data after all, and go on with the byte that broke the row.
    // The row counts only after the command time's silence, and only once
    // that much silence has followed it. Without a command time (CMDTIME 0,
    // or the TNC inside the program) every byte is data.
    if (commandTime_.count() == 0) {
        transparentData(c);
        return;
    }
    const bool timed = static_cast<bool>(commandClock_);
    const auto now = timed ? commandClock_() : std::chrono::milliseconds(0);
    const bool quietBefore =
        !timed || !lastHostByte_ || now - *lastHostByte_ >= commandTime_ - kCommandTimeSlack;
    lastHostByte_ = now;
    if (c == kCtrlC && !escapeSince_ && (commandChars_ > 0 || quietBefore)) {
        if (++commandChars_ == 3 && timed) {
            escapeSince_ = now;
            return;
        }
        if (commandChars_ == 3) {
            flushToStation();
            flushHostLog("(unterminated)");
            log_.event(mode_, "command character three times");
            enterCommandMode();
        }
        return;
    }
    escapeSince_.reset();
    if (commandChars_ > 0) {
        const std::string held(static_cast<std::size_t>(std::exchange(commandChars_, 0)), kCtrlC);
        for (char h : held) transparentData(h);
    }
    transparentData(c);
}

// Sends the byte without editing or echo. Lines matter here for the log alone: a CR ends a logged
// line but has gone to the station like any other byte.
void Tnc2::transparentData(char c) {
    sendToStation(std::string_view(&c, 1));
    if (c == '\r') {
        log_.line(Direction::kHostToTnc, mode_, hostLogged_);
        hostLogged_.clear();
        return;
    }
    hostLogged_ += c;
    if (hostLogged_.size() >= kMaxLoggedLine) {
        log_.line(Direction::kHostToTnc, mode_, hostLogged_, "(continued)");
        hostLogged_.clear();
    }
}

void Tnc2::executeCommand(const std::string& rawLine) {
    std::string_view line = rawLine;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\n')) line.remove_prefix(1);
    if (line.empty()) {
        prompt();
        return;
    }
    const std::size_t blank = line.find(' ');
    const std::string word = upperAscii(line.substr(0, blank));
    std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::string argument = upperAscii(trimBlanks(rest));

    const std::optional<Command> command = lookUp(word);
    if (!command) {
        const std::string beaconBefore = settings_.parameters.at("BEACON");
        const std::string commandTimeBefore = settings_.parameters.at("CMDTIME");
        const std::string reply = parameterCommand(settings_.parameters, word, argument);
        replyToHost(reply);
        if (settings_.parameters.at("BEACON") != beaconBefore) scheduleBeacon();
        if (settings_.parameters.at("CMDTIME") != commandTimeBefore) {
            // The escape is checked with what CMDTIME says; the TNC inside
            // the program takes none, and says so.
            if (!breakOnly_)
                commandTime_ = std::chrono::seconds(
                    smallNumber(settings_.parameters.at("CMDTIME"), 0, 15).value_or(0));
            showCommandTime();
        }
        if (const Parameter* p = lookUpParameter(word); p && !argument.empty() && reply != "EH?")
            radio_.parameterSet(p->name, settings_.parameters.at(p->name));
        prompt();
        return;
    }
    const auto setFlag = [&](const char* name, bool& flag) {
        if (argument.empty()) {
            replyToHost(std::string(name) + " " + onOffText(flag));
        } else if (const auto value = onOff(argument)) {
            replyToHost(std::string(name) + " was " + onOffText(flag));
            flag = *value;
        } else {
            replyToHost("EH?");
        }
    };
    switch (*command) {
        case Command::kMycall:
            myCallCommand(argument);
            if (pendingCall_) return;  // the reply and the prompt come with the radio's answer
            break;
        case Command::kEcho:
            setFlag("ECHO", settings_.echo);
            break;
        case Command::kMonitor:
            setFlag("MONITOR", settings_.monitor);
            radio_.monitor(settings_.monitor);
            break;
        case Command::kConok:
            setFlag("CONOK", settings_.connectsAllowed);
            break;
        case Command::kConmode: {
            const char* current = settings_.connectTransparent ? "TRANS" : "CONVERS";
            if (argument.empty()) {
                replyToHost(std::string("CONMODE ") + current);
            } else if (std::string_view("CONVERSE").starts_with(argument)) {
                replyToHost(std::string("CONMODE was ") + current);
                settings_.connectTransparent = false;
            } else if (std::string_view("TRANSPARENT").starts_with(argument)) {
                replyToHost(std::string("CONMODE was ") + current);
                settings_.connectTransparent = true;
            } else {
                replyToHost("EH?");
            }
            break;
        }
        case Command::kBtext:
            // The beacon text is taken as typed (case and any line feed kept).
            if (rest.empty()) {
                replyToHost("BTEXT " + settings_.beaconText);
            } else {
                replyToHost("BTEXT was " + settings_.beaconText);
                settings_.beaconText = std::string(rest);
            }
            break;
        case Command::kConverse:
            mode_ = Mode::kConverse;
            log_.event(mode_, "converse mode");
            return;  // no prompt: what follows is sent
        case Command::kTrans:
            mode_ = Mode::kTransparent;
            log_.event(mode_, "transparent mode");
            return;
        case Command::kDisconnect:
            if (connected_) {
                dropLink("disconnected by the host", true);
                return;  // dropLink prompts
            }
            replyToHost("Not while disconnected");
            break;
        case Command::kRestart:
            if (connected_) dropLink("restart", false);
            mode_ = Mode::kCommand;
            log_.event(mode_, "restart");
            startHostLine();
            replyToHost(signOn_);
            break;
    }
    prompt();
}

void Tnc2::myCallCommand(const std::string& argument) {
    if (argument.empty()) {
        replyToHost("MYCALL " + settings_.myCall);
        return;
    }
    if (!isCallsign(argument)) {
        replyToHost("EH?");
        return;
    }
    // A value is the radio's answer, given at once. An empty result means it will come through
    // callRegistered(); until then pendingCall_ makes takeHostBytes() hold the host's input.
    if (const std::optional<bool> accepted = radio_.setCall(argument)) {
        answerMyCall(argument, *accepted);
    } else {
        pendingCall_ = argument;
    }
}

// Serves both the immediate and the late answer. The old call stays in force until the radio
// accepts, and is named in the reply before it is replaced.
void Tnc2::answerMyCall(const std::string& call, bool accepted) {
    if (accepted) {
        replyToHost("MYCALL was " + settings_.myCall);
        settings_.myCall = call;
    } else {
        log_.event(mode_, "the radio refused the call " + call);
        replyToHost("EH?");
    }
}

void Tnc2::callRegistered(bool accepted) {
    if (!pendingCall_) return;
    // pendingCall_ has to be empty before the held bytes are replayed, or takeHostBytes() would
    // just hold them again.
    answerMyCall(*std::exchange(pendingCall_, std::nullopt), accepted);
    prompt();
    // The bytes are moved out of heldInput_ first, so another MYCALL among them can hold the
    // remainder afresh and in order.
    hostData(std::exchange(heldInput_, {}));
}

// --- station side -----------------------------------------------------------

bool Tnc2::incomingCall(const CallerId& caller) {
    // One station at a time. This test comes before CONOK, so a busy TNC logs who holds the link
    // even when calls are switched off.
    if (connected_) {
        log_.event(mode_, "call from " + caller.reportText() + " refused: " + caller_.callsign +
                              " is connected");
        return false;
    }
    if (!settings_.connectsAllowed) {
        log_.event(mode_, "call from " + caller.reportText() + " refused: CONOK OFF");
        return false;
    }
    connectCaller(caller);
    return true;
}

void Tnc2::stationData(std::string_view bytes) {
    if (!connected_) return;
    // The host sees everything the station sends, in every mode.
    sendToHost(bytes);
    for (char d : bytes) {
        if (d == '\r') {
            log_.line(Direction::kStationToTnc, mode_, stationLogged_);
            stationLogged_.clear();
        } else {
            // The pieces are for the log alone; the host already has the bytes uncut.
            stationLogged_ += d;
            if (stationLogged_.size() >= kMaxLoggedLine) {
                log_.line(Direction::kStationToTnc, mode_, stationLogged_, "(continued)");
                stationLogged_.clear();
            }
        }
    }
}

void Tnc2::connectCaller(const CallerId& caller) {
    caller_ = caller;
    connected_ = true;
    stationLogged_.clear();
    log_.event(mode_, "connected: " + caller.reportText());
    radio_.connected(caller);
    // In transparent mode the host gets nothing but the station's bytes.
    if (mode_ != Mode::kTransparent) {
        startHostLine();
        replyToHost("*** CONNECTED to " + caller.reportText());
    }
    // Changed last, since the report above depends on the mode the call found, and is logged under
    // it.
    mode_ = settings_.connectTransparent ? Mode::kTransparent : Mode::kConverse;
}

void Tnc2::stationGone(std::string_view why) {
    if (connected_) dropLink(why, true);
}

void Tnc2::stationRetriesExceeded() {
    if (connected_) dropLink("retry count exceeded", true, true);
}

void Tnc2::dropLink(std::string_view why, bool reportToHost, bool retriesExceeded) {
    if (!stationLogged_.empty()) {
        log_.line(Direction::kStationToTnc, mode_, stationLogged_, "(unterminated)");
        stationLogged_.clear();
    }
    log_.event(mode_, "disconnected: " + caller_.callsign + " (" + std::string(why) + ")");
    stationOut_.clear();
    packetDue_.reset();
    connected_ = false;
    radio_.disconnect();
    // The link is gone: the TNC is back in command mode, as after a restart.
    flushHostLog("(unterminated)");
    mode_ = Mode::kCommand;
    if (reportToHost) {
        startHostLine();
        if (retriesExceeded) replyToHost("*** retry count exceeded");
        replyToHost("*** DISCONNECTED");
        prompt();
    }
}

void Tnc2::heard(const HeardFrame& frame) {
    // Frames are shown in command mode alone, so they do not mix with a conversation.
    if (!settings_.monitor || mode_ != Mode::kCommand || !hostPresent_) return;
    std::string header = frame.from + ">" + frame.to;
    for (const std::string& digi : frame.via) header += "," + digi;
    // The frame's own line ends become the TNC's; its last one ends the line.
    std::string_view text = frame.text;
    // One closing CR is removed because replyToHost() ends the line itself: "A", CR, "B", CR shows
    // as two lines without an empty third.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::string shown = header + ": ";
    for (char c : text) {
        if (c == '\n') continue;
        shown += c == '\r' ? std::string_view("\r\n") : std::string_view(&c, 1);
    }
    startHostLine();
    replyToHost(shown);
}

// --- time -------------------------------------------------------------------

void Tnc2::scheduleBeacon() {
    nextBeacon_.reset();
    const std::string& beacon = settings_.parameters.at("BEACON");
    if (!clock_ || !beacon.starts_with("EVERY ")) return;
    const auto tens = smallNumber(std::string_view(beacon).substr(6), 1, 250);
    if (tens) nextBeacon_ = clock_() + std::chrono::seconds(10 * *tens);
}

std::optional<std::chrono::milliseconds> Tnc2::nextTimer() const {
    if (!packetDue_ || !nextBeacon_) return packetDue_ ? packetDue_ : nextBeacon_;
    return std::min(*packetDue_, *nextBeacon_);
}

void Tnc2::runTimers() {
    if (!clock_) return;
    if (packetDue_ && clock_() >= *packetDue_) flushToStation();
    if (!nextBeacon_ || clock_() < *nextBeacon_) return;
    if (!settings_.beaconText.empty()) {
        log_.event(mode_, "beacon");
        sendUnproto(settings_.beaconText);
    }
    scheduleBeacon();
}

}  // namespace station::tnc2
