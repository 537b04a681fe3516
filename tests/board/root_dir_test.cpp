// The board's root under attack: links, hard links, FIFOs and a folder swapped for a link
// while the recorder's calls run. Every case runs with openat2 and with the component walk
// that stands in for it on kernels without the call.
#include "platform/board/root_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/board/board_fixture.h"

namespace {

using boardtest::BoardTest;
using kxtest::read_file;
namespace fs = std::filesystem;

// Compared after each test, so that a truncated or overwritten victim shows up at once.
constexpr const char *kOutsideText = "outside the root: never written\n";

// Runs each test once per resolver and plants a folder beside the root, in the same base folder.
// Its victim file is what a call would reach if it followed a link out of the root.
class RootDirTest : public BoardTest, public ::testing::WithParamInterface<board::PathResolver> {
  protected:
    void configure(board::BoardConfig &c) override { c.resolver = GetParam(); }
    void SetUp() override {
        BoardTest::SetUp();
        outside_ = tmp_.base() / "outside";
        fs::create_directories(outside_);
        std::ofstream(outside_ / "victim") << kOutsideText;
    }
    // The fixture checks that nothing but the root lies beside it; the planted folder
    // outside goes once the test has looked at it.
    void TearDown() override {
        // The error_code form does not throw, so the fixture's own TearDown runs even when the
        // removal fails. The order matters: that TearDown would count the folder as a stray.
        std::error_code ec;
        fs::remove_all(outside_, ec);
        BoardTest::TearDown();
    }
    std::vector<std::string> outside_names() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(outside_)) {
            names.push_back(e.path().filename().string());
        }
        // A directory iterator promises no order, so the names are sorted before they are compared
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path outside_;
};

// Turns the -1 and errno convention into one number, 0 or -errno, so that all kinds of calls fit
// one result column. The call is made while the argument is evaluated, so errno is still its own.
int result_of(int rc) {
    return rc < 0 ? -errno : 0;
}

int open_close(const char *path, int flags) {
    const int fd = board::open(path, flags, 0666);
    if (fd < 0) {
        return -errno;
    }
    board::close(fd);
    return 0;
}

int fopen_close(const char *path, const char *mode) {
    FILE *f = board::fopen(path, mode);
    if (f == nullptr) {
        return -errno;
    }
    std::fclose(f);
    return 0;
}

int scandir_of(const char *path) {
    // scandir allocates each entry and the array, and the caller frees both. Starting from null
    // leaves nothing to free when the call fails without setting it; n is negative then and the
    // loop is skipped.
    dirent **names = nullptr;
    const int n = board::scandir(path, &names, nullptr, alphasort);
    for (int i = 0; i < n; ++i) {
        std::free(names[i]);
    }
    std::free(names);
    return n < 0 ? -errno : 0;
}

