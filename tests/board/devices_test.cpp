/*
 * Checks the simulated devices from two sides: a test drives a device through the board:: calls on
 * paths, descriptors and ioctl requests, then reads what the device recorded through the fixture's
 * b_ object. Deadlines run on the fixture's clock_, which the tests move by hand, so 35 board
 * seconds cost no waiting. The codec playback test builds its own clock and codec instead, because
 * there a waiting write has to advance the time itself. The GPS test goes through a host
 * pseudo-terminal and therefore waits in host time.
 */
#include "platform/board/devices.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <pthread.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "tests/board/board_fixture.h"

namespace {

using boardtest::BoardTest;

// ---- Watchdog ----------------------------------------------------------------------------

TEST_F(BoardTest, WatchdogFiresAfterItsTimeoutWithoutFeedsAndNotBefore) {
    // Opening the device at 0 s starts the countdown with the default 20 s. The feed at 15 s moves
    // the deadline to 15 + 20 = 35 s, so 15000 + 19999 = 34999 ms is still in time and one
    // millisecond more is not.
    const int fd = board::open("/dev/watchdog", O_WRONLY);
    ASSERT_GE(fd, 0);
    clock_.advance_ms(15000);
    ASSERT_EQ(board::ioctl(fd, WDIOC_KEEPALIVE, 0), 0);
    clock_.advance_ms(19999);  // tolerance: the board checks to the microsecond here
    EXPECT_FALSE(b_->watchdog().poll());
    clock_.advance_ms(1);
    EXPECT_TRUE(b_->watchdog().poll());
    EXPECT_EQ(*b_->watchdog().reset_time_us(), 35000000);
    // The largest gap is the 15 s from opening to the first feed. The 20 s that ended in the reset
    // are not counted, as no feed closed them.
    EXPECT_EQ(b_->watchdog().largest_gap_us(), 15000000);
    EXPECT_EQ(b_->watchdog().feeds().size(), 1u);
    board::close(fd);
}

TEST_F(BoardTest, WatchdogTimeoutCanBeSetAndClosingDoesNotDisarmIt) {
    const int fd = board::open("/dev/watchdog", O_WRONLY);
    int timeout = 5;
    // The request replaces the default of 20 s, so the deadline is now 5 s after the start.
    ASSERT_EQ(board::ioctl(fd, WDIOC_SETTIMEOUT, &timeout), 0);
    EXPECT_EQ(board::open("/dev/watchdog", O_WRONLY), -1);  // one opener at a time
    EXPECT_EQ(errno, EBUSY);
    // No descriptor is open from here on, so the reset at 4999 + 1 ms shows that the countdown
    // goes on after the close.
    board::close(fd);
    clock_.advance_ms(4999);
    EXPECT_FALSE(b_->watchdog().poll());
    clock_.advance_ms(1);
    EXPECT_TRUE(b_->watchdog().poll());
}

TEST_F(BoardTest, WatchdogFedAfterItsDeadlineHasResetTheBoardAlready) {
    const int fd = board::open("/dev/watchdog", O_WRONLY);
    clock_.advance_ms(21000);
    // The deadline passed at 20 s and this feed comes at 21 s. It must not push the deadline on,
    // and the reset is dated to the deadline, not to the moment it was noticed.
    board::ioctl(fd, WDIOC_KEEPALIVE, 0);  // nobody polled in between
    EXPECT_TRUE(b_->watchdog().poll());
    EXPECT_EQ(*b_->watchdog().reset_time_us(), 20000000);
    board::close(fd);
}

TEST_F(BoardTest, ResetIsHandledAtTheRecordersNextBoardCallAfterTheDeadline) {
    std::vector<int64_t> resets;
    // The handler gets the time of the deadline. It is registered before the watchdog is opened,
    // and resets outlives every call that can run it.
    b_->on_watchdog_reset([&](int64_t at) { resets.push_back(at); });
    const int wd = board::open("/dev/watchdog", O_WRONLY);
    const int vesk = board::open("/dev/vesk", O_RDWR);
    clock_.advance_ms(19999);
    uint32_t status = 0;
    // A status request to a different device is enough for the board to look at the watchdog; this
    // test never calls poll().
    board::ioctl(vesk, VESK_GET_STATUS, &status);
    EXPECT_TRUE(resets.empty());
    // 19999 + 3 = 20002 ms, 2 ms late on purpose: the handler must still be given 20000000, and
    // must have run just once.
    clock_.advance_ms(3);
    board::ioctl(vesk, VESK_GET_STATUS, &status);
    EXPECT_EQ(resets, std::vector<int64_t>{20000000});
    board::close(vesk);
    board::close(wd);
}

TEST_F(BoardTest, WatchdogNeverOpenedNeverFires) {
    // Ten minutes are thirty default timeouts. The countdown starts with the first open, so none
    // of them counts.
    clock_.advance_ms(600000);
    EXPECT_FALSE(b_->watchdog().poll());
}

// ---- Lines and the GPIO key module -------------------------------------------------------

TEST_F(BoardTest, GioLinesReadInputsAndLogWrites) {
    b_->gio().set_input(36, 1);
    int fd = board::open("/proc/gio/gio36", O_RDWR);
    char c = 0;
    ASSERT_EQ(board::read(fd, &c, 1), 1);
    EXPECT_EQ(c, '1');
    board::close(fd);
    // The clock moves before the write, so that the 25000 us in the log can be told from a time
    // that was never filled in.
    clock_.advance_ms(25);
    fd = board::open("/proc/gio/gio16", O_RDWR);
    ASSERT_EQ(board::write(fd, "1", 1), 1);
    board::close(fd);
    // One entry only: the log holds what was written through the device, not the level given by
    // set_input above.
    const auto w = b_->gio().writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].line, 16);
    EXPECT_EQ(w[0].value, 1);
    EXPECT_EQ(w[0].time_us, 25000);
    EXPECT_EQ(b_->gio().read(98), 1);  // battery good at power-up
    // 104 is out of range; the other names are not a plain row of digits. A parser in the manner
    // of strtol would take "+7" and " 7" as 7 and stop quietly at the x of "7x".
    for (const char *bad : {"/proc/gio/gio104", "/proc/gio/gio-1", "/proc/gio/gio",
                            "/proc/gio/gio7x", "/proc/gio/gio+7", "/proc/gio/gio 7"}) {
        EXPECT_EQ(board::open(bad, O_RDWR), -1) << bad;
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST_F(BoardTest, GpioKeyModuleExistsOnceItsNodeIsMadeAndModuleLoaded) {
    EXPECT_EQ(board::open("/dev/user_gpio", O_RDWR), -1);
    // An empty file is enough for insmod to succeed. The flash folder of the root is what the
    // board calls /usr, so this is the /usr/user_gpio.ko loaded below.
    std::fclose(std::fopen(tmp_.flash("user_gpio.ko").c_str(), "w"));
    EXPECT_EQ(board::system("mknod /dev/user_gpio c 243 0"), 0);
    // The node alone does not make the device: the open fails until the module is loaded too.
    EXPECT_EQ(board::open("/dev/user_gpio", O_RDWR), -1);
    EXPECT_EQ(board::system("insmod /usr/user_gpio.ko"), 0);
    const int fd = board::open("/dev/user_gpio", O_RDWR);
    ASSERT_GE(fd, 0);
    b_->user_gpio().set_value(208);
    user_gpio g{0, 0};
    ASSERT_EQ(board::ioctl(fd, USER_GPIO_READ, &g), 0);
    EXPECT_EQ(g.value, 208);
    board::close(fd);
}

// ---- Audio codec -------------------------------------------------------------------------

TEST(AudioCodec, PlaybackDrainsAtTheCodecRateAndKeepsWhatItPlayedWithTheGain) {
    board::Clock clock;
    clock.use_stepped(0, true);  // a waiting write advances the clock by its wait
    board::AudioCodec codec(clock);
    std::vector<uint8_t> block(AUDIO_BLOCK_BYTES, 0x5A);
    codec.set_gain(112);
    for (int i = 0; i < board::AudioCodec::kQueueBlocks; ++i) {
        ASSERT_EQ(codec.play(block.data(), block.size()), AUDIO_BLOCK_BYTES);
    }
    EXPECT_EQ(clock.monotonic_us(), 0);  // the queue took them at once
    // Bits 16 to 19 of the status count the playback blocks still queued; the low byte counts the
    // capture blocks waiting.
    EXPECT_EQ((codec.status() >> 16) & 0xF, 8u);
    // The gain changes while eight blocks are still queued. They keep 112, the gain in force when
    // they were handed over.
    codec.set_gain(116);
    // The queue is full, so even 20 bytes wait for a free place and take up a whole one. The next
    // write waits again, which gives two block times in total.
    codec.play(block.data(), 20);
    codec.play(block.data(), block.size());
    EXPECT_EQ(clock.monotonic_us(), 2 * AUDIO_BLOCK_US);  // each waited one block's time
    // Writes that follow each other under one gain are joined into one entry: eight blocks at 112,
    // then 20 bytes and one block at 116.
    const auto played = codec.played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].gain, 112);
    EXPECT_EQ(played[0].samples.size(), 8u * AUDIO_BLOCK_BYTES);
    EXPECT_EQ(played[1].gain, 116);
    EXPECT_EQ(played[1].samples.size(), 20u + AUDIO_BLOCK_BYTES);
    clock.advance_us(100 * AUDIO_BLOCK_US);
    EXPECT_EQ(codec.status() >> 16, 0u) << "the playback queue drained";
    EXPECT_EQ(codec.status() & 0xFF, 8u) << "capture blocks waiting (the most the codec keeps)";
}

