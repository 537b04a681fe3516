// Opening only a regular file: what each kind of name gives, for reading, for writing with a
// truncation and for creating, and that nothing waits on a pipe or touches what a refused link
// leads to.
#include "platform/desktop/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using desktop::LastLink;

// Tries seven kinds of name in three ways each, so 21 opens, and compares the descriptor, errno
// and the outside file's bytes with what the case expects.
TEST(RegularFile, OnlyARegularFileOpensAndNothingElseIsTouched) {
    kxtest::TempDir dir;
    // The file that the link cases point to. Its content shows whether an open that should be
    // refused reached through the link.
    const std::string outside = dir.write("outside/file", "outside bytes");
    struct Case {
        const char *name;
        std::function<void(const std::string &at)> make;  // what the name holds
        LastLink links;
        // Otherwise the errno value the failed open must leave.
        int error;  // 0: it opens
    };
    const Case cases[] = {
        {"a regular file", [](const std::string &at) { kxtest::write_file(at, "own bytes"); },
         LastLink::Refuse, 0},
        {"a link, refused", [&](const std::string &at) { fs::create_symlink(outside, at); },
         LastLink::Refuse, desktop::kNotRegularFile},
        {"a link, followed", [&](const std::string &at) { fs::create_symlink(outside, at); },
         LastLink::Follow, 0},
        {"a pipe", [](const std::string &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         LastLink::Follow, desktop::kNotRegularFile},
        {"a link to a pipe",
         [&](const std::string &at) {
             // The pipe gets its own name beside the link, so following the link succeeds and the
             // refusal has to come from what it leads to.
             ASSERT_EQ(::mkfifo((at + ".pipe").c_str(), 0600), 0);
             fs::create_symlink(at + ".pipe", at);
         },
         LastLink::Follow, desktop::kNotRegularFile},
        {"a folder", [](const std::string &at) { fs::create_directories(at); }, LastLink::Refuse,
         EISDIR},
        {"nothing", [](const std::string &) {}, LastLink::Refuse, ENOENT},
    };
    // The truncating way matters most: a check made only after such an open would come too late,
    // as the file would already be empty.
    const struct {
        const char *name;
        int flags;
    } ways[] = {
        {"read", O_RDONLY}, {"write and empty", O_WRONLY | O_TRUNC}, {"read-write", O_RDWR}};
    int serial = 0;
    for (const Case &c : cases) {
        for (const auto &way : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            // A new name for each open, such as name0 and then name1, because mkfifo and
            // create_symlink fail on a name that exists.
            const std::string at = dir / ("name" + std::to_string(serial++));
            // Restores the content, since the followed link opened with O_TRUNC rightly empties
            // this file and later rounds compare it.
            kxtest::write_file(outside, "outside bytes");
            c.make(at);
            errno = 0;
            const int fd = desktop::OpenRegularFile(at, way.flags, c.links);
            EXPECT_EQ(fd >= 0, c.error == 0);
            EXPECT_EQ(fd >= 0 ? 0 : errno, c.error) << desktop::OpenFailureText(errno);
            // Tests the classification on the expected code itself: a folder and a pipe count as
            // not regular, while success (0) and a missing name (ENOENT) do not.
            EXPECT_EQ(desktop::IsNotRegularFile(c.error),
                      c.error == EISDIR || c.error == desktop::kNotRegularFile);
            if (fd >= 0) {
                // Handed back in blocking mode.
                EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
                ::close(fd);
            }
            // A refused name's file is never emptied.
            if (fd < 0) {
                EXPECT_EQ(kxtest::read_file(outside), "outside bytes");
            }
        }
    }
    EXPECT_EQ(desktop::OpenFailureText(desktop::kNotRegularFile), "Not a regular file");
}

// With O_CREAT a missing name becomes a new regular file, but a refused link must fail even when
// its target is missing.
TEST(RegularFile, CreatingMakesAFileButNeverThroughARefusedLink) {
    kxtest::TempDir dir;
    const std::string made = dir / "made";
    int fd = desktop::OpenRegularFile(made, O_RDWR | O_CREAT | O_TRUNC, LastLink::Refuse);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(made));

    // A link to a name that does not exist yet: creating through it would make that file.
    const std::string target = dir / "elsewhere";
    fs::create_symlink(target, dir / "dangling");
    fd = desktop::OpenRegularFile(dir / "dangling", O_RDWR | O_CREAT, LastLink::Refuse);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, desktop::kNotRegularFile);
    // Asks about the target by its own name, so the dangling link plays no part in the answer.
    EXPECT_FALSE(fs::exists(target));
}

TEST(RegularFile, APipeWithAReaderIsRefusedAndGetsNoBytes) {
    kxtest::TempDir dir;
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets the read end open without waiting for a writer. With a reader present, a
    // plain write-only open of the pipe would succeed, so the refusal below cannot come merely
    // from a lack of readers.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(desktop::OpenRegularFile(pipe, O_WRONLY | O_CREAT | O_TRUNC, LastLink::Follow), -1);
    EXPECT_EQ(errno, desktop::kNotRegularFile);
    char byte = 0;
    // Zero means no writer holds the pipe and -1 that no byte is waiting; a result of 1 would mean
    // something was written.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

}  // namespace
