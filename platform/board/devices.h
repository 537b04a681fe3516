// The board's smaller device models: watchdog, general-purpose lines, GPIO key module,
// audio codec, GPS port (a real pseudo-terminal) and video memory.
//
// Each model is thread-safe: recorder threads use it through the call set of board.h while
// the scenario runner and tests set its inputs and read what it recorded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board/board.h"

namespace board {

// Arms when opened; every keep-alive is logged; starved past its timeout it resets the
// board (once; poll() reports it). Closing never disarms it.
class Watchdog {
  public:
    Watchdog(Clock &clock, int timeout_sec);

    int open();  // 0, or -EBUSY while already open
    void close();
    int feed();
    void set_timeout(int seconds);
    int timeout() const;

    // Checks for starvation at the present board time; true once the board was reset.
    bool poll();
    bool armed() const;
    std::optional<int64_t> reset_time_us() const;
    std::vector<int64_t> feeds() const;  // board monotonic times
    int64_t largest_gap_us() const;      // between arming and feeds, and between feeds

  private:
    void check_locked(int64_t now);

    Clock &clock_;
    mutable std::mutex lock_;
    int timeout_sec_;
    bool open_ = false;
    bool armed_ = false;
    int64_t last_us_ = 0;
    int64_t largest_gap_us_ = 0;
    std::vector<int64_t> feeds_;
    std::optional<int64_t> reset_us_;
};

struct LineWrite {
    int line;
    int value;
    int64_t time_us;
};

// /proc/gio/gioN: one level per line; inputs are set by the scenario, outputs by the
// recorder's writes (logged).
class GioLines {
  public:
    explicit GioLines(Clock &clock);

    int read(int line) const;
    void write(int line, int value);      // the recorder drives a line
    void set_input(int line, int value);  // also ends a failure of the line
    // Reads of the line fail until its level is set again.
    void set_failing(int line);
    bool failing(int line) const;
    std::vector<LineWrite> writes() const;

  private:
    Clock &clock_;
    mutable std::mutex lock_;
    std::array<int, GIO_LINE_COUNT> levels_{};
    std::array<bool, GIO_LINE_COUNT> failing_{};
    std::vector<LineWrite> writes_;
};

// /dev/user_gpio: exists once its node is made and its module loaded.
class UserGpio {
  public:
    void make_node() { node_ = true; }
    int load_module();  // 0, or -EEXIST when loaded already
    bool present() const { return node_ && loaded_; }
    void set_value(int value);
    int value() const;
    // The value as the recorder reads it, counted.
    int read();
    uint64_t reads() const;

  private:
    mutable std::mutex lock_;
    bool node_ = false;
    bool loaded_ = false;
    int value_ = 0;
    uint64_t reads_ = 0;
};

struct PlayedSound {
    int gain;
    std::vector<uint8_t> samples;
};

// /dev/tlv320aic23b playback: blocks drain at the codec's rate (one AUDIO_BLOCK_BYTES
// block per AUDIO_BLOCK_US of board time); a write waits while kQueueBlocks are queued.
// What was played is kept with the gain it was played at (up to kKeepBytes).
//
// Capture: from power-up one block of a tone (16-bit mono, kToneHz) becomes ready every
// AUDIO_BLOCK_US of board time; the status word's low byte counts the ready blocks. At most
// kCaptureQueueBlocks wait: older ones are lost, as the codec's own buffer overruns. A read
// takes the oldest ready block (up to the count asked for; nothing when none is ready).
class AudioCodec {
  public:
    static constexpr int kQueueBlocks = 8;
    static constexpr int kCaptureQueueBlocks = 8;
    static constexpr size_t kKeepBytes = 16 << 20;
    static constexpr int kToneHz = 1000;

    explicit AudioCodec(Clock &clock);

    ssize_t play(const uint8_t *data, size_t count);
    ssize_t capture(uint8_t *data, size_t count);
    int capture_ready() const;
    // Test hook: the codec delivers blocks of this many bytes (a failing codec).
    void set_capture_block_bytes(size_t bytes);
    void set_gain(int gain);
    int gain() const;
    uint32_t status() const;
    std::vector<PlayedSound> played() const;
    size_t played_bytes() const;

  private:
    int queued_locked(int64_t now) const;
    int64_t produced_locked(int64_t now) const;

    Clock &clock_;
    mutable std::mutex lock_;
    int gain_ = 0;
    int64_t drained_at_us_ = 0;  // when the queue will be empty
    std::vector<PlayedSound> played_;
    size_t played_bytes_ = 0;
    int64_t captured_ = 0;  // blocks read or lost
    size_t capture_block_bytes_ = AUDIO_BLOCK_BYTES;
};

// The GPS port: a pseudo-terminal whose terminal side is /dev/ttyS1 for the recorder and
// whose other side the board (the GPS feeder) writes.
class GpsPort {
  public:
    GpsPort();
    ~GpsPort();
    GpsPort(const GpsPort &) = delete;
    GpsPort &operator=(const GpsPort &) = delete;

    bool ready() const { return master_ >= 0; }
    const std::string &terminal_path() const { return terminal_; }
    // Into the receiver side of the port, without waiting: the bytes that fit, or -1 (EAGAIN
    // when none did).
    ssize_t feed(std::string_view bytes);

    struct LineSettings {
        unsigned baud;
        int data_bits;
        bool parity;
        bool two_stop_bits;
        bool raw;  // no input, output or line processing, reads return at once
    };
    std::optional<LineSettings> line_settings() const;

  private:
    int master_ = -1;
    int terminal_fd_ = -1;  // keeps the terminal side alive between the recorder's opens
    std::string terminal_;
};

// The 16 MiB block that stands in for /dev/mem.
class VideoMemory {
  public:
    VideoMemory();
    uint8_t *data() { return block_.get(); }

  private:
    std::unique_ptr<uint8_t[]> block_;
};

}  // namespace board
