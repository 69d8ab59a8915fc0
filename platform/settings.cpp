#include "platform/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"

namespace platform {

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // The cast matters: std::tolower() is undefined for negative values, which a plain char above
    // 127 can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "HOST:PORT" with a non-empty host and a port 1-65535.
bool isHostAndPort(std::string_view text) {
    // The last colon is taken, so the colons inside an IPv6 address such as "[::1]:8001" stay with
    // the host.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view port = text.substr(colon + 1);
    int value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses trailing characters, as in "80x"; an empty port already fails in
    // from_chars.
    return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

// The forms a com1 value may take, as a message names them.
constexpr const char* kCom1Forms =
    "a device path (/dev/...), rfc2217://HOST:PORT, tcp://HOST:PORT, agw://HOST:PORT, "
    "kiss://HOST:PORT or kiss:/dev/...";

// Why `value` is no usable com1 name, or "" when it is one.
std::string com1Problem(std::string_view value) {
    for (std::string_view scheme : {"rfc2217://", "tcp://", "agw://", "kiss://"}) {
        if (value.starts_with(scheme)) {
            if (isHostAndPort(value.substr(scheme.size()))) return "";
            // A port written as a number but beyond 65535 (or 0) is said as such.
            const std::string_view port = value.substr(value.rfind(':') + 1);
            if (value.rfind(':') > scheme.size() && !port.empty() &&
                port.find_first_not_of("0123456789") == std::string_view::npos)
                return "com1 \"" + std::string(value) + "\": port " + std::string(port) +
                       " is out of range (1 to 65535)";
            return "com1 \"" + std::string(value) + "\" must be " + std::string(scheme) +
                   "HOST:PORT";
        }
    }
    if (value.starts_with("kiss:")) {
        if (value.size() > 6 && value[5] == '/') return "";
        return "com1 \"" + std::string(value) +
               "\" must be kiss://HOST:PORT or kiss:/dev/... (a device)";
    }
    if (value.starts_with("/")) return "";
    return "com1 \"" + std::string(value) + "\" is none of " + kCom1Forms;
}

// A TNC-2's command time goes up to 15 s; more is a typing error.
constexpr double kMaxGuardSeconds = 15;

// Accepts digits with at most one point, so "5", ".5" and "5." pass while "-1" and "1e3" do not. A
// result is therefore never negative, and callers check only the limits they add.
std::optional<double> parsePlainDecimal(const std::string& value) {
    // strtod would take "inf", "nan" and hex forms; a plain decimal is what is meant.
    if (value.empty() || value.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(value.begin(), value.end(), '.') > 1 || value == ".")
        return std::nullopt;
    double pacing = std::strtod(value.c_str(), nullptr);
    // A very long row of digits passes the character check but overflows to infinity in strtod.
    if (!std::isfinite(pacing)) return std::nullopt;
    return pacing;
}

// The bytes a setting's text stands for: \r, \n, \\ and \xHH as in C (a "#"
// would start a comment: \x23); nullopt for any other escape.
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                if (i + 2 >= text.size()) return std::nullopt;
                unsigned value = 0;
                const auto [end, error] =
                    std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
                if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
                out += static_cast<char>(value);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::optional<bool> yesNo(const std::string& value) {
    const std::string v = lowerAscii(value);
    if (v == "yes" || v == "on") return true;
    if (v == "no" || v == "off") return false;
    return std::nullopt;
}

// Returns nullopt for a bad value; 0, also written "none" in any case, is a valid result and is
// accepted without asking isKnownTrap().
std::optional<int> parseTrap(const std::string& value) {
    if (lowerAscii(value) == "none") return 0;
    int trap = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), trap);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    if (trap != 0 && !isKnownTrap(trap)) return std::nullopt;
    return trap;
}

class Parser {
  public:
    explicit Parser(std::string_view fileName) : fileName_(fileName) {}

    void line(int number, std::string_view raw) {
        number_ = number;
        // Everything from the first '#' is dropped, even inside a value, so no value can contain
        // that character.
        std::string text = station::trimBlanks(raw.substr(0, raw.find('#')));
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // Trimmed again, since removing the carriage return can uncover blanks that stood before
        // it.
        text = station::trimBlanks(text);
        if (text.empty()) return;
        // The first '=' splits, so a value may itself contain further ones.
        std::size_t equals = text.find('=');
        if (equals == std::string::npos) return report("expected key = value");
        std::string key = lowerAscii(station::trimBlanks(text.substr(0, equals)));
        std::string value = station::trimBlanks(text.substr(equals + 1));
        if (key.empty()) return report("expected key = value");
        assign(key, value);
    }

    // Moves the result out, so it is to be called once, after the last line.
    LoadedSettings result() { return std::move(result_); }

