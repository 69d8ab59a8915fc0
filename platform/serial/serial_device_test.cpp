#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/scratch_directory.h"
#include "platform/serial/serial_links.h"

namespace platform {
namespace {

// "Permission denied" alone leaves a sysop without the way out: the text
// names the group that owns the device, which the sysop joins.
TEST(SerialDevice, PermissionDeniedNamesTheGroupToJoin) {
    station::ScratchDirectory dir;
    dir.write("ttyS9", "");
    const std::string device = dir.file("ttyS9");
    // A group other than root's that this test may give the file: dialout
    // when it exists and we may (as root), else our own.
    const ::group* dialout = ::getgrnam("dialout");
    gid_t gid = ::getegid();
    if (dialout != nullptr && ::chown(device.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) == 0)
        gid = dialout->gr_gid;
    else
        ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), gid), 0);
    const std::string group = gid == 0 ? "dialout" : ::getgrgid(gid)->gr_name;
    EXPECT_EQ(permissionDeniedText(device), "Permission denied; join the group " + group +
                                                " (sudo adduser $USER " + group +
                                                ") and log in again");
    // A device that is not there (or root's own): dialout, as on Debian.
    EXPECT_EQ(permissionDeniedText(dir.file("ttyUSB7")),
              "Permission denied; join the group dialout (sudo adduser $USER dialout) and log in "
              "again");
}

}  // namespace
}  // namespace platform
