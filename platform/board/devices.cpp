/*
 * Device models that work out their state from the board clock when asked, instead of running
 * threads of their own. The watchdog keeps the time of its last feed and compares it with the
 * deadline at the next feed or poll; the codec keeps the moment its playback queue runs dry and a
 * count of capture blocks gone. Methods ending in _locked expect the caller to hold the model's
 * mutex. The GPS port differs: it is a host pseudo-terminal, written on one side and inspected on
 * the other.
 */
#include "platform/board/devices.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace board {

// ---- Watchdog ----------------------------------------------------------------------------

Watchdog::Watchdog(Clock &clock, int timeout_sec) : clock_(clock), timeout_sec_(timeout_sec) {}

int Watchdog::open() {
    std::lock_guard guard(lock_);
    if (open_) {
        return -EBUSY;
    }
    open_ = true;
    // Arming happens at the first open alone. A later open leaves last_us_ as it is, so closing
    // and reopening gains no time.
    if (!armed_) {
        armed_ = true;
        last_us_ = clock_.monotonic_us();
    }
    return 0;
}

void Watchdog::close() {
    std::lock_guard guard(lock_);
    open_ = false;
}

int Watchdog::feed() {
    std::lock_guard guard(lock_);
    const int64_t now = clock_.monotonic_us();
    // A feed that comes after the deadline is too late: the board was reset already, even
    // if nobody looked between the deadline and the feed.
    check_locked(now);
    feeds_.push_back(now);
    largest_gap_us_ = std::max(largest_gap_us_, now - last_us_);
    last_us_ = now;
    return 0;
}

void Watchdog::set_timeout(int seconds) {
    std::lock_guard guard(lock_);
    // The new timeout counts from the last feed, not from this call: fed at 10 s and cut to 5 s,
    // the deadline is 15 s, even if that has already passed.
    timeout_sec_ = seconds;
}

int Watchdog::timeout() const {
    std::lock_guard guard(lock_);
    return timeout_sec_;
}

void Watchdog::check_locked(int64_t now) {
    if (!reset_us_ && armed_) {
        const int64_t deadline = last_us_ + int64_t{timeout_sec_} * 1000000;
        if (now >= deadline) {
            // The reset is dated to the deadline, not to the moment it was noticed: last fed at 10
            // s with a 60 s timeout, a poll at 75 s records 70 s. Once set, the time stays, so
            // later feeds cannot undo the reset.
            reset_us_ = deadline;
        }
    }
}

bool Watchdog::poll() {
    std::lock_guard guard(lock_);
    check_locked(clock_.monotonic_us());
    return reset_us_.has_value();
}

bool Watchdog::armed() const {
    std::lock_guard guard(lock_);
    return armed_;
}

std::optional<int64_t> Watchdog::reset_time_us() const {
    std::lock_guard guard(lock_);
    return reset_us_;
}

std::vector<int64_t> Watchdog::feeds() const {
    std::lock_guard guard(lock_);
    return feeds_;
}

int64_t Watchdog::largest_gap_us() const {
    std::lock_guard guard(lock_);
    return largest_gap_us_;
}

// ---- General-purpose lines ---------------------------------------------------------------

namespace {
// Input levels of an idle board: battery good (98), external event input released (46,
// active low), card detect (20).
constexpr int kHighAtPowerUp[] = {20, 46, 98};
}  // namespace

GioLines::GioLines(Clock &clock) : clock_(clock) {
    for (int line : kHighAtPowerUp) {
        levels_[line] = 1;
    }
}

int GioLines::read(int line) const {
    std::lock_guard guard(lock_);
    // Gives the stored level even while the line is marked failing; the caller has to ask
    // failing() as well. Here and in the other methods, at() throws for a line outside the array.
    return levels_.at(line);
}

void GioLines::write(int line, int value) {
    std::lock_guard guard(lock_);
    levels_.at(line) = value;
    writes_.push_back({line, value, clock_.monotonic_us()});
}

void GioLines::set_input(int line, int value) {
    std::lock_guard guard(lock_);
    // Inputs are reduced to 0 or 1, whereas write() stores the value just as it was given.
    levels_.at(line) = value ? 1 : 0;
    failing_.at(line) = false;
}

void GioLines::set_failing(int line) {
    std::lock_guard guard(lock_);
    failing_.at(line) = true;
}

bool GioLines::failing(int line) const {
    std::lock_guard guard(lock_);
    return failing_.at(line);
}

std::vector<LineWrite> GioLines::writes() const {
    std::lock_guard guard(lock_);
    return writes_;
}

