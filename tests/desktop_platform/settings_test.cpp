/*
 * Checks where a program's settings file lives, how values survive a save and a reload, and what
 * the parser and the setters accept. Values are set in memory, written by save and read back
 * through a second instance, so a pass proves the file and not just the memory. The location tests
 * redirect the environment into a scratch folder, which keeps the user's own settings out of play.
 */
#include "platform/desktop/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using desktop::ProgramSettings;
using kxtest::ScopedEnv;
using kxtest::TempDir;

// Gives the raw bytes, so a test can compare the exact layout instead of what the parser makes of
// it.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProgramSettings, LivesUnderXdgConfigHomePerProgram) {
    TempDir scratch;
    ScopedEnv config("XDG_CONFIG_HOME", scratch.path().string());
    EXPECT_EQ(ProgramSettings("DriveReplay").path(), scratch / "kx/DriveReplay.ini");
    EXPECT_EQ(ProgramSettings("ZRTracker").path(), scratch / "kx/ZRTracker.ini");
}

TEST(ProgramSettings, FallsBackToHomeAndRefusesNamesThatAreNotPlain) {
    TempDir scratch;
    // A relative XDG_CONFIG_HOME is ignored, so the path is built from HOME and .config.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/not/allowed");
    ScopedEnv home("HOME", scratch.path().string());
    EXPECT_EQ(ProgramSettings("TripReckoner").path(), scratch / ".config/kx/TripReckoner.ini");
    // The program name becomes a file name, so separators, dots that climb and an empty name give
    // an empty path, and save then fails.
    for (const char *bad : {"../escape", "a/b", "..", ""}) {
        ProgramSettings settings(bad);
        EXPECT_TRUE(settings.path().empty()) << bad;
        EXPECT_FALSE(settings.save()) << bad;
    }
}

TEST(ProgramSettings, SavedValuesComeBackInANewInstance) {
    TempDir scratch;
    ScopedEnv config("XDG_CONFIG_HOME", scratch.path().string());
    {
        ProgramSettings settings("DriveReplay");
        EXPECT_EQ(settings.get_string("Map", "MapPageUrl", "default"), "default");  // no file yet
        ASSERT_TRUE(settings.set_string("Map", "MapPageUrl", "http://h/map/google/eng/x.html"));
        ASSERT_TRUE(settings.set_int("Window", "Volume", -12));
        ASSERT_TRUE(settings.set_string("Map", "Zoom", "3"));
        ASSERT_TRUE(settings.save());
    }
    ProgramSettings again("DriveReplay");
    // Section and key are found whatever their case, though the file keeps the spelling used when
    // they were set.
    EXPECT_EQ(again.get_string("map", "mappageurl", ""), "http://h/map/google/eng/x.html");
    EXPECT_EQ(again.get_int("Window", "Volume", 0), -12);
    EXPECT_EQ(again.get_int("Map", "Zoom", 0), 3);
    // Each section appears once, whatever order the values were set in.
    EXPECT_EQ(read_file(again.path()),
              "[Map]\nMapPageUrl=http://h/map/google/eng/x.html\nZoom=3\n\n[Window]\nVolume=-12\n");
    // No file with the .new suffix may remain beside the settings after a successful save.
    EXPECT_FALSE(std::filesystem::exists(again.path() + ".new"));
}

// Spaces around names and values, carriage returns, comments and lines without an equals sign must
// not disturb the entries around them.
TEST(ProgramSettings, ReadsHandWrittenFiles) {
    TempDir scratch;
    const std::string path = scratch.write("s.ini",
                                           "; comment\n"
                                           "Loose=top\n"
                                           "[ Tracker ]\r\n"
                                           "  WebAddress = http://example.com/  \r\n"
                                           "garbage line\n"
                                           "Count=12abc\n");
    const ProgramSettings settings = ProgramSettings::AtPath(path);
    EXPECT_EQ(settings.get_string("Tracker", "WebAddress", ""), "http://example.com/");
    EXPECT_EQ(settings.get_int("Tracker", "Count", 7), 7);  // not a number: the fallback
    // A key above the first section header is found under the empty section name.
    EXPECT_EQ(settings.get_string("", "Loose", ""), "top");
}

TEST(ProgramSettings, RefusesWhatWouldBreakTheFile) {
    TempDir scratch;
    ProgramSettings settings = ProgramSettings::AtPath(scratch / "s.ini");
    struct Case {
        std::string section, key, value;
    };
    // Each would read back as something else: a line break starts a new line, a bracket ends the
    // section name early, and an equals sign in a key moves the split.
    const Case refused[] = {
        {"A", "k", "two\nlines"}, {"A]", "k", "v"},    {"A", "k=x", "v"},
        {"A", "", "v"},           {"A\n[B", "k", "v"},
    };
    for (const auto &c : refused) {
        EXPECT_FALSE(settings.set_string(c.section, c.key, c.value)) << c.section << "/" << c.key;
    }
    // A value may hold these characters, because the line k=x=y [z] splits at its first equals
    // sign and does not start with a bracket.
    EXPECT_TRUE(settings.set_string("A", "k", "x=y [z]"));
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(ProgramSettings::AtPath(scratch / "s.ini").get_string("A", "k", ""), "x=y [z]");
}

}  // namespace
