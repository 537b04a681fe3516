// Version record, key reading, card preparation, thread start and the stop handshake.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/board/scenario.h"
#include "recorder/base/version.h"
#include "recorder/board/driver.h"
#include "recorder/board/wd.h"
#include "recorder/devices/keys.h"
#include "recorder/record/sdrec.h"
#include "recorder/record/tasks.h"
#include "recorder/startup/card.h"
#include "recorder/startup/main.h"
#include "tests/recorder/recorder_fixture.h"
#include "tests/support/sanitizer_skip.h"

namespace {

using recordertest::RecorderTest;
using recordertest::version_record;

size_t count_lines(const std::vector<std::string> &lines, const std::string &text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// ---- Version record -------------------------------------------------------------------

class Version : public RecorderTest {
  protected:
    // The flash partition: `blocks` erased blocks, the record in block `at` (-1: none).
    void write_flash(int at, size_t size = 0x200000) {
        std::vector<uint8_t> flash(size, 0xFF);
        if (at >= 0) {
            const auto record = version_record("KX-Q118E", 5);
            // Block 2, for example, starts at 0x140000. The default size has room for exactly
            // eight blocks, so a block number above 7 would make the copy run past the vector.
            std::copy(record.begin(), record.end(), flash.begin() + 0x100000 + at * 0x20000);
        }
        std::ofstream(root_.dev("mtd3"), std::ios::binary)
            .write(reinterpret_cast<const char *>(flash.data()),
                   static_cast<std::streamsize>(flash.size()));
    }
};

// Blocks 0 and 1 are erased, so each adds one "Read Next Block." line and the search goes on; the
// record in block 2 ends it.
TEST_F(Version, RecordInTheThirdBlock) {
    write_flash(2);
    vesk_version v{};
    ASSERT_EQ(get_system_version(&v), 0);
    EXPECT_EQ(v.model_id, 5u);
    EXPECT_EQ(v.sw_version, 0x01020341u);
    EXPECT_EQ(console_lines(), (std::vector<std::string>{"Read Next Block.", "Read Next Block.",
                                                         "Success MAGIC Number QWRM."}));
}

// Each failure has its own result: -1 without a partition, -2 for a short read, -3 when all eight
// blocks lack the magic number. The size 0x120010 leaves only 16 bytes of the block at 0x120000,
// so the search passes the first block and fails on reading the second.
TEST_F(Version, Failures) {
    const struct {
        const char *name;
        bool flash;
        int at;
        size_t size;
        int result;
        const char *last_line;
    } cases[] = {
        {"no partition", false, 0, 0, -1, nullptr},
        {"no magic in eight blocks", true, -1, 0x200000, -3, "get_version: invalid magic number."},
        {"partition ends inside the second block", true, -1, 0x120010, -2,
         "get_version: size mismatch."},
    };
    for (const auto &k : cases) {
        std::filesystem::remove(root_.dev("mtd3"));
        b_->console().clear();
        if (k.flash)
            write_flash(k.at, k.size);
        vesk_version v{};
        EXPECT_EQ(get_system_version(&v), k.result) << k.name;
        const auto lines = console_lines();
        if (k.last_line != nullptr) {
            ASSERT_FALSE(lines.empty()) << k.name;
            EXPECT_EQ(lines.back(), k.last_line) << k.name;
        } else {
            EXPECT_TRUE(lines.empty()) << k.name;
        }
    }
}

// KX-Q118E gives 1 for id 9 but 0 for ids 0 and 10, and the id is stored even then. KX-Q110N runs
// as model 4 with id 1 as well as id 9. Hardware and software versions are stored whatever the
// result; the name is checked only for result 1.
TEST_F(Version, CheckVersion) {
    const struct {
        const char *name;
        uint32_t model_id;
        int result;
        uint32_t runs_as;
    } cases[] = {
        {"KX-Q118E", 0, 0, 0}, {"KX-Q118E", 10, 0, 10}, {"KX-Q118E", 9, 1, 9},
        {"KX-Q110N", 1, 1, 4}, {"KX-Q110N", 9, 1, 4},
    };
    for (const auto &k : cases) {
        system_state_reset();
        const auto bytes = version_record(k.name, k.model_id, 4, 0x01000042);
        vesk_version v{};
        // Copies raw bytes, so version_record has to lay them out as vesk_version does and supply
        // at least sizeof v of them.
        std::memcpy(&v, bytes.data(), sizeof v);
        EXPECT_EQ(check_version(&v), k.result) << k.name << " " << k.model_id;
        EXPECT_EQ(g_system.model_id.load(), k.runs_as) << k.name << " " << k.model_id;
        EXPECT_EQ(g_system.hw_version.load(), 4u);
        EXPECT_EQ(g_system.sw_version.load(), 0x01000042u);
        if (k.result == 1) {
            EXPECT_STREQ(g_system.model_name, k.name);
        }
    }
}

// ---- Keys -------------------------------------------------------------------------------

class Keys : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        gVeskDev = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
        keys_reset();
    }
    void TearDown() override {
        board::close(gVeskDev);
        RecorderTest::TearDown();
    }
    // Spreads one status word over the three board settings that make it up. The tests expect the
    // same word back in nKeyStatus, so a test word may hold only bits these settings cover.
    void set_status(uint32_t status) {
        b_->vesk().set_key_field_bits(status & STATUS_KEY_FIELD_BITS);
        b_->vesk().set_power_on((status & STATUS_POWER_ON) != 0);
        b_->vesk().set_sd_button((status & STATUS_SD_BUTTON) != 0);
    }
};

