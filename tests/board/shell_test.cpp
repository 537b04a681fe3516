/*
 * Runs recorder command lines through the board's own shell and checks exit status, printed text
 * and the files left behind. Recorder paths such as /mnt/mmc and /usr stand for folders below a
 * temporary root, so results are read back from there. The fixture lays out a small card whose
 * file sizes give the figures expected from du, df and dosfsck. Console text builds up between
 * commands, so tests clear it before a command whose output they compare. Other tests plant links
 * and card faults to see commands refused.
 */
#include "platform/board/shell.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/board/board_fixture.h"

namespace {

using boardtest::BoardTest;
using kxtest::read_file;
using kxtest::TempDir;
namespace fs = std::filesystem;

// Host programs of the same names that would leave a mark if anything ran them.
class HostShellTrap {
  public:
    // The old PATH is saved before it is replaced; an unset one is kept as empty text, since a
    // string cannot be built from null. Afterwards PATH names only the trap folder, so even a host
    // shell started by its full path would find these programs when it looks up date or ls.
    HostShellTrap() : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        for (const char *name : {"sh", "date", "echo", "cat", "ls", "du", "df", "rm", "dosfsck",
                                 "mount", "mknod", "insmod"}) {
            const fs::path p = dir_.path() / name;
            // Each fake program adds its name and arguments to the marker file, so the mere
            // existence of that file shows that something ran.
            std::ofstream(p) << "#!/bin/sh\necho \"$0 $*\" >> " << marker().string() << "\n";
            fs::permissions(p, fs::perms::owner_all);
        }
        setenv("PATH", dir_.path().c_str(), 1);
    }
    // The body runs before dir_ is deleted, so PATH never points at a folder that is gone.
    ~HostShellTrap() { setenv("PATH", old_path_.c_str(), 1); }
    fs::path marker() const { return dir_.path() / "ran"; }

  private:
    TempDir dir_;
    std::string old_path_;
};

class ShellTest : public BoardTest {
  protected:
    // Fixes the free space so that the df line is predictable: of 1000000 blocks 250000 are free,
    // leaving 750000 used, or 75%.
    void configure(board::BoardConfig &c) override { c.card.free_kib = 250000; }
    void SetUp() override {
        // The base class comes first, as the board and the card folders have to exist before files
        // are put on them.
        BoardTest::SetUp();
        write_card_file("data/normal/00000100-20120315-110000-1.kx", "x");
        // Sizes count in whole KiB, rounded up: 2000 bytes make 2 and the one-byte file makes 1,
        // so du gives 3 for this folder, and 5 for the 5000 bytes in event.
        write_card_file("data/normal/00000123-20120315-120000-1.kx", std::string(2000, 'n'));
        write_card_file("data/event/00000130-20120315-120500-2.kx", std::string(5000, 'e'));
        write_card_file("fsck0000.rec", "f");
        write_card_file("fsck0001.rec", "f");
        write_card_file("FSCK_keep.txt", "k");
        std::ofstream(tmp_.flash("user_gpio.ko")) << "module";
    }
    std::string output(const std::string &where) const {
        if (where == "console") {
            return b_->console().text();
        }
        // Drops the leading slash, because joining an absolute path would replace the root instead
        // of extending it.
        return read_file(tmp_.root() / where.substr(1));
    }
};

