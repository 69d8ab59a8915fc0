// The socket plumbing of tncsim's ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station::tncsim {

struct Endpoint {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: a free port chosen by the system
};
// "HOST:PORT", ":PORT" or "PORT" (loopback); nullopt when malformed.
std::optional<Endpoint> parseEndpoint(std::string_view text);

std::string errnoText(const std::string& what);
void setNonBlocking(int fd);
// Binds a listening socket; returns the fd or -1 with `error` set.
int listenOn(const Endpoint& endpoint, uint16_t& boundPort, std::string& error);
// A connection waiting on `listener`, non-blocking; -1 when none.
int acceptFrom(int listener);
// Connects, waiting at most `timeoutMs`; a non-blocking fd, or -1 with `error` set.
int connectTo(const Endpoint& endpoint, int timeoutMs, std::string& error);
// Sends what the socket takes at once; used for a last word before closing.
void sendNow(int fd, std::string_view bytes);
// Reads away what the peer sent and nobody will take, so that closing the
// socket does not reset the connection and lose the last words sent.
void discardInput(int fd);

}  // namespace station::tncsim