TEST_F(Keys, StatusWordCodes) {
    set_model("KX-Q118E", 5);
    // Some words carry more than one key bit to fix the precedence: 0x45 holds the bits of 0x41
    // and 0x44 and gives 1, not 2; 0xC1 gives 32 although 0x41 gives 1. 0x40 is the state without
    // a key, while 0x00 gives 8.
    const struct {
        uint32_t status;
        int code;
    } cases[] = {{0x41, 1},   {0x43, 16}, {0x42, 256},  {0x44, 2},    {0x4C, 64},
                 {0x48, 512}, {0x50, 4},  {0x60, 1024}, {0x70, 2048}, {0x00, 8},
                 {0xC0, 32},  {0xC1, 32}, {0x40, 0},    {0x45, 1}};
    for (const auto &k : cases) {
        set_status(k.status);
        EXPECT_EQ(getKey(), k.code) << std::hex << k.status;
        EXPECT_EQ(g_system.nKeyStatus.load(), k.status);
    }
    g_nKeyDelyTime = 2;
    set_status(0x41);
    EXPECT_EQ(getKey(), 0) << "keys are ignored while the delay runs";
}

TEST_F(Keys, TwoCameraModelsReportBatteryAndRearCamera) {
    set_status(0x40);
    constexpr int kReadFails = -1;
    const struct {
        uint32_t sw;
        int battery_line;
        int rear_line;
        int code;
    } cases[] = {
        {0x01020341, 0, 0, 128},        {0x01020341, 1, 1, 4096}, {0x01020341, 1, 0, 0},
        {0x01020341, 1, kReadFails, 0},  // a failed read is no rear-camera change
        {SW_VARIANT_A, 0, 1, 0},        {SW_VARIANT_B, 0, 1, 0},
    };
    board::Scenario line_fails;
    ASSERT_TRUE(line_fails.parse("0 gio 36 fail\n"));
    for (const auto &k : cases) {
        set_model("KX-Q116J", 9, 6, k.sw);
        // The rear line is compared with this baseline, so a rear line of 1 is a change and 0 is
        // not.
        g_system.initial_rear_cam_status = 0;
        b_->gio().set_input(98, k.battery_line);
        if (k.rear_line == kReadFails) {
            board::ScenarioRunner(*b_, line_fails.events()).apply_until(0);
        } else {
            b_->gio().set_input(36, k.rear_line);
        }
        b_->console().clear();
        EXPECT_EQ(getKey(), k.code) << std::hex << k.sw << " " << k.battery_line << k.rear_line;
        EXPECT_EQ(count_lines(console_lines(), "discharged."), k.code == 128 ? 1u : 0u);
    }
    set_model("KX-Q118E", 5);
    b_->gio().set_input(98, 0);
    EXPECT_EQ(getKey(), 0) << "only two-camera models watch the battery line";
}

