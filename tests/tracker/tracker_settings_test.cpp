/*
 * Checks how tracker settings load from an ini file in a scratch folder: an absent file gives the
 * built-in defaults, stored values replace them, and an unusable port leaves server_port empty.
 */
#include "desktop/tracker/tracker_settings.h"

#include <gtest/gtest.h>

#include "tests/tracker/tracker_fixture.h"

namespace {

using tracker_test::TempDir;

TEST(TrackerSettings, DefaultsWorkOffline) {
    TempDir scratch;
    const auto settings =
        tracker::LoadTrackerSettings(desktop::ProgramSettings::AtPath(scratch / "absent.ini"));
    EXPECT_EQ(settings.connection_address, "https://tile.openstreetmap.org/");
    EXPECT_FALSE(settings.server_port.has_value());
    // A data: address the page can hold in an unquoted attribute.
    const std::string &picture = settings.picture_address;
    EXPECT_EQ(picture.rfind("data:image/svg+xml;base64,", 0), 0u);
    // Position 25 is the comma ending the prefix. As = is among the refused characters, base64
    // padding fails too, so the encoded picture's size must be a multiple of three bytes.
    EXPECT_EQ(picture.find_first_of(" \"'=<>`", 25), std::string::npos);
}

TEST(TrackerSettings, StoredValuesWin) {
    TempDir scratch;
    const std::string path = scratch.write(
        "tracker.ini",
        "[Tracker]\nConnectionTestAddress=http://example.test/\nStartPictureAddress=pic.jpg\n"
        "ServerPort=8080\n");
    const auto settings = tracker::LoadTrackerSettings(desktop::ProgramSettings::AtPath(path));
    EXPECT_EQ(settings.connection_address, "http://example.test/");
    EXPECT_EQ(settings.picture_address, "pic.jpg");
    EXPECT_EQ(settings.server_port, 8080);
    // 0 and 65536 lie just outside the port range 1 to 65535; the others are negative and not a
    // number.
    for (const char *port : {"0", "65536", "-1", "http"}) {
        scratch.write("bad.ini", std::string("[Tracker]\nServerPort=") + port + "\n");
        EXPECT_FALSE(
            tracker::LoadTrackerSettings(desktop::ProgramSettings::AtPath(scratch / "bad.ini"))
                .server_port.has_value())
            << port;
    }
}

TEST(TrackerSettings, ProgramFolderHoldsTheRunningExecutable) {
    const std::string folder = tracker::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    // The name is that of the test binary itself, so renaming that executable breaks this check.
    EXPECT_TRUE(std::filesystem::exists(folder + "/tracker_test"));
}

}  // namespace