TEST_F(BoardTest, AudioCodecRequestsSetGainAndReportStatus) {
    const int fd = board::open("/dev/tlv320aic23b", O_RDWR);
    ASSERT_EQ(board::ioctl(fd, AUDIO_CODEC_SET_GAIN, 116), 0);
    EXPECT_EQ(b_->audio().gain(), 116);
    // Starts with all bits set, so a zero afterwards must have been written by the request.
    uint32_t status = 0xFFFFFFFF;
    ASSERT_EQ(board::ioctl(fd, AUDIO_CODEC_GET_STATUS, &status), 0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(board::ioctl(fd, 37, 0), -1);
    board::close(fd);
}

// ---- Video memory ------------------------------------------------------------------------

TEST_F(BoardTest, VideoMemoryIsOneSixteenMebibyteBlock) {
    const int fd = board::open("/dev/mem", O_RDWR | O_SYNC);
    ASSERT_GE(fd, 0);
    auto *p =
        static_cast<uint8_t *>(board::mmap(nullptr, board::kVideoMemorySize, PROT_READ | PROT_WRITE,
                                           MAP_SHARED, fd, board::kVideoMemoryBase));
    ASSERT_NE(p, MAP_FAILED);
    // The last byte of the mapping is checked through the device's own view, which shows that both
    // are the same memory over its full length.
    p[board::kVideoMemorySize - 1] = 7;
    EXPECT_EQ(b_->video_memory().data()[board::kVideoMemorySize - 1], 7);
    // One byte more than the block is refused as a whole rather than cut short, and so is an
    // offset away from the block's base address.
    EXPECT_EQ(board::mmap(nullptr, board::kVideoMemorySize + 1, PROT_READ, MAP_SHARED, fd,
                          board::kVideoMemoryBase),
              MAP_FAILED);
    EXPECT_EQ(board::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(board::munmap(p, board::kVideoMemorySize), 0);
    board::close(fd);
}

// ---- GPS port ----------------------------------------------------------------------------

TEST_F(BoardTest, GpsPortIsARawPseudoTerminalAt9600EightNOne) {
    if (!b_->gps().ready()) {
        GTEST_SKIP() << "no pseudo-terminals on this host";
    }
    // The recorder's port set-up, call for call.
    const int fd = board::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcflush(fd, TCIFLUSH);
    std::memset(&t, 0, sizeof t);
    t.c_cflag = B9600 | CS8 | CLOCAL | CREAD;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // With VTIME and VMIN both 0 a read returns at once, with 0 when nothing has arrived. That is
    // why the loop below has to poll.
    t.c_cc[VTIME] = 0;
    t.c_cc[VMIN] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);

    const auto s = b_->gps().line_settings();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->baud, 9600u);
    EXPECT_EQ(s->data_bits, 8);
    EXPECT_FALSE(s->parity);
    EXPECT_FALSE(s->two_stop_bits);
    EXPECT_TRUE(s->raw);

    // Bytes a terminal would change (CR, LF, ^C, ^S, DEL, 8-bit) arrive as they were sent.
    std::string sent = "$GPRMC,120000.000,A*52\r\n";
    // The length is given because the text holds a NUL byte, at which a plain literal would end.
    sent += std::string("\x03\x11\x13\x7f\xff\x00\r\r\n", 9);
    ASSERT_EQ(b_->gps().feed(sent), static_cast<ssize_t>(sent.size()));
    std::string got;
    char buf[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = board::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
        } else {
            usleep(1000);
        }
    }
    EXPECT_EQ(got, sent);
    board::close(fd);
}

