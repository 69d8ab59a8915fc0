// A non-blocking TCP connection to HOST:PORT for the links that run over
// the network (raw TCP, RFC 2217, an AGW server). It tries each address of
// the host in turn.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/serial_port.h"

namespace platform {

class TcpConnection {
  public:
    // How long send() waits for a peer that takes no more bytes.
    static constexpr int kWriteStallMs = 10000;

    // "HOST:PORT"; an IPv6 address in brackets.
    explicit TcpConnection(const std::string& hostAndPort);
    ~TcpConnection() { close(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    SerialLink::State open();
    // After the descriptor became writable while Connecting.
    SerialLink::State finishOpen();
    void close();
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }

    // Raw bytes, at most `room`; false when the peer has gone.
    bool receive(std::string& raw, std::size_t room);
    // All of `bytes`; false when the peer has gone or stalls.
    bool send(std::string_view bytes);

  private:
    struct Address {
        int family = 0;
        std::string bytes;  // the sockaddr
    };

    SerialLink::State tryNext();
    SerialLink::State fail(const std::string& why);

    std::string host_, port_;
    std::vector<Address> addresses_;
    std::size_t next_ = 0;
    int fd_ = -1;
    std::string error_;
};

}  // namespace platform
