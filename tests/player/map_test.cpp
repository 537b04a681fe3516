// The map window's rules without a browser: degrees, the map step and the first-fix answers,
// the connection watch, the map page server and the first-fix socket with a small client.
#include "desktop/player/map_window.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/player/first_fix_socket.h"
#include "desktop/player/local_listener.h"
#include "desktop/player/map_page_server.h"
#include "platform/desktop/connection.h"
#include "tests/player/map_fakes.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/idle_clients.h"
#include "tests/support/loopback.h"
#include "tests/support/sanitizer_skip.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using player::FixPair;
using player::MapController;

using player_test::RecordingMap;
using player_test::ThreadNotingTest;

// Everything the controller's callbacks touch is declared above map, so it exists before the
// controller is built and is destroyed after it. The lambdas capture this rig's address, so a
// copied or moved rig would still report into the old one; build it where it is used.
struct MapRig {
    RecordingMap window;
    bool connected = true;
    FixPair player_fix;
    int no_speed = 0;
    std::vector<std::pair<intptr_t, FixPair>> replies;
    MapController map{MapController::Config{
        .window = &window,
        .page_url = "http://127.0.0.1:1/map/google/eng/ZRQ120V/map.html",
        .connected = [this] { return connected; },
        .player_first_fix = [this] { return player_fix; },
        .show_no_speed = [this] { ++no_speed; },
        .reply =
            [this](intptr_t asker, FixPair answer) {
                // Records the answer with the asker it was meant for, so a test can check both
                // that one reply went out and that it went to the right asker.
                replies.push_back({asker, answer});
            },
    }};
};

// A value packs whole degrees times 1,000,000 plus minutes times 10,000: 37300000 is 37 degrees
// and 30.0000 minutes, so 37 + 30/60 = 37.5. The sign covers the whole value. The comparison is
// exact, and 126580000 (126 degrees 58 minutes) expects the single-precision neighbour of
// 126.9666..., so a result kept in double precision throughout would fail.
TEST(MapDegrees, DegreesAndMinutesBecomeDecimalDegrees) {
    const std::pair<intptr_t, double> cases[] = {
        {37300000, 37.5}, {-127300000, -127.5}, {0, 0.0}, {126580000, 126.96666717529297}};
    for (const auto &[value, degrees] : cases) {
        EXPECT_EQ(player::MapDegrees(value), degrees) << value;
    }
}

