/*
 * Checks how removable drives are found and searched. On a real host the list comes from joining
 * the mount table with the removable flags of the block devices; the fixture builds small copies
 * of both in a temporary folder and points DriveSources at them. An environment variable can
 * replace that list with a colon-separated one, and FirstDriveHolding then looks through the roots
 * in order.
 */
#include "platform/desktop/drives.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using kxtest::ScopedEnv;
using kxtest::TempDir;
using Roots = std::vector<std::string>;

// A host with a fixed disk, a USB card reader (partition sdb1), an SD slot (whole-disk
// mmcblk0, partition mmcblk0p1) and a pseudo file system.
class DrivesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_.write("sys/block/sda/removable", "0\n");
        // A partition's folder has no removable flag of its own here; the flag is on the disk
        // above it, so sdb1 counts as removable through sdb.
        scratch_.write("sys/block/sda/sda2/partition", "2\n");
        scratch_.write("sys/block/sdb/removable", "1\n");
        scratch_.write("sys/block/sdb/sdb1/partition", "1\n");
        scratch_.write("sys/block/mmcblk0/removable", "1\n");
        scratch_.write("sys/block/mmcblk0/mmcblk0p1/partition", "1\n");
        // This device has no partitions: it is mounted as a whole, so its flag is found under its
        // own name.
        scratch_.write("sys/block/sdc/removable", "1\n");
        sources_.sys_block = scratch_ / "sys/block";
        sources_.mounts = scratch_ / "mounts";
    }
    void mounts(const std::string &table) { scratch_.write("mounts", table); }

    TempDir scratch_;
    desktop::DriveSources sources_;
};

TEST_F(DrivesTest, KeepsRemovableMountsSortedByMountPoint) {
    mounts(
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /media/user/ZCARD vfat rw 0 0\n"
        "/dev/mmcblk0p1 /media/user/MY\\040CARD vfat rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdc /mnt/whole exfat rw 0 0\n");
    // The mount table writes a space as \040, which has to be decoded. The fixed disk and the two
    // pseudo file systems drop out, the rest is sorted by path and not by table order, and each
    // root gets a closing slash.
    EXPECT_EQ(desktop::RemovableDrivesFrom(sources_),
              (Roots{"/media/user/MY CARD/", "/media/user/ZCARD/", "/mnt/whole/"}));
}

TEST_F(DrivesTest, ALaterMountOnTheSamePointWins) {
    mounts(
        "/dev/sdb1 /media/card vfat rw 0 0\n"
        "/dev/sda2 /media/card ext4 rw 0 0\n");
    // The later mount hides the card, and it belongs to the fixed disk, so the path is no longer a
    // removable drive.
    EXPECT_TRUE(desktop::RemovableDrivesFrom(sources_).empty());
}

TEST_F(DrivesTest, MissingTablesGiveNoDrives) {
    sources_.mounts = scratch_ / "absent";
    EXPECT_TRUE(desktop::RemovableDrivesFrom(sources_).empty());
}

TEST_F(DrivesTest, KxDrivesReplacesTheHostList) {
    {
        ScopedEnv drives(desktop::kDrivesVariable, "/tmp/card one:/srv/card2/");
        EXPECT_EQ(desktop::RemovableDrives(), (Roots{"/tmp/card one/", "/srv/card2/"}));
    }
    {
        ScopedEnv drives(desktop::kDrivesVariable, "");
        EXPECT_TRUE(desktop::RemovableDrives().empty());  // set but empty: no drives at all
    }
}

TEST(DrivesFromList, SplitsOnColonsAndSkipsEmptyEntries) {
    struct Case {
        std::string list;
        Roots roots;
    };
    const Case cases[] = {
        {"", {}},
        {"/a", {"/a/"}},
        {"/a/::/b", {"/a/", "/b/"}},
        {":/c:", {"/c/"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(desktop::DrivesFromList(c.list), c.roots) << c.list;
    }
}

TEST(FirstDriveHolding, TakesTheFirstRootInOrderWithTheFile) {
    TempDir scratch;
    scratch.write("one/other.txt", "");
    std::filesystem::create_directories(scratch.path() / "two/_kx.cfg");  // a folder, not a file
    scratch.write("three/_kx.cfg", "x");
    scratch.write("four/_kx.cfg", "y");
    // The first folder lacks the file and the second has a folder of that name, which does not
    // count. Both later ones hold the file, so the order of the list decides for the third.
    const Roots roots = desktop::DrivesFromList(scratch / "one" + ":" + scratch / "two" + ":" +
                                                scratch / "three" + ":" + scratch / "four");
    EXPECT_EQ(desktop::FirstDriveHolding(roots, "_kx.cfg"), scratch / "three" + "/");
    EXPECT_EQ(desktop::FirstDriveHolding(roots, "missing"), std::nullopt);
}

}  // namespace
