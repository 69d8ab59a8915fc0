// Records laid out by hand, byte for byte, to seed a station directory.
//
// Tests build USER.DAT from these rather than through the data layer's own
// encoder, so a fault in the encoder cannot hide itself.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"
#include "tests/station/station_fixture.h"

namespace testing_support {

struct SeedUser {
    std::string callsign;
    std::string loginCount = " 4";
    std::string loginDate = "2026-12-18";
    std::string loginTime = "20:00";
    std::string logoutDate = "2026-12-18";
    std::string logoutTime = "21:05";
    std::string lastLogoutDate = "2026-12-18";
    std::string lastLogoutTime = "21:05";
    std::string writeCount = " 7";
    std::string userNote = "NOTE";
    std::string userName = "TARO";
    std::string linesPerPage = "10";
    std::string terminalCode = "0";
    std::string registrationState = "2";
};

// One 128-byte USER.DAT record.
inline std::string userRecordBytes(const SeedUser& u) {
    using station::leftField;
    std::string r =
        leftField(u.callsign, 6) + leftField(u.loginCount, 4) + leftField(u.loginDate, 10) +
        leftField(u.loginTime, 5) + leftField(u.logoutDate, 10) + leftField(u.logoutTime, 5) +
        leftField(u.lastLogoutDate, 10) + leftField(u.lastLogoutTime, 5) +
        leftField(u.writeCount, 4) + leftField(u.userNote, 8) + leftField(u.userName, 8) +
        leftField(u.linesPerPage, 2) + u.terminalCode + u.registrationState + " 0       0";
    return leftField(r, 128);
}

// USER.DAT made of `users`, and a STATUS.DAT that counts them.
inline void seedUsers(StationFixture& station, const std::vector<SeedUser>& users) {
    std::string bytes;
    for (const auto& u : users) bytes += userRecordBytes(u);
    station.write("USER.DAT", bytes);
    station.write("STATUS.DAT",
                  "10\r\n" + std::to_string(users.size()) + "\r\nJA1ZZZ\r\n,B\r\n3\r\nOFF\r\n\r\n");
}

struct SeedMessage {
    std::string postDate = "2026-12-19";
    std::string postTime = "10:00";
    std::string fromCall = "JA1ZZZ";
    std::string title = "TITLE";
    std::string sizeText = "    100";  // as stored: " retry " or the size right-justified
    std::string messageState = "  ";
    std::string toCall = "ALL";
    std::string readCount = "  0";
};

// One 128-byte INDEX.DAT record for message `number`.
inline std::string indexRecordBytes(int number, const SeedMessage& m) {
    using station::leftField;
    std::string r = leftField(station::numberText(number), 8) + leftField(m.postDate, 10) +
                    leftField(m.postTime, 5) + leftField(m.fromCall, 6) + leftField(m.title, 40) +
                    leftField(m.sizeText, 7) + leftField(m.messageState, 2) +
                    leftField(m.toCall, 6) + std::string(7, ' ') + "******      " +
                    std::string(5, ' ') + station::rightField(m.readCount, 3);
    return leftField(r, 128);
}

// Board `board` holding `messages` as 1, 2, ...: its FILENO.DAT and INDEX.DAT.
inline void seedBoard(StationFixture& station, int board,
                      const std::vector<SeedMessage>& messages) {
    const std::string dir = "BBS/BD" + std::to_string(board) + "/";
    std::string index;
    for (std::size_t i = 0; i < messages.size(); ++i)
        index += indexRecordBytes(static_cast<int>(i + 1), messages[i]);
    station.write(dir + "INDEX.DAT", index);
    station.write(
        dir + "FILENO.DAT",
        station::leftField(
            station::leftField(station::numberText(static_cast<long>(messages.size())), 8), 128));
}

}  // namespace testing_support