TEST(MapController, FirstFixIsCapturedOnlyWithTheFirstPageLoad) {
    struct Case {
        const char *what;
        bool connected;
        std::vector<FixPair> opened;  // the players' first fixes, one recording each
        FixPair answer;
        int navigations;
    };
    // Longitude comes first in a FixPair, latitude second.
    const FixPair seoul{126580000, 37330000};
    // Capture and page load are separate outcomes. Offline or with a -1, -1 fix nothing loads and
    // the answer stays empty. A western or southern fix loads the page, yet its negative half
    // still leaves the answer empty. With two recordings the second neither loads the page again
    // nor replaces the first fix.
    const Case cases[] = {
        {"none yet", true, {}, {}, 0},
        {"offline", false, {seoul}, {}, 0},
        {"the first recording's", true, {seoul, {127000000, 38000000}}, seoul, 1},
        {"a scan without the fix yet", true, {{-1, -1}}, {}, 0},
        {"west", true, {{-122400000, 37460000}}, {}, 1},
        {"south", true, {{151120000, -33520000}}, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case, because the controller remembers the page load and the
        // captured fix from one call to the next.
        MapRig rig;
        rig.connected = c.connected;
        for (const FixPair &fix : c.opened) {
            rig.map.Opened(fix);
        }
        // The 7 is an arbitrary asker; it has to come back unchanged as the first half of the
        // reply.
        rig.map.FirstFix(7, 0);
        ASSERT_EQ(rig.replies.size(), 1u);
        EXPECT_EQ(rig.replies[0].first, 7);
        EXPECT_EQ(rig.replies[0].second, c.answer);
        EXPECT_EQ(rig.window.count("navigate"), static_cast<size_t>(c.navigations));
    }
}

// Three frames go to one controller in turn: no fix, a good fix online, a good fix offline. The
// call list is compared whole, so an extra or reordered window call fails the test. The no-speed
// count rises only for the first frame; being offline parks the window without it.
TEST(MapController, GpsFramesParkShowAndCallTheTrackingFunction) {
    MapRig rig;
    rig.map.GpsPosition(-1, 0);  // no fix
    EXPECT_EQ(rig.no_speed, 1);
    EXPECT_EQ(rig.window.calls, (std::vector<std::string>{"park", "park"}));

    rig.window.calls.clear();
    rig.player_fix = {126580000, 37330000};
    // RecordingMap logs the call before it returns this false, so the "traking" entry is still
    // expected below.
    rig.window.page_answers = false;  // a page without the function: silent
    rig.map.GpsPosition(127300000, 37300000);
    EXPECT_EQ(rig.window.calls,
              (std::vector<std::string>{
                  "show", "navigate http://127.0.0.1:1/map/google/eng/ZRQ120V/map.html", "show",
                  "traking"}));
    // GpsPosition takes longitude then latitude, while the page function takes latitude then
    // longitude. The frame 127300000, 37300000 therefore arrives as 37.5, 127.5; swapped arguments
    // would show up here.
    EXPECT_EQ(rig.window.positions.back(), (std::vector<double>{37.5, 127.5}));
    // The page has been loaded and the player has a fix by now, but this load came from a GPS
    // frame, so the first-fix answer must still be empty.
    EXPECT_EQ(rig.map.FirstFixAnswer(), FixPair{}) << "not captured by a GPS frame";

    rig.window.calls.clear();
    rig.connected = false;
    rig.map.GpsPosition(127300000, 37300000);
    EXPECT_EQ(rig.window.calls, (std::vector<std::string>{"park"}));
    EXPECT_EQ(rig.no_speed, 1);
}

TEST(ConnectionWatch, TestsTheAddressOffTheCallersThreadAndKeepsTheLatestAnswer) {
    for (const bool online : {true, false}) {
        ThreadNotingTest test(online);
        // Installed before the watch is built and, by declaration order, removed after the watch
        // is destroyed, so the watch has the fake test in place for its whole life.
        desktop::ScopedConnectionTest use(test);
        player::ConnectionWatch watch("https://tiles.test:8443/", 60000);
        ASSERT_TRUE(watch.wait_answers(1, 20000));
        EXPECT_EQ(watch.connected(), online);
        // Host and port are taken from the address, without scheme or path. The list must hold
        // exactly one endpoint, so a second connection test before this point would fail the
        // check.
        EXPECT_EQ(test.fake.asked(), (std::vector<desktop::Endpoint>{{"tiles.test", 8443}}));
        EXPECT_FALSE(test.ran_on(std::this_thread::get_id()));
    }
}

// ---- clients of the local servers

int ConnectTcp(uint16_t port) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only return from void functions.
    // A failed connect is reported and the descriptor is returned anyway; the caller owns it and
    // closes it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(kxtest::ConnectLoopback(fd, port), 0);
    return fd;
}

// The copy includes the terminating null, so the path must be shorter than sun_path. As in
// ConnectTcp, the caller owns the returned descriptor.
int ConnectUnix(const std::string &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    return fd;
}

// Clients that connect and send nothing; when they go, each must have been closed by the
// server without a byte of answer (bounded by a generous wait per client).
class IdleClients {
  public:
    // The connections are opened here and held until destruction, so whatever the test does in
    // between runs beside all of them. connect is used only during construction and need not
    // outlive it.
    explicit IdleClients(const std::function<int()> &connect) {
        for (int i = 0; i < kCount; ++i) {
            fds_.push_back(connect());
        }
    }
    // recv returning 0 means the server closed in order; a byte of answer gives 1 and a reset
    // gives -1, and both fail. When poll times out, recv is not called, so a server that holds on
    // to a client fails the test instead of hanging it. Declare this object after the server, so
    // that the server is still running during these waits.
    ~IdleClients() {
        for (const int fd : fds_) {
            pollfd p{fd, POLLIN, 0};
            char byte;
            EXPECT_TRUE(::poll(&p, 1, 20000) == 1 && ::recv(fd, &byte, 1, 0) == 0)
                << "an idle client is closed unanswered";
            ::close(fd);
        }
    }
    static constexpr int kCount = 20;