TEST_P(RootDirTest, RefusesLinksHardLinksAndWhatIsNotARegularFile) {
    EXPECT_EQ(b_->root_dir().resolver(), GetParam());
    fs::create_directories(tmp_.card("data/normal"));
    // Two names inside the root now lead to the victim outside. No link has to be followed to
    // reach it, so only the file's link count gives it away.
    fs::create_hard_link(outside_ / "victim", tmp_.card("_kx.cfg"));
    fs::create_hard_link(outside_ / "victim", tmp_.card("data/normal/00000001-NOGPS00000001-1.kx"));
    // An empty file gets the same trap: having nothing to lose must not make a hard link
    // acceptable.
    std::ofstream(outside_ / "empty").close();
    fs::create_hard_link(outside_ / "empty", tmp_.card("data/normal/00000002-NOGPS00000002-1.kx"));
    fs::create_directory_symlink(outside_, tmp_.card("data/event"));
    ASSERT_EQ(mkfifo(tmp_.card("fifo.cfg").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(tmp_.dev("mtd3").c_str(), 0644), 0);
    // A folder sits where the recorder expects its report file.
    fs::create_directories(tmp_.flash("tmp1.log"));
    const char *rec = "/mnt/mmc/data/normal/00000001-NOGPS00000001-1.kx";

    // The rows tell the refusals apart: links, hard links and FIFOs give -EACCES, a folder opened
    // as a file gives -EISDIR, and mkdir on a taken name gives -EEXIST. Reading through a hard
    // link is allowed, since it changes nothing.
    const struct {
        const char *what;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"settings saved through a hard link",
         [] { return open_close("/mnt/mmc/_kx.cfg", O_RDWR | O_SYNC); }, -EACCES},
        {"recording created over a hard link",
         [rec] { return open_close(rec, O_WRONLY | O_CREAT | O_TRUNC); }, -EACCES},
        {"empty file created over a hard link",
         [] {
             return open_close("/mnt/mmc/data/normal/00000002-NOGPS00000002-1.kx",
                               O_WRONLY | O_CREAT | O_TRUNC);
         },
         -EACCES},
        {"hard link appended to", [rec] { return open_close(rec, O_WRONLY | O_APPEND); }, -EACCES},
        {"hard link truncated by fopen", [] { return fopen_close("/mnt/mmc/_kx.cfg", "w"); },
         -EACCES},
        {"hard link unlinked", [rec] { return result_of(board::unlink(rec)); }, -EACCES},
        {"hard link read", [] { return open_close("/mnt/mmc/_kx.cfg", O_RDONLY); }, 0},
        {"FIFO read", [] { return open_close("/mnt/mmc/fifo.cfg", O_RDONLY); }, -EACCES},
        {"FIFO written", [] { return open_close("/mnt/mmc/fifo.cfg", O_WRONLY | O_CREAT); },
         -EACCES},
        {"FIFO by fopen", [] { return fopen_close("/mnt/mmc/fifo.cfg", "r"); }, -EACCES},
        {"FIFO flash partition", [] { return open_close("/dev/mtd3", O_RDWR | O_NONBLOCK); },
         -EACCES},
        {"folder opened as a file", [] { return open_close("/usr/tmp1.log", O_RDONLY); }, -EISDIR},
        {"folder as report file", [] { return fopen_close("/usr/tmp1.log", "r"); }, -EISDIR},
        {"create through a linked folder",
         [] { return open_close("/mnt/mmc/data/event/new.kx", O_WRONLY | O_CREAT); }, -EACCES},
        {"mkdir through a linked folder",
         [] { return result_of(board::mkdir("/mnt/mmc/data/event/sub", 0777)); }, -EACCES},
        {"mkdir over a link", [] { return result_of(board::mkdir("/mnt/mmc/data/event", 0777)); },
         -EEXIST},
        {"stat of a link",
         [] {
             struct stat st {};
             return result_of(board::stat("/mnt/mmc/data/event", &st));
         },
         -EACCES},
        {"stat through a link",
         [] {
             struct stat st {};
             return result_of(board::stat("/mnt/mmc/data/event/victim", &st));
         },
         -EACCES},
        {"scandir of a link", [] { return scandir_of("/mnt/mmc/data/event"); }, -EACCES},
        {"unlink of a link", [] { return result_of(board::unlink("/mnt/mmc/data/event")); },
         -EACCES},
        {"unlink through a link",
         [] { return result_of(board::unlink("/mnt/mmc/data/event/victim")); }, -EACCES},
        {"scandir of a real folder", [] { return scandir_of("/mnt/mmc/data/normal"); }, 0},
    };
    // The rows share one tree and run in order. A refused call must leave the tree as it was, or
    // later rows and the checks below would meet a different one.
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
    }
    EXPECT_EQ(read_file(outside_ / "victim"), kOutsideText);
    // The victim has its own name and two in the root, which makes 3; the empty file has 1 + 1 =
    // 2. An unlink that went through would have lowered the count.
    EXPECT_EQ(fs::hard_link_count(outside_ / "victim"), 3u);
    EXPECT_EQ(fs::hard_link_count(outside_ / "empty"), 2u);
    EXPECT_EQ(outside_names(), (std::vector<std::string>{"empty", "victim"}));

    // A file with one name is written as ever, and O_TRUNC still truncates it.
    ASSERT_EQ(open_close("/mnt/mmc/data/normal/x.kx", O_WRONLY | O_CREAT), 0);
    // Written directly on the host, so that there are three bytes for O_TRUNC to remove.
    std::ofstream(tmp_.card("data/normal/x.kx")) << "old";
    const int fd = board::open("/mnt/mmc/data/normal/x.kx", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the caller's flags are kept";
    board::close(fd);
    EXPECT_EQ(fs::file_size(tmp_.card("data/normal/x.kx")), 0u);
    EXPECT_EQ(result_of(board::unlink("/mnt/mmc/data/normal/x.kx")), 0);
}

