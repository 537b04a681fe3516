/*
 * Checks which connection the server loop gives up when a new one arrives at its limit: the oldest
 * idle one, or the oldest of all when none is idle. The fixture runs the loop on its own thread
 * over a loopback listener, and real client sockets connect to it. A client that sends "w" becomes
 * busy because it does not read the flood it gets back; a silent client, or one that sends another
 * byte, stays idle. The tests then watch from the client side whose stream ends.
 */
#include "platform/desktop/connection_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace {

using desktop::ConnectionLoop;
using desktop::LoopClock;
using desktop::Wait;

// Waits for a request byte; "w" makes the connection busy: it fills the socket and keeps
// waiting for room to send more.
class BusyOnRequest final : public desktop::Exchange {
  public:
    Wait Begin(int, LoopClock::time_point now) override { return Wait::Read(Far(now)); }
    Wait Resume(int fd, LoopClock::time_point now) override {
        char byte = 0;
        // Once busy, the request is no longer read and the call goes straight on to sending.
        // Before that, anything but one byte means that the client has gone or the read failed, so
        // the connection ends.
        if (!busy_ && ::recv(fd, &byte, 1, MSG_DONTWAIT) != 1) {
            return Wait::Close();
        }
        busy_ = busy_ || byte == 'w';
        if (!busy_) {
            return Wait::Read(Far(now));
        }
        const std::string block(65536, 'x');
        // Sends until the socket takes no more; without MSG_DONTWAIT the loop's thread would block
        // here and serve nobody else.
        while (::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
        }
        return Wait::Write(Far(now));
    }

  private:
    static LoopClock::time_point Far(LoopClock::time_point now) {
        // Far longer than the 20 second waits of the tests, so a connection that closes was
        // dropped for the limit and not for its deadline.
        return now + std::chrono::seconds(60);
    }
    bool busy_ = false;
};

class Loop : public ::testing::Test {
  protected:
    void Start(size_t max_connections) {
        ASSERT_NE(listener_.port(), 0);
        // The listener is made non-blocking, so that an accept with nobody waiting returns at once
        // instead of holding up the loop.
        const int flags = ::fcntl(listener_.fd(), F_GETFL);
        ::fcntl(listener_.fd(), F_SETFL, flags | O_NONBLOCK);
        stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this, max_connections] {
            ConnectionLoop loop({
                .exchange = [] { return std::make_unique<BusyOnRequest>(); },
                .max_connections = max_connections,
            });
            loop.Run(listener_.fd(), stop_);
        });
    }
    void TearDown() override {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            // An eventfd takes exactly 8 bytes per write. The thread is joined before the
            // descriptors are closed, since the loop uses stop_ until Run returns.
            EXPECT_EQ(::write(stop_, &one, sizeof one), 8);
            thread_.join();
        }
        for (const int fd : clients_) {
            ::close(fd);
        }
        ::close(stop_);
    }
    // A client with a small receive buffer, so that a busy connection stays busy.
    int Connect(const char *request = "") {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connecting, so that the small buffer applies from the first byte on.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(kxtest::ConnectLoopback(fd, listener_.port()), 0);
        if (*request != '\0') {
            ::send(fd, request, std::strlen(request), MSG_NOSIGNAL);
        }
        clients_.push_back(fd);
        return fd;
    }
    // Whether the server closed the client: waits up to timeout_ms for the end of its stream
    // (a busy connection's bytes are read past).
    static bool ClosedByServer(int fd, int timeout_ms) {
        const auto until = LoopClock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - LoopClock::now()).count();
            pollfd p{fd, POLLIN, 0};
            // The time left is rounded up and never negative, so a limit of 0 still looks once at
            // what has already arrived.
            if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) {
                return false;
            }
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                // Zero is an orderly end and an error such as a reset also counts as closed;
                // EAGAIN only means that there is nothing to read.
                return n == 0 || errno != EAGAIN;
            }
        }
    }
    static bool HasBytes(int fd, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeout_ms) == 1;
    }

    kxtest::LoopbackListener listener_;
    int stop_ = -1;
    std::thread thread_;
    std::vector<int> clients_;
};

TEST_F(Loop, AtTheBoundANewConnectionClosesTheOldestIdleOne) {
    Start(3);
    const int busy = Connect("w");
    // Receiving bytes proves that the loop has accepted this client and made it busy before the
    // others connect.
    ASSERT_TRUE(HasBytes(busy, 20000)) << "the busy connection is served";
    const int first_idle = Connect();
    const int second_idle = Connect("r");  // asked, then went quiet: idle as well
    // The limit of 3 is reached by the busy client and two idle ones, so this client pushes out
    // first_idle and the next one second_idle.
    const int third = Connect();
    EXPECT_TRUE(ClosedByServer(first_idle, 20000));
    EXPECT_FALSE(ClosedByServer(second_idle, 0));
    const int fourth = Connect();
    EXPECT_TRUE(ClosedByServer(second_idle, 20000));
    // Only idle ones have gone; the busy connection, older than all of them, stays.
    EXPECT_FALSE(ClosedByServer(third, 0));
    EXPECT_FALSE(ClosedByServer(fourth, 0));
    pollfd p{busy, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 0), 1);
    char byte;
    // poll also reports the end of a stream, so a byte has to be read to show that data is there.
    EXPECT_EQ(::recv(busy, &byte, 1, MSG_PEEK), 1);
}

TEST_F(Loop, WithNoIdleConnectionTheOldestGoes) {
    Start(2);
    const int oldest = Connect("w");
    ASSERT_TRUE(HasBytes(oldest, 20000));
    const int younger = Connect("w");
    // Waiting for bytes after each connect fixes the order of age and makes sure that no client is
    // still idle when the third arrives.
    ASSERT_TRUE(HasBytes(younger, 20000));
    const int newest = Connect("w");
    ASSERT_TRUE(HasBytes(newest, 20000)) << "the newcomer is served";
    EXPECT_TRUE(ClosedByServer(oldest, 20000));
}

}  // namespace