TEST_F(Keys, GpioModuleKeysOnRelease) {
    b_->user_gpio().make_node();
    ASSERT_EQ(b_->user_gpio().load_module(), 0);
    g_bKeyChk = 1;
    set_status(0x40);
    // Polls while the value is held, then sets it to 0 and polls once more: a key is reported on
    // release, by the call whose result is returned here.
    auto hold = [&](int value, int rounds) {
        b_->user_gpio().set_value(value);
        for (int i = 0; i < rounds; ++i)
            EXPECT_EQ(getKey(), 0) << "held: not a key yet";
        b_->user_gpio().set_value(0);
        return getKey();
    };
    set_model("TQ-Q112U", 9);
    b_->gio().set_input(98, 1);
    EXPECT_EQ(hold(208, 5), 208);
    EXPECT_EQ(hold(208, 1), 0) << "one round is no key";
    // One round from the refused press and one from this press make two, which is enough for a
    // key.
    EXPECT_EQ(hold(208, 1), 208) << "the count carried over";
    EXPECT_EQ(hold(209, 3), 209);
    EXPECT_EQ(hold(208, 40), 208) << "the clock key needs the clock option";
    g_system.config.options |= OPT_RTC_CLOCK;
    // A hold of 40 rounds becomes code 17 only with the option set and nModePark at 0; otherwise
    // the same hold is a plain 208.
    EXPECT_EQ(hold(208, 40), 17);
    g_system.nModePark = 1;
    EXPECT_EQ(hold(208, 40), 208) << "not in parking mode";
}

// ---- Card preparation -------------------------------------------------------------------

class CardPreparation : public RecorderTest {
  protected:
    void touch(const std::string &rel) { write_card_file(rel, "x", 1); }
};

TEST_F(CardPreparation, NextFileIndexFollowsTheNewestFile) {
    touch("data/normal/00000122_n.kx");
    touch("data/normal/00000123_n.kx");
    touch("data/event/00000130_e.kx");
    touch("data/gps/00000200.gps");
    checkLastFileIndex();
    // The highest index counts across folders, not per folder: 123 in normal and 130 in event make
    // 131 the next. The 200 in gps joins in only with OPT_GPS_LOG, which gives 201.
    EXPECT_EQ(g_system.nFileIndex.load(), 131u);
    EXPECT_EQ(console_lines().back(), "++++ FileIndex = [131] ++++");
    g_system.config.options |= OPT_GPS_LOG;
    checkLastFileIndex();
    EXPECT_EQ(g_system.nFileIndex.load(), 201u);
}

// A name that does not begin with eight digits sorts first in a reverse listing; it must
// not hide the folder's highest index, or a new recording would reuse an index.
TEST_F(CardPreparation, StrayNamesDoNotHideTheHighestIndex) {
    struct Case {
        std::vector<std::string> files;
        uint32_t options;
        uint32_t expected;
    };
    // Names without eight leading digits are passed over: 0000009x has only seven, so the second
    // case still finds 123 and expects 124. The last two cases hold the same gps index 200, which
    // counts only under its option: 201 against 8.
    const Case cases[] = {
        {{"data/normal/00000123-20120315-210000-1.kx", "data/event/00000130-20120315-210500-2.kx",
          "data/event/notes.txt"},
         0,
         131},
        {{"data/normal/00000123-20120315-210000-1.kx", "data/normal/zz", "data/normal/0000009x",
          "data/event/00000099-20120315-210500-2.kx"},
         0,
         124},
        {{"data/normal/00000007-20120315-210000-1.kx", "data/gps/00000200.log", "data/gps/x.log"},
         OPT_GPS_LOG,
         201},
        {{"data/normal/00000007-20120315-210000-1.kx", "data/gps/00000200.log"}, 0, 8},
    };
    for (const auto &c : cases) {
        // Without this the 130 of the first case would still be found in the second, which expects
        // 124.
        std::filesystem::remove_all(card("data"));
        for (const auto &f : c.files)
            touch(f);
        g_system.config.options = c.options;
        checkLastFileIndex();
        EXPECT_EQ(g_system.nFileIndex.load(), c.expected) << c.files.front();
    }
}

TEST_F(CardPreparation, EmptyCardStartsAtOne) {
    checkLastFileIndex();
    EXPECT_EQ(g_system.nFileIndex.load(), 1u);
}

TEST_F(CardPreparation, FileSystemCheckRepairsRemountsAndLearnsTheSize) {
    std::atomic<int> done{0};
    // Called directly and not as a thread, so its work is done when it returns; 255 is the value
    // that marks the end.
    check_filesystem_thread(&done);
    EXPECT_EQ(done.load(), 255);
    std::vector<std::string> commands;
    for (const auto &c : b_->shell().history())
        commands.push_back(c.line);
    // The order matters: the repair comes first, then the remount, then the removal of the files
    // that the check recovered, and last df, whose output goes to a file. More commands may follow
    // these four.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0], "/usr/dosfsck -a -w /dev/mmcblk0p1");
    EXPECT_EQ(commands[1], "mount -o remount /mnt/mmc");
    EXPECT_EQ(commands[2], "rm -f /mnt/mmc/fsck*.rec");
    EXPECT_EQ(commands[3], "df /mnt/mmc/ > /usr/tmp1.log");
    EXPECT_EQ(g_system.disk_size.load(), 7800000u);
}