TEST_F(ShellTest, RecorderCommandsPrintWhatTheRecorderParsesAndStayInsideTheRoot) {
    const std::vector<std::string> host_paths = {
        "/usr/tmp1.log", "/usr/tmp2.log", "/usr/tmp3.log", "/usr/filelist.txt", "/mnt/mmc", "/1"};
    // Some of these paths may exist on the host already, so the test compares before and after
    // instead of expecting them to be absent.
    std::vector<bool> existed;
    for (const auto &p : host_paths)
        existed.push_back(fs::exists(p));
    HostShellTrap trap;

    // The order of the cases matters, because files keep what earlier ones wrote: the second line
    // of system.log and the later lines of filelist.txt are appended, and copy.txt needs tmp3.log
    // from du. A listing that matches nothing returns 1 and leaves its output file empty.
    const struct {
        const char *command;
        int status;
        const char *where;  // "console" or the recorder path written
        const char *text;   // its whole content afterwards
    } cases[] = {
        {"date", 0, "console", "Thu Mar 15 21:00:00 UTC 2012\n"},
        {"date >> /mnt/mmc/system.log", 0, "/mnt/mmc/system.log", "Thu Mar 15 21:00:00 UTC 2012\n"},
        {"echo 'system started.' >> /mnt/mmc/system.log", 0, "/mnt/mmc/system.log",
         "Thu Mar 15 21:00:00 UTC 2012\nsystem started.\n"},
        {"ls -1 -r /mnt/mmc/data/normal > /usr/tmp2.log", 0, "/usr/tmp2.log",
         "00000123-20120315-120000-1.kx\n00000100-20120315-110000-1.kx\n"},
        {"ls -1Rr /mnt/mmc/data/event/*.kx > /usr/filelist.txt", 0, "/usr/filelist.txt",
         "/mnt/mmc/data/event/00000130-20120315-120500-2.kx\n"},
        {"ls -1Rr /mnt/mmc/data/normal/*.kx >> /usr/filelist.txt", 0, "/usr/filelist.txt",
         "/mnt/mmc/data/event/00000130-20120315-120500-2.kx\n"
         "/mnt/mmc/data/normal/00000123-20120315-120000-1.kx\n"
         "/mnt/mmc/data/normal/00000100-20120315-110000-1.kx\n"},
        {"ls -1Rr /mnt/mmc/data/gps/*.log > /usr/tmp2.log", 1, "/usr/tmp2.log", ""},
        {"du /mnt/mmc/data/normal > /usr/tmp3.log", 0, "/usr/tmp3.log",
         "3\t/mnt/mmc/data/normal\n"},
        {"df /mnt/mmc/ > /usr/tmp1.log", 0, "/usr/tmp1.log",
         "Filesystem           1K-blocks      Used Available Use% Mounted on\n"
         "/dev/mmcblk0p1         1000000    750000    250000  75% /mnt/mmc\n"},
        {"cat /usr/tmp3.log >> /mnt/mmc/copy.txt", 0, "/mnt/mmc/copy.txt",
         "3\t/mnt/mmc/data/normal\n"},
        {"cat /usr/tmp3.log >> /mnt/mmc/copy.txt", 0, "/mnt/mmc/copy.txt",
         "3\t/mnt/mmc/data/normal\n3\t/mnt/mmc/data/normal\n"},
    };
    for (const auto &c : cases) {
        // Only the console is cleared between cases; the files are left to grow.
        b_->console().clear();
        EXPECT_EQ(b_->shell().run(c.command), c.status) << c.command;
        EXPECT_EQ(output(c.where), c.text) << c.command;
    }

    // Commands whose effect is on the card or the board rather than in their output.
    b_->console().clear();
    // The recorder's name for the checker includes its folder, and the first line printed is the
    // program's version line.
    EXPECT_EQ(b_->shell().run("/usr/dosfsck -a -w /dev/mmcblk0p1"), 0);
    EXPECT_EQ(board::split_lines(b_->console().text()).at(0),
              "dosfsck 2.11, 12 Mar 2005, FAT32, LFN");
    EXPECT_EQ(b_->shell().run("mount -o remount /mnt/mmc"), 0);
    EXPECT_EQ(b_->shell().run("rm -f /mnt/mmc/fsck*.rec"), 0);
    EXPECT_FALSE(fs::exists(tmp_.card("fsck0000.rec")));
    EXPECT_FALSE(fs::exists(tmp_.card("fsck0001.rec")));
    EXPECT_TRUE(fs::exists(tmp_.card("FSCK_keep.txt")));
    EXPECT_EQ(b_->shell().run("rm -f /mnt/mmc/fsck*.rec"), 0);  // nothing left: still quiet
    EXPECT_EQ(b_->shell().run("mknod /dev/user_gpio c 243 0"), 0);
    EXPECT_EQ(b_->shell().run("insmod /usr/user_gpio.ko"), 0);
    EXPECT_TRUE(b_->user_gpio().present());

    EXPECT_FALSE(b_->watchdog().armed());
    b_->console().clear();
    // The read is refused, but the open before it has already armed the watchdog.
    EXPECT_EQ(b_->shell().run("cat /dev/watchdog"), 1);
    EXPECT_EQ(b_->console().error_lines(),
              std::vector<std::string>{"cat: read error: Invalid argument"});
    EXPECT_TRUE(b_->watchdog().armed());  // opened, so it runs until the board resets
    EXPECT_EQ(b_->shell().run("cat 1 > /dev/watchdog"), 1);

    // Nothing a shell would run was run, and nothing was written outside the root.
    EXPECT_FALSE(fs::exists(trap.marker()));
    EXPECT_TRUE(tmp_.outside().empty());
    for (size_t i = 0; i < host_paths.size(); ++i) {
        EXPECT_EQ(fs::exists(host_paths[i]), existed[i]) << host_paths[i];
    }
    // The 8 are the commands run after the table: dosfsck, mount, rm twice, mknod, insmod and cat
    // twice. Failed commands count as well.
    EXPECT_EQ(b_->shell().history().size(), std::size(cases) + 8);
}

