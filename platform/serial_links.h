// The links SerialPort can run over (see serial_port.h).
#pragma once

#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace platform {

// A serial device such as /dev/ttyUSB0, raw 8N1 at the port's speed.
std::unique_ptr<SerialLink> makeDeviceLink(const std::string& path);
// Raw bytes over TCP to "HOST:PORT": no modem lines, no break.
std::unique_ptr<SerialLink> makeTcpLink(const std::string& hostAndPort);
// A remote serial port over telnet with the COM-PORT-OPTION (RFC 2217).
std::unique_ptr<SerialLink> makeRfc2217Link(const std::string& hostAndPort);

}  // namespace platform
