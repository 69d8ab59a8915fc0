/*
 * Carries bytes between two peers, a host and a calling station, and the Tnc model that sits
 * between them. open() must succeed before run(), which repeats serve(): wait, run the timers,
 * write what is queued, read, accept, and end in pump(). Received bytes go into the model at once,
 * while its output collects there until pump() moves it to a peer's `out`, which a later pass
 * normally writes. No threads are started here, so the peers, their links and the model are shared
 * without locks.
 */
#include "tools/tncsim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace station::tncsim {

namespace {

constexpr std::size_t kReadChunk = 4096;

std::chrono::milliseconds monotonicNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

Simulator::Simulator(SimulatorOptions options, TrafficLog& log)
    : options_(std::move(options)), log_(log), tnc_(log, monotonicNow) {
    // The same clock times the escape and the model's timers, so serve() can compare tickDue() and
    // nextTimer() with each other and with monotonicNow().
    tnc_.setCommandTime(options_.commandTime, monotonicNow);
}

Simulator::~Simulator() {
    for (int fd : {hostListener_, stationListener_, host_.fd, station_.fd, ptyKeeper_}) {
        if (fd >= 0) close(fd);
    }
}

// A failure leaves what was already opened in its member, for the destructor to close. With `pty`
// there is no host listener: hostListener_ stays -1, which poll ignores, and hostPort_ stays 0.
std::string Simulator::open() {
    std::string error;
    if (options_.pty) {
        error = openPty();
        if (!error.empty()) return error;
    } else {
        hostListener_ = listenOn(options_.host, hostPort_, error);
        if (hostListener_ < 0) return "host port " + error;
    }
    stationListener_ = listenOn(options_.stations, stationPort_, error);
    if (stationListener_ < 0) return "stations port " + error;
    return {};
}

std::string Simulator::openPty() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        return errnoText("pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return errnoText("pseudo-terminal name");
    }
    // The terminal side is raw from the start, so nothing the TNC says is
    // echoed back or changed before the station has opened it.
    ptyKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (ptyKeeper_ < 0 || tcgetattr(ptyKeeper_, &mode) != 0) {
        close(master);
        return errnoText(name);
    }
    cfmakeraw(&mode);
    tcsetattr(ptyKeeper_, TCSANOW, &mode);
    setNonBlocking(master);
    ptyName_ = name;
    // `false` selects read() and write(), since recv() and send() work on sockets only. No accept
    // will follow for this host, so the model is told here that it is connected.
    host_ = Peer{master, {}, false};
    tnc_.hostConnected();
    return {};
}

void Simulator::run(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask) {
    while (!stop) serve(waitMask);
    log_.event(tnc_.mode(), "stopped");
}

void Simulator::serve(const sigset_t* waitMask) {
    enum { kHostListener, kStationListener, kHost, kStation, kCount };
    pollfd fds[kCount] = {};
    // What the station sends ends up at the host too, so a full host queue holds back both inputs.
    // The size is tested before a read: at 2047 bytes one more chunk is still taken, at 2048 none.
    const bool hostBacklogged = host_.out.size() >= kHostBacklog;
    fds[kHostListener] = {hostListener_, POLLIN, 0};
    fds[kStationListener] = {stationListener_, POLLIN, 0};
    fds[kHost] = {host_.fd, 0, 0};
    if (!hostBacklogged) fds[kHost].events |= POLLIN;
    if (!host_.out.empty()) fds[kHost].events |= POLLOUT;
    fds[kStation] = {station_.fd, 0, 0};
    if (!hostBacklogged) fds[kStation].events |= POLLIN;
    if (!station_.out.empty()) fds[kStation].events |= POLLOUT;

    // An escape waiting for its silence, a packet waiting for PACTIME and
    // the beacon are due at times of their own.
    timespec wake{};
    const timespec* timeout = nullptr;
    std::optional<std::chrono::milliseconds> due = tnc_.tickDue();
    if (const auto timer = tnc_.nextTimer()) due = due ? std::min(*due, *timer) : *timer;
    if (due) {
        // A deadline already past gives 0, not a negative time, which ppoll rejects. 1500 ms left
        // becomes tv_sec 1 and tv_nsec 500,000,000.
        const auto left = std::max(*due - monotonicNow(), std::chrono::milliseconds(0));
        wake.tv_sec = static_cast<time_t>(left.count() / 1000);
        wake.tv_nsec = static_cast<long>(left.count() % 1000) * 1'000'000;
        timeout = &wake;
    }
    const int woken = ppoll(fds, kCount, timeout, waitMask);
    // Deadlines are settled before the bytes that arrived are read, so late input cannot join a
    // wait that is already over.
    tnc_.tick();
    tnc_.runTimers();
    if (woken <= 0) {
        pump();
        return;  // a signal (the caller looks) or a timer's time
    }

    const auto ready = [&](int i, short events) {
        return fds[i].fd >= 0 && (fds[i].revents & (events | POLLHUP | POLLERR)) != 0;
    };
    // A hang-up is read even while reading is held back: it is reported
    // whether asked for or not, and leaving it would wake every wait at once.
    const auto readable = [&](int i) {
        return (fds[i].revents & (POLLHUP | POLLERR)) != 0 ||
               ((fds[i].events & POLLIN) != 0 && (fds[i].revents & POLLIN) != 0);
    };
    if (ready(kHost, POLLOUT) && !host_.out.empty() && !flush(host_)) closeHost();
    if (ready(kStation, POLLOUT) && !station_.out.empty() && !flush(station_)) closeStation();
    // The flush above may have closed the peer and set its fd to -1; the poll result then belongs
    // to no one and must not be used.
    if (host_.fd >= 0 && host_.fd == fds[kHost].fd && readable(kHost)) readHost();
    if (station_.fd >= 0 && station_.fd == fds[kStation].fd && readable(kStation)) readStation();
    // Accepting comes after reading, so a hang-up seen in this pass frees the port for a client
    // that waits in the same pass.
    if (ready(kHostListener, POLLIN)) acceptHost();
    if (ready(kStationListener, POLLIN)) acceptStation();
    pump();
}

