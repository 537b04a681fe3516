/*
 * Checks that opening a document starts a program with the path as a single argument, and that the
 * service can be swapped for a recorder. The spawning tests run a small script that writes down
 * what it received, then wait for its output file, since the opener returns no output itself. The
 * recorder replaces the shared opener only while its scoped object lives.
 */
#include "platform/desktop/shell.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using kxtest::TempDir;

// Waits (bounded) for a file the spawned program writes when it is done.
std::string wait_for_file(const std::string &path) {
    // At most 3000 sleeps of 10 ms, about 30 seconds. If the file never appears, the stream fails
    // to open and the result is empty, so the caller's comparison fails instead of hanging.
    for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in for xdg-open that writes its argument count and arguments into a file.
class FakeOpenProgram {
  public:
    // The script writes to out.tmp and then renames it to out, so the waiting side cannot see a
    // half-written file under the final name.
    FakeOpenProgram() {
        program_ =
            scratch_.write("fake-open",
                           "#!/bin/sh\n"
                           "printf '%s|%s' \"$#\" \"$1\" > \"" +
                               (scratch_ / "out.tmp") + "\"\n" + "mv \"" + (scratch_ / "out.tmp") +
                               "\" \"" + (scratch_ / "out") + "\"\n");
        ::chmod(program_.c_str(), 0755);
    }
    const std::string &program() const { return program_; }
    std::string output() const { return wait_for_file(scratch_ / "out"); }
    const TempDir &scratch() const { return scratch_; }

  private:
    TempDir scratch_;
    std::string program_;
};

TEST(SpawnShellOpener, PassesThePathAsOneUntouchedArgument) {
    // The second path is full of shell syntax; if a shell ever parsed it, the words would split or
    // a touch command would run.
    const std::string paths[] = {
        "/tmp/report 2026-12-17.xls",
        "/tmp/a'b\"c; touch pwned $(touch pwned2) `touch pwned3` |x&y",
    };
    for (const auto &path : paths) {
        // A fresh folder per path, so an output file left by the previous round cannot be taken
        // for this one's.
        FakeOpenProgram fake;
        desktop::SpawnShellOpener opener(fake.program());
        ASSERT_TRUE(opener.open(path));
        EXPECT_EQ(fake.output(), "1|" + path);
        EXPECT_FALSE(std::filesystem::exists("pwned"));
        EXPECT_FALSE(std::filesystem::exists(fake.scratch() / "pwned"));
    }
}

// A leading dash would be read as an option by the started program, so the path arrives with ./ in
// front.
TEST(SpawnShellOpener, APathThatLooksLikeAnOptionStaysAPath) {
    FakeOpenProgram fake;
    desktop::SpawnShellOpener opener(fake.program());
    ASSERT_TRUE(opener.open("--help.xls"));
    EXPECT_EQ(fake.output(), "1|./--help.xls");
}

TEST(SpawnShellOpener, FailsWhenTheProgramCannotStart) {
    TempDir scratch;
    desktop::SpawnShellOpener opener(scratch / "no-such-program");
    EXPECT_FALSE(opener.open("/tmp/x.xls"));
    EXPECT_FALSE(opener.open(""));
}

TEST(ShellOpenerService, TestsRecordTheCallInsteadOfStartingAProgram) {
    desktop::RecordingShellOpener recorder;
    {
        desktop::ScopedShellOpener use(recorder);
        EXPECT_TRUE(desktop::shell_opener().open("/home/u/Desktop/CAR_2026-12-17.xls"));
        // The recorder then reports failure but still records the path, which is why both appear
        // below.
        recorder.set_result(false);
        EXPECT_FALSE(desktop::shell_opener().open("/x"));
    }
    EXPECT_EQ(recorder.opened(),
              (std::vector<std::string>{"/home/u/Desktop/CAR_2026-12-17.xls", "/x"}));
    // Leaving the scope must take the recorder out of service again.
    EXPECT_NE(&desktop::shell_opener(), &recorder);
}

}  // namespace
