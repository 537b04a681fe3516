// DriveReplay's map page in a real browser: headless Chromium loads it from the program's page
// server without a console message, and a position handed to "traking" moves the marker there.
// The dead proxy keeps the tile requests on this machine (they fail, quietly).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/player/map_page_server.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

std::string BuiltPage() {
    std::ifstream in(KX_PLAYER_MAP_PAGE, std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    return page.str();
}

TEST(MapPageInBrowser, LoadsQuietlyAndTrackingMovesTheMarker) {
    if (!kxtest::ChromiumInstalled()) {
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    }
    kxtest::ScopedEnv http("http_proxy", "http://127.0.0.1:9");
    kxtest::ScopedEnv https("https_proxy", "http://127.0.0.1:9");
    kxtest::ScopedEnv bypass("no_proxy", "127.0.0.1");
    std::string page = BuiltPage();
    const size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    // The program's call, as the page receives it once loaded.
    page.insert(end, "<script>traking(37.5, 127.5);</script>\n");
    const auto server = player::MapPageServer::Start(page);
    ASSERT_NE(server, nullptr);
    kxtest::TempDir scratch;
    const kxtest::BrowserPage shown =
        kxtest::LoadInHeadlessChromium(server->PageAddress(), scratch.path());
    ASSERT_EQ(shown.failure, "");
    EXPECT_EQ(kxtest::ConsoleLines(shown.log), std::vector<std::string>{});
    std::smatch marker;
    ASSERT_TRUE(std::regex_search(shown.dom, marker, std::regex("<path[^>]*kx-position[^>]*>")))
        << shown.dom.substr(0, 2000);
    EXPECT_NE(marker.str().find("data-lat=\"37.5\""), std::string::npos) << marker.str();
    EXPECT_NE(marker.str().find("data-lon=\"127.5\""), std::string::npos) << marker.str();
}

}  // namespace
