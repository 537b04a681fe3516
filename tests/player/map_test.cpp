// The map window's rules without a browser: degrees, the map step and the first-fix answers,
// the connection watch, the map page server and the first-fix socket with a small client.
#include "desktop/player/map_window.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "desktop/player/first_fix_socket.h"
#include "desktop/player/map_page_server.h"
#include "platform/desktop/connection.h"
#include "tests/player/map_fakes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using player::FixPair;
using player::MapController;

using player_test::RecordingMap;
using player_test::ThreadNotingTest;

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
                replies.push_back({asker, answer});
            },
    }};
};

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
    const FixPair seoul{126580000, 37330000};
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
        MapRig rig;
        rig.connected = c.connected;
        for (const FixPair &fix : c.opened) {
            rig.map.Opened(fix);
        }
        rig.map.FirstFix(7, 0);
        ASSERT_EQ(rig.replies.size(), 1u);
        EXPECT_EQ(rig.replies[0].first, 7);
        EXPECT_EQ(rig.replies[0].second, c.answer);
        EXPECT_EQ(rig.window.count("navigate"), static_cast<size_t>(c.navigations));
    }
}

TEST(MapController, GpsFramesParkShowAndCallTheTrackingFunction) {
    MapRig rig;
    rig.map.GpsPosition(-1, 0);  // no fix
    EXPECT_EQ(rig.no_speed, 1);
    EXPECT_EQ(rig.window.calls, (std::vector<std::string>{"park", "park"}));

    rig.window.calls.clear();
    rig.player_fix = {126580000, 37330000};
    rig.window.page_answers = false;  // a page without the function: silent
    rig.map.GpsPosition(127300000, 37300000);
    EXPECT_EQ(rig.window.calls,
              (std::vector<std::string>{
                  "show", "navigate http://127.0.0.1:1/map/google/eng/ZRQ120V/map.html", "show",
                  "traking"}));
    EXPECT_EQ(rig.window.positions.back(), (std::vector<double>{37.5, 127.5}));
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
        desktop::ScopedConnectionTest use(test);
        player::ConnectionWatch watch("https://tiles.test:8443/", 60000);
        ASSERT_TRUE(watch.wait_answers(1, 20000));
        EXPECT_EQ(watch.connected(), online);
        EXPECT_EQ(test.fake.asked(), (std::vector<desktop::Endpoint>{{"tiles.test", 8443}}));
        EXPECT_FALSE(test.ran_on(std::this_thread::get_id()));
    }
}

// ---- the page server

std::string Exchange(uint16_t port, const std::string &request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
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
            EXPECT_NE(answer.find("Content-Length: 16\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(answer, "");
        }
    }
}

// ---- the first-fix socket

// The small client another program would be: sends the bytes (then, unless told to stay
// silent, ends its sending side) and returns whatever came back before the socket closed.
std::vector<uint8_t> AskFirstFix(const std::string &path, const std::vector<uint8_t> &request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    if (!request.empty()) {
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
    const Case cases[] = {
        {"the request", request, true}, {"a wrong word", Words({1125}), false},
        {"short", {0x64, 0x04}, false}, {"long", Words({1124, 0}), false},
        {"silent", {}, false},          {"the request again", request, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AskFirstFix(path, c.request), c.answered ? answer : std::vector<uint8_t>{});
    }
    running = false;
    ui.join();
    socket.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes with the socket";
}

TEST(FirstFixSocket, NoSocketWithoutARuntimeFolder) {
    {
        kxtest::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(player::FirstFixSocket::PathFromEnvironment(), "");
    }
    kxtest::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(player::FirstFixSocket::PathFromEnvironment(), "/run/user/1000/DriveReplay.firstfix");
}

}  // namespace
