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

}  // namespace testing_support