// ---- Threads ----------------------------------------------------------------------------

// A thread that never answers its stop request and takes a lock between its sleeps.
struct Stuck {
    std::mutex lock;
    std::atomic<int> rounds{0};
};

void *stuck_body(void *arg) {
    auto &s = *static_cast<Stuck *>(arg);
    for (;;) {
        {
            // The inner block ends the guard before the sleep. The sleep is where a cancel takes
            // effect, so the thread must not hold the lock there.
            std::lock_guard guard(s.lock);
            ++s.rounds;
        }
        task_sleep_ms(100);
    }
    return nullptr;
}

// stop_thread sleeps in board time and blocks its caller, so a second thread runs pump to move the
// clock. With no automatic advance, the number and times of the watchdog feeds can be checked
// against the poll bounds.
class StopHandshake : public RecorderTest {
  protected:
    bool auto_advance() const override { return false; }
    void TearDown() override {
        WatchdogClose();
        RecorderTest::TearDown();
    }
    // Steps board time by one poll (100 ms) once the owner and the thread both sleep, and
    // waits for the owner's poll to feed before the next step; after the cancel only the
    // thread sleeps, and the steps let it reach its cancellation point.
    void pump(const std::atomic<bool> &done) {
        auto &clock = board::clock();
        while (!done.load()) {
            // With fewer than two sleepers the wait gives up and time moves on anyway; this lets a
            // cancelled thread wake when the owner no longer sleeps.
            if (!clock.wait_for_sleepers(2, 500)) {
                clock.advance_ms(100);
                continue;
            }
            const size_t before = b_->watchdog().feeds().size();
            clock.advance_ms(100);
            // Bounded at about one second of host time, so a step that brings no feed does not
            // hang the pump.
            for (int i = 0; i < 1000 && !done.load() && b_->watchdog().feeds().size() == before;
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
};

TEST_F(StopHandshake, AThreadThatNeverStartedIsNeitherAwaitedNorJoined) {
    std::atomic<unsigned> flag{kFlagRun};
    // The flag still says run, but start_thread was never called, so no thread could ever answer.
    // The unchanged clock shows that stop_thread did not sleep through its polls.
    Thread t{"GIO", {}, nullptr, nullptr, nullptr};
    const int64_t start = board::clock().monotonic_us();
    EXPECT_EQ(stop_thread(t, flag, kStopPollsGio), 0);
    EXPECT_EQ(board::clock().monotonic_us(), start);
}

TEST_F(StopHandshake, AThreadThatEndedByItselfIsJoinedWithoutPolls) {
    ASSERT_EQ(WatchdogInit(), 0);
    std::atomic<unsigned> flag{kFlagRun};
    Thread t{"SDREC",
             {},
             nullptr,
             [](void *arg) -> void * {
                 *static_cast<std::atomic<unsigned> *>(arg) = kFlagEnded;
                 return nullptr;
             },
             &flag};
    ASSERT_EQ(start_thread(t, nullptr), 0);
    while (flag.load() != kFlagEnded) {
        std::this_thread::yield();
    }
    const size_t feeds_before = b_->watchdog().feeds().size();
    std::atomic<bool> done{false};
    // Runs although no poll is expected: if stop_thread did sleep, the pump would let it go on to
    // a failed check instead of hanging.
    std::thread pumper([&] { pump(done); });
    EXPECT_EQ(stop_thread(t, flag, kStopPollsSdrec), 0);
    done = true;
    pumper.join();
    EXPECT_EQ(flag.load(), kFlagEnded);
    EXPECT_EQ(b_->watchdog().feeds().size(), feeds_before) << "no poll was needed";
}

TEST_F(StopHandshake, CancelledOnlyAfterItsBoundAndJoined) {
    // AddressSanitizer reports a false stack error while a cancelled thread unwinds
    // (google/sanitizers#1399); the ordinary build runs this test.
    KX_SKIP_UNDER_SANITIZERS("thread cancellation under AddressSanitizer");
    ASSERT_EQ(WatchdogInit(), 0);
    const struct {
        const char *name;
        int bound;
    } cases[] = {{"SDREC", kStopPollsSdrec}, {"VIDEO", kStopPollsVideo}};
    for (const auto &k : cases) {
        Stuck stuck;
        std::atomic<unsigned> flag{kFlagRun};
        Thread t{k.name, {}, nullptr, stuck_body, &stuck};
        ASSERT_EQ(start_thread(t, nullptr), 0);
        std::atomic<bool> done{false};
        std::thread pumper([&] { pump(done); });
        ASSERT_TRUE(board::clock().wait_for_sleepers(1));
        const int64_t start = board::clock().monotonic_us();
        const size_t feeds_before = b_->watchdog().feeds().size();
        const int cancelled = stop_thread(t, flag, k.bound);
        done = true;
        pumper.join();

        EXPECT_EQ(cancelled, 1) << k.name;
        EXPECT_NE(flag.load(), kFlagEnded);
        // The thread is joined by now, so a lock that cannot be taken would be one it still held
        // when it was cancelled.
        EXPECT_TRUE(stuck.lock.try_lock()) << k.name << ": the cancel never lands in the lock";
        stuck.lock.unlock();
        const auto feeds = b_->watchdog().feeds();
        ASSERT_EQ(feeds.size() - feeds_before, static_cast<size_t>(k.bound)) << k.name;
        // Cancelled after `bound` polls of 100 ms (tolerance: one poll).
        const int64_t last = feeds.back() - start;
        EXPECT_GE(last, k.bound * 100000LL) << k.name;
        EXPECT_LE(last, (k.bound + 1) * 100000LL) << k.name;
        int64_t previous = start;
        for (size_t i = feeds_before; i < feeds.size(); ++i) {
            // No gap between feeds may exceed two polls, 200 ms; the first gap is counted from the
            // stop request.
            EXPECT_LE(feeds[i] - previous, 200000) << k.name << " feed " << i;
            previous = feeds[i];
        }
    }
}

TEST_F(StopHandshake, ThreadThatAnswersIsNotCancelled) {
    std::atomic<unsigned> flag{kFlagRun};
    Thread t{"GIO",
             {},
             nullptr,
             [](void *arg) -> void * {
                 // Returns once a stop is requested and leaves the flag at ended, so stop_thread
                 // finishes with 0 and does not cancel.
                 return task_wait_for_stop(*static_cast<std::atomic<unsigned> *>(arg));
             },
             &flag};
    ASSERT_EQ(start_thread(t, nullptr), 0);
    std::atomic<bool> done{false};
    std::thread pumper([&] { pump(done); });
    EXPECT_EQ(stop_thread(t, flag, kStopPollsGio), 0);
    done = true;
    pumper.join();
    EXPECT_EQ(flag.load(), kFlagEnded);
}

// Runs the real SDREC, VIDEO and GIO threads through StartTask. A test that starts them must call
// stop_all itself, since this class has no TearDown that does it.
class RecordThreads : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        // Real threads answer the stop polls here: a slow scale leaves a loaded host time to
        // run them within the bounds.
        board::clock().use_scaled(2, recordertest::kStartUs);
        ASSERT_EQ(CheckWriteProtect(), 0);  // the card's folders, so the writer opens and idles
    }
    void stop_all() {
        EXPECT_EQ(stop_thread(tasks[kTaskSdrec], flagSdrec, kStopPollsSdrec), 0);
        EXPECT_EQ(stop_thread(tasks[kTaskVideo], flagVideo, kStopPollsVideo), 0);
        EXPECT_EQ(stop_thread(tasks[kTaskGio], flagGio, kStopPollsGio), 0);
    }
};

TEST_F(RecordThreads, VideoFallsBackToDefaultSchedulingWhenRefused) {
    StartTask();
    const auto requests = b_->scheduling_requests();
    ASSERT_EQ(requests.size(), 1u) << "only VIDEO asks for FIFO scheduling";
    // The default board configuration refuses the request. That may cost one console line but not
    // the thread: VIDEO still starts, with default scheduling.
    EXPECT_FALSE(requests[0].granted);
    EXPECT_EQ(
        count_lines(console_lines(), "VIDEO: FIFO scheduling refused, default scheduling used."),
        1u);
    stop_all();  // all three were started
}

class RealtimeRecordThreads : public RecordThreads {
  protected:
    // Makes the board grant the FIFO request; the rest is as in RecordThreads, so the two tests
    // differ only in the answer VIDEO gets.
    void configure(board::BoardConfig &c) override { c.realtime = true; }
};

TEST_F(RealtimeRecordThreads, VideoGetsFifoSchedulingWhenGranted) {
    StartTask();
    const auto requests = b_->scheduling_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].granted);
    EXPECT_EQ(
        count_lines(console_lines(), "VIDEO: FIFO scheduling refused, default scheduling used."),
        0u);
    stop_all();
}

}  // namespace
