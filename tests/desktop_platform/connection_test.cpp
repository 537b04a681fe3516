/*
 * Checks the test for whether a host can be reached, the parsing of a web address into host and
 * port, and the service object that tests can replace. The real connects stay on the loopback
 * interface and cover the three outcomes: accepted, refused and unanswered. address_reachable
 * joins the parts: it takes the endpoint from the address and then tries to connect to it, so an
 * address without a usable endpoint fails without a connect.
 */
#include "platform/desktop/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A loopback TCP socket bound to a free port; listening on request.
class LoopbackSocket {
  public:
    // The port is left at 0, so the system picks a free one, and getsockname reads back which.
    // With the default backlog the socket is bound but does not listen.
    explicit LoopbackSocket(int backlog = -1) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (backlog >= 0) {
            ::listen(fd_, backlog);
        }
    }
    ~LoopbackSocket() { close(); }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the socket as closed, so that the destructor does not close the same number again
        // after an early close().
        fd_ = -1;
    }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Starts a connect without waiting; true when it completed or is under way.
int start_connect(uint16_t port) {
    // The socket is non-blocking, so connect returns at once even when no answer comes. The
    // descriptor is handed back whatever the outcome, and the caller has to close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return fd;
}

TEST(TcpConnectionTest, ConnectsToAListeningLoopbackPort) {
    LoopbackSocket server(4);
    desktop::TcpConnectionTest test;
    EXPECT_TRUE(test.connect({"127.0.0.1", server.port()}, 2000));
    EXPECT_TRUE(test.address_reachable("http://127.0.0.1:" + std::to_string(server.port()) +
                                       "/map/page.html"));
}

TEST(TcpConnectionTest, FailsOnAClosedLoopbackPort) {
    // Binding and then releasing a port gives a number that was free a moment ago, so the connect
    // is refused.
    LoopbackSocket probe;
    const uint16_t port = probe.port();
    probe.close();  // nothing listens there now
    desktop::TcpConnectionTest test;
    EXPECT_FALSE(test.connect({"127.0.0.1", port}, 200));
}

TEST(TcpConnectionTest, GivesUpAtItsTimeLimitWhenNoAnswerComes) {
    // A listener whose queue is full drops new connection requests unanswered, so a connect
    // hangs until the caller's limit instead of being refused.
    LoopbackSocket server(0);
    // These connects are never accepted, so they take up the short queue; they stay open until the
    // timed attempt is over.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i)
        fillers.push_back(start_connect(server.port()));
    desktop::TcpConnectionTest test;
    const auto start = std::chrono::steady_clock::now();
    const bool connected = test.connect({"127.0.0.1", server.port()}, 300);
    const auto took = std::chrono::steady_clock::now() - start;
    // Closed before the check below, because GTEST_SKIP leaves the test at once.
    for (int fd : fillers)
        ::close(fd);
    if (connected) {
        GTEST_SKIP() << "this kernel answered a connect to a full queue";
    }
    // The kernel's own connect limit is minutes: returning within seconds shows ours applied.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(EndpointOfAddress, TakesHostAndPortFromWebAddresses) {
    using desktop::Endpoint;
    struct Case {
        std::string address;
        std::optional<Endpoint> endpoint;
    };
    // Without a port the scheme decides: 443 for https, 80 for http or no scheme. A user name and
    // the brackets around an IPv6 address are dropped. An empty host, port 0, a port above 65535
    // or one with a letter in it gives no endpoint.
    const Case cases[] = {
        {"http://www.example.com/", Endpoint{"www.example.com", 80}},
        {"https://maps.example.com/a/b?c=d", Endpoint{"maps.example.com", 443}},
        {"http://127.0.0.1:8080/kx.html", Endpoint{"127.0.0.1", 8080}},
        {"example.com", Endpoint{"example.com", 80}},
        {"http://user@host:81", Endpoint{"host", 81}},
        {"http://[::1]:90/x", Endpoint{"::1", 90}},
        {"http:///path", std::nullopt},
        {"http://host:0/", std::nullopt},
        {"http://host:70000/", std::nullopt},
        {"http://host:8x/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(desktop::EndpointOfAddress(c.address), c.endpoint) << c.address;
    }
}

TEST(ConnectionTestService, TestsReplaceItAndSeeWhatWasAsked) {
    desktop::FakeConnectionTest fake(false);
    {
        desktop::ScopedConnectionTest use(fake);
        EXPECT_FALSE(desktop::connection_test().address_reachable("http://www.example.com/"));
        fake.set_connected(true);
        EXPECT_TRUE(desktop::connection_test().address_reachable("https://www.example.com/x"));
        EXPECT_FALSE(desktop::connection_test().address_reachable("http:///"));  // never asked
    }
    // Three addresses were tested but only two endpoints recorded: the last address has no host,
    // so it fails before the fake is asked, even though the fake would have said yes.
    EXPECT_EQ(fake.asked(),
              (std::vector<desktop::Endpoint>{{"www.example.com", 80}, {"www.example.com", 443}}));
    // Leaving the scope puts the former service back, so no later caller reaches the fake after it
    // is gone.
    EXPECT_NE(&desktop::connection_test(), &fake);
}

}  // namespace
