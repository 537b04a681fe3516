/*
 * Opens a listening socket, on loopback TCP or at a Unix path, and serves it with a connection
 * loop on a thread of its own. Both factory functions finish filling the listener before they
 * start that thread, and the destructor ends it through a wake pipe whose read end is also passed
 * on when an exchange is made. A Connection owns one descriptor and, given that read end as its
 * stop descriptor, gives up waiting when the listener goes.
 */
#include "desktop/player/local_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/desktop/connection.h"

namespace player {

namespace {

constexpr int kBacklog = 8;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

using desktop::WaitForSocket;

}  // namespace

Connection::~Connection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Connection &Connection::operator=(Connection &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
        stop_fd_ = other.stop_fd_;
    }
    return *this;
}

// The deadline is fixed once, so a peer that trickles bytes cannot stretch it: with 500 ms allowed
// and 200 gone, the next wait gets 300. A partial count is returned as it stands, and an empty
// span returns 0 without waiting.
size_t Connection::ReadFor(std::span<uint8_t> out, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t got = 0;
    while (got < out.size()) {
        if (!WaitForSocket(fd_, POLLIN, MsLeft(deadline), stop_fd_)) {
            break;
        }
        const ssize_t n = ::recv(fd_, out.data() + got, out.size() - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

// The byte is only peeked at, so the next read still gets it; a closed peer gives 0 and so false.
bool Connection::MoreWaiting() {
    uint8_t byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// The timeout starts afresh at each stall, so the whole call can take longer than timeout_ms.
// After false, part of the bytes may already have gone out. MSG_NOSIGNAL turns a closed peer into
// an error here instead of a SIGPIPE for the process.
bool Connection::WriteAll(std::span<const uint8_t> bytes, int timeout_ms) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && WaitForSocket(fd_, POLLOUT, timeout_ms, stop_fd_)) {
            continue;
        }
        return false;
    }
    return true;
}

std::unique_ptr<LocalListener> LocalListener::Loopback(ExchangeFactory exchanges) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return nullptr;
    }
    // From here the listener owns fd, so a failed wake pipe needs no close of its own: dropping
    // the listener does it.
    std::unique_ptr<LocalListener> listener(new LocalListener(fd, std::move(exchanges)));
    listener->port_ = ntohs(address.sin_port);
    if (listener->wake_[0] < 0) {
        return nullptr;
    }
    listener->thread_ = std::thread([l = listener.get()] { l->run(); });
    return listener;
}

std::unique_ptr<LocalListener> LocalListener::UnixSocket(const std::string &path,
                                                         ExchangeFactory exchanges) {
    sockaddr_un address{};
    // The terminating zero must fit too, hence >=: with 108 bytes of sun_path the longest path is
    // 107.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // Made without any access for others from the start, then opened to nobody but the owner.
    const mode_t old_mask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::umask(old_mask);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        // Only a successful bind made the file, so only then is it removed.
        if (bound == 0) {
            ::unlink(path.c_str());
        }
        return nullptr;
    }
    struct stat bound_file {};
    if (::lstat(path.c_str(), &bound_file) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    std::unique_ptr<LocalListener> listener(new LocalListener(fd, std::move(exchanges)));
    // The path and the file's identity are set before the pipe check, so that the destructor also
    // removes the socket file on that early return.
    listener->path_ = path;
    listener->path_device_ = bound_file.st_dev;
    listener->path_inode_ = bound_file.st_ino;
    if (listener->wake_[0] < 0) {
        return nullptr;
    }
    listener->thread_ = std::thread([l = listener.get()] { l->run(); });
    return listener;
}

LocalListener::LocalListener(int fd, ExchangeFactory exchanges)
    : fd_(fd), exchanges_(std::move(exchanges)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
    }
}

LocalListener::~LocalListener() {
    // No thread means the factory function gave up early. Otherwise the byte makes the wake pipe
    // readable, and the join comes before the closes so that the loop does not work on a closed
    // descriptor.
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    ::close(fd_);
    for (const int end : wake_) {
        if (end >= 0) {
            ::close(end);
        }
    }
    // A second program may have replaced the file with its own socket since: that one stays.
    struct stat now {};
    if (!path_.empty() && ::lstat(path_.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) &&
        now.st_dev == path_device_ && now.st_ino == path_inode_) {
        ::unlink(path_.c_str());
    }
}

void LocalListener::run() {
    desktop::ConnectionLoop loop({
        .exchange = [this] { return exchanges_(wake_[0]); },
        // Out of descriptors the connection stays queued and the socket keeps polling readable:
        // pause instead of failing the same accept again at once.
        .accept_failed =
            [](int error) {
                return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM
                           ? desktop::ConnectionLoop::AcceptAction::kPause
                           : desktop::ConnectionLoop::AcceptAction::kRetry;
            },
        .pause_ms = kAcceptBackoffMs,
    });
    loop.Run(fd_, wake_[0]);
}

}  // namespace player
