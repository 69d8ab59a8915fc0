// The links SerialPort can run over (see serial_port.h).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/serial/serial_port.h"

namespace platform {

// A serial device such as /dev/ttyUSB0, raw 8N1 at the port's speed.
std::unique_ptr<SerialLink> makeDeviceLink(const std::string& path);
// Why a device could not be opened for want of permission, with the way
// out: the group that owns it (dialout on Debian), which the sysop joins.
std::string permissionDeniedText(const std::string& path);
// Raw bytes over TCP to "HOST:PORT": no modem lines, no break.
std::unique_ptr<SerialLink> makeTcpLink(const std::string& hostAndPort);
// A remote serial port over telnet with the COM-PORT-OPTION (RFC 2217).
std::unique_ptr<SerialLink> makeRfc2217Link(const std::string& hostAndPort);
// A virtual TNC-2 whose radio is an AGW server at "HOST:PORT" (see agw_link.h).
std::unique_ptr<SerialLink> makeAgwLink(const std::string& hostAndPort, const LinkOptions& options);
// A TNC-2 of the program's own on a KISS TNC at "HOST:PORT" or, with
// `device`, on the serial device `target` (see kiss_link.h).
std::unique_ptr<SerialLink> makeKissLink(const std::string& target, bool device,
                                         const LinkOptions& options);

// Writes all of `bytes` to the non-blocking descriptor `fd` with `put`
// (write or send), waiting up to `stallMs` whenever the other end takes no
// more. On failure `error` says why (`stalled` when it is the other end).
using PutBytes = ssize_t (*)(int fd, const char* bytes, std::size_t count);
bool writeAll(int fd, std::string_view bytes, PutBytes put, int stallMs, const char* stalled,
              std::string& error);

}  // namespace platform