// ---- GPIO key module ---------------------------------------------------------------------

int UserGpio::load_module() {
    std::lock_guard guard(lock_);
    if (loaded_) {
        return -EEXIST;
    }
    loaded_ = true;
    return 0;
}

void UserGpio::set_value(int value) {
    std::lock_guard guard(lock_);
    value_ = value;
}

int UserGpio::value() const {
    std::lock_guard guard(lock_);
    return value_;
}

int UserGpio::read() {
    std::lock_guard guard(lock_);
    ++reads_;
    return value_;
}

uint64_t UserGpio::reads() const {
    std::lock_guard guard(lock_);
    return reads_;
}

// ---- Audio codec -------------------------------------------------------------------------

AudioCodec::AudioCodec(Clock &clock) : clock_(clock) {}

int AudioCodec::queued_locked(int64_t now) const {
    if (drained_at_us_ <= now) {
        return 0;
    }
    // Rounds up, so a block that is partly played still counts as queued: 2.5 blocks of remaining
    // time give 3.
    return static_cast<int>((drained_at_us_ - now + AUDIO_BLOCK_US - 1) / AUDIO_BLOCK_US);
}

ssize_t AudioCodec::play(const uint8_t *data, size_t count) {
    std::unique_lock guard(lock_);
    for (;;) {
        const int64_t now = clock_.monotonic_us();
        const int queued = queued_locked(now);
        // The room check looks at the queue before this write, and the write is then taken whole.
        // With 7 blocks queued, a write of 4 is accepted at once and leaves up to 11.
        if (queued < kQueueBlocks) {
            const int64_t blocks =
                (static_cast<int64_t>(count) + AUDIO_BLOCK_BYTES - 1) / AUDIO_BLOCK_BYTES;
            // A part block takes the time of a full one. When the queue has run dry, the new
            // blocks start from now; adding to the old drain time would let them play in the past.
            drained_at_us_ = std::max(drained_at_us_, now) + blocks * AUDIO_BLOCK_US;
            break;
        }
        // Waits until 7 blocks remain: with 7.2 blocks of time left, that is 0.2 of a block. The 1
        // ms floor below keeps the loop from spinning on tiny waits.
        const int64_t wait = drained_at_us_ - now - (kQueueBlocks - 1) * AUDIO_BLOCK_US;
        // The lock is dropped for the sleep so that status, capture and gain stay usable. Another
        // writer may fill the queue meanwhile, which is why the loop checks again.
        guard.unlock();
        clock_.sleep_us(std::max<int64_t>(wait, 1000));
        guard.lock();
    }
    // The inner min keeps the unsigned subtraction from wrapping, because played_bytes_ counts on
    // past the limit. With 10 bytes left below kKeepBytes, a write of 100 stores 10 but still
    // reports 100.
    const size_t keep = std::min(count, kKeepBytes - std::min(kKeepBytes, played_bytes_));
    // Writes in a row at the same gain join one entry; a changed gain starts a new one.
    if (played_.empty() || played_.back().gain != gain_) {
        played_.push_back({gain_, {}});
    }
    played_.back().samples.insert(played_.back().samples.end(), data, data + keep);
    played_bytes_ += count;
    return static_cast<ssize_t>(count);
}

void AudioCodec::set_gain(int gain) {
    std::lock_guard guard(lock_);
    gain_ = gain;
}

int AudioCodec::gain() const {
    std::lock_guard guard(lock_);
    return gain_;
}

uint32_t AudioCodec::status() const {
    std::lock_guard guard(lock_);
    const int64_t now = clock_.monotonic_us();
    // The cap of 15 keeps the queue depth within four bits, as a large write can exceed
    // kQueueBlocks.
    const auto queued = static_cast<uint32_t>(std::min(queued_locked(now), 15));
    const int64_t produced = produced_locked(now);
    // Blocks already overrun are not counted: 20 produced and 5 captured give 20 - max(5, 12) = 8
    // ready. With 3 blocks queued as well, the status word is 0x30008.
    const auto ready = static_cast<uint32_t>(
        std::min<int64_t>(produced - std::max(captured_, produced - kCaptureQueueBlocks), 255));
    return queued << 16 | ready;
}

int64_t AudioCodec::produced_locked(int64_t now) const {
    return now / AUDIO_BLOCK_US;
}

int AudioCodec::capture_ready() const {
    return static_cast<int>(status() & 0xFF);
}

