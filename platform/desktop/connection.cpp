/*
 * Checks whether the host of a web address accepts a TCP connection. address_reachable splits the
 * address into an Endpoint and passes it to the virtual connect, which either resolves the host
 * and tries its addresses in turn or, in the fake, records the request and returns a set answer.
 * The real attempts use non-blocking sockets, so the poll in WaitForSocket bounds the waiting.
 */
#include "platform/desktop/connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>

namespace desktop {

namespace {

struct AddrInfoFree {
    void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

// Closes the descriptor on each return path of connect_one; copying is deleted because two owners
// would close the same number twice.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

bool connect_one(const addrinfo &address, int timeout_ms) {
    Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address.ai_protocol));
    if (socket.fd() < 0) {
        return false;
    }
    if (::connect(socket.fd(), address.ai_addr, address.ai_addrlen) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    if (!WaitForSocket(socket.fd(), POLLOUT, timeout_ms)) {
        return false;
    }
    // The socket also polls as ready when the attempt has failed, so the pending socket error
    // decides: 0 means connected.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

bool WaitForSocket(int fd, short events, int timeout_ms) {
    return WaitForSocket(fd, events, timeout_ms, -1);
}

bool WaitForSocket(int fd, short events, int timeout_ms, int stop_fd) {
    pollfd wait[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(wait, 2, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // A ready stop_fd wins even when the socket is ready too; for -1, poll skips the entry and
    // leaves its revents at 0. Error and hang-up also set revents, so true does not mean the
    // socket is healthy.
    return ready > 0 && wait[1].revents == 0 && wait[0].revents != 0;
}

std::optional<Endpoint> EndpointOfAddress(std::string_view address) {
    uint16_t port = 80;
    if (const size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        if (address.substr(0, scheme) == "https") {
            port = 443;
        }
        address.remove_prefix(scheme + 3);
    }
    address = address.substr(0, address.find_first_of("/?#"));
    if (const size_t at = address.rfind('@'); at != std::string_view::npos) {
        address.remove_prefix(at + 1);
    }
    std::string_view host = address;
    std::string_view port_text;
    if (!host.empty() && host.front() == '[') {  // [v6 address]:port
        const size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // For "[::1]:8080" close is 4, which gives the port text ":8080" and the host "::1".
        port_text = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port_text.empty() && port_text.front() != ':') {
            return std::nullopt;
        }
    } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
        port_text = host.substr(colon);
        host = host.substr(0, colon);
    }
    // port_text still has its colon here, so "host:" is refused for having no digits, while a
    // plain "host" keeps the scheme's default.
    if (!port_text.empty()) {
        port_text.remove_prefix(1);
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // Parsing stops at the first non-digit, so the end check refuses "80x"; the range check
        // refuses 0 and 65536.
        if (error != std::errc{} || end != port_text.data() + port_text.size() || value == 0 ||
            value > 65535) {
            return std::nullopt;
        }
        port = static_cast<uint16_t>(value);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return Endpoint{std::string(host), port};
}

bool ConnectionTest::address_reachable(std::string_view address, int timeout_ms) {
    const auto endpoint = EndpointOfAddress(address);
    return endpoint && connect(*endpoint, timeout_ms);
}

bool TcpConnectionTest::connect(const Endpoint &endpoint, int timeout_ms) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0) {
        return false;
    }
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);
    // The time limit covers all the host's addresses together, not each of them.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (const addrinfo *address = found; address; address = address->ai_next) {
        // With a limit of 3000 ms and a first address that fails after 1000, the second gets about
        // 2000. A limit of zero or less ends the loop before any attempt.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (connect_one(*address, static_cast<int>(left.count()))) {
            return true;
        }
    }
    return false;
}

bool FakeConnectionTest::connect(const Endpoint &endpoint, int) {
    asked_.add(endpoint);
    return connected_;
}

Replaceable<ConnectionTest> &connection_test_slot() {
    return StandardSlot<ConnectionTest, TcpConnectionTest>();
}

}  // namespace desktop
