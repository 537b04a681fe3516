// ZRTracker's local HTTP server beside idle clients (0, 100 and 1,000 that connect, send nothing
// and connect again when closed): the wait of a real request for the marker file (1 MiB), from
// its connect to the reply's last byte, and the server's peak resident memory. The server runs
// in a child process of its own, so its peak is its own; the idle count 0 is the same server
// with no idle clients, the line to compare the others with.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "desktop/tracker/http_server.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/idle_clients.h"
#include "tests/support/loopback.h"
#include "tests/support/process_memory.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kMarkerFileBytes = 1u << 20;

std::string MarkerFile() {
    std::string xml = "<markers>";
    while (xml.size() < kMarkerFileBytes) {
        xml += "<marker findex=\"\" lat=\"37.500000\" lng=\"126.500000\" />\r\n";
    }
    return xml + "</markers>";
}

// The server in a child process: it says its port on a pipe and runs until that pipe's other
// end, the parent's, is closed.
class ServerProcess {
  public:
    explicit ServerProcess(const std::string &folder) {
        int to_child[2];
        int to_parent[2];
        if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(to_child[1]);
            ::close(to_parent[0]);
            Serve(folder, to_child[0], to_parent[1]);
        }
        ::close(to_child[0]);
        ::close(to_parent[1]);
        hold_ = to_child[1];
        if (::read(to_parent[0], &port_, sizeof port_) != sizeof port_) {
            port_ = 0;
        }
        ::close(to_parent[0]);
    }
    ~ServerProcess() {
        ::close(hold_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

  private:
    [[noreturn]] static void Serve(const std::string &folder, int hold, int say) {
        tracker::http::LocalHttpServer server;
        tracker::http::ServerOptions options;
        options.folder = folder;
        options.fixed_port = 0;
        uint16_t port = 0;
        if (server.Start(options) && server.WaitListening(10000)) {
            port = server.port();
        }
        [[maybe_unused]] const ssize_t said = ::write(say, &port, sizeof port);
        char byte;
        while (::read(hold, &byte, 1) > 0) {
        }
        server.Stop();
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int hold_ = -1;
    uint16_t port_ = 0;
};

// One real request, whole: the seconds from its connect to the server's close.
double RealRequest(uint16_t port) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    size_t received = 0;
    if (kxtest::ConnectLoopback(fd, port) == 0) {
        const std::string request = "GET /kxtracker.xml HTTP/1.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[65536];
        pollfd p{fd, POLLIN, 0};
        for (ssize_t n = 1; n > 0 && ::poll(&p, 1, 60000) == 1;) {
            n = ::recv(fd, buffer, sizeof buffer, 0);
            received += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    ::close(fd);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return received > kMarkerFileBytes ? took.count() : -1;
}

void BM_RequestBesideIdleClients(benchmark::State &state) {
    const int idle_count = static_cast<int>(state.range(0));
    if (!kxtest::AllowDescriptors(4 * 1024)) {
        state.SkipWithError("not enough descriptors for the idle clients");
        return;
    }
    kxtest::TempDir folder;
    folder.write("kx.xml", MarkerFile());
    const ServerProcess server(folder.path().string());
    if (server.port() == 0) {
        state.SkipWithError("the server did not listen");
        return;
    }
    std::unique_ptr<kxtest::ReconnectingIdleClients> idle;
    if (idle_count > 0) {
        idle = std::make_unique<kxtest::ReconnectingIdleClients>(
            idle_count,
            [port = server.port()] { return kxtest::ReconnectingIdleClients::StartTcp(port); });
        // Measured once each idle client has been closed and come back at least once.
        idle->WaitForClosed(static_cast<size_t>(idle_count), 60000);
    }
    for (auto _ : state) {
        const double seconds = RealRequest(server.port());
        if (seconds < 0) {
            state.SkipWithError("the reply was not whole");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["server_peak_MiB"] =
        static_cast<double>(kxtest::MemoryKib("VmHWM", server.pid()).value_or(0)) / 1024.0;
    state.counters["idle_closed"] = idle ? static_cast<double>(idle->closed()) : 0.0;
}

BENCHMARK(BM_RequestBesideIdleClients)
    ->ArgName("idle")
    ->Arg(0)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