// ---- Scheduling and console --------------------------------------------------------------

void *nothing(void *) {
    return nullptr;
}

int create_fifo_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Without explicit scheduling the new thread inherits its creator's policy and the SCHED_FIFO
    // set below is ignored.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    sched_param p{};
    p.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &p);
    pthread_t t;
    const int result = board::thread_create(&t, &attr, nothing, nullptr);
    pthread_attr_destroy(&attr);
    // The thread id is only valid after success, so a refused thread is not joined. The result is
    // the error number itself, not -1 with errno.
    if (result == 0) {
        pthread_join(t, nullptr);
    }
    return result;
}

TEST_F(BoardTest, FifoSchedulingIsRefusedWithoutRealtime) {
    EXPECT_EQ(create_fifo_thread(), EPERM);
    pthread_t t;
    EXPECT_EQ(board::thread_create(&t, nullptr, nothing, nullptr), 0);  // default is fine
    pthread_join(t, nullptr);
    // One entry from two threads: a thread with default attributes makes no scheduling request.
    const auto r = b_->scheduling_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].granted);
}

class RealtimeBoardTest : public BoardTest {
    void configure(board::BoardConfig &c) override { c.realtime = true; }
};

TEST_F(RealtimeBoardTest, FifoSchedulingIsGrantedWithRealtime) {
    EXPECT_EQ(create_fifo_thread(), 0);
    const auto r = b_->scheduling_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].granted);
}

TEST_F(BoardTest, ConsoleKeepsExactLines) {
    board::console_printf("Start App[%d]\n", 0);
    // The CR before the LF is dropped, and the ">" without a line end is held back. The later
    // ">\n" completes it to ">>", undisturbed by the error output in between, which has its own
    // lines.
    board::console_printf("rtc\r\n>");
    board::console_eprintf("Gio: Error\ngio id = %d over range!!\n", 104);
    board::console_printf(">\n");
    EXPECT_EQ(b_->console().lines(), (std::vector<std::string>{"Start App[0]", "rtc", ">>"}));
    EXPECT_EQ(b_->console().error_lines(),
              (std::vector<std::string>{"Gio: Error", "gio id = 104 over range!!"}));
}

}  // namespace
