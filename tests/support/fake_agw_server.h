// A small AGW server for the tests of the AGW link: it listens on a free
// loopback port, takes one client at a time and serves it from a thread of
// its own, so a client that waits in a write is still answered. It answers
// 'X' (accepting, or refusing when told to) and 'Y' (the data frames it has
// had and not yet acknowledged, see acknowledge()), and keeps every frame
// the client sent. The test plays the far end: send() puts frames to the
// client, dropClient() is a server that goes away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/agw_frame.h"

namespace testing_support {

class FakeAgwServer {
  public:
    using Frames = std::vector<station::agw::Frame>;

    FakeAgwServer();
    ~FakeAgwServer();
    FakeAgwServer(const FakeAgwServer&) = delete;
    FakeAgwServer& operator=(const FakeAgwServer&) = delete;

    uint16_t port() const { return port_; }

    void refuseRegistrations(bool refuse);
    // A slow server: 'X' is kept but not answered (the test answers by hand
    // with send(), when it likes).
    void answerRegistrations(bool answer);
    // Data frames the far end has acknowledged: 'Y' answers with the rest.
    void acknowledge(uint32_t frames);
    void acknowledgeAll();
    // From now on every data frame counts as acknowledged at once.
    void acknowledgeEverything();
    // A frame to the client.
    void send(const station::agw::Frame& frame);
    // The connection to the client is closed (the server went away); with
    // `listening` false no client is taken until listen() again.
    void dropClient(bool listening = true);
    void listen();

    // Data frames not yet acknowledged when the client's last 'd' came: what
    // a server would drop with the link.
    uint32_t unacknowledgedAtDisconnect() const;
    // What the client sent, in order, since the last clearFrames().
    Frames frames() const;
    void clearFrames();
    // Waits until `done(frames())` holds; false after `timeout`.
    bool waitFor(const std::function<bool(const Frames&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool waitForKind(char kind, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool hasClient() const;

  private:
    void serve();
    void take(const station::agw::Frame& frame);
    void wake();

    uint16_t port_ = 0;
    int listener_ = -1;
    int client_ = -1;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool refuse_ = false;
    bool answerRegistrations_ = true;
    bool listening_ = true;
    bool acknowledgeEverything_ = false;
    uint32_t dataFrames_ = 0;
    uint32_t acknowledged_ = 0;
    uint32_t unacknowledgedAtDisconnect_ = 0;
    std::string out_;
    Frames frames_;
    station::agw::Decoder decoder_;
    std::thread thread_;
};

}  // namespace testing_support