void Simulator::acceptHost() {
    const int fd = acceptFrom(hostListener_);
    if (fd < 0) return;
    if (host_.fd >= 0) {
        log_.event(tnc_.mode(), "further host connection refused: the port is in use");
        sendNow(fd, "tncsim: the serial port is in use\r\n");
        close(fd);
        return;
    }
    host_ = Peer{fd, {}};
    hostLink_.emplace(log_);
    host_.out = hostLink_->greeting();
    tnc_.hostConnected();
}

void Simulator::acceptStation() {
    const int fd = acceptFrom(stationListener_);
    if (fd < 0) return;
    if (station_.fd >= 0) {
        // A framing of its own: using stationLink_ would mix this caller's text into the CR and
        // half-character state of the connected one.
        StationPort framing(options_.callerCharset);
        sendNow(fd, framing.toStation(tnc_.refuseExtraStation()));
        close(fd);
        return;
    }
    station_ = Peer{fd, {}};
    stationLink_.emplace(options_.callerCharset);
    tnc_.stationOpened();
}

void Simulator::readHost() {
    char buffer[kReadChunk];
    const ssize_t n = host_.socket ? recv(host_.fd, buffer, sizeof buffer, 0)
                                   : read(host_.fd, buffer, sizeof buffer);
    // On a non-blocking descriptor this only means nothing to read now; 0 or another error is
    // taken as the end of the connection.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        closeHost();
        return;
    }
    if (!host_.socket) {
        tnc_.hostData(std::string_view(buffer, static_cast<std::size_t>(n)));
        return;
    }
    hostLink_->receive(std::string_view(buffer, static_cast<std::size_t>(n)), tnc_, host_.out);
}

void Simulator::readStation() {
    char buffer[kReadChunk];
    const ssize_t n = recv(station_.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        closeStation();
        return;
    }
    std::string answers;
    const std::string text =
        stationLink_->fromStation(std::string_view(buffer, static_cast<std::size_t>(n)), answers);
    station_.out += answers;
    tnc_.stationData(text);
}

void Simulator::closeHost() {
    close(host_.fd);
    host_ = Peer{};
    hostLink_.reset();
    tnc_.hostGone();
}

void Simulator::closeStation() {
    close(station_.fd);
    station_ = Peer{};
    stationLink_.reset();
    tnc_.stationGone();
}

void Simulator::pump() {
    // Taken even with no station there, so leftover text cannot reach the next caller.
    const std::string forStation = tnc_.takeStationOutput();
    if (station_.fd >= 0) station_.out += stationLink_->toStation(forStation);
    if (station_.out.size() > kStationBacklog) {
        station_.out.clear();
        tnc_.stationNotReading();
        // Discards anything the model still had for this station; the state is then closing and
        // the block below ends the connection.
        tnc_.takeStationOutput();
    }
    if (station_.fd >= 0 && tnc_.stationState() == Tnc::StationState::kClosing) {
        // The last words go out if the socket takes them; a station that does
        // not read them does not keep the port.
        flush(station_);
        shutdown(station_.fd, SHUT_WR);
        discardInput(station_.fd);
        closeStation();
    }
    // The carrier changes before the report that tells of it, as on a real
    // port, so a host that tests the carrier on the report finds it set.
    const std::string forHost = tnc_.takeHostOutput();
    if (host_.fd >= 0 && !host_.socket) {
        host_.out += forHost;
    } else if (host_.fd >= 0) {
        hostLink_->updateCarrier(tnc_, host_.out);
        host_.out += HostPort::frame(forHost);
    }
}

bool Simulator::flush(Peer& peer) {
    while (!peer.out.empty()) {
        const ssize_t n = peer.socket
                              ? send(peer.fd, peer.out.data(), peer.out.size(), MSG_NOSIGNAL)
                              : write(peer.fd, peer.out.data(), peer.out.size());
        // A full buffer is no failure: the rest stays queued and POLLOUT brings the loop back. If
        // 4 of 10 bytes were taken, the other 6 stay at the front of `out`.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        peer.out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace station::tncsim