void AudioCodec::set_capture_block_bytes(size_t bytes) {
    std::lock_guard guard(lock_);
    capture_block_bytes_ = std::min<size_t>(bytes, AUDIO_BLOCK_BYTES);
}

ssize_t AudioCodec::capture(uint8_t *data, size_t count) {
    std::lock_guard guard(lock_);
    const int64_t produced = produced_locked(clock_.monotonic_us());
    // Skips what the codec has lost. With 20 blocks produced and 5 captured, the next one read is
    // number 12, the oldest of the 8 still waiting.
    captured_ = std::max(captured_, produced - kCaptureQueueBlocks);
    if (captured_ >= produced) {
        return 0;
    }
    // The tone runs on without a break from block to block.
    const int64_t block = captured_++;
    constexpr int kSampleRate = 44000;
    constexpr double kAmplitude = 8000;
    // Rounds down to whole 16-bit samples, so a count of 5 gives 4 bytes. A short read still uses
    // up its block; the rest of it is not delivered later.
    const size_t bytes = std::min(count, capture_block_bytes_) & ~size_t{1};
    for (size_t i = 0; i < bytes / 2; ++i) {
        // Numbers samples from the start of board time, so lost or shortened blocks do not shift
        // the phase of later ones. The modulo below keeps the sine's argument small and causes no
        // jump, since 44000 samples hold exactly 1000 periods of the tone.
        const int64_t n = block * (AUDIO_BLOCK_BYTES / 2) + static_cast<int64_t>(i);
        const double phase =
            2 * std::numbers::pi * kToneHz * static_cast<double>(n % kSampleRate) / kSampleRate;
        const auto sample = static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
        data[2 * i] = static_cast<uint8_t>(sample & 0xFF);
        data[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
    return static_cast<ssize_t>(bytes);
}

std::vector<PlayedSound> AudioCodec::played() const {
    std::lock_guard guard(lock_);
    return played_;
}

size_t AudioCodec::played_bytes() const {
    std::lock_guard guard(lock_);
    return played_bytes_;
}

// ---- GPS port ----------------------------------------------------------------------------

GpsPort::GpsPort() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return;
    }
    char name[128];
    // The terminal side can be opened only after grantpt and unlockpt have succeeded. On failure
    // master_ goes back to -1, which ready() and feed() take as the sign that there is no port.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    terminal_ = name;
    terminal_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The receiver never waits for the recorder: a full port takes what fits (see feed).
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The receiver side sends bytes as they are: no output processing on the board's end.
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
}

GpsPort::~GpsPort() {
    if (terminal_fd_ >= 0) {
        ::close(terminal_fd_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

ssize_t GpsPort::feed(std::string_view bytes) {
    if (master_ < 0) {
        errno = ENODEV;
        return -1;
    }
    return ::write(master_, bytes.data(), bytes.size());
}

std::optional<GpsPort::LineSettings> GpsPort::line_settings() const {
    termios t{};
    // Settings belong to the terminal, not to a descriptor, so the board's own descriptor shows
    // what the recorder set through its own.
    if (terminal_fd_ < 0 || tcgetattr(terminal_fd_, &t) != 0) {
        return std::nullopt;
    }
    static constexpr struct {
        speed_t code;
        unsigned baud;
    } kSpeeds[] = {{B4800, 4800},   {B9600, 9600},   {B19200, 19200},
                   {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    // Starts zeroed: a speed that is not in the table is reported as baud 0.
    LineSettings s{};
    for (const auto &sp : kSpeeds) {
        if (cfgetispeed(&t) == sp.code) {
            s.baud = sp.baud;
        }
    }
    switch (t.c_cflag & CSIZE) {
        case CS5:
            s.data_bits = 5;
            break;
        case CS6:
            s.data_bits = 6;
            break;
        case CS7:
            s.data_bits = 7;
            break;
        default:
            s.data_bits = 8;
            break;
    }
    s.parity = (t.c_cflag & PARENB) != 0;
    s.two_stop_bits = (t.c_cflag & CSTOPB) != 0;
    const bool no_input = (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF)) == 0;
    const bool no_output = (t.c_oflag & OPOST) == 0;
    const bool no_line = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0;
    // Both must be 0 for a read to return at once without data. cfmakeraw sets VMIN to 1, so a
    // terminal set up with that call alone is not reported as raw.
    const bool immediate = t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
    s.raw = no_input && no_output && no_line && immediate;
    return s;
}

// ---- Video memory ------------------------------------------------------------------------

VideoMemory::VideoMemory() : block_(std::make_unique<uint8_t[]>(kVideoMemorySize)) {}

}  // namespace board
