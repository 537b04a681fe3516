// The page files in a real browser: headless Chromium loads the start page and the map page
// from the local server and must show every marker of the marker file without a console message.
// A dead proxy keeps the browser off the network (the map tiles then fail, quietly); loopback
// addresses bypass it.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/tracker/http_server.h"
#include "desktop/tracker/marker_file.h"
#include "desktop/tracker/tracker_settings.h"
#include "platform/desktop/connection.h"
#include "tests/support/headless_chromium.h"
#include "tests/tracker/tracker_fixture.h"

namespace {

using namespace tracker_test;
namespace fs = std::filesystem;

// Searching on from at + 1 also counts overlapping matches: "aa" is found twice in "aaa".
size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

struct Page {
    std::string dom;
    std::string log;
};

// Serves a scratch copy of the page files from the local server. Host() hands the page writers
// that folder and port, the addresses they navigate to collect in urls_, and Load() opens one in
// Chromium. Members are destroyed in reverse order, so the server goes before the scratch folder
// it serves.
class Browser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kxtest::ChromiumInstalled()) {
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        }
        folder_ = scratch_ / "program";
        fs::create_directories(folder_);
        for (const char *file : {"tracker.dat", "util.js", "progressBar.dat"}) {
            fs::copy_file(fs::path(KX_TRACKER_PAGES_DIR) / file, fs::path(folder_) / file);
        }
        tracker::http::ServerOptions options;
        options.folder = folder_;
        options.fixed_port = 0;
        // A failed ASSERT in SetUp, like the skip above, keeps the test body from running, so no
        // test meets a server that is not listening.
        ASSERT_TRUE(server_.Start(options));
        ASSERT_TRUE(server_.WaitListening(10000));
    }

    // The page host the program gives the page writers, navigating into urls_.
    tracker::PageHost Host() {
        tracker::PageHost host;
        host.notifier = &notifier_;
        // The address is recorded instead of opened. The callback captures the fixture, so the
        // host must not outlive the test.
        host.navigate = [this](const std::string &url) { urls_.push_back(url); };
        host.program_folder = folder_;
        host.connection_address = "http://tiles.example/";
        host.picture_address = tracker::DefaultPictureAddress();
        // The port is asked of the running server, so Host() has to be called after SetUp has
        // waited for it.
        host.server_port = server_.port();
        return host;
    }

    Page Load(const std::string &url) {
        const kxtest::BrowserPage page = kxtest::LoadInHeadlessChromium(url, scratch_.path());
        // EXPECT, because ASSERT cannot be used in a function that returns a value; a failed load
        // is recorded and the caller goes on with what came back.
        EXPECT_EQ(page.failure, "");
        return {page.dom, page.log};
    }

    static std::vector<std::string> ConsoleLines(const std::string &log) {
        return kxtest::ConsoleLines(log);
    }

    TempDir scratch_;
    std::string folder_;
    tracker::http::LocalHttpServer server_;
    desktop::FakeConnectionTest connection_{true};
    // Built from connection_, so it must stay declared after it.
    desktop::ScopedConnectionTest scoped_connection_{connection_};
    desktop::RecordingNotifier notifier_;
    std::vector<std::string> urls_;
};

TEST_F(Browser, ShowsTheStartPage) {
    tracker::PageHost host = Host();
    ASSERT_EQ(tracker::WriteStartPage(host), 1);
    ASSERT_EQ(urls_.size(), 1u);
    const Page page = Load(urls_[0]);
    EXPECT_NE(page.dom.find("After setting [Tracking Period], press [START]."), std::string::npos)
        << page.dom;
    EXPECT_NE(page.dom.find("<img src=\"data:image/svg+xml;base64,"), std::string::npos);
    EXPECT_EQ(ConsoleLines(page.log), std::vector<std::string>{});
}

// A card read and a START as the program runs them, then the page the browser is sent to.
TEST_F(Browser, MapPageDrawsEveryMarkerOfTheFile) {
    const uint32_t t = At(10, 0);
    scratch_.write("card/_kx.cfg", Settings(95, 0, "12GA3456"));
    scratch_.write("card/data/normal/00000001-20261214-100000-1.kx", Recording(1024, t, t + 300));
    // The ampersand puts a character that is special in HTML and in URLs into a path the index
    // holds.
    scratch_.write("card/data/event/00000002-20261214-100100-2&x.kx",
                   Recording(1024, t + 60, t + 80));
    // The two logs hold seven fixes: four a minute apart, then, after a gap of 3820 seconds, three
    // more. Six markers are expected of them below.
    scratch_.write("card/data/gps/00000001.log",
                   Bytes({Fix(t), Fix(t + 60, 5000, 37301000), Fix(t + 120, 19000),
                          Fix(t + 180, 9000, 37302000, 126302000)}));
    scratch_.write("card/data/gps/00000002.log", Bytes({Fix(t + 4000, 4000, 37310000, 126310000),
                                                        Fix(t + 4060, 4000, 37311000, 126311000),
                                                        Fix(t + 4120, 4000, 37312000, 126312000)}));
    carddata::CardSettings settings;
    carddata::RecordingIndex index;
    carddata::ConfigReaderOptions options;
    options.drives = [this] { return std::vector<std::string>{scratch_ / "card/"}; };
    tracker::MarkerRun run;
    // The order matters: this call finds the card folder, ReadCard uses it and then points it at
    // the card's GPS folder, and the loader asks for it through its callback.
    ASSERT_EQ(carddata::ReadDeviceConfig(settings, notifier_, &run.over_speed, options), 1);
    carddata::ReadCard(settings, index);
    carddata::GpsLogLoader loader(notifier_, {.folder = [&] { return settings.card_folder; }});
    // The period runs from 09:59, a minute before the first fix, to midnight, so it takes in both
    // logs.
    run.period_start = carddata::PeriodBound({2026, 12, 14, 9, 59});
    run.period_end = carddata::PeriodBound({2026, 12, 15, 0, 0});
    run.interval = 45;
    tracker::PageHost host = Host();
    tracker::BuildMapPage(host, run, loader, index);
    // When no address was recorded, the first notice shown is printed as a hint to the reason; the
    // test for empty guards the index 0.
    ASSERT_EQ(urls_.size(), 1u) << (notifier_.shown().empty() ? "" : notifier_.shown()[0].text);
    EXPECT_EQ(urls_[0], tracker::LocalUrl(server_.port(), "tracker.html"));

    const Page page = Load(urls_[0]);
    // The attribute is matched without its closing quote, so markers with further classes after
    // kx-marker count too.
    EXPECT_EQ(Count(page.dom, "class=\"kx-marker"), 6u) << page.dom.substr(0, 4000);
    EXPECT_NE(page.dom.find("Total Time : 1 hour 7 min"), std::string::npos);
    EXPECT_EQ(ConsoleLines(page.log), std::vector<std::string>{});
}

}  // namespace
