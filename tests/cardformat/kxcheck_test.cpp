// The kxcheck program as a test script runs it: exit status, messages, memory.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cardformat/byte_reader.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace {

using cardformat::kMaxStoredPayload;
using cardformat::kRecordingSizeLimit;

struct Outcome {
    int status = -1;  // exit status, -1 when killed or not ended in time
    std::string out, err;
    long peak_kib = 0;  // the child's peak resident set
};

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs kxcheck with its output in files of dir; a child that has not ended within the bound
// is killed (a FIFO must not make it wait for a writer).
Outcome kxcheck(const kxtest::TempDir &dir, std::vector<std::string> args) {
    args.insert(args.begin(), KXCHECK_PROGRAM);
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string out = dir / "out.txt", err = dir / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        ADD_FAILURE() << "kxcheck did not end";
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_kib = usage.ru_maxrss;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

TEST(KxcheckProgram, RefusesWhatIsNoRecordingWithStatus2) {
    kxtest::TempDir dir;
    const std::string folder = dir / "folder.kx";
    const std::string fifo = dir / "fifo.kx";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        std::string path;
        const char *message;
    } cases[] = {
        {folder, "is a folder"},
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir / "missing.kx", "No such file"},
    };
    for (const auto &c : cases) {
        const Outcome run = kxcheck(dir, {c.path});
        EXPECT_EQ(run.status, 2) << c.path << "\n" << run.err;
        EXPECT_NE(run.err.find("kxcheck: " + c.path + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    const Outcome usage = kxcheck(dir, {"--bogus", folder});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("usage: kxcheck"), std::string::npos) << usage.err;
}

TEST(KxcheckProgram, ExitStatusAndSummary) {
    kxtest::TempDir dir;
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    b.add(FRAME_TYPE_I, 1331845200, 0, 400);
    b.add(FRAME_TYPE_AUDIO, 1331845200, 0, 4096);
    ASSERT_TRUE(fixtures::write_file(dir / "short-audio.kx", b.close()));

    const Outcome bad = kxcheck(dir, {"--summary", dir / "short-audio.kx"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("violation: frame at 428: audio payload of 4096 bytes, not 8192\n"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("1 violation(s)\n"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("stime: 1331845200 (2012-03-15 21:00:00 UTC)\n"), std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("time_zone: 21 (UTC+09:00)\n"), std::string::npos) << bad.out;

    fixtures::RecordingBuilder cut(fixtures::one_camera_trailer());
    cut.add(FRAME_TYPE_I, 1331845200, 0, 400);
    std::vector<uint8_t> bytes = cut.bytes();
    bytes.resize(bytes.size() - 10);
    ASSERT_TRUE(fixtures::write_file(dir / "cut.kx", bytes));
    const Outcome partial = kxcheck(dir, {"--no-trailer", "--summary", dir / "cut.kx"});
    EXPECT_EQ(partial.status, 0) << partial.out;
    EXPECT_NE(partial.out.find("no trailer\n"), std::string::npos) << partial.out;
}

// A 4 GiB sparse file: frames of the largest size up to the size limit and past it, a hole,
// a trailer in the last 112 bytes. Reading it whole would cost gigabytes; the check costs a
// few megabytes and names both faults.
TEST(KxcheckProgram, SparseFourGibFileIsCheckedInBoundedMemory) {
    constexpr off_t kFourGib = off_t{1} << 32;
    constexpr long kPeakLimitKib = 64 * 1024;
    kxtest::TempDir dir;
    const std::string path = dir / "huge.kx";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    fixtures::RecordingBuilder b(fd, fixtures::one_camera_trailer());
    b.add(FRAME_TYPE_I, 1331845200, 0, kMaxStoredPayload);
    while (b.links().offset() <= kRecordingSizeLimit) {
        b.add(FRAME_TYPE_P, 1331845200, 0, kMaxStoredPayload);
    }
    ASSERT_TRUE(b.file_ok());
    const auto trailer = cardformat::record_bytes(b.links().close(25));
    ASSERT_EQ(ftruncate(fd, kFourGib), 0);
    ASSERT_EQ(pwrite(fd, trailer.data(), trailer.size(), kFourGib - off_t{sizeof(FILEINFO)}),
              static_cast<ssize_t>(trailer.size()));
    ::close(fd);

    const Outcome run = kxcheck(dir, {path});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("file of 4294967296 bytes: offsets beyond 32 bits"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("frame at 524943360 starts beyond the 524288000-byte limit"),
              std::string::npos)
        << run.out;
    EXPECT_GT(run.peak_kib, 0);

    // What the file's size adds: the checker on a recording of one frame as the baseline.
    const std::string small = dir / "small.kx";
    const int small_fd = ::open(small.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(small_fd, 0);
    fixtures::RecordingBuilder one(small_fd, fixtures::one_camera_trailer());
    one.add(FRAME_TYPE_I, 1331845200, 0, kMaxStoredPayload);
    one.close();
    ASSERT_TRUE(one.file_ok());
    ::close(small_fd);
    const Outcome baseline = kxcheck(dir, {small});
    EXPECT_LT(run.peak_kib - baseline.peak_kib, kPeakLimitKib / 2);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' shadow memory alone exceeds this; without them it is the whole bound.
    EXPECT_LT(run.peak_kib, kPeakLimitKib);
#endif
}

}  // namespace
