/*
 * Opens a non-blocking TCP connection by trying the resolved addresses of a host one after
 * another. open() looks the host up and starts the first attempt; when that is still under way,
 * the caller waits until the descriptor is writable and calls finishOpen(), which either confirms
 * the connection or moves on to the next address. The address list and the position in it are kept
 * between these calls, and error() gives the text of the latest failure.
 */
#include "platform/serial/tcp_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/serial/serial_links.h"

namespace platform {

TcpConnection::TcpConnection(const std::string& hostAndPort) {
    std::size_t colon = hostAndPort.rfind(':');
    // The last colon splits, so "[::1]:8001" gives host "::1" and port "8001". Without a colon the
    // whole text is the host and the port stays empty.
    host_ = hostAndPort.substr(0, colon);
    if (host_.size() >= 2 && host_.front() == '[' && host_.back() == ']')
        host_ = host_.substr(1, host_.size() - 2);
    port_ = colon == std::string::npos ? "" : hostAndPort.substr(colon + 1);
}

SerialLink::State TcpConnection::open() {
    close();
    addresses_.clear();
    next_ = 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found);
    if (status != 0) return fail(::gai_strerror(status));
    for (addrinfo* a = found; a; a = a->ai_next) {
        Address address;
        address.family = a->ai_family;
        // Copied, because freeaddrinfo() releases the list while a later finishOpen() may still
        // need the remaining addresses.
        address.bytes.assign(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen);
        addresses_.push_back(address);
    }
    ::freeaddrinfo(found);
    return tryNext();
}

SerialLink::State TcpConnection::finishOpen() {
    int problem = 0;
    socklen_t length = sizeof problem;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &problem, &length) != 0) problem = errno;
    if (problem == 0) return SerialLink::State::Open;
    error_ = std::strerror(problem);
    ::close(fd_);
    fd_ = -1;
    return tryNext();
}

void TcpConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TcpConnection::receive(std::string& raw, std::size_t room) {
    char chunk[2048];
    // With room for 5000 bytes the loop asks for 2048, 2048 and then 904. Bytes appended before a
    // failure stay in `raw`.
    while (room > 0) {
        ssize_t n = ::recv(fd_, chunk, std::min(room, sizeof chunk), 0);
        if (n > 0) {
            raw.append(chunk, static_cast<std::size_t>(n));
            room -= static_cast<std::size_t>(n);
            // Less than asked for: the socket is empty for now, and the
            // next poll() tells when more comes.
            if (static_cast<std::size_t>(n) < sizeof chunk) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // A return of 0 is an orderly close and sets no errno, hence the fixed text.
        error_ = n == 0 ? "closed by the other end" : std::strerror(errno);
        return false;
    }
    return true;
}

bool TcpConnection::send(std::string_view bytes) {
    // MSG_NOSIGNAL: a peer that went away is an error here, not SIGPIPE.
    auto put = [](int fd, const char* data, std::size_t count) {
        return ::send(fd, data, count, MSG_NOSIGNAL);
    };
    return writeAll(fd_, bytes, put, kWriteStallMs, "the other end takes no more bytes", error_);
}

SerialLink::State TcpConnection::tryNext() {
    while (next_ < addresses_.size()) {
        // Advanced before the attempt, so that a retry from finishOpen() goes on with the
        // following address.
        const Address& a = addresses_[next_++];
        fd_ = ::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            error_ = std::strerror(errno);
            continue;
        }
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        const auto* address = reinterpret_cast<const sockaddr*>(a.bytes.data());
        if (::connect(fd_, address, static_cast<socklen_t>(a.bytes.size())) == 0)
            return SerialLink::State::Open;
        if (errno == EINPROGRESS) return SerialLink::State::Connecting;
        // Saved before close(), which may change errno.
        error_ = std::strerror(errno);
        close();
    }
    return SerialLink::State::Failed;
}

SerialLink::State TcpConnection::fail(const std::string& why) {
    error_ = why;
    return SerialLink::State::Failed;
}

}  // namespace platform