// The status tells the kind of refusal: 2 for a line that needs real shell syntax such as a
// separator, pipe or substitution, 127 for an unknown command, and 1 for a known command whose
// arguments are not accepted.
TEST_F(ShellTest, OnlySingleKnownCommandsRunAndEveryOneIsRecorded) {
    const struct {
        const char *command;
        int status;
    } cases[] = {
        {"ls /mnt/mmc; rm -f /mnt/mmc/FSCK_keep.txt", 2},
        {"rm -f /mnt/mmc/FSCK_keep.txt && echo", 2},
        {"echo `rm /mnt/mmc/FSCK_keep.txt`", 2},
        {"echo $(id)", 2},
        {"cat /mnt/mmc/FSCK_keep.txt | rm", 2},
        {"reboot", 127},
        {"date -s 2020.01.01-00:00:00", 1},
        {"rm /mnt/mmc/../../outside", 1},
        {"echo x > /mnt/mmc/../../outside", 1},
        {"insmod /usr/other.ko", 1},
        {"mount /dev/sda1 /mnt/mmc", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(b_->shell().run(c.command), c.status) << c.command;
    }
    // The second case would have deleted this file with its first half, so a line with a separator
    // is refused as a whole before any of it runs.
    EXPECT_TRUE(fs::exists(tmp_.card("FSCK_keep.txt")));
    // The refused "date -s" must not have moved the board's clock.
    EXPECT_EQ(clock_.now_us(), boardtest::kStartUs);
    // A copy, so the extra reboot further down does not show in it. Index 5 is the sixth case.
    const auto h = b_->shell().history();
    ASSERT_EQ(h.size(), std::size(cases));
    EXPECT_EQ(h[5].line, "reboot");
    EXPECT_EQ(h[5].status, 127);
    // The exit code sits in the second byte of a wait status, so 127 becomes 32512.
    EXPECT_EQ(board::system("reboot"), 127 << 8);  // a wait status, as system() gives
}

TEST_F(ShellTest, RedirectionsToTheCardObeyItsFaults) {
    b_->card().set_write_protected(true);
    // With write protection the redirection fails before the file is created.
    EXPECT_EQ(b_->shell().run("echo 'write error.' >> /mnt/mmc/system.log"), 1);
    EXPECT_FALSE(fs::exists(tmp_.card("system.log")));
    EXPECT_EQ(b_->shell().run("rm -f /mnt/mmc/FSCK_keep.txt"), 1);
    b_->card().set_write_protected(false);
    // With 0 the very first write fails, so the log holds nothing afterwards.
    b_->card().fail_writes_after(0, board::WriteFault::eio);
    EXPECT_EQ(b_->shell().run("date >> /mnt/mmc/system.log"), 1);
    EXPECT_EQ(read_file(tmp_.card("system.log")), "");
    b_->card().set_removed(true);
    b_->console().clear();
    // The output goes to /usr, which is not on the card, so the heading is still written; only the
    // card's own line is missing and the status is 1.
    EXPECT_EQ(b_->shell().run("df /mnt/mmc/ > /usr/tmp1.log"), 1);
    EXPECT_EQ(read_file(tmp_.flash("tmp1.log")),
              "Filesystem           1K-blocks      Used Available Use% Mounted on\n");
}

// With -r the names run backwards, so normal comes before event; each folder gets a heading and a
// blank line parts the sections. du prints the subfolders first and their sum last, 5 + 3 = 8,
// adding nothing for the folders themselves.
TEST_F(ShellTest, ListingsOfFoldersAndRecursiveListings) {
    b_->shell().run("ls -1Rr /mnt/mmc/data > /usr/l.txt");
    EXPECT_EQ(
        read_file(tmp_.flash("l.txt")),
        "/mnt/mmc/data:\nnormal\nevent\n\n"
        "/mnt/mmc/data/normal:\n00000123-20120315-120000-1.kx\n00000100-20120315-110000-1.kx\n\n"
        "/mnt/mmc/data/event:\n00000130-20120315-120500-2.kx\n");
    b_->shell().run("du /mnt/mmc/data > /usr/d.txt");
    EXPECT_EQ(read_file(tmp_.flash("d.txt")),
              "5\t/mnt/mmc/data/event\n3\t/mnt/mmc/data/normal\n8\t/mnt/mmc/data\n");
}

}  // namespace

