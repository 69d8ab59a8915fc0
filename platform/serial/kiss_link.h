// COM1 on the air through a KISS TNC or modem: com1 = kiss://HOST:PORT
// (KISS over TCP, as direwolf's KISSPORT serves it) or com1 = kiss:/dev/...
// (a USB or serial KISS TNC, a Bluetooth rfcomm device, a pseudo-terminal,
// at the station's serial speed). The program runs the TNC-2 itself
// (platform/ax25/kiss_tnc.h: the TNC-2 model on the program's own AX.25 data
// link); the station speaks to it exactly as to a TNC-2 on a cable, and
// the modem only passes frames.
//
//   com1.kiss-port = N   the KISS port (0-15) frames go to and are taken from
//   com1.kiss-start = T  bytes sent to the TNC each time it is reached, before
//                        any frame: for a TNC-2 board with KISS firmware
//                        that starts in command mode, "KISS ON\rRESTART\r"
//   com1.kiss-return = yes  the KISS return frame (C0 FF C0) when the link is
//                        closed (the program's end, F3, F4), so such a board is
//                        back in command mode for the terminal program
//
// The link's state is the station's, not the modem's: the carrier is the
// TNC's link to the station, and a modem that goes away (direwolf
// restarted, a USB TNC unplugged) is reached again every kRetryInterval
// while the link goes on; the data link's T1 and retries decide whether the
// session survives. Its absence and return are said once each on the console.
//
// The descriptor the platform's one poll() waits on is an epoll set of the
// modem's descriptor and a timerfd armed for the TNC's next timer, so an idle
// link with no timer running wakes nobody. Beyond kMaxQueuedBytes not yet
// acknowledged, a write waits for the air (reading the modem meanwhile), as
// a TNC's flow control makes the PC wait; after a stop request
// (LinkOptions::stopRequested) such a write comes back at once, so that the
// station can end. Closing the link disconnects the station once what it was
// sent is acknowledged, as long as CloseDeadline allows (link_waits.h); with
// the modem away, kCloseWait for it to come back.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform::kiss_link {

inline constexpr std::chrono::milliseconds kRetryInterval{2000};
inline constexpr std::size_t kMaxQueuedBytes = 8192;

}  // namespace platform::kiss_link
