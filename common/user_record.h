// USER.DAT: one 128-byte record per registered station, numbered from 1 in
// order of first registration; the record number is the user number. The
// valid records are 1..userCount (line 2 of STATUS.DAT); a deletion leaves a
// stale copy of the last record beyond that.
//
//   offset width field                  encoding
//   0      6     callsign               text, left
//   6      4     loginCount             decimal text, left
//   10     10    loginDate              YYYY-MM-DD
//   20     5     loginTime              HH:MM
//   25     10    logoutDate             date, blank while a session is open
//   35     5     logoutTime             time, blank while a session is open
//   40     10    lastLogoutDate         date
//   50     5     lastLogoutTime         time
//   55     4     writeCount             decimal text, left
//   59     8     userNote               text, left ("********" until set)
//   67     8     userName               text, left ("********" until set)
//   75     2     linesPerPage           text, left ("10")
//   77     1     terminalCode           one digit, below ("0")
//   78     1     registrationState      "0" new, "1"/"2" personal settings done
//   79     8     messageCount           decimal text, left
//   87     2     mailBoardMessageCount  decimal text, left
//   89     39    (not used; written as blanks)
//
// terminalCode joins two personal settings:
//   screenType \ menuLevel   0    1    2
//   0 (plain texts)         "2"  "3"  "0"
//   1 (colour texts)        "4"  "5"  "1"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/record_file.h"

namespace station {

struct UserRecord {
    // Text fields hold their bytes as stored (blank-padded to their width
    // once decoded); a shorter value is padded when encoded.
    std::string callsign;
    long loginCount = 0;
    std::string loginDate, loginTime;
    std::string logoutDate, logoutTime;
    std::string lastLogoutDate, lastLogoutTime;
    long writeCount = 0;
    std::string userNote = "********";
    std::string userName = "********";
    std::string linesPerPage = "10";
    std::string terminalCode = "0";
    std::string registrationState = "0";
    long messageCount = 0;
    long mailBoardMessageCount = 0;

    // The counts as their fields show them, at full width (" 4  " for a
    // loginCount of 4), for texts that show a field as stored.
    std::string loginCountText() const;
    std::string writeCountText() const;
    std::string messageCountText() const;
    std::string mailBoardMessageCountText() const;

    // A default-constructed record holds the defaults of a new registration.
    static UserRecord decode(const RecordBytes& bytes);
    RecordBytes encode() const;

    bool operator==(const UserRecord&) const = default;
};

using UserRegister = RecordFileOf<UserRecord>;

// The two personal settings a terminalCode joins, numbered as the station
// asks for them (0, 1, 2).
enum class ScreenType { kPlain, kColour };      // texts without or with colour sequences
enum class MenuLevel { kNone, kShort, kFull };  // the command menu after each prompt

struct TerminalSettings {
    ScreenType screenType = ScreenType::kPlain;
    MenuLevel menuLevel = MenuLevel::kFull;
    bool operator==(const TerminalSettings&) const = default;
};

// The digit a setting is asked for and answered with ("0", "1", "2").
std::string digitOf(ScreenType screenType);
std::string digitOf(MenuLevel menuLevel);

// The settings a terminalCode stands for. A code outside "0".."5" (only a
// damaged record holds one) gives plain texts and keeps `currentMenuLevel`.
TerminalSettings decodeTerminalCode(std::string_view code, MenuLevel currentMenuLevel);
// The code for a screen type and menu level.
std::string encodeTerminalCode(TerminalSettings settings);

// The number of the first of records 1..userCount whose callsign equals
// `callsign` (padded to 6 bytes), or 0 when none does.
int findUser(const UserRegister& users, int userCount, std::string_view callsign);

}  // namespace station
