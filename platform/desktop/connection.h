// The Internet connection test: the stand-in for asking the system whether the computer is
// connected, done here as a TCP connect with a time limit to the host of a configured address.
// Nothing is sent; the connection is closed as soon as it is made.
//
// connection_test() is the process-wide test; tests replace it with a FakeConnectionTest.
// Calls may come from any thread. Resolving a host name uses the system resolver, whose own time
// limit applies before the connect's.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/service.h"

namespace desktop {

inline constexpr int kConnectTimeoutMs = 3000;

// The map pages' tile server: when it answers, a web map can show.
inline constexpr std::string_view kDefaultConnectionAddress = "https://tile.openstreetmap.org/";

struct Endpoint {
    std::string host;
    uint16_t port = 0;
    bool operator==(const Endpoint &) const = default;
};

// Host and port of a web address ("http://host[:port]/...", "https://...", or a bare
// "host[:port]"); the port defaults by scheme (80, or 443 for https). Nothing for an address
// without a host or with a bad port.
std::optional<Endpoint> EndpointOfAddress(std::string_view address);

// Waits until the socket has one of the poll events, retrying an interrupted wait; false on
// the timeout (-1: none) or an error.
bool WaitForSocket(int fd, short events, int timeout_ms);
// The same, ending early (false) once stop_fd is readable; a stop_fd of -1 is not watched.
bool WaitForSocket(int fd, short events, int timeout_ms, int stop_fd);

class ConnectionTest {
  public:
    virtual ~ConnectionTest() = default;
    // True when a TCP connection to the endpoint opens within timeout_ms.
    virtual bool connect(const Endpoint &endpoint, int timeout_ms) = 0;

    // The test for a web address; false for an address that names no endpoint.
    bool address_reachable(std::string_view address, int timeout_ms = kConnectTimeoutMs);
};

class TcpConnectionTest final : public ConnectionTest {
  public:
    bool connect(const Endpoint &endpoint, int timeout_ms) override;
};

// Answers with a set value and keeps every endpoint asked for.
class FakeConnectionTest final : public ConnectionTest {
  public:
    explicit FakeConnectionTest(bool connected = true) : connected_(connected) {}
    bool connect(const Endpoint &endpoint, int timeout_ms) override;
    void set_connected(bool connected) { connected_ = connected; }
    std::vector<Endpoint> asked() const { return asked_.items(); }

  private:
    std::atomic<bool> connected_;
    CallLog<Endpoint> asked_;
};

Replaceable<ConnectionTest> &connection_test_slot();
inline ConnectionTest &connection_test() {
    return connection_test_slot().get();
}

using ScopedConnectionTest = ScopedReplacement<ConnectionTest, connection_test_slot>;

}  // namespace desktop
