// A serial device (/dev/ttyS0, /dev/ttyUSB0, a pseudo-terminal) as COM1.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/serial/serial_links.h"

namespace platform {

namespace {

// Only exact entries match: 9600 gives B9600, while 14400 gives nullopt. parseComDescription()
// accepts a far wider range of speeds, so a valid description can still fail here, and open() then
// reports "no such line speed".
std::optional<speed_t> termiosSpeed(int bps) {
    struct Entry {
        int bps;
        speed_t speed;
    };
    static constexpr Entry kSpeeds[] = {
        {110, B110},     {150, B150},       {300, B300},       {600, B600},     {1200, B1200},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    for (const Entry& e : kSpeeds)
        if (e.bps == bps) return e.speed;
    return std::nullopt;
}

// How long a write may wait for the line to take more bytes before the
// device counts as gone (a 2 KB line at 1200 bps drains in under 20 s).
constexpr int kWriteStallMs = 30000;

class DeviceLink : public SerialLink {
  public:
    explicit DeviceLink(std::string path) : path_(std::move(path)) {}
    ~DeviceLink() override { close(); }

    // Closes any earlier descriptor first, so SerialPort can call it again on the same link for
    // each retry. Each failure goes through fail(), which leaves no descriptor behind. The result
    // is final at once, so Connecting is not returned.
    State open(int speedBps) override {
        close();
        std::optional<speed_t> speed = termiosSpeed(speedBps);
        if (!speed) return fail("no such line speed: " + std::to_string(speedBps));
        // O_NONBLOCK keeps the open from waiting for carrier and lets receive() and writeAll() see
        // EAGAIN instead of blocking. O_NOCTTY keeps the line from becoming the program's
        // controlling terminal, and O_CLOEXEC keeps the descriptor out of programs started with
        // exec.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return fail(errno == EACCES ? permissionDeniedText(path_) : std::strerror(errno));
        termios mode{};
        if (::tcgetattr(fd_, &mode) != 0) return fail("not a serial device");
        ::cfmakeraw(&mode);
        mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        // CLOCAL ignores the modem lines, so a missing carrier neither blocks the line nor hangs
        // it up; carrier() asks for it separately. CREAD turns the receiver on.
        mode.c_cflag |= CS8 | CLOCAL | CREAD;
        mode.c_cc[VMIN] = 0;
        mode.c_cc[VTIME] = 0;
        ::cfsetispeed(&mode, *speed);
        ::cfsetospeed(&mode, *speed);
        if (::tcsetattr(fd_, TCSANOW, &mode) != 0) return fail(std::strerror(errno));
        return State::Open;
    }
    State finishOpen() override { return fd_ >= 0 ? State::Open : State::Failed; }

    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const override { return fd_; }
    const std::string& error() const override { return error_; }

    // Reads until `room` is used up or nothing waits, at most 2048 bytes at a time: with room 5000
    // and plenty waiting, 2048, 2048 and 904. An idle line is true with nothing added; false means
    // a read error, and bytes appended before it stay in `data`.
    bool receive(std::string& data, std::size_t room) override {
        char chunk[2048];
        while (room > 0) {
            ssize_t n = ::read(fd_, chunk, std::min(room, sizeof chunk));
            if (n > 0) {
                data.append(chunk, static_cast<std::size_t>(n));
                room -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n == 0) return true;  // VMIN 0: nothing waiting
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }

    bool send(std::string_view bytes) override {
        auto put = [](int fd, const char* data, std::size_t count) {
            return ::write(fd, data, count);
        };
        return writeAll(fd_, bytes, put, kWriteStallMs, "the line takes no more bytes", error_);
    }

    // The break lasts until the call with false. When starting one fails, SerialPort sends the
    // TNC's escape instead.
    bool setBreak(bool on) override { return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0; }

    std::optional<bool> carrier() override {
        int lines = 0;
        // A device without modem lines refuses this request; nullopt then differs from a carrier
        // that is down, and SerialPort turns to the connect reports.
        if (::ioctl(fd_, TIOCMGET, &lines) != 0) return std::nullopt;
        return (lines & TIOCM_CAR) != 0;
    }

  private:
    // `why` is a finished string by now, so the close() here cannot change the errno text it was
    // made from.
    State fail(const std::string& why) {
        error_ = why;
        close();
        return State::Failed;
    }

    std::string path_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace

// A put may take only part: of 2000 bytes it may accept 1500, and the loop goes on with the
// remaining 500. The caller is blocked meanwhile, and `stallMs` limits each single wait, not the
// whole write, so a slow line that keeps moving does not fail.
bool writeAll(int fd, std::string_view bytes, PutBytes put, int stallMs, const char* stalled,
              std::string& error) {
    while (!bytes.empty()) {
        ssize_t n = put(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, stallMs) > 0 && (p.revents & POLLOUT)) continue;
            error = stalled;
            return false;
        }
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string permissionDeniedText(const std::string& path) {
    std::string group = "dialout";
    struct stat info {};
    // dialout stands unless the file can be examined, its group is not 0 and that group has a
    // name.
    if (::stat(path.c_str(), &info) == 0 && info.st_gid != 0) {
        if (const ::group* owner = ::getgrgid(info.st_gid)) group = owner->gr_name;
    }
    return std::string(std::strerror(EACCES)) + "; join the group " + group +
           " (sudo adduser $USER " + group + ") and log in again";
}

std::unique_ptr<SerialLink> makeDeviceLink(const std::string& path) {
    return std::make_unique<DeviceLink>(path);
}

}  // namespace platform
