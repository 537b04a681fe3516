// What the tracker's server holds while many clients read a large marker file slowly, measured
// as this process's resident memory (the server runs in it).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop/tracker/http_server.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/loopback.h"
#include "tests/support/process_memory.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kMarkerFileBytes = 32u << 20;
constexpr int kSlowReaders = 32;

// A marker file of that size, written a line at a time (the test holds no copy of it).
void WriteMarkerFile(const std::string &path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string line = "<marker findex=\"\" lat=\"37.500000\" lng=\"126.500000\" />\r\n";
    out << "<markers>";
    for (size_t written = 9; written + line.size() < bytes; written += line.size()) {
        out << line;
    }
    out << "</markers>";
}

TEST(ServerMemory, SlowReadersOfALargeMarkerFileDoNotEachCostTheFile) {
    kxtest::TempDir scratch;
    WriteMarkerFile(scratch / "kx.xml", kMarkerFileBytes);
    ASSERT_TRUE(kxtest::AllowDescriptors(1024));
    tracker::http::LocalHttpServer server;
    tracker::http::ServerOptions options;
    options.folder = scratch.path().string();
    options.fixed_port = 0;
    ASSERT_TRUE(server.Start(options));
    ASSERT_TRUE(server.WaitListening(10000));

    ASSERT_TRUE(kxtest::ResetMemoryPeak());
    const auto before = kxtest::MemoryKib("VmRSS");
    ASSERT_TRUE(before.has_value());
    // Each asks for the marker file and reads nothing, through a small receive buffer.
    std::vector<int> readers;
    const std::string request = "GET /kxtracker.xml HTTP/1.1\r\n\r\n";
    for (int i = 0; i < kSlowReaders; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_EQ(kxtest::ConnectLoopback(fd, server.port()), 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        readers.push_back(fd);
    }
    // Every reply has begun: the server has read the file for each of them.
    for (const int fd : readers) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20000), 1) << "a reply began";
    }
    const auto peak = kxtest::MemoryKib("VmHWM");
    ASSERT_TRUE(peak.has_value());
    const size_t grown = (*peak - std::min(*peak, *before)) * 1024;
    EXPECT_LT(grown, 4 * kMarkerFileBytes) << "grew by " << (grown >> 20) << " MiB";
    for (const int fd : readers) {
        ::close(fd);
    }
    server.Stop();
}

}  // namespace
