// hostrun: the station. Runs in the station's working directory.
#include "host/core/station_main.h"
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
    auto platform = platform::makeLinuxPlatform(argc, argv);
    return host::runHost(*platform);
}
