/*
 * Keeps a fixed number of connections open from one background thread, which polls them all and
 * replaces each one that ends. The thread alone owns the sockets. The caller sees its progress
 * through atomic counters and ends it through an atomic stop flag, which the destructor sets
 * before joining.
 */
#include "tests/support/idle_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kxtest {

namespace {

// A failed connect is tried again on the next pass, at most this long after.
constexpr int kPassMs = 20;

}  // namespace

ReconnectingIdleClients::ReconnectingIdleClients(int count, std::function<int()> start_connect,
                                                 std::chrono::seconds limit)
    : start_connect_(std::move(start_connect)) {
    // Started in the body, when the members that Run uses are already initialised.
    thread_ = std::thread([this, count, limit] { Run(count, limit); });
}

ReconnectingIdleClients::~ReconnectingIdleClients() {
    // Run sees the flag at its next pass, normally within one poll timeout. The join must come
    // before the members are destroyed.
    stop_ = true;
    thread_.join();
}

bool ReconnectingIdleClients::WaitForClosed(size_t at_least, int timeout_ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (closed_.load() < at_least && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reads the counter once more, so a close that arrives right at the deadline still counts.
    return closed_.load() >= at_least;
}

void ReconnectingIdleClients::Run(int count, std::chrono::seconds limit) {
    // poll ignores entries with a negative descriptor, so -1 marks a client that waits for its
    // next connect.
    std::vector<pollfd> clients(static_cast<size_t>(count), pollfd{-1, POLLIN, 0});
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!stop_.load() && std::chrono::steady_clock::now() < until) {
        for (pollfd &client : clients) {
            if (client.fd < 0) {
                client.fd = start_connect_();
            }
            client.revents = 0;
        }
        // A timeout leads to the next pass, where missing clients are tried again. With no client
        // connected, this wait keeps the loop from spinning.
        if (::poll(clients.data(), clients.size(), kPassMs) <= 0) {
            continue;
        }
        for (pollfd &client : clients) {
            if (client.fd < 0 || client.revents == 0) {
                continue;
            }
            char byte[512];
            const ssize_t n = ::recv(client.fd, byte, sizeof byte, MSG_DONTWAIT);
            // Nothing to read yet, so the connection is kept.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            // Received data also ends the connection: an answer of 20 bytes adds 20 to answered_
            // and 1 to closed_. An end of stream or a socket error, such as a refused connect,
            // adds only to closed_.
            if (n > 0) {
                answered_ += static_cast<size_t>(n);
            }
            ::close(client.fd);
            client.fd = -1;
            ++closed_;
        }
    }
    for (const pollfd &client : clients) {
        if (client.fd >= 0) {
            ::close(client.fd);
        }
    }
}

int ReconnectingIdleClients::StartTcp(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // EINPROGRESS is the normal result of a non-blocking TCP connect. If it fails later, poll
    // reports the socket and Run replaces it.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS) {
        return fd;
    }
    ::close(fd);
    return -1;
}

int ReconnectingIdleClients::StartUnix(const std::string &path) {
    sockaddr_un address{};
    // A path as long as the array would leave no room for the terminating zero, which is copied
    // below.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        return fd;
    }
    ::close(fd);  // the queue is full (EAGAIN): tried again on the next pass
    return -1;
}

}  // namespace kxtest
