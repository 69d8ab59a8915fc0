// tncsim: a TNC-2 simulator for the station's tests and demo.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "common/text.h"
#include "tools/tncsim/agw_caller.h"
#include "tools/tncsim/simulator.h"

namespace {

// A signal handler may portably write little more than a volatile sig_atomic_t. The run() loops
// take it by reference and test it between rounds.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

// A raw string, printed with its line breaks and indentation as they stand; a closing parenthesis
// directly followed by a double quote would end it early. The defaults and limits in it are plain
// text, so a change to them in the code needs the same change here.
constexpr const char* kUsage =
    R"(Usage: tncsim [--listen HOST:PORT | --pty] [--stations HOST:PORT]
              [--caller-charset raw|utf-8] [--cmdtime SECONDS] [--log FILE]
       tncsim --agw HOST:PORT --call CALL [--agw-port N] [--stations HOST:PORT]
              [--caller-charset raw|utf-8] [--log FILE]

A TNC-2 simulator. It serves the station's serial port as an RFC 2217 server
(as a serial-port bridge would) or on a pseudo-terminal, and lets stations
call in over TCP. It behaves as a TNC-2 at its factory settings: command echo
on, replies such as "CONOK was ON", the prompt "cmd:" after every command and
a line end and "cmd:" after a break. "ECHO OFF" turns the echo off.

  --listen HOST:PORT    where the station (the host) connects, with com1 set
                        to rfc2217://HOST:PORT. Default 127.0.0.1:8003.
  --pty                 instead of --listen: make a pseudo-terminal and play
                        the TNC there with raw bytes, as on a serial cable.
                        The station opens it as com1 = /dev/pts/N with
                        com1.carrier = reports and com1.break = escape (a pty
                        has no carrier line and no break; the TNC-2's escape,
                        Ctrl-C three times in transparent mode, is taken).
  --stations HOST:PORT  where calling stations connect, e.g. with
                        "nc 127.0.0.1 8002" or "telnet 127.0.0.1 8002"; the
                        first line typed is the callsign (JA1ABC-1, or
                        JA1ABC-1 VIA DIGI1,DIGI2). Default 127.0.0.1:8002.
  --caller-charset CS   what a caller's terminal speaks: "raw" (the default)
                        passes the station's Shift-JIS bytes as a radio
                        caller gets them; "utf-8" turns them into UTF-8 (and
                        what the caller types into Shift-JIS), for nc in a
                        UTF-8 terminal.
  --cmdtime SECONDS     the TNC-2's CMDTIME: Ctrl-C three times in transparent
                        mode count only after that much silence and before
                        the next byte (default 1; 0: the break is the only
                        way back, as on a TNC-2). The CMDTIME command shows
                        and sets it too.
  --log FILE            the traffic log: every line in each direction with the
                        TNC's mode. Default standard error; "-" too.
  --agw HOST:PORT       instead of playing the TNC, bridge the stations port
                        to an AGW server (a software TNC such as direwolf,
                        AGWPORT in its configuration): a caller's callsign
                        is registered there and the station --call names is
                        called over the air; the caller then talks to it as
                        through a TNC-2 of its own (a call the station
                        refuses: "*** CALL busy").
  --call CALL           with --agw: the station to call (JL1XYZ-1).
  --agw-port N          with --agw: the server's radio port (0, its first).
  --help                this text; --version its version.

HOST may be left out (":8003" or "8003" mean loopback); PORT 0 takes a free
port. Once both sides are ready, one line on standard output names them:
  tncsim: host port 127.0.0.1:8003, stations port 127.0.0.1:8002
  tncsim: pty /dev/pts/5, stations port 127.0.0.1:8002          (with --pty)
  tncsim: stations port 127.0.0.1:8002, calling JL1XYZ-1 through the AGW
          server 127.0.0.1:8010                        (with --agw, one line)
One host and one calling station at a time; further ones are refused. After
"*** DISCONNECTED" the caller's connection is closed.
SIGINT or SIGTERM ends the simulator.

Commands: MYCALL, MONITOR, CONOK, CONMODE, BTEXT, ECHO, CONVERSE (K), TRANS,
DISCONNECT, RESTART, and the parameters a TNC_OPEN.TXT sets (AWLEN, PARITY,
8BITCONV, MCOM, MCON, MALL, MRPT, MAXFRAME, PACLEN, BEACON EVERY|AFTER n,
TXDELAY, PERSIST, SLOTTIME, FRACK, RETRY, DWAIT, RESPTIME, CHECK, CMDTIME,
UNPROTO, PACTIME, ...), which answer "NAME was OLD"; of them CMDTIME (the
escape's guard), BEACON, PACLEN and PACTIME act (what the host sends a
caller leaves in packets of PACLEN, the rest after PACTIME: AFTER 10 as a
TNC-2 comes, AFTER 0 at once), the others do nothing. Anything else: EH?

Line ends: the host ends its lines with CR (an LF starting a command line
is skipped, so CR LF works too). The TNC's own lines (echo, replies, reports)
end with CR LF; the prompt "cmd:" has none. A caller's LF, CR LF or CR NUL
reaches the host as CR; the host's CR reaches the caller as CR LF.

Log lines: <direction> <mode> "<text>" [note], direction one of host>tnc,
tnc>host, station>tnc, tnc>station, event; text escaped (\r, \n, \xNN).
)";

