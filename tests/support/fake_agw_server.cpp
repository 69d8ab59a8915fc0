/*
 * Runs an AGW server on loopback from one background thread. serve() polls the listener, the one
 * client and an eventfd, feeds received bytes to the decoder and hands each frame to take(), which
 * records it and may queue a reply in out_. Calls from the test change the shared state under
 * mutex_ and use wake() where the thread has to notice the change, since its poll has no time-out.
 * waitFor() sleeps on changed_, which serve() signals after reading frames or losing the client.
 */
#include "tests/support/fake_agw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace testing_support {

namespace agw = station::agw;

FakeAgwServer::FakeAgwServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays zero, so bind() picks a free one, which getsockname() reads back for port().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { serve(); });
}

FakeAgwServer::~FakeAgwServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    // The descriptors are closed only after the join, when serve() can no longer be polling them.
    thread_.join();
    for (int fd : {listener_, client_, wakeFd_})
        if (fd >= 0) ::close(fd);
}

// An eventfd adds up its writes until it is read, so a wake-up sent while serve() is busy still
// ends its next poll(), and several count as one.
void FakeAgwServer::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void FakeAgwServer::refuseRegistrations(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
}

void FakeAgwServer::answerRegistrations(bool answer) {
    std::lock_guard lock(mutex_);
    answerRegistrations_ = answer;
}

void FakeAgwServer::acknowledge(uint32_t frames) {
    std::lock_guard lock(mutex_);
    // Capped at the frames received, so that the subtractions in take() cannot wrap: with 3 frames
    // in and 1 acknowledged, acknowledge(5) gives 3, not 6.
    acknowledged_ = std::min(dataFrames_, acknowledged_ + frames);
}

void FakeAgwServer::acknowledgeAll() {
    std::lock_guard lock(mutex_);
    acknowledged_ = dataFrames_;
}

void FakeAgwServer::acknowledgeEverything() {
    std::lock_guard lock(mutex_);
    acknowledgeEverything_ = true;
    acknowledged_ = dataFrames_;
}

void FakeAgwServer::send(const agw::Frame& frame) {
    {
        std::lock_guard lock(mutex_);
        out_ += agw::encode(frame);
    }
    wake();
}

void FakeAgwServer::dropClient(bool listening) {
    {
        std::lock_guard lock(mutex_);
        if (client_ >= 0) ::close(client_);
        client_ = -1;
        out_.clear();
        decoder_ = agw::Decoder();
        dataFrames_ = acknowledged_ = 0;
        listening_ = listening;
    }
    wake();
}

void FakeAgwServer::listen() {
    {
        std::lock_guard lock(mutex_);
        listening_ = true;
    }
    wake();
}

uint32_t FakeAgwServer::unacknowledgedAtDisconnect() const {
    std::lock_guard lock(mutex_);
    return unacknowledgedAtDisconnect_;
}

FakeAgwServer::Frames FakeAgwServer::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

void FakeAgwServer::clearFrames() {
    std::lock_guard lock(mutex_);
    frames_.clear();
}

bool FakeAgwServer::waitFor(const std::function<bool(const Frames&)>& done,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate runs with mutex_ held, so it must look only at the frames passed in; calling
    // frames() or hasClient() from it would deadlock.
    return changed_.wait_for(lock, timeout, [&] { return done(frames_); });
}

bool FakeAgwServer::waitForKind(char kind, std::chrono::milliseconds timeout) const {
    return waitFor(
        [kind](const Frames& frames) {
            return std::any_of(frames.begin(), frames.end(),
                               [kind](const agw::Frame& f) { return f.kind == kind; });
        },
        timeout);
}

bool FakeAgwServer::hasClient() const {
    std::lock_guard lock(mutex_);
    return client_ >= 0;
}

// Called with the mutex held.
void FakeAgwServer::take(const agw::Frame& frame) {
    frames_.push_back(frame);
    switch (frame.kind) {
        case 'X':
            if (!answerRegistrations_) break;
            out_ += agw::encode(
                {frame.port, 'X', 0, frame.callFrom, {}, std::string(1, refuse_ ? '\0' : '\1')});
            break;
        case 'd':
            // A snapshot: a later acknowledge() does not change it.
            unacknowledgedAtDisconnect_ = dataFrames_ - acknowledged_;
            break;
        case 'D':
            ++dataFrames_;
            if (acknowledgeEverything_) acknowledged_ = dataFrames_;
            break;
        case 'Y': {
            const uint32_t count = dataFrames_ - acknowledged_;
            std::string data;
            // Four bytes, lowest first: a count of 258 becomes 02 01 00 00.
            for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>(count >> shift);
            out_ += agw::encode({frame.port, 'Y', 0, frame.callFrom, frame.callTo, data});
            break;
        }
        default:
            break;
    }
}

void FakeAgwServer::serve() {
    while (true) {
        pollfd fds[3];
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // poll() skips a negative descriptor, so the listener is watched only while there is
            // no client and listening_ holds.
            fds[0] = {client_ < 0 && listening_ ? listener_ : -1, POLLIN, 0};
            // POLLOUT is asked for only with bytes queued; an idle socket is usually writable, and
            // the loop would spin.
            fds[1] = {client_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
            fds[2] = {wakeFd_, POLLIN, 0};
        }
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
        std::lock_guard lock(mutex_);
        if (fds[2].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[0].fd >= 0 && (fds[0].revents & POLLIN) != 0 && client_ < 0)
            client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The descriptors differ when the client was accepted just now, and client_ is -1 when
        // dropClient() closed it during the poll; either way fds[1] says nothing about client_, so
        // poll again.
        if (client_ < 0 || fds[1].fd != client_) continue;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client_);
                client_ = -1;
                decoder_ = agw::Decoder();
                changed_.notify_all();
                continue;
            }
            Frames got;
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), got);
            for (const agw::Frame& frame : got) take(frame);
            changed_.notify_all();
        }
        // Tried without waiting for POLLOUT, as take() may just have queued a reply. MSG_DONTWAIT
        // keeps a full socket from blocking the thread while it holds mutex_; what was not sent
        // stays in out_ for the next round.
        if (!out_.empty()) {
            const ssize_t n =
                ::send(client_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) out_.erase(0, static_cast<std::size_t>(n));
        }
    }
}

}  // namespace testing_support
