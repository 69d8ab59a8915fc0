/*
 * Turns a stored user record into a UserRecord and back, joins two personal settings into one
 * digit, and looks a callsign up in the register. One table of offsets and widths serves decode,
 * encode and the count texts, so the layout is changed in one place. A field handled in decode
 * must also be handled in encode, or its value is lost when the record is next written. The search
 * compares raw bytes and builds no UserRecord.
 */
#include "common/user_record.h"

#include <algorithm>

#include "common/text.h"

namespace station {
namespace {

struct Field {
    std::size_t offset, width;
};
// The fields follow each other without gaps: each offset is the previous offset plus its width, as
// in 6 + 4 = 10 and 87 + 2 = 89. Widening one field moves all later ones and makes existing files
// unreadable.
constexpr Field kCallsign{0, 6}, kLoginCount{6, 4}, kLoginDate{10, 10}, kLoginTime{20, 5},
    kLogoutDate{25, 10}, kLogoutTime{35, 5}, kLastLogoutDate{40, 10}, kLastLogoutTime{50, 5},
    kWriteCount{55, 4}, kUserNote{59, 8}, kUserName{67, 8}, kLinesPerPage{75, 2},
    kTerminalCode{77, 1}, kRegistrationState{78, 1}, kMessageCount{79, 8},
    kMailBoardMessageCount{87, 2};

}  // namespace

namespace {
// leftField brings the number to the full field width, so a 4 in a field of 4 bytes becomes " 4
// ".
std::string countText(long value, Field f) {
    return leftField(decimalField(value, f.width), f.width);
}
}  // namespace

std::string UserRecord::loginCountText() const {
    return countText(loginCount, kLoginCount);
}
std::string UserRecord::writeCountText() const {
    return countText(writeCount, kWriteCount);
}
std::string UserRecord::messageCountText() const {
    return countText(messageCount, kMessageCount);
}
std::string UserRecord::mailBoardMessageCountText() const {
    return countText(mailBoardMessageCount, kMailBoardMessageCount);
}

UserRecord UserRecord::decode(const RecordBytes& bytes) {
    auto text = [&](Field f) { return fieldText(bytes, f.offset, f.width); };
    auto number = [&](Field f) { return fieldNumber(bytes, f.offset, f.width); };
    UserRecord r;
    r.callsign = text(kCallsign);
    r.loginCount = number(kLoginCount);
    r.loginDate = text(kLoginDate);
    r.loginTime = text(kLoginTime);
    r.logoutDate = text(kLogoutDate);
    r.logoutTime = text(kLogoutTime);
    r.lastLogoutDate = text(kLastLogoutDate);
    r.lastLogoutTime = text(kLastLogoutTime);
    r.writeCount = number(kWriteCount);
    r.userNote = text(kUserNote);
    r.userName = text(kUserName);
    r.linesPerPage = text(kLinesPerPage);
    r.terminalCode = text(kTerminalCode);
    r.registrationState = text(kRegistrationState);
    r.messageCount = number(kMessageCount);
    r.mailBoardMessageCount = number(kMailBoardMessageCount);
    return r;
}

RecordBytes UserRecord::encode() const {
    // Starting from blanks leaves the bytes from 89 on blank, since no field covers them.
    RecordBytes bytes = blankRecord();
    auto text = [&](Field f, std::string_view value) { putField(bytes, f.offset, f.width, value); };
    auto number = [&](Field f, long value) { text(f, decimalField(value, f.width)); };
    text(kCallsign, callsign);
    number(kLoginCount, loginCount);
    text(kLoginDate, loginDate);
    text(kLoginTime, loginTime);
    text(kLogoutDate, logoutDate);
    text(kLogoutTime, logoutTime);
    text(kLastLogoutDate, lastLogoutDate);
    text(kLastLogoutTime, lastLogoutTime);
    number(kWriteCount, writeCount);
    text(kUserNote, userNote);
    text(kUserName, userName);
    text(kLinesPerPage, linesPerPage);
    text(kTerminalCode, terminalCode);
    text(kRegistrationState, registrationState);
    number(kMessageCount, messageCount);
    number(kMailBoardMessageCount, mailBoardMessageCount);
    return bytes;
}

TerminalSettings decodeTerminalCode(std::string_view code, MenuLevel currentMenuLevel) {
    // The size is tested first, so code[0] is not read from an empty code. The range test keeps
    // the table index within 0 to 5.
    if (code.size() != 1 || code[0] < '0' || code[0] > '5') {
        return {ScreenType::kPlain, currentMenuLevel};
    }
    using enum ScreenType;
    using enum MenuLevel;
    // Indexed by the code digit, and the inverse of kCodes in encodeTerminalCode: "5" gives colour
    // with the short menu, and kCodes[1][1] gives "5" again. Change both tables together.
    static constexpr TerminalSettings kTable[] = {{kPlain, kFull},  {kColour, kFull},
                                                  {kPlain, kNone},  {kPlain, kShort},
                                                  {kColour, kNone}, {kColour, kShort}};
    return kTable[static_cast<std::size_t>(code[0] - '0')];
}

std::string digitOf(ScreenType screenType) {
    // The digit is the enumerator's position in its declaration, so reordering the enum would
    // change what is shown and accepted.
    return std::to_string(static_cast<int>(screenType));
}

std::string digitOf(MenuLevel menuLevel) {
    return std::to_string(static_cast<int>(menuLevel));
}

std::string encodeTerminalCode(TerminalSettings settings) {
    // The row is the screen type and the column the menu level, so the enum values serve as
    // indexes here too.
    static constexpr const char* kCodes[2][3] = {{"2", "3", "0"}, {"4", "5", "1"}};
    return kCodes[static_cast<int>(settings.screenType)][static_cast<int>(settings.menuLevel)];
}

int findUser(const UserRegister& users, int userCount, std::string_view callsign) {
    // The callsign is padded or cut to 6 bytes, the form in which records hold it. "JA1AB" is
    // compared as "JA1AB ".
    const std::string wanted = leftField(callsign, 6);
    // Records beyond the end of the file match nothing, however large a
    // damaged userCount claims the register to be.
    const int last = std::min(userCount, users.recordCount());
    // Records count from 1, which leaves 0 free to mean not found. A userCount of 0 or less skips
    // the loop.
    for (int n = 1; n <= last; ++n) {
        const RecordBytes bytes = users.readBytes(n);
        if (std::string_view(bytes.data(), 6) == wanted) return n;
    }
    return 0;
}

}  // namespace station
