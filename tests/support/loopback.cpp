/*
 * Opens a TCP socket on the loopback interface, binds it without naming a port, listens, and asks
 * the system which port it got, so that clients can connect to that number.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest {

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // getsockname comes last and overwrites the address, whose port was 0 until then, with the one
    // chosen. If a call fails, port_ stays 0.
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &length) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

LoopbackListener::~LoopbackListener() {
    // On Linux, shutdown wakes a thread blocked in accept, which close alone would not do.
    Shutdown();
    ::close(fd_);
}

void LoopbackListener::Shutdown() const {
    ::shutdown(fd_, SHUT_RDWR);
}

int ConnectLoopback(int fd, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
}

}  // namespace kxtest
