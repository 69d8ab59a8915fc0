// How the data types show in a failed test: named fields, texts as a person
// reads them (Shift-JIS shown as UTF-8, control bytes escaped), instead of
// GoogleTest's raw bytes ("128-byte object <4A-41 31-...>").
//
// Every test source gets this header first (a forced include, see
// CMakeLists.txt), so all of them print a type the same way.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "common/board_records.h"
#include "common/config.h"
#include "common/log_file.h"
#include "common/message_store.h"
#include "common/sjis.h"
#include "common/station_files.h"
#include "common/status_file.h"
#include "common/text.h"
#include "common/user_record.h"
#include "platform/display/terminal_display.h"
#include "platform/platform.h"

namespace testing_support {

// A UTF-8 text in quotes with its control bytes escaped: "ﾛｸﾞｲﾝ\r\n".
inline std::string escaped(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // Unsigned, because a plain char may be negative for UTF-8 bytes from 0x80 up; they would
        // then pass the test for control bytes below instead of being copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            // Escaped as well, so that a backslash or quote in the text is not taken for one added
            // here.
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            // Two digits, high half first: byte 0x1B is split into 1 and 11 and gives \x1B.
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A Shift-JIS text the same way, shown as UTF-8.
inline std::string shown(std::string_view sjisText) {
    // Converted before escaping: the second byte of a Shift-JIS character can be 0x5C, the
    // backslash, and escaping first would split the character.
    return escaped(station::sjisToUtf8(sjisText));
}

}  // namespace testing_support

namespace station {

// GoogleTest finds PrintTo through the namespace of its argument, so each overload has to stand in
// the namespace of its type; elsewhere it would be passed over. Text fields go through shown() for
// quotes and escapes, while counts are streamed as they are.
inline void PrintTo(const UserRecord& r, std::ostream* os) {
    using testing_support::shown;
    *os << "UserRecord{callsign " << shown(r.callsign) << ", loginCount " << r.loginCount
        << ", login " << shown(r.loginDate) << " " << shown(r.loginTime) << ", logout "
        << shown(r.logoutDate) << " " << shown(r.logoutTime) << ", lastLogout "
        << shown(r.lastLogoutDate) << " " << shown(r.lastLogoutTime) << ", writeCount "
        << r.writeCount << ", userNote " << shown(r.userNote) << ", userName " << shown(r.userName)
        << ", linesPerPage " << shown(r.linesPerPage) << ", terminalCode " << shown(r.terminalCode)
        << ", registrationState " << shown(r.registrationState) << ", messageCount "
        << r.messageCount << ", mailBoardMessageCount " << r.mailBoardMessageCount << "}";
}

// The four reserved fields follow one label, in order, each in its own quotes, so an empty one
// still shows as "" and the others keep their places.
inline void PrintTo(const IndexRecord& r, std::ostream* os) {
    using testing_support::shown;
    *os << "IndexRecord{fileNumber " << r.fileNumber << ", posted " << shown(r.postDate) << " "
        << shown(r.postTime) << ", fromCall " << shown(r.fromCall) << ", title " << shown(r.title)
        << ", sizeText " << shown(r.sizeText) << ", messageState " << shown(r.messageState)
        << ", toCall " << shown(r.toCall) << ", reserved " << shown(r.reserved1) << " "
        << shown(r.reserved2) << " " << shown(r.reserved3) << " " << shown(r.reserved4)
        << ", readCount " << r.readCount << "}";
}

inline void PrintTo(const FileNumberRecord& r, std::ostream* os) {
    *os << "FileNumberRecord{lastFileNumber " << r.lastFileNumber << "}";
}

// The counts are texts in this type and are quoted like the rest, so a padding blank shows: " 5"
// against "5".
inline void PrintTo(const StatusFile& s, std::ostream* os) {
    using testing_support::shown;
    *os << "StatusFile{logNumber " << shown(s.logNumber) << ", userCount " << shown(s.userCount)
        << ", lastCallsign " << shown(s.lastCallsign) << ", lastSessionTags "
        << shown(s.lastSessionTags) << ", sessionCount " << shown(s.sessionCount)
        << ", handOverFlag " << shown(s.handOverFlag) << ", noticeLine " << shown(s.noticeLine)
        << "}";
}

inline void PrintTo(const LogLine& l, std::ostream* os) {
    using testing_support::shown;
    *os << "LogLine{station " << shown(l.station) << ", login " << shown(l.loginDate) << " "
        << shown(l.loginTime) << ", logout " << shown(l.logoutTime) << ", minutes "
        << shown(l.connectedMinutes) << ", tags " << shown(l.sessionTags) << ", endMark "
        << shown(l.endMark) << "}";
}

inline void PrintTo(const MessageCounts& c, std::ostream* os) {
    *os << "MessageCounts{messageCount " << c.messageCount << ", mailBoardMessageCount "
        << c.mailBoardMessageCount << "}";
}

// Streamed directly, so logNumber and userCount come without quotes here, unlike the texts of the
// same names in StatusFile.
inline void PrintTo(const Counters& c, std::ostream* os) {
    *os << "Counters{logNumber " << c.logNumber << ", userCount " << c.userCount
        << ", newMessageNumber " << c.newMessageNumber << "}";
}

inline void PrintTo(const NewMessage& m, std::ostream* os) {
    using testing_support::shown;
    *os << "NewMessage{title " << shown(m.title) << ", state " << shown(m.state) << ", to "
        << shown(m.to) << ", callsign " << shown(m.callsign) << "}";
}

inline void PrintTo(const RepairPlan& p, std::ostream* os) {
    // Writes a list in braces: 3 and 7 give {3, 7}, an empty list gives {}. The separator goes
    // before each number but the first, so none trails.
    auto numbers = [os](const std::vector<long>& list) {
        *os << "{";
        for (std::size_t i = 0; i < list.size(); ++i) *os << (i ? ", " : "") << list[i];
        *os << "}";
    };
    *os << "RepairPlan{counter " << p.counter << ", removed ";
    numbers(p.removed);
    *os << ", headerBodies ";
    numbers(p.headerBodies);
    *os << "}";
}

// Prints three of the codes and lets the dots stand for the rest, so two values that print alike
// can still differ.
inline void PrintTo(const ColourCodes& c, std::ostream* os) {
    using testing_support::shown;
    *os << "ColourCodes{red " << shown(c.red) << ", reset " << shown(c.reset) << ", cyan "
        << shown(c.cyan) << ", ...}";
}

inline void PrintTo(const DateTime& t, std::ostream* os) {
    *os << dateText(t) << " " << timeText(t);
}

inline void PrintTo(const StationTime& t, std::ostream* os) {
    *os << t.date << " " << t.time;
}

}  // namespace station

namespace platform {

// The kind decides which member is printed. int() keeps a byte from being written as a character,
// and there is no zero padding: 0x0D shows as 0xd. std::hex stays set on a stream, so std::dec
// puts it back for whatever is printed next.
inline void PrintTo(const Key& key, std::ostream* os) {
    if (key.kind == Key::Kind::Trap) {
        *os << "Key{trap " << key.trap << "}";
    } else {
        *os << "Key{byte 0x" << std::hex << int(key.byte) << std::dec << "}";
    }
}

// Flags appear only when set, so a plain cell reads Cell{byte 0x41, colour 7 on 0}. std::dec has
// to come before the colours, which would otherwise print in hexadecimal.
inline void PrintTo(const Cell& c, std::ostream* os) {
    *os << "Cell{byte 0x" << std::hex << int(c.byte) << std::dec << ", colour " << int(c.colour)
        << " on " << int(c.background) << (c.blink ? ", blink" : "")
        << (c.reverse ? ", reverse" : "") << (c.wide ? ", wide" : "") << (c.trail ? ", trail" : "")
        << "}";
}

// The glyph goes to escaped() and not to shown(), which would convert it from Shift-JIS although
// it is taken as UTF-8 here.
inline void PrintTo(const ScreenCell& c, std::ostream* os) {
    *os << "ScreenCell{" << testing_support::escaped(c.glyph) << ", width " << int(c.width) << ", "
        << int(c.foreground) << " on " << int(c.background) << (c.blink ? ", blink" : "") << "}";
}

}  // namespace platform