  private:
    void assign(const std::string& key, const std::string& value) {
        Settings& s = result_.settings;
        if (key == "com1") {
            // Another port than the one meant would only show as a TNC that
            // never answers: a com1 the program cannot take stops it.
            std::string problem = com1Problem(value);
            if (!problem.empty()) return report(problem, result_.errors);
            s.com1 = value;
        } else if (key == "com1.carrier") {
            std::string v = lowerAscii(value);
            if (v == "line")
                s.carrier = CarrierSource::Line;
            else if (v == "reports")
                s.carrier = CarrierSource::Reports;
            else
                return report("com1.carrier must be line or reports");
        } else if (key == "com1.break") {
            std::string v = lowerAscii(value);
            if (v == "line")
                s.breakWay = BreakWay::Line;
            else if (v == "escape")
                s.breakWay = BreakWay::Escape;
            else
                return report("com1.break must be line or escape");
        } else if (key == "com1.guard") {
            std::optional<double> guard = parsePlainDecimal(value);
            if (!guard || *guard > kMaxGuardSeconds)
                return report("com1.guard must be a number of seconds from 0 to " +
                              std::to_string(static_cast<int>(kMaxGuardSeconds)));
            s.guardSeconds = *guard;
        } else if (key == "com1.reply-timeout") {
            std::optional<double> seconds = parsePlainDecimal(value);
            if (!seconds || *seconds <= 0 || *seconds > 3600)
                return report(
                    "com1.reply-timeout must be a number of seconds above 0, at most 3600");
            s.replyTimeoutSeconds = *seconds;
        } else if (key == "com1.agw-port") {
            int port = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port < 0 ||
                port > 255)
                return report("com1.agw-port must be the AGW server's radio port, 0 to 255");
            s.link.agwPort = port;
        } else if (key == "com1.kiss-port") {
            // Frames on another port than the modem's would only show as a
            // station that never hears a call: a mistake here stops the program.
            int port = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 15)
                return report("com1.kiss-port must be the KISS port, 0 to 15", result_.errors);
            s.link.kissPort = port;
        } else if (key == "com1.kiss-start") {
            const std::optional<std::string> text = unescaped(value);
            if (!text || text->empty())
                return report(
                    "com1.kiss-start must be the text that puts the TNC into KISS mode, with "
                    "\\r, \\n, \\\\ or \\xHH for what cannot be typed",
                    result_.errors);
            s.link.kissStart = *text;
        } else if (key == "com1.kiss-return") {
            const std::optional<bool> on = yesNo(value);
            if (!on) return report("com1.kiss-return must be yes or no", result_.errors);
            s.link.kissReturn = *on;
        } else if (key == "com1.log") {
            if (value.empty()) return report("com1.log needs a file");
            s.link.tncLog = value;
        } else if (key == "pacing") {
            std::optional<double> pacing = parsePlainDecimal(value);
            if (!pacing) return report("pacing must be a number >= 0");
            s.pacing = *pacing;
        } else if (key == "pacing.screens") {
            std::optional<double> pacing = parsePlainDecimal(value);
            if (!pacing) return report("pacing.screens must be a number >= 0");
            s.screenPacing = *pacing;
        } else if (key == "display") {
            std::string v = lowerAscii(value);
            if (v == "terminal")
                s.display = DisplayKind::Terminal;
            else if (v == "headless")
                s.display = DisplayKind::Headless;
            else if (v == "window")
                s.display = DisplayKind::Window;
            else
                return report("display must be terminal, headless or window");
        } else if (key.size() == 7 && key.starts_with("drive.") && key[6] >= 'a' && key[6] <= 'd') {
            if (value.empty()) return report(key + " needs a directory");
            s.drives[static_cast<std::size_t>(key[6] - 'a')] = value;
        } else if (key == "tnc.linelength") {
            std::size_t length = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (error != std::errc() || end != value.data() + value.size() || length < 16)
                return report("tnc.linelength must be a whole number of bytes, at least 16");
            s.tncLineLength = length;
        } else if (key == "shell") {
            if (value.empty()) return report("shell needs a program");
            s.shell = value;
        } else if (key.starts_with("keys.")) {
            std::optional<NamedKey> named = namedKeyFromName(key.substr(5));
            if (!named) return report("unknown key name in " + key + " (F1-F12 or HELP)");
            std::optional<int> trap = parseTrap(value);
            if (!trap) return report(key + " must be a key trap: 1-10, 30, 31 or 0");
            s.keys.set(*named, *trap);
        } else {
            report("unknown setting \"" + key + "\"");
        }
    }

    void report(const std::string& problem) { report(problem, result_.messages); }
    void report(const std::string& problem, std::vector<std::string>& to) {
        to.push_back(fileName_ + " line " + std::to_string(number_) + ": " + problem);
    }

    std::string fileName_;
    int number_ = 0;
    LoadedSettings result_;
};

}  // namespace

LoadedSettings parseSettings(std::string_view text, std::string_view fileName) {
    Parser parser(fileName);
    int number = 0;
    // A final newline leaves the text empty and ends the loop, so "a=1\n" counts as one line.
    // Empty input still makes one pass, which line() ignores.
    while (!text.empty() || number == 0) {
        std::size_t end = text.find('\n');
        parser.line(++number, text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parser.result();
}

LoadedSettings loadSettings(const std::string& path) {
    std::error_code error;
    // A missing file is no error: the defaults come back without a message. The error_code form
    // reports a failed check as false instead of throwing.
    if (!std::filesystem::exists(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the file stream and not `text`: inserting an empty file sets the fail bit on `text`,
    // though an empty file is valid.
    if (!in) {
        LoadedSettings defaults;
        defaults.messages.push_back(path + ": cannot be read; using the defaults");
        return defaults;
    }
    // Messages carry the bare file name. Without a slash, npos + 1 wraps to 0 and the whole path
    // is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    return parseSettings(text.str(), name);
}

}  // namespace platform
