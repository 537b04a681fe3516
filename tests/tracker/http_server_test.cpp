#include "desktop/tracker/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop/tracker/marker_file.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/idle_clients.h"
#include "tests/support/loopback.h"
#include "tests/support/sanitizer_skip.h"
#include "tests/tracker/tracker_fixture.h"

namespace {

using namespace tracker_test;
using tracker::http::ResponseForm;

// ---- matching and response forms, from memory ----

TEST(RequestTable, PicksTheFirstRowFoundAfterTheFirstCharacter) {
    const struct {
        std::string request;
        const char *file;  // nullptr: no reply
    } cases[] = {
        {"GET /kx.html HTTP/1.1\r\n\r\n", "kx.html"},
        {"GET /kxtracker.xml HTTP/1.1\r\n\r\n", "kx.xml"},
        {"GET /x/tracker.html HTTP/1.1\r\n\r\n", "tracker.dat"},
        {"GET /util.js HTTP/1.1\r\nReferer: http://127.0.0.1/tracker.html\r\n\r\n", "util.js"},
        {"GET /progressBar.js HTTP/1.1\r\n\r\n", "progressBar.dat"},
        {"GET /favicon.ico HTTP/1.1\r\nReferer: http://127.0.0.1/tracker.html\r\n\r\n",
         "tracker.dat"},
        {"util.js", nullptr},
        {"xutil.js", "util.js"},
        {"util.jsutil.js", "util.js"},
        {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", nullptr},
        {"GET /Kx.HTML HTTP/1.1\r\n\r\n", nullptr},
        {std::string("GET /\0kx.html", 13), nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        const auto *row = tracker::http::MatchRequest(c.request);
        if (c.file == nullptr) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->file, c.file);
        }
    }
}

TEST(ResponseForms, AreTheFixedTextsWithLengthBodyAndOneNul) {
    using namespace std::string_literals;
    EXPECT_EQ(tracker::http::BuildResponse(ResponseForm::kScript, "\r\nvar a;//"),
              "HTTP/1.0 200 OK\r\nServer: KXTracker\r\nAccept-Ranges: bytes \r\n"
              "Cotent_Length: 10\r\nConnection: close \r\nContent-Type: application/javascript \r\n"
              "\r\nvar a;//\0"s);
    EXPECT_EQ(
        tracker::http::BuildResponse(ResponseForm::kXml, "<a/>"),
        "HTTP/1.0 200 OK\r\nServer: KXTracker\r\nLast-Modified: Sat, 30 Nov 2013 03:57:45 GMT "
        "\r\nAccept-Ranges: bytes\r\nContent-Length: 4\r\nConnection: close\r\n"
        "Content-Type: application/xml\r\n\r\n<a/>\0"s);
    EXPECT_EQ(
        tracker::http::BuildResponse(ResponseForm::kHtml, "<p>hi\0tail"s),
        "HTTP/1.0 200 OK\r\nServer: KXTracker\r\nLast-Modified: Sat, 30 Nov 2013 03:57:45 GMT "
        "\r\nAccept-Ranges: bytes \r\nConnection: close \r\nContent-Type: text/html\r\n"
        "Content-Length: 5\r\n\r\n<p>hi\0"s);
}

using tracker::http::MemoryStream;

TEST(RequestReading, StopsAtTheHeaderEndTheLimitOrTheStreamEnd) {
    const std::string head = "GET /kx.html HTTP/1.0\r\nHost: x\r\n\r\n";
    const struct {
        std::string input;
        size_t chunk;
        std::string request;
    } cases[] = {
        {head + "body that is not read", 5, head + "b"},  // whole chunks are kept
        {head, 1, head},
        {std::string(5000, 'a'), 700, std::string(2048, 'a')},
        {std::string("GET /\0kx.html\r\n\r\n", 17), 64, "GET /"},
        {"GET /kx.html", 3, "GET /kx.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        MemoryStream stream(c.input, c.chunk);
        const std::string request = tracker::http::ReadRequest(stream, 1000);
        EXPECT_EQ(request, c.request);
        EXPECT_LE(stream.consumed(), tracker::http::kRequestLimit);
    }
}

TEST(RequestReading, ServesFromAStreamInPieces) {
    TempDir scratch;
    scratch.write("kx.html", "<html>page</html>");
    MemoryStream stream("GET /kx.html HTTP/1.0\r\n\r\n", 3);
    EXPECT_TRUE(tracker::http::ServeRequest(stream, scratch.path().string()));
    EXPECT_EQ(stream.written(),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>page</html>"));
}

// Replies in progress share a body only while the file still reads the same: a file rewritten
// in place, even to the same length at once, is read afresh.
TEST(PageCopies, ShareABodyOnlyWhileTheFileReadsTheSame) {
    using namespace std::string_literals;
    TempDir scratch;
    const std::string path = scratch.write("kx.xml", "<a>one</a>");
    tracker::http::PageCopies copies;
    const auto first = copies.Get(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, "<a>one</a>");
    EXPECT_EQ(copies.Get(path), first) << "the same bytes: the same copy";
    const struct {
        std::string content;
        std::string body;
    } rewrites[] = {
        {"<a>two</a>", "<a>two</a>"},  // same length
        {"<a>tw", "<a>tw"},            // cut short
        {"<a>tw\0ignored"s, "<a>tw"},  // up to the first NUL
        {"<a>two</a><b/>", "<a>two</a><b/>"},
        {"", ""},
    };
    for (const auto &r : rewrites) {
        SCOPED_TRACE(r.content);
        const auto held = copies.Get(path);  // a reply still sending the last one
        scratch.write("kx.xml", r.content);
        const auto fresh = copies.Get(path);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(*fresh, r.body);
        EXPECT_EQ(copies.Get(path), fresh);
    }
    std::filesystem::remove(path);
    EXPECT_EQ(copies.Get(path), nullptr);
}

// ---- the server on an ephemeral loopback port ----

int Connect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (kxtest::ConnectLoopback(fd, port) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes (bounded by a generous wait per read).
std::string ReadAll(int fd) {
    std::string all;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) {
            return all + "<no close>";
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return all;
        }
        all.append(buffer, static_cast<size_t>(n));
    }
}

std::string Exchange(uint16_t port, const std::string &request) {
    const int fd = Connect(port);
    if (fd < 0) {
        return "<no connection>";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string reply = ReadAll(fd);
    ::close(fd);
    return reply;
}

class Server : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_.write("kx.html", "<html>start</html>");
        scratch_.write("kx.xml", "<markers></markers>");
        scratch_.write("tracker.dat", std::string("<html>map\0after</html>", 22));
        scratch_.write("util.js", "\r\nvar util = 1;\n//");
        scratch_.write("progressBar.dat", "\r\nvar bar = 1;\n//");
    }
    void Start(int read_timeout_ms = tracker::http::kReadTimeoutMs,
               int reply_timeout_ms = tracker::http::kReplyTimeoutMs) {
        tracker::http::ServerOptions options;
        options.folder = scratch_.path().string();
        options.fixed_port = 0;
        options.read_timeout_ms = read_timeout_ms;
        options.reply_timeout_ms = reply_timeout_ms;
        options.notifier = &notifier_;
        ASSERT_TRUE(server_.Start(options));
        ASSERT_TRUE(server_.WaitListening(10000));
        port_ = server_.port();
        ASSERT_NE(port_, 0);
    }
    std::string Get(const std::string &path) {
        return Exchange(port_, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    TempDir scratch_;
    desktop::RecordingNotifier notifier_;
    tracker::http::LocalHttpServer server_;
    uint16_t port_ = 0;
};

TEST_F(Server, AnswersEachRowInItsFormEndingWithOneNul) {
    Start();
    using namespace std::string_literals;
    EXPECT_EQ(Get("/kx.html"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
    EXPECT_EQ(Get("/kxtracker.xml"),
              tracker::http::BuildResponse(ResponseForm::kXml, "<markers></markers>"));
    EXPECT_EQ(Get("/progressBar.js"),
              "HTTP/1.0 200 OK\r\nServer: KXTracker\r\nAccept-Ranges: bytes \r\nCotent_Length: 17"
              "\r\nConnection: close \r\nContent-Type: application/javascript \r\n"
              "\r\nvar bar = 1;\n//\0"s);
    // The map page holds a NUL: it is sent up to there and its length counts only that.
    const std::string map = Get("/x/tracker.html");
    EXPECT_NE(map.find("Content-Length: 9\r\n\r\n<html>map\0"s), std::string::npos);
    EXPECT_EQ(map.back(), '\0');
    EXPECT_EQ(map.find("after"), std::string::npos);
    EXPECT_EQ(
        Exchange(port_, "GET /util.js HTTP/1.1\r\nReferer: http://127.0.0.1/tracker.html\r\n\r\n"),
        tracker::http::BuildResponse(ResponseForm::kScript, "\r\nvar util = 1;\n//"));
    EXPECT_EQ(server_.run_flag(), 1);
}

TEST_F(Server, ClosesWithoutReplyAndGoesOn) {
    Start();
    std::filesystem::remove(scratch_ / "kx.xml");
    EXPECT_EQ(Get("/kxtracker.xml"), "");  // missing file
    EXPECT_EQ(Get("/../../../etc/passwd"), "");
    EXPECT_EQ(Get("/index.html"), "");
    EXPECT_EQ(Exchange(port_, "util.js"), "");
    // Over 2,048 bytes: only the first 2,048 are looked at.
    EXPECT_EQ(Exchange(port_, "GET /" + std::string(3000, 'a') + "/kx.html HTTP/1.0\r\n\r\n"), "");
    EXPECT_EQ(Exchange(port_, "GET /kx.html?" + std::string(8000, 'a') + " HTTP/1.0\r\n\r\n"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
    EXPECT_EQ(Get("/kx.html"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
}

TEST_F(Server, AMarkerFileAboveTwoMebibytesIsServedWhole) {
    std::string xml = "<markers>";
    while (xml.size() < 3 * 1024 * 1024) {
        xml += "<marker findex=\"\" lat=\"37.500000\" lng=\"126.500000\" />\r\n";
    }
    xml += "</markers>";
    scratch_.write("kx.xml", xml);
    Start();
    EXPECT_EQ(Get("/kxtracker.xml"), tracker::http::BuildResponse(ResponseForm::kXml, xml));
}

TEST_F(Server, SilentAndDripClientsHoldItOnlyForTheTimeout) {
    Start(300);
    const int silent = Connect(port_);
    ASSERT_GE(silent, 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> connected{false};
    std::thread drip([&] {
        const int fd = Connect(port_);
        connected = true;
        // Bounded: one byte every 20 ms, for at most 10 s.
        for (int i = 0; i < 500 && !stop.load(); ++i) {
            if (::send(fd, "G", 1, MSG_NOSIGNAL) != 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
    });
    while (!connected.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Served while the two still wait out their own deadlines.
    EXPECT_EQ(Get("/kx.html"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
    stop = true;
    drip.join();
    EXPECT_EQ(ReadAll(silent), "");
    ::close(silent);
}

TEST_F(Server, TwentyIdleClientsDoNotHoldUpTheNextRequest) {
    Start();
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(Connect(port_));
        ASSERT_GE(idle.back(), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/kx.html"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
    // Far less than their read timeouts one after the other (100 s), far more than one request
    // takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    for (const int fd : idle) {
        EXPECT_EQ(ReadAll(fd), "") << "an idle client is closed unanswered at its own timeout";
        ::close(fd);
    }
}

TEST_F(Server, RealRequestsAreAnsweredWholeBesideTwoHundredReconnectingIdleClients) {
    std::string xml = "<markers>";
    while (xml.size() < 256 * 1024) {
        xml += "<marker findex=\"\" lat=\"37.500000\" lng=\"126.500000\" />\r\n";
    }
    scratch_.write("kx.xml", xml);
    ASSERT_TRUE(kxtest::AllowDescriptors(2048));
    Start(300);  // a short read timeout: the idle clients are closed and come back often
    kxtest::ReconnectingIdleClients idle(
        200, [this] { return kxtest::ReconnectingIdleClients::StartTcp(port_); });
    for (size_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(idle.WaitForClosed(i * 30, 60000)) << "the idle clients come and go";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get("/kxtracker.xml"), tracker::http::BuildResponse(ResponseForm::kXml, xml));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kxtest::kAnsweredBesideIdleClients);
    }
    EXPECT_EQ(idle.answered_bytes(), 0u);
}

// A client that asks for the marker file and reads the reply slowly, at most 32 KiB after each
// pause, through a small receive buffer, until told to read the rest at once.
class SlowReader {
  public:
    SlowReader(uint16_t port, int pause_ms) : pause_ms_(pause_ms) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int buffer = 16384;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        if (kxtest::ConnectLoopback(fd_, port) == 0) {
            const std::string request = "GET /kxtracker.xml HTTP/1.1\r\n\r\n";
            ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
            thread_ = std::thread([this] { Read(); });
        }
    }
    ~SlowReader() {
        Hurry();
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(fd_);
    }
    // Waits (at most 20 s) until the reply has begun to arrive.
    bool WaitForTheReply() {
        for (int waited = 0; received_.load() == 0 && waited < 20000; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return received_.load() > 0;
    }
    void Hurry() { hurry_ = true; }
    // Reads the rest (at once, or still slowly) and returns how many bytes came before the
    // server closed; nullopt when it never closed.
    std::optional<size_t> Finish(bool hurry = true) {
        if (hurry) {
            Hurry();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        return closed_ ? std::optional<size_t>(received_.load()) : std::nullopt;
    }

  private:
    void Read() {
        char buffer[65536];
        for (;;) {
            if (!hurry_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) {
                return;
            }
            const ssize_t n = ::recv(fd_, buffer, hurry_.load() ? sizeof buffer : 32768, 0);
            if (n <= 0) {
                closed_ = true;
                return;
            }
            received_ += static_cast<size_t>(n);
        }
    }

    int pause_ms_;
    int fd_ = -1;
    std::atomic<size_t> received_{0};
    std::atomic<bool> hurry_{false};
    bool closed_ = false;
    std::thread thread_;
};

// A marker file of 16 MiB, more than the kernel buffers between the server and a client hold.
std::string LargeMarkerFile() {
    std::string xml = "<markers>";
    while (xml.size() < 16 * 1024 * 1024) {
        xml += "<marker findex=\"\" lat=\"37.500000\" lng=\"126.500000\" />\r\n";
    }
    return xml + "</markers>";
}

TEST_F(Server, TheExitEndsTheReplyToASlowReaderAtOnce) {
    const std::string xml = LargeMarkerFile();
    scratch_.write("kx.xml", xml);
    Start();
    SlowReader reader(port_, 100);  // about 330 KB/s
    ASSERT_TRUE(reader.WaitForTheReply());
    // The exit runs on the user-interface thread; a stop that waited for the reader would hold
    // it for about 50 s. Bounded here so that such a stop fails the test instead of hanging it.
    std::atomic<bool> done{false};
    std::chrono::steady_clock::duration took{};
    std::thread exit([&] {
        const auto start = std::chrono::steady_clock::now();
        tracker::http::ShutdownLocalServer(server_, scratch_.path().string(), "pic.jpg");
        took = std::chrono::steady_clock::now() - start;
        done = true;
    });
    for (int waited = 0; !done.load() && waited < 10000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.Hurry();
    exit.join();
    EXPECT_LT(took, std::chrono::seconds(2));
    // The connection was ended, not served to its end.
    const std::optional<size_t> received = reader.Finish();
    ASSERT_TRUE(received.has_value());
    EXPECT_LT(*received, xml.size());
}

TEST_F(Server, ASlowReaderIsCutOffAtTheReplyDeadline) {
    const std::string xml = LargeMarkerFile();
    scratch_.write("kx.xml", xml);
    Start(tracker::http::kReadTimeoutMs, 300);
    // About 1.6 MB/s: every send makes progress, but the whole reply would take 10 s.
    SlowReader reader(port_, 20);
    ASSERT_TRUE(reader.WaitForTheReply());
    // Served beside the slow reader, which is cut off at its own deadline.
    EXPECT_EQ(Get("/kx.html"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
    const std::optional<size_t> received = reader.Finish(false);
    ASSERT_TRUE(received.has_value());
    EXPECT_LT(*received, xml.size());
}

TEST_F(Server, StopsByItsRunFlagAndLeavesThePlaceholders) {
    Start();
    tracker::http::ShutdownLocalServer(server_, scratch_.path().string(), "pic.jpg");
    EXPECT_EQ(server_.run_flag(), 0);
    EXPECT_EQ(Connect(port_), -1);
    std::ifstream xml(scratch_ / "kx.xml", std::ios::binary);
    std::stringstream xml_text;
    xml_text << xml.rdbuf();
    EXPECT_EQ(xml_text.str(), "<xml> \r<data> \r<marker>trakcer</marker> \r</data> \r</xml>");
    EXPECT_EQ(xml_text.str().size(), 56u);
    std::ifstream html(scratch_ / "kx.html", std::ios::binary);
    std::stringstream html_text;
    html_text << html.rdbuf();
    EXPECT_EQ(html_text.str(), tracker::StartPageText("pic.jpg", true));
}

TEST_F(Server, AnAcceptFailureIsReportedAndEndsTheServer) {
    // The sanitizer's own checks need a spare descriptor (a pipe) at the notice's call, which
    // this test takes away from the whole process.
    KX_SKIP_UNDER_SANITIZERS("descriptor exhaustion under the sanitizers");
    Start(60000);
    // A client that sends nothing, held open by the server for up to its read timeout.
    const int idle = Connect(port_);
    ASSERT_GE(idle, 0);
    // Connections are taken in order: once a later request is answered, the idle one is held.
    ASSERT_EQ(Get("/kx.html"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    // No descriptor left for the accepted connection: the accept fails with EMFILE.
    kxtest::NoFreeDescriptors no_free;
    ASSERT_TRUE(no_free.lowered());
    const int connected = kxtest::ConnectLoopback(client, port_);
    for (int waited = 0; notifier_.shown().empty() && waited < 20000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    no_free.Restore();
    ::close(client);
    EXPECT_EQ(connected, 0);
    ASSERT_EQ(notifier_.shown().size(), 1u);
    EXPECT_EQ(notifier_.shown()[0].text, "Accept Error");
    // The server ended then and there: its connections are closed long before their timeout.
    pollfd closed{idle, POLLIN, 0};
    char byte;
    EXPECT_TRUE(::poll(&closed, 1, 20000) == 1 && ::recv(idle, &byte, 1, 0) == 0);
    ::close(idle);
    server_.Stop();
    EXPECT_EQ(Connect(port_), -1);
}

TEST_F(Server, APortThatCannotBeBoundLeavesTheFlagAtZero) {
    const kxtest::LoopbackListener taken;
    ASSERT_NE(taken.port(), 0);
    tracker::http::ServerOptions options;
    options.folder = scratch_.path().string();
    options.fixed_port = taken.port();
    ASSERT_TRUE(server_.Start(options));
    EXPECT_FALSE(server_.WaitListening(10000));
    EXPECT_EQ(server_.run_flag(), 0);
    EXPECT_FALSE(server_.Start(options));  // one server thread per run
    server_.Stop();
}

TEST_F(Server, FallsBackToAFreePortWhenPort80IsRefused) {
    // Hold port 80 when this process may; otherwise the host already refuses it.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool held = ::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                      ::listen(holder, 1) == 0;
    tracker::http::ServerOptions options;
    options.folder = scratch_.path().string();
    ASSERT_TRUE(server_.Start(options));
    ASSERT_TRUE(server_.WaitListening(10000));
    EXPECT_NE(server_.port(), 80);
    port_ = server_.port();
    EXPECT_EQ(Get("/kx.html"),
              tracker::http::BuildResponse(ResponseForm::kHtml, "<html>start</html>"));
    server_.Stop();
    ::close(holder);
    (void)held;
}

}  // namespace
