// The desktop platform layer stays toolkit-free: the GUI layer builds on it, never the reverse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the .h and .cpp files directly in the folder line by line; the iterator does not descend,
// so a source in a subfolder is not checked.
TEST(DesktopPlatform, NoSourceIncludesAWindowToolkitHeader) {
    const std::filesystem::path folder = KX_DESKTOP_PLATFORM_DIR;
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const auto ext = entry.path().extension();
        if (ext != ".h" && ext != ".cpp")
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("#include") == std::string::npos)
                continue;
            EXPECT_EQ(line.find("<wx/"), std::string::npos) << entry.path() << ": " << line;
            EXPECT_EQ(line.find("\"wx/"), std::string::npos) << entry.path() << ": " << line;
            // Matches the lowercase letters anywhere in the include line, so a project header with
            // them in its name fails too.
            EXPECT_EQ(line.find("gtk"), std::string::npos) << entry.path() << ": " << line;
        }
    }
    // An empty or wrong folder would otherwise pass without checking anything.
    EXPECT_GT(files, 10);
}

}  // namespace