// Links planted where the recorder sizes and lists the card: at the named path and below
// it. Nothing behind a link is listed, counted or entered.
TEST_F(ShellTest, ListingsAndSizesNeverFollowALinkAtAnyDepth) {
    const fs::path outside = tmp_.base() / "outside";
    fs::create_directories(outside / "deep");
    // Large on purpose: following a link to it would add 300 to the sizes below.
    std::ofstream(outside / "big.kx") << std::string(300 * 1024, 'o');
    std::ofstream(outside / "deep" / "99999999-20120315-120000-1.kx") << "o";
    // The links cover different places: a folder link inside a listed folder, a file link among
    // the recordings, and two folder links that commands name directly, one on the card and one
    // under /usr.
    fs::create_directory_symlink(outside, tmp_.card("data/normal/linked"));
    fs::create_symlink(outside / "big.kx", tmp_.card("data/event/00000131-20120315-120600-2.kx"));
    fs::create_directory_symlink(outside, tmp_.card("data/gps"));
    fs::create_directory_symlink(outside, tmp_.flash("old"));

    // A link named in the command is refused with status 1, with or without a slash after it. A
    // link met further down is listed by name but neither entered nor counted, so du still gives
    // 5, 3 and 8.
    const struct {
        const char *command;
        int status;
        const char *out;
        const char *err;
    } cases[] = {
        {"du /mnt/mmc/data/gps", 1, "", "du: /mnt/mmc/data/gps: Permission denied\n"},
        {"du /mnt/mmc/data/gps/", 1, "", "du: /mnt/mmc/data/gps/: Permission denied\n"},
        {"du /mnt/mmc/data/event/00000131-20120315-120600-2.kx", 1, "",
         "du: /mnt/mmc/data/event/00000131-20120315-120600-2.kx: Permission denied\n"},
        {"du /mnt/mmc/data", 0,
         "5\t/mnt/mmc/data/event\n3\t/mnt/mmc/data/normal\n8\t/mnt/mmc/data\n", ""},
        {"ls -1Rr /mnt/mmc/data/gps", 1, "", "ls: /mnt/mmc/data/gps: Permission denied\n"},
        {"ls -1 -r /usr/old", 1, "", "ls: /usr/old: Permission denied\n"},
        {"ls -1Rr /mnt/mmc/data", 0,
         "/mnt/mmc/data:\nnormal\ngps\nevent\n\n"
         "/mnt/mmc/data/normal:\nlinked\n00000123-20120315-120000-1.kx\n"
         "00000100-20120315-110000-1.kx\n\n"
         "/mnt/mmc/data/event:\n00000131-20120315-120600-2.kx\n00000130-20120315-120500-2.kx\n",
         ""},
        {"ls -1Rr /mnt/mmc/data/gps/*.log", 1, "",
         "ls: /mnt/mmc/data/gps/*.log: Permission denied\n"},
        {"rm -f /mnt/mmc/data/gps", 1, "",
         "rm: can't remove '/mnt/mmc/data/gps': Permission denied\n"},
    };
    for (const auto &c : cases) {
        b_->console().clear();
        EXPECT_EQ(b_->shell().run(c.command), c.status) << c.command;
        // Output and errors both land on the console, so the expected text is the one followed by
        // the other.
        EXPECT_EQ(b_->console().text(), std::string(c.out) + c.err) << c.command;
    }
    // df and dosfsck count the card's own files only.
    b_->card().set_free_kib(std::nullopt);
    b_->console().clear();
    b_->shell().run("df /mnt/mmc/");
    // Six files rounded up to whole KiB make 2 + 1 + 5 + 1 + 1 + 1 = 11 used and 999989 free. The
    // tiny share is rounded up to 1%.
    EXPECT_NE(b_->console().text().find("1000000        11    999989   1% /mnt/mmc"),
              std::string::npos)
        << b_->console().text();
    b_->console().clear();
    b_->shell().run("/usr/dosfsck -a -w /dev/mmcblk0p1");
    // The six are the three recordings, the two fsck files and FSCK_keep.txt; the links are left
    // out. 1000000 KiB in 31250 clusters is 32 KiB each, so the 11 KiB in use come to one cluster.
    EXPECT_NE(b_->console().text().find("/dev/mmcblk0p1: 6 files, 1/31250 clusters"),
              std::string::npos)
        << b_->console().text();
    EXPECT_TRUE(fs::exists(outside / "big.kx"));
    // This folder lies beside the root and was made by the test, so the test removes it.
    fs::remove_all(outside);
}
