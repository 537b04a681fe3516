/*
 * Checks how the board's file calls behave on the simulated card and flash: injected write errors,
 * write protection, a removed card, path resolution and the flash partition. The tests set a state
 * on the card model or plant files under the temporary root, then go through the board's own calls
 * and compare results and errno. Faults stay in force until they are cleared, so a test that goes
 * on using the card has to lift them first.
 */
#include "platform/board/card.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "tests/board/board_fixture.h"

namespace {

using boardtest::BoardTest;
namespace fs = std::filesystem;

int write_once(const char *path) {
    const int fd = board::open(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) {
        return -errno;
    }
    const ssize_t n = board::write(fd, "abcd", 4);
    // errno is saved before close, which could overwrite it. A failed open is reported the same
    // way, so callers see 0 or a negative error whichever step failed.
    const int err = n < 0 ? -errno : 0;
    board::close(fd);
    return err;
}

TEST_F(BoardTest, CardWritesFailWithTheChosenErrorAfterNWrites) {
    for (const auto fault : {board::WriteFault::eio, board::WriteFault::enospc}) {
        const int expected = fault == board::WriteFault::eio ? -EIO : -ENOSPC;
        // Three writes pass, then the fourth and later ones fail until clear_faults. The count
        // starts afresh for the second fault.
        b_->card().fail_writes_after(3, fault);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(write_once("/mnt/mmc/a.kx"), 0) << i;
        }
        EXPECT_EQ(write_once("/mnt/mmc/a.kx"), expected);
        EXPECT_EQ(write_once("/mnt/mmc/a.kx"), expected);
        EXPECT_EQ(write_once("/usr/tmp1.log"), 0);  // the flash is not the card
        b_->card().clear_faults();
        EXPECT_EQ(write_once("/mnt/mmc/a.kx"), 0);
    }
    // Two rounds of three writes before the fault and one after it make eight, or 32 bytes; the
    // refused writes must have added nothing.
    EXPECT_EQ(fs::file_size(tmp_.card("a.kx")), 4u * 8);
}

TEST_F(BoardTest, WriteProtectionRefusesOpensForWritingAndChanges) {
    write_card_file("_kx.cfg", std::string(92, '\0'));
    b_->card().set_write_protected(true);
    // The file exists, so a refusal can only come from the protection. O_CREAT is refused even
    // with read-only access and nothing to create.
    for (int flags : {O_WRONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC, O_RDONLY | O_CREAT}) {
        EXPECT_EQ(board::open("/mnt/mmc/_kx.cfg", flags, 0666), -1) << flags;
        EXPECT_EQ(errno, EROFS);
    }
    EXPECT_EQ(board::mkdir("/mnt/mmc/data", 0777), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(board::unlink("/mnt/mmc/_kx.cfg"), -1);
    EXPECT_EQ(errno, EROFS);
    const int fd = board::open("/mnt/mmc/_kx.cfg", O_RDONLY);
    EXPECT_GE(fd, 0);  // reading still works
    board::close(fd);
    EXPECT_FALSE(fs::exists(tmp_.card("data")));
}

TEST_F(BoardTest, RemovedCardFailsEveryAccessWithIoError) {
    write_card_file("_kx.cfg", "x");
    // Opened before the card goes, so the reads and writes below show that an already open
    // descriptor fails too, not just new accesses by path.
    const int fd = board::open("/mnt/mmc/_kx.cfg", O_RDWR);
    b_->card().set_removed(true);
    char c;
    EXPECT_EQ(board::read(fd, &c, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(board::write(fd, "y", 1), -1);
    EXPECT_EQ(errno, EIO);
    struct stat st {};
    EXPECT_EQ(board::stat("/mnt/mmc/_kx.cfg", &st), -1);
    EXPECT_EQ(errno, EIO);
    board::close(fd);
    b_->card().set_removed(false);
    EXPECT_EQ(board::stat("/mnt/mmc/_kx.cfg", &st), 0);
}

TEST_F(BoardTest, PathsResolveUnderTheRootOnlyAndNeverLeaveIt) {
    fs::create_directories(tmp_.card("data"));
    fs::create_directory_symlink(tmp_.base(), tmp_.card("data/out"));
    // A link whose target does not exist yet: a create through it would land beside the root.
    fs::create_symlink(tmp_.base() / "planted.log", tmp_.card("system.log"));
    const struct {
        const char *path;
        int result;
        const char *relative;
    } cases[] = {
        {"/mnt/mmc/_kx.cfg", 0, "mnt/mmc/_kx.cfg"},
        {"/mnt/mmc/data/../_kx.cfg", 0, "mnt/mmc/_kx.cfg"},
        {"/usr//tmp1.log", 0, "usr/tmp1.log"},
        {"/dev/mtd3", 0, "dev/mtd3"},
        {"/mnt/mmc/../../etc/passwd", -EACCES, nullptr},
        {"/usr/../../../../etc/passwd", -EACCES, nullptr},
        {"/etc/passwd", -ENOENT, nullptr},
        {"/dev/mtd2", -ENOENT, nullptr},
        {"relative/file", -ENOENT, nullptr},
        {"/mnt/mmcard/x", -ENOENT, nullptr},
    };
    // Climbing out with ".." gives EACCES, while a path that starts outside the known places gives
    // ENOENT. "/mnt/mmcard/x" begins with the same letters as "/mnt/mmc" but is a different
    // directory, so names must match as a whole.
    for (const auto &c : cases) {
        board::ResolvedPath r;
        EXPECT_EQ(board::resolve_path(c.path, r), c.result) << c.path;
        if (c.relative != nullptr) {
            EXPECT_EQ(r.relative, c.relative) << c.path;
        }
    }
    EXPECT_EQ(write_once("/mnt/mmc/data/out/escape"), -EACCES);  // a link out of the root
    EXPECT_EQ(write_once("/mnt/mmc/system.log"), -EACCES);       // a dangling link
    // A shell redirection has to obey the same rule as the file calls, so the command must fail
    // and leave the link's target uncreated.
    EXPECT_EQ(b_->shell().run("date >> /mnt/mmc/system.log") == 0, false);
    EXPECT_FALSE(fs::exists(tmp_.base() / "planted.log"));
    fs::remove(tmp_.card("data/out"));
    fs::remove(tmp_.card("system.log"));
}

TEST_F(BoardTest, FlashPartitionIsARealFileUnderTheRoot) {
    {
        // A 2 MiB image filled with 0xff, as erased flash reads, with four known bytes at
        // 0x140000. It is closed before the board opens it, so the bytes have left the stdio
        // buffer.
        std::vector<char> flash(0x200000, '\xff');
        std::memcpy(flash.data() + 0x140000, "QWRM", 4);
        FILE *f = std::fopen(tmp_.dev("mtd3").c_str(), "wb");
        std::fwrite(flash.data(), 1, flash.size(), f);
        std::fclose(f);
    }
    const int fd = board::open("/dev/mtd3", O_RDWR | O_NONBLOCK);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(board::lseek(fd, 0x140000, SEEK_SET), 0x140000);
    char magic[4];
    ASSERT_EQ(board::read(fd, magic, 4), 4);
    EXPECT_EQ(std::string(magic, 4), "QWRM");
    int pending = 0;  // a file answers no device requests: nothing is passed on to the host
    // Linux itself would answer FIONREAD on a regular file, so ENOTTY shows that the board gave
    // the answer.
    EXPECT_EQ(board::ioctl(fd, FIONREAD, &pending), -1);
    EXPECT_EQ(errno, ENOTTY);
    board::close(fd);
}

}  // namespace
