// COM1 on the air through a software TNC's AGW port (com1 = agw://HOST:PORT):
// a virtual TNC-2 (platform/tnc2) in the program, whose radio is the AGW
// server. The station speaks to it exactly as to a TNC-2 on a cable; the
// server (direwolf) runs the AX.25 link itself.
//
//   MYCALL          the call registered with the server ('X'; the old one
//                   given up once the new one is taken); a refused
//                   registration is the TNC's "EH?" and a notice. A server
//                   that does not answer within kAnswerWait: the TNC takes
//                   the call as a TNC-2 does, a notice says so, and the
//                   server is asked again every kAskAgain until it answers,
//                   however late (calls are taken from then on)
//   a call          the server's 'C' for the registered call: the TNC's
//                   "*** CONNECTED to CALL", the carrier up at the same moment
//   CONOK OFF       a call is taken by the server before anyone is asked (it
//                   has no way to refuse one), so it is disconnected at once:
//                   the caller sees its link stand and fall straight away, the
//                   nearest the protocol comes to a TNC-2's "*** BUSY". A call
//                   while a station is connected is refused the same way.
//   data            'D' both ways, bytes unchanged; out in packets of PACLEN,
//                   at most kMaxOutstandingFrames of them with the server at a
//                   time (asked with 'Y'); beyond kMaxQueuedBytes waiting, a
//                   write waits for the air, as a TNC's flow control makes
//                   the PC wait
//   "D"             the rest of the data sent first, then 'd'; the far end's
//                   'd' is the TNC's "*** DISCONNECTED"
//   beacon, UNPROTO UI frames with 'M' ('V' through digipeaters)
//   MONITOR ON/OFF  the server's monitoring ('m', a toggle); heard frames
//                   become the TNC's monitor lines in command mode
//   break           the TNC's break (back to command mode)
//
// When the link is closed (the program ends, another program gets the
// port) a connected station is disconnected first, once what was sent to it
// is acknowledged: a server whose client goes away drops its links without
// a word to the far end, and the frames it still holds with them. After a
// stop request (LinkOptions::stopRequested) a write with the buffer full
// comes back at once, so that the station can end. A server that goes away
// is a lost link; when it is back, the call is registered again.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform::agw_link {

// Frames handed to the server for one link and not yet acknowledged.
inline constexpr std::size_t kMaxOutstandingFrames = 8;
// Data waiting for the window to open, beyond which a write waits.
inline constexpr std::size_t kMaxQueuedBytes = 8192;
// How often the server is asked for the outstanding frames while data waits.
inline constexpr std::chrono::milliseconds kQueryInterval{250};
// How long the TNC's MYCALL waits for the server's answer to a
// registration, well within the time the station waits for the reply.
inline constexpr std::chrono::milliseconds kAnswerWait{2000};
// How often a registration the server has not answered is asked again.
inline constexpr std::chrono::milliseconds kAskAgain{3000};
// A write that sees no frame acknowledged for this long gives the link up.
inline constexpr std::chrono::milliseconds kStallLimit{90000};
// A disconnected link whose data is still going out is cut after this long.
inline constexpr std::chrono::milliseconds kDrainLimit{120000};
// Closing waits until the server has had every frame of a disconnecting
// link acknowledged (its outstanding count 0), then disconnects, as long as
// CloseDeadline allows (link_waits.h).

}  // namespace platform::agw_link