// A folder of the root and the flash folder are swapped for links out of the root, back
// and forth, while the recorder's calls create folders, recordings and report files there.
TEST_P(RootDirTest, FolderSwappedForALinkNeverCarriesACallOutside) {
    fs::create_directories(tmp_.card("data/normal"));
    const struct {
        fs::path folder;
        fs::path link;
    } swaps[] = {
        {tmp_.card("data"), tmp_.card("data.swap")},
        {tmp_.flash(), tmp_.root() / "usr.swap"},
    };
    for (const auto &s : swaps) {
        fs::create_directory_symlink(outside_, s.link);
    }
    // Mirrors data/normal, so that a path through the swapped link would find a real folder and
    // leave a file there. Without it such a call would just fail and the test would notice
    // nothing.
    fs::create_directories(outside_ / "normal");

    std::atomic<bool> done{false};
    std::atomic<int> exchanges{0};
    std::thread attacker([&] {
        while (!done.load()) {
            for (const auto &s : swaps) {
                // The exchange is atomic: the name is at every moment either the real folder or
                // the link, never missing. Each success flips the two, so the calls below meet
                // both states.
                if (renameat2(AT_FDCWD, s.folder.c_str(), AT_FDCWD, s.link.c_str(),
                              RENAME_EXCHANGE) == 0) {
                    ++exchanges;
                }
            }
        }
    });
    int created = 0;
    // One second or 20000 rounds, whichever ends first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < until; ++i) {
        const std::string name = "/mnt/mmc/data/normal/" + std::to_string(i) + ".kx";
        // Results are not asserted in this loop, because any call may meet the link and be
        // refused. What counts is where nothing has turned up afterwards.
        board::mkdir("/mnt/mmc/data/normal", 0777);
        const int fd = board::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) {
            ++created;
            board::write(fd, "frame", 5);
            board::close(fd);
        }
        // The redirections create files under /usr, which is the second folder being swapped,
        // while ls and du read from the first.
        board::system("ls -1 -r /mnt/mmc/data/normal > /usr/tmp2.log");
        board::system("du /mnt/mmc/data/normal > /usr/tmp3.log");
        if (FILE *f = board::fopen("/usr/tmp1.log", "w")) {
            std::fclose(f);
        }
        board::unlink(name.c_str());
    }
    done.store(true);
    attacker.join();

    // Both counts must be above zero: without exchanges there was no race, and without a created
    // file every call was refused and the rest proves little.
    EXPECT_GT(exchanges.load(), 0);
    EXPECT_GT(created, 0);
    // A report file that escaped would lie directly in the outside folder, a recording in its
    // normal folder, so both are checked.
    EXPECT_EQ(outside_names(), (std::vector<std::string>{"normal", "victim"}));
    EXPECT_TRUE(fs::is_empty(outside_ / "normal"));
    EXPECT_EQ(read_file(outside_ / "victim"), kOutsideText);
}

INSTANTIATE_TEST_SUITE_P(Resolvers, RootDirTest,
                         ::testing::Values(board::PathResolver::beneath, board::PathResolver::walk),
                         [](const auto &param_info) {
                             // Gives the two runs readable names in the test output in place of
                             // index numbers.
                             return param_info.param == board::PathResolver::beneath ? "openat2"
                                                                                     : "walk";
                         });

}  // namespace