const station::ProgramInfo kProgram{"tncsim", "1.0", kUsage};

}  // namespace

// Works in stages: the whole command line is read and checked, then the log is opened, the signals
// are set up, and one of the two servers runs until a stop signal. Nothing is opened before the
// arguments have passed. A normal stop returns 0; otherwise the status comes from the helper that
// printed the message.
int main(int argc, char** argv) {
    using station::tncsim::parseEndpoint;
    // Also collects --stations and --caller-charset for the bridge, which are copied over once the
    // mode is known; this way they may stand before or after --agw.
    station::tncsim::SimulatorOptions options;
    station::tncsim::AgwCallerOptions bridge;
    bool listenGiven = false;
    // Whether this holds a value decides between bridge and simulator.
    std::optional<station::tncsim::Endpoint> agwServer;
    std::string logPath = "-";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Options are taken from left to right, so --help counts only if nothing before it was
        // wrong: "--help --bogus" prints the help, "--bogus --help" reports the unknown option.
        if (auto status = station::answerInfoOption(kProgram, arg)) return *status;
        if (arg == "--pty") {
            options.pty = true;
            continue;
        }
        // Lists the options that take a value; --pty is dealt with above because it takes none. A
        // new option needs an entry here and its own branch below: without the branch its value
        // would be parsed as an endpoint and end up as the stations address.
        if (arg != "--listen" && arg != "--stations" && arg != "--log" &&
            arg != "--caller-charset" && arg != "--agw" && arg != "--call" && arg != "--agw-port" &&
            arg != "--cmdtime") {
            return station::usageError(kProgram, "unknown option " + std::string(arg));
        }
        if (i + 1 >= argc)
            return station::usageError(kProgram, std::string(arg) + " needs a value");
        // Advancing i here makes the loop pass over the value. It is taken as it stands, even if
        // it starts with dashes.
        const std::string_view value = argv[++i];
        if (arg == "--log") {
            logPath = value;
            continue;
        }
        if (arg == "--cmdtime") {
            char* end = nullptr;
            // strtod needs a terminated string, which a string_view does not promise.
            const std::string text(value);
            const double seconds = std::strtod(text.c_str(), &end);
            // An empty text has to be caught by itself, since strtod then leaves end at the
            // terminator as after a full match. The end test refuses "1s". The range is written as
            // a negated condition so that "nan", which strtod accepts, is refused too: every
            // comparison with it is false.
            if (text.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 15))
                return station::usageError(
                    kProgram, "--cmdtime is a number of seconds from 0 to 15, not " + text);
            // Rounds to the nearest millisecond instead of cutting off: 0.25 gives 250, and 1.0006
            // gives 1001.
            options.commandTime = std::chrono::milliseconds(std::lround(seconds * 1000));
            continue;
        }
        if (arg == "--caller-charset") {
            if (value == "raw") {
                options.callerCharset = station::tncsim::CallerCharset::kRaw;
            } else if (value == "utf-8" || value == "utf8" || value == "UTF-8") {
                options.callerCharset = station::tncsim::CallerCharset::kUtf8;
            } else {
                return station::usageError(
                    kProgram, "--caller-charset is raw or utf-8, not " + std::string(value));
            }
            continue;
        }
        if (arg == "--call") {
            if (!station::tnc2::isCallsign(value))
                return station::usageError(kProgram,
                                           "--call needs a callsign, not " + std::string(value));
            bridge.call = station::upperAscii(value);
            continue;
        }
        if (arg == "--agw-port") {
            const auto port = parseEndpoint(value);  // a number up to 65535
            // The endpoint parser also takes forms with a host, so a colon is refused here. The
            // limit of 255 keeps the cast below exact; without it 300 would become radio port 44.
            if (!port || value.find(':') != std::string_view::npos || port->port > 255)
                return station::usageError(kProgram, "--agw-port is 0 to 255");
            bridge.radioPort = static_cast<uint8_t>(port->port);
            continue;
        }
        // Only --agw, --listen and --stations get this far, all with an endpoint as their value.
        const auto endpoint = parseEndpoint(value);
        if (!endpoint) return station::usageError(kProgram, "not HOST:PORT: " + std::string(value));
        if (arg == "--agw") {
            agwServer = *endpoint;
        } else if (arg == "--listen") {
            options.host = *endpoint;
            // options.host has a value even without --listen, so a separate flag records that the
            // option was given.
            listenGiven = true;
        } else {
            options.stations = *endpoint;
        }
    }
    // These checks wait until all arguments are read, so the order of the options makes no
    // difference.
    if (agwServer && (listenGiven || options.pty))
        return station::usageError(kProgram, "--agw takes the place of --listen and --pty");
    if (agwServer && bridge.call.empty())
        return station::usageError(kProgram, "--agw needs --call, the station to call");
    if (!agwServer && !bridge.call.empty())
        return station::usageError(kProgram, "--call goes with --agw");

    std::FILE* logFile = stderr;
    if (logPath != "-") {
        // Mode "w" empties an existing file. As this comes after the argument checks, a mistyped
        // command line leaves an earlier log untouched.
        logFile = std::fopen(logPath.c_str(), "w");
        if (logFile == nullptr) {
            return station::failure(kProgram, logPath + ": " + std::strerror(errno));
        }
    }

    // The stop signals are blocked except while the loop waits, so one that
    // arrives between two waits ends the next wait at once.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a connection the other side has closed then fails with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    // The previous mask is stored in waitMask, so other signals stay blocked or open during the
    // wait as they were at the start. The two stop signals are then removed from it in case the
    // process was started with them blocked; otherwise they could not interrupt the wait.
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    station::tncsim::TrafficLog log(logFile);
    if (agwServer) {
        bridge.server = *agwServer;
        bridge.stations = options.stations;
        bridge.callerCharset = options.callerCharset;
        station::tncsim::AgwCaller caller(bridge, log);
        // The ready line is printed only after this succeeds, so whoever reads it can connect at
        // once.
        if (const std::string error = caller.open(); !error.empty()) {
            return station::failure(kProgram, error);
        }
        // The port comes from the caller object and not from the options, where it may be 0 for a
        // free port.
        std::printf("tncsim: stations port %s:%u, calling %s through the AGW server %s:%u\n",
                    bridge.stations.host.c_str(), caller.stationPort(), bridge.call.c_str(),
                    bridge.server.host.c_str(), bridge.server.port);
        // Standard output to a pipe or file is buffered in full; without the flush, a script
        // waiting for the line would not see it while the loop runs.
        std::fflush(stdout);
        caller.run(stopRequested, &waitMask);
        // caller and log are still in scope here, so their destructors must not write to the file
        // any more; that of AgwCaller only closes sockets. Standard error is left open because it
        // was not opened here.
        if (logFile != stderr) std::fclose(logFile);
        return 0;
    }
    station::tncsim::Simulator simulator(options, log);
    if (const std::string error = simulator.open(); !error.empty()) {
        return station::failure(kProgram, error);
    }
    // With a pseudo-terminal there is no host port to name; the line gives the device the station
    // has to open instead.
    if (options.pty) {
        std::printf("tncsim: pty %s, stations port %s:%u\n", simulator.ptyName().c_str(),
                    options.stations.host.c_str(), simulator.stationPort());
    } else {
        std::printf("tncsim: host port %s:%u, stations port %s:%u\n", options.host.host.c_str(),
                    simulator.hostPort(), options.stations.host.c_str(), simulator.stationPort());
    }
    std::fflush(stdout);

    // Returns once the handler has set the flag; the mask lets the stop signals in during the wait
    // only.
    simulator.run(stopRequested, &waitMask);
    if (logFile != stderr) std::fclose(logFile);
    return 0;
}
