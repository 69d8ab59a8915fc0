/*
 * Wraps the socket calls needed to listen, accept, connect and part from a peer. Functions that
 * can fail for outside reasons return -1 and leave a readable text in `error`, having closed what
 * they opened. Descriptors handed out are non-blocking and belong to the caller. Addresses are
 * resolved as IPv4, and the first result is the one used.
 */
#include "tools/tncsim/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace station::tncsim {

// Splits at the last colon. "8001" and ":8001" both keep the default host, while "localhost:8001"
// replaces it.
std::optional<Endpoint> parseEndpoint(std::string_view text) {
    Endpoint endpoint;
    const std::size_t colon = text.rfind(':');
    std::string_view port = text;
    if (colon != std::string_view::npos) {
        if (colon > 0) endpoint.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    // Five digits at most keep the sum at or below 99999, so it cannot overflow; the range check
    // after the loop then turns away values such as 70000.
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    endpoint.port = static_cast<uint16_t>(value);
    return endpoint;
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void setNonBlocking(int fd) {
    // The current flags are read first so that setting one does not clear the others.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int listenOn(const Endpoint& endpoint, uint16_t& boundPort, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (const int rc = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = endpoint.host + ": " + gai_strerror(rc);
        return -1;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        error = errnoText("socket");
        return -1;
    }
    const int yes = 1;
    // Allows a restart to bind the port while connections of the previous run still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound || listen(fd, 4) != 0) {
        error = errnoText(endpoint.host + ":" + port);
        close(fd);
        return -1;
    }
    // With port 0 the system picks the number, so the real one has to be asked for after binding.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    setNonBlocking(fd);
    return fd;
}

int acceptFrom(int listener) {
    // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so both flags are
    // requested here.
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        const int yes = 1;
        // Turns off Nagle's delay, so short pieces such as a prompt are not held back until
        // earlier data is acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    return fd;
}

void sendNow(int fd, std::string_view bytes) {
    // One attempt only: whatever the socket does not take is given up, since the callers close it
    // right afterwards.
    [[maybe_unused]] const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void discardInput(int fd) {
    char buffer[4096];
    // Ends at end of stream, on an error, or when nothing is waiting; MSG_DONTWAIT keeps the last
    // case from blocking even on a blocking socket.
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

int connectTo(const Endpoint& endpoint, int timeoutMs, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (const int rc = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = endpoint.host + ": " + gai_strerror(rc);
        return -1;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        error = errnoText("socket");
        return -1;
    }
    // On a non-blocking socket EINPROGRESS is the normal answer and means the handshake is still
    // under way.
    const bool started =
        ::connect(fd, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS;
    freeaddrinfo(found);
    pollfd p{fd, POLLOUT, 0};
    int problem = started ? 0 : errno;
    if (started && poll(&p, 1, timeoutMs) != 1) problem = ETIMEDOUT;
    socklen_t length = sizeof problem;
    // A refused connection also makes the socket writable, so the outcome has to be fetched from
    // SO_ERROR.
    if (problem == 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &length);
    if (problem != 0) {
        error = endpoint.host + ":" + port + ": " + std::strerror(problem);
        close(fd);
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

}  // namespace station::tncsim