  private:
    std::vector<int> fds_;
};

// Far less than the idle clients' deadlines one after the other, far more than a request needs.
constexpr auto kServedDespiteIdleClients = std::chrono::seconds(10);

// ---- the page server

std::string Exchange(uint16_t port, const std::string &request) {
    const int fd = ConnectTcp(port);
    // MSG_NOSIGNAL turns a connection the server has already closed into a failed send; without it
    // SIGPIPE would end the whole test program.
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    // Reads until the server closes or the connection fails. This side never ends its sending, so
    // a request without a blank line returns only once the server gives up on it. A refusal
    // without any bytes gives an empty string.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

TEST(MapPageServer, ServesOnlyTheMapPage) {
    const std::string page = "<html>map</html>";
    const auto server = player::MapPageServer::Start(page);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->PageAddress(), "http://127.0.0.1:" + std::to_string(server->port()) +
                                         "/map/google/eng/ZRQ120V/map.html");
    struct Case {
        std::string request;
        bool served;
    };
    // A query string and either HTTP version are accepted. The rest are near misses: a shortened
    // name, a path with dots, another method, another file, a header that never finishes and a
    // 5000-byte line. Those get no error page, just a closed connection.
    const Case cases[] = {
        {"GET /map/google/eng/ZRQ120V/map.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
        {"GET /map/google/eng/ZRQ120V/map.html?x=1 HTTP/1.0\r\n\r\n", true},
        {"GET /map/google/eng/ZRQ120V/map.htm HTTP/1.1\r\n\r\n", false},
        {"GET /../map/google/eng/ZRQ120V/map.html HTTP/1.1\r\n\r\n", false},
        {"POST /map/google/eng/ZRQ120V/map.html HTTP/1.1\r\n\r\n", false},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", false},
        {"GET /map/google/eng/ZRQ120V/map.html HTTP/1.1\r\n", false},  // never ends
        {std::string(5000, 'A') + "\r\n\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        const std::string answer = Exchange(server->port(), c.request);
        if (c.served) {
            EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 OK\r\n"));
            EXPECT_TRUE(answer.ends_with("\r\n\r\n" + page));
            // The page "<html>map</html>" is 6 + 3 + 7 = 16 bytes long.
            EXPECT_NE(answer.find("Content-Length: 16\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(answer, "");
        }
    }
}

TEST(MapPageServer, IdleClientsDoNotHoldUpTheNextRequest) {
    const std::string page = "<html>map</html>";
    const auto server = player::MapPageServer::Start(page);
    ASSERT_NE(server, nullptr);
    // Made after the server, so its destructor checks the closings while the server still runs.
    // The clock below starts once the idle clients are connected and covers the real request's
    // connect, send and full answer.
    const IdleClients idle([&] { return ConnectTcp(server->port()); });
    const auto start = std::chrono::steady_clock::now();
    const std::string answer =
        Exchange(server->port(), "GET /map/google/eng/ZRQ120V/map.html HTTP/1.1\r\n\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kServedDespiteIdleClients);
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + page));
}

// Clients that connect, send nothing and come back when closed, while five real requests are
// answered one after the other as the idle clients come and go.
void AnsweredBesideReconnectingIdleClients(const std::function<int()> &start_connect,
                                           const std::function<void()> &real_request) {
    // Client and server ends live in this one process, so 200 idle connections can take about 400
    // descriptors. A failed ASSERT in this helper leaves only the helper, not the calling test.
    ASSERT_TRUE(kxtest::AllowDescriptors(2048));
    kxtest::ReconnectingIdleClients idle(200, start_connect);
    for (size_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        // The threshold climbs 30, 60, 90, 120, 150, which spreads the real requests over the
        // churn instead of sending them all at its start. Only the request itself is timed, not
        // this wait.
        ASSERT_TRUE(idle.WaitForClosed(i * 30, 60000)) << "the idle clients come and go";
        const auto start = std::chrono::steady_clock::now();
        real_request();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kxtest::kAnsweredBesideIdleClients);
    }
    EXPECT_EQ(idle.answered_bytes(), 0u);
}

TEST(MapPageServer, RealRequestsAreAnsweredWholeBesideTwoHundredReconnectingIdleClients) {
    // The page is 200,013 bytes, so Exchange needs at least 49 reads of 4096 bytes to collect it.
    // The ends_with check below fails if the server drops the tail of a long answer.
    const std::string page = "<html>" + std::string(200000, 'm') + "</html>";
    const auto server = player::MapPageServer::Start(page);
    ASSERT_NE(server, nullptr);
    AnsweredBesideReconnectingIdleClients(
        [&] { return kxtest::ReconnectingIdleClients::StartTcp(server->port()); },
        [&] {
            const std::string answer =
                Exchange(server->port(), "GET /map/google/eng/ZRQ120V/map.html HTTP/1.1\r\n\r\n");
            EXPECT_TRUE(answer.ends_with("\r\n\r\n" + page));
        });
}

// Out of descriptors, a queued connection cannot be accepted: the listener pauses between tries
// instead of spinning on the failing accept (measured as the process's processor time while it
// waits; the test's own thread sleeps meanwhile).
TEST(LocalListener, PausesWhileNoDescriptorIsLeftForAConnection) {
    KX_SKIP_UNDER_SANITIZERS("descriptor exhaustion under the sanitizers");
    // Declared before the listener because the handler refers to it, and atomic because this
    // thread reads it while the listener may be counting.
    std::atomic<int> handled{0};
    const auto listener = player::LocalListener::Loopback([&](int) {
        ++handled;
        return std::unique_ptr<desktop::Exchange>();
    });
    ASSERT_NE(listener, nullptr);
    // Created before the descriptors run out; afterwards socket() itself would fail and there
    // would be no connection to queue.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    kxtest::NoFreeDescriptors no_free;
    ASSERT_TRUE(no_free.lowered());
    // The kernel completes a loopback connect as soon as the connection is queued, before any
    // accept, so this succeeds while the listener cannot take it. The result is checked after
    // Restore, when descriptors are available again.
    const int connected = kxtest::ConnectLoopback(client, listener->port());
    const auto cpu_seconds = [] {
        // User plus system time of the whole process, so the listener's thread is counted wherever
        // it runs. Over the 1.5 seconds of sleep a spinning thread could use up to 1.5 seconds,
        // ten times the limit below.
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double spent = cpu_seconds() - before;
    no_free.Restore();
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(handled.load(), 0);
    // A spinning accept takes a whole core, a share of a second even on a loaded machine.
    EXPECT_LT(spent, 0.15) << "processor seconds while the accept could not succeed";
    // With descriptors back, the waiting connection is taken.
    for (int waited = 0; handled.load() == 0 && waited < 20000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(handled.load(), 1);
    ::close(client);
}

// ---- the first-fix socket

// The small client another program would be: sends the bytes (then, unless told to stay
// silent, ends its sending side) and returns whatever came back before the socket closed.
std::vector<uint8_t> AskFirstFix(const std::string &path, const std::vector<uint8_t> &request) {
    const int fd = ConnectUnix(path);
    if (!request.empty()) {
        // The sending side stays open after these bytes, so a short or empty request ends only
        // when the server closes the connection.
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    std::vector<uint8_t> answer;
    uint8_t buffer[64];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.insert(answer.end(), buffer, buffer + n);
    }
    ::close(fd);
    return answer;
}

// Each word becomes four bytes, lowest first: 1124 is 0x464 and gives 64 04 00 00. The cast to
// unsigned comes before the shift so that negative words split into their two's complement bytes.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> bytes;
    for (const int32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
        }
    }
    return bytes;
}

TEST(FirstFixSocket, TheRequestWordGetsTheTwelveByteAnswerAndAnythingElseNothing) {
    kxtest::TempDir runtime;
    const std::string path = runtime / "DriveReplay.firstfix";
    MapRig rig;
    // The rig is connected, so this loads the page and captures the fix that FirstFixAnswer
    // returns for every request below.
    rig.map.Opened({126580000, 37330000});
    desktop::MessageQueue dialog;
    auto socket = player::FirstFixSocket::Start(path, &dialog);
    ASSERT_NE(socket, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The dialog's thread: each request is answered by the map's first-fix handler.
    std::atomic<bool> running{true};
    std::thread ui([&] {
        while (running) {
            // The wait is limited to 20 so that the loop looks at running again even when no
            // request comes. wparam carries the asker and must be handed back to Reply, so the
            // answer reaches the client that asked.
            if (const auto m = dialog.wait(20); m && m->id == desktop::WM_KX_GETFIRSTFIX) {
                const FixPair answer = rig.map.FirstFixAnswer();
                socket->Reply(m->wparam, answer);
            }
        }
    });
    const std::vector<uint8_t> answer = Words({1125, 126580000, 37330000});
    struct Case {
        const char *what;
        std::vector<uint8_t> request;
        bool answered;
    };
    const std::vector<uint8_t> request = Words({1124});
    // The refused requests are the answer's own word, the first two bytes of the right word, the
    // right word with four bytes too many, and silence. The good request is repeated last to show
    // that the refusals left the socket working.
    const Case cases[] = {
        {"the request", request, true}, {"a wrong word", Words({1125}), false},
        {"short", {0x64, 0x04}, false}, {"long", Words({1124, 0}), false},
        {"silent", {}, false},          {"the request again", request, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AskFirstFix(path, c.request), c.answered ? answer : std::vector<uint8_t>{});
    }
    // The thread uses the socket and the dialog queue, so it has to be stopped and joined before
    // the socket is destroyed.
    running = false;
    ui.join();
    socket.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes with the socket";
}

TEST(FirstFixSocket, NoSocketWithoutAPrivateRuntimeFolder) {
    {
        kxtest::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(player::FirstFixSocket::PathFromEnvironment(), "");
    }
    kxtest::TempDir scratch;
    const std::string file = scratch.write("file", "x");
    struct Case {
        const char *what;
        std::string folder;
        mode_t mode;
        bool used;
    };
    // What disqualifies a folder is that others can write to it: 0755 is accepted, 0770 is not,
    // and the sticky bit does not rescue 01777. Mode 0 tells the loop to create nothing, for the
    // missing folder and for the plain file.
    const Case cases[] = {
        {"the user's own", scratch / "own", 0700, true},
        {"readable by others", scratch / "readable", 0755, true},
        {"shared and sticky", scratch / "shared", 01777, false},
        {"writable by the group", scratch / "group", 0770, false},
        {"missing", scratch / "missing", 0, false},
        {"not a folder", file, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode != 0) {
            ASSERT_EQ(::mkdir(c.folder.c_str(), 0700), 0);
            // mkdir's mode is cut down by the umask; with 022, a requested 0770 would become 0750
            // and the case would test something else. chmod sets the exact bits.
            ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        }
        kxtest::ScopedEnv runtime("XDG_RUNTIME_DIR", c.folder);
        EXPECT_EQ(player::FirstFixSocket::PathFromEnvironment(),
                  c.used ? c.folder + "/DriveReplay.firstfix" : "");
    }
    // Another user's folder, open to nobody else: only a process that may change owners can
    // make one.
    const std::string foreign = scratch / "foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    // A group of -1 leaves the group unchanged. The mode is 0700, so ownership alone is the reason
    // for the refusal. Without the right to change owners, chown fails and this check is passed
    // over.
    if (::chown(foreign.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0) {
        kxtest::ScopedEnv runtime("XDG_RUNTIME_DIR", foreign);
        EXPECT_EQ(player::FirstFixSocket::PathFromEnvironment(), "");
    }
}

TEST(FirstFixSocket, ARefusedRuntimeFolderIsSaidOnceOnStandardError) {
    // In this style gtest runs the test afresh in a new process, so refusals already reported by
    // earlier tests cannot use up the single message. That process makes its own temporary folder,
    // hence the loose match before "/shared".
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kxtest::TempDir scratch;
    const std::string shared = scratch / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    kxtest::ScopedEnv runtime("XDG_RUNTIME_DIR", shared);
    // The pattern is anchored at both ends of the error output, so a second copy of the message
    // from the three calls would not match. A path returned by one of them exits with 1 and fails
    // the exit code check.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 3; ++i) {
                if (!player::FirstFixSocket::PathFromEnvironment().empty()) {
                    std::exit(1);
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^DriveReplay: XDG_RUNTIME_DIR [^\n]*/shared is not a private folder of this user; no "
        "first-fix socket\n$");
}

// The test's stand-in for the dialog: answers each request on a thread of its own.
class FirstFixAnswerer {
  public:
    explicit FirstFixAnswerer(const std::string &path) {
        // The socket is stored before the thread starts, since the thread reads socket_ without a
        // lock. If Start fails the thread just idles, and the test finds out through listening().
        socket_ = player::FirstFixSocket::Start(path, &dialog_);
        thread_ = std::thread([this] {
            while (running_) {
                if (const auto m = dialog_.wait(20); m && m->id == desktop::WM_KX_GETFIRSTFIX) {
                    socket_->Reply(m->wparam, {126580000, 37330000});
                }
            }
        });
    }
    ~FirstFixAnswerer() { Stop(); }
    bool listening() const { return socket_ != nullptr; }
    // The join comes before the reset because the thread calls Reply on the socket. A second call
    // does nothing, so a test may stop early and leave the destructor to run it again.
    void Stop() {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        socket_.reset();
    }

  private:
    // Declared before socket_, which holds its address, so the queue is destroyed after the
    // socket.
    desktop::MessageQueue dialog_;
    std::unique_ptr<player::FirstFixSocket> socket_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

TEST(FirstFixSocket, IdleClientsDoNotHoldUpTheNextQuestion) {
    kxtest::TempDir runtime;
    const std::string path = runtime / "DriveReplay.firstfix";
    FirstFixAnswerer answerer(path);
    ASSERT_TRUE(answerer.listening());
    // Made after the answerer, so these clients are checked for an unanswered close while the
    // socket is still listening.
    const IdleClients idle([&] { return ConnectUnix(path); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AskFirstFix(path, Words({1124})), Words({1125, 126580000, 37330000}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kServedDespiteIdleClients);
}

TEST(FirstFixSocket, RealQuestionsAreAnsweredBesideTwoHundredReconnectingIdleClients) {
    kxtest::TempDir runtime;
    const std::string path = runtime / "DriveReplay.firstfix";
    FirstFixAnswerer answerer(path);
    ASSERT_TRUE(answerer.listening());
    AnsweredBesideReconnectingIdleClients(
        [&] { return kxtest::ReconnectingIdleClients::StartUnix(path); },
        [&] {
            EXPECT_EQ(AskFirstFix(path, Words({1124})), Words({1125, 126580000, 37330000}));
        });
}

TEST(FirstFixSocket, ASecondProgramsSocketOutlivesTheFirstProgram) {
    kxtest::TempDir runtime;
    const std::string path = runtime / "DriveReplay.firstfix";
    FirstFixAnswerer first(path);
    ASSERT_TRUE(first.listening());
    // Starting on a path already in use succeeds and puts the second socket's file there. From
    // then on the first program must not remove that path when it stops, although it once created
    // a file of that name.
    FirstFixAnswerer second(path);
    ASSERT_TRUE(second.listening());
    first.Stop();
    ASSERT_EQ(::access(path.c_str(), F_OK), 0) << "the first program left the second's file";
    // The file's presence alone would not prove that anyone listens; a full question and answer
    // shows that the path leads to the second program.
    EXPECT_EQ(AskFirstFix(path, Words({1124})), Words({1125, 126580000, 37330000}));
    second.Stop();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

}  // namespace
