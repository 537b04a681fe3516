/*
 * Models a board device driver inside the process. ioctl() dispatches on the request number and,
 * under one mutex, answers from modelled state, changes it, or appends to a log. Setters feed the
 * inputs, and log getters hand back copies taken under the same mutex. The private helpers for
 * status, I2C and clock chip take no lock themselves and rely on the caller holding it, since
 * std::mutex must not be locked twice by one thread. Readings that move with time are computed
 * from the monotonic clock when asked for, so no thread runs here.
 */
#include "platform/board/vesk_driver.h"

#include <cerrno>
#include <ctime>

#include "platform/board/camera.h"

namespace board {

namespace {

// Commands the driver records with their argument as it came (no data exchanged).
constexpr unsigned kRecordedCommands[] = {
    VESK_SETUP_10,          VESK_BACKLIGHT_ON, VESK_BACKLIGHT_OFF, VESK_SETUP_16,
    VESK_INPUT_SELECT,      VESK_CAMERA_LOAD,  VESK_CAPTURE_VGA,   VESK_CAPTURE_1280X960,
    VESK_CAMERA_DAY,        VESK_CAMERA_NIGHT, VESK_CAMERA_INIT,   VESK_SETUP_40,
    VESK_SETUP_43,          VESK_SETUP_50,     VESK_PLAYBACK_VIEW, VESK_DUAL_START,
    VESK_ROUTE_DUAL_WIDE,   VESK_ROUTE_DUAL,   VESK_ROUTE_MAIN,    VESK_ROUTE_SECONDARY,
    VESK_CAMERA_DUAL_SETUP, VESK_SETUP_60,     VESK_CCDC_MODE,     VESK_SETUP_70,
    VESK_SETUP_72,          VESK_LIVE_VIEW,    VESK_STILL_VIEW,    VESK_OSD_UPDATE,
    VESK_SHOW_FRAME,        VESK_OSD_ON,       VESK_OSD_OFF,       VESK_SECONDARY_SETUP,
};

// A request missing from the table ends as ENOTTY in ioctl(), so a new command without data has to
// be added there.
bool is_recorded(unsigned request) {
    for (unsigned n : kRecordedCommands) {
        if (n == request) {
            return true;
        }
    }
    return false;
}

// Lists the requests for which ioctl() dereferences its argument. A new case that reads or writes
// through the pointer belongs here too, or a null argument would be dereferenced instead of
// failing with EFAULT.
bool takes_record(unsigned request) {
    switch (request) {
        case VESK_GET_FRAME_COUNT:
        case VESK_GET_STATUS:
        case VESK_REG_WRITE:
        case VESK_REG_READ:
        case VESK_READ_ACCEL:
        case VESK_SET_ASP0_RATE:
        case VESK_I2C_WRITE:
        case VESK_RTC_WRITE:
        case VESK_RTC_READ:
        case VESK_SET_LCD_TYPE:
            return true;
        default:
            return false;
    }
}

// Valid bits of the seven date and time bytes: year, month, day, weekday, hour, min, sec.
constexpr int kRtcBits[7] = {8, 5, 6, 3, 6, 7, 7};

// The lowest bit is taken first and so ends up highest: 0x59 (01011001) becomes 0x9A (10011010).
// Reversing twice gives the input back, which is why encoding and decoding share this.
uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r = static_cast<uint8_t>((r << 1) | ((b >> i) & 1));
    }
    return r;
}

// The shift is done in unsigned int, so 8 valid bits work as well: 256 - 1 = 0xFF. For 7 bits the
// result is 0x7F.
uint8_t mask(int valid_bits) {
    return static_cast<uint8_t>((1u << valid_bits) - 1);
}

// Negative counts become ten-bit two's complement: -1 is stored as 1023 and -256 as 768.
int16_t ten_bits(int value) {
    return static_cast<int16_t>(value & 0x3FF);
}

constexpr int16_t kRoomTemperature = 110;  // 25 degrees as temperature / 2 - 30

}  // namespace

// For 59 seconds with 7 valid bits the BCD byte is 0x59, the mask leaves it alone, and reversed it
// is 0x9A. Hundreds are dropped, so 124 encodes like 24.
uint8_t rtc_encode(int value, int valid_bits) {
    const auto bcd = static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
    return reverse_bits(static_cast<uint8_t>(bcd & mask(valid_bits)));
}

// Undoes rtc_encode() in the opposite order: the bits are reversed before masking, because the
// valid bits are counted from the low end of the BCD byte. 0x9A becomes 0x59 and then 59.
int rtc_decode(uint8_t byte, int valid_bits) {
    const uint8_t bcd = reverse_bits(byte) & mask(valid_bits);
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

VeskDriver::VeskDriver(Clock &clock) : clock_(clock) {
    accel_.temperature = kRoomTemperature;
    // The chip's time is kept as a pair: a second count and the monotonic time at which it held.
    // The wall clock is read only here, so later changes to it do not move the chip's time.
    rtc_base_sec_ = clock_.now_us() / 1000000;
    rtc_base_mono_us_ = clock_.monotonic_us();
    // The sensors and link chips the recorder's models probe answer unless a test or
    // scenario takes them away.
    for (uint32_t addr : {0x3Cu, 0x30u, 0x5Du, 0x60u, 0x58u}) {
        i2c_devices_[addr] = {I2cAnswer::acknowledge, 0};
    }
}

int VeskDriver::ioctl(unsigned long request, uintptr_t arg) {
    std::lock_guard guard(lock_);
    const int64_t now = clock_.monotonic_us();
    // Checked before the switch so that the cases below can dereference the argument without a
    // test of their own.
    if (arg == 0 && takes_record(static_cast<unsigned>(request))) {
        errno = EFAULT;  // as the driver's copy from or to user memory fails
        return -1;
    }
    switch (request) {
        // Without a camera the count follows from elapsed time: 2,500,000 us * 30 / 1,000,000
        // gives 75 frames.
        case VESK_GET_FRAME_COUNT:
            *reinterpret_cast<int *>(arg) =
                camera_ != nullptr ? camera_->frame_count() : static_cast<int>(now * 30 / 1000000);
            return 0;
        case VESK_GET_STATUS:
            // Counted only here, so a test that calls status() does not disturb the number.
            ++status_reads_;
            *reinterpret_cast<uint32_t *>(arg) = status_locked();
            return 0;
        case VESK_REG_WRITE: {
            const auto &x = *reinterpret_cast<const _COMMAND_XCHG *>(arg);
            registers_[x.reg] = x.value;
            register_log_.push_back({x.reg, x.value, now});
            return 0;
        }
        case VESK_REG_READ: {
            auto &x = *reinterpret_cast<_COMMAND_XCHG *>(arg);
            const auto it = registers_.find(x.reg);
            // A register that was never written reads as 0, and reading it does not create an
            // entry.
            x.value = it == registers_.end() ? 0 : it->second;
            return 0;
        }
        // The impact reading holds while now is strictly below its end time; at the end time
        // itself the steady reading is back. Only the first read inside that span is timed, and
        // set_impact() clears the mark for the next one.
        case VESK_READ_ACCEL:
            *reinterpret_cast<BMA150_DATA *>(arg) = now < impact_until_us_ ? impact_ : accel_;
            if (now < impact_until_us_ && !impact_read_us_) {
                impact_read_us_ = now;
            }
            return 0;
        case VESK_SET_ASP0_RATE:
            asp0_rate_ = reinterpret_cast<const _COMMAND_XCHG *>(arg)->value;
            return 0;
        case VESK_I2C_WRITE: {
            auto &x = *reinterpret_cast<_COMMAND_XCHG *>(arg);
            // A refused bus write still makes the ioctl return 0. The caller learns of it from
            // return_value, and the log keeps the same result.
            x.return_value = i2c_write(x.reg, x.value, x.reserved);
            i2c_log_.push_back({x.reg, x.value, x.reserved, x.return_value});
            return 0;
        }
        case VESK_RTC_WRITE:
            rtc_write(*reinterpret_cast<const RTC_DATA *>(arg));
            return 0;
        case VESK_RTC_READ:
            return rtc_read(*reinterpret_cast<RTC_DATA *>(arg));
        case VESK_SET_LCD_TYPE:
            // Stores the value behind the pointer, not the pointer, so state() can use it after
            // the caller's variable is gone.
            commands_.push_back({VESK_SET_LCD_TYPE, *reinterpret_cast<const uint32_t *>(arg), now});
            return 0;
        default:
            if (is_recorded(static_cast<unsigned>(request))) {
                commands_.push_back({static_cast<unsigned>(request), arg, now});
                return 0;
            }
            errno = ENOTTY;
            return -1;
    }
}

namespace {

constexpr uint32_t kLinkChip = 0x60;
constexpr uint32_t kLinkedSensor = 0x30;

}  // namespace

// The order of the checks matters: a sensor cut off by the link is refused before its failure
// counter is touched, so such writes do not use up planned failures.
uint32_t VeskDriver::i2c_write(uint32_t addr, uint32_t data, uint32_t len) {
    const auto it = i2c_devices_.find(addr);
    if (it == i2c_devices_.end() || it->second.answer == I2cAnswer::refuse) {
        return kI2cNoAcknowledge;
    }
    if (serdes_ && addr == kLinkedSensor && !link_forwards_to_sensor()) {
        return kI2cNoAcknowledge;
    }
    // With two failures left, two writes are refused and the third is acknowledged. The counter
    // then stays at 0 and later writes pass.
    if (it->second.answer == I2cAnswer::fail_then_acknowledge && it->second.failures_left > 0) {
        --it->second.failures_left;
        return kI2cNoAcknowledge;
    }
    // The low byte of data is the register and the next byte its value: 0x6106 sets register 0x06
    // to 0x61.
    if (serdes_ && addr == kLinkChip && len == 2) {
        link_registers_[static_cast<uint8_t>(data)] = static_cast<uint8_t>(data >> 8);
    }
    return 0;
}

// A link chip set to fail_then_acknowledge counts as answering here, even while it has failures
// left.
bool VeskDriver::link_forwards_to_sensor() const {
    const auto link = i2c_devices_.find(kLinkChip);
    if (link == i2c_devices_.end() || link->second.answer == I2cAnswer::refuse) {
        return false;
    }
    // An unwritten register yields -1, which equals no byte value, so the comparison below fails
    // until both registers are set.
    const auto reg = [this](uint8_t r) {
        const auto found = link_registers_.find(r);
        return found == link_registers_.end() ? -1 : int{found->second};
    };
    return reg(0x06) == ((kLinkedSensor << 1) | 1) && reg(0x07) == (kLinkedSensor << 1);
}

int VeskDriver::rtc_read(RTC_DATA &data) const {
    if (data.cmd == RTC_CMD_STATUS) {
        data.data[0] = rtc_status_;
        return 0;
    }
    // Whole seconds elapsed are added to the base: 90,500,000 us after the last setting, the chip
    // is 90 s further on.
    const time_t t =
        static_cast<time_t>(rtc_base_sec_ + (clock_.monotonic_us() - rtc_base_mono_us_) / 1000000);
    tm c{};
    gmtime_r(&t, &c);
    // The order must match kRtcBits, as both are indexed together. tm counts years from 1900 and
    // months from 0, so 2024 gives 124 + 1900 - 2000 = 24.
    const int fields[7] = {
        c.tm_year + 1900 - 2000, c.tm_mon + 1, c.tm_mday, c.tm_wday, c.tm_hour, c.tm_min, c.tm_sec};
    for (int i = 0; i < 7; ++i) {
        data.data[i] = rtc_encode(fields[i], kRtcBits[i]);
    }
    return 0;
}

void VeskDriver::rtc_write(const RTC_DATA &data) {
    if (data.cmd == RTC_CMD_STATUS) {
        rtc_status_ = data.data[0];
        return;
    }
    if (data.cmd != RTC_CMD_DATETIME) {
        return;
    }
    // The weekday byte is not read, since the date determines it and rtc_read() computes it
    // afresh. A year byte of 24 gives tm_year 124, which is 2024. timegm() carries over
    // out-of-range fields, so 30 February 2024 becomes 1 March.
    tm c{};
    c.tm_year = rtc_decode(data.data[0], kRtcBits[0]) + 100;
    c.tm_mon = rtc_decode(data.data[1], kRtcBits[1]) - 1;
    c.tm_mday = rtc_decode(data.data[2], kRtcBits[2]);
    c.tm_hour = rtc_decode(data.data[4], kRtcBits[4]);
    c.tm_min = rtc_decode(data.data[5], kRtcBits[5]);
    c.tm_sec = rtc_decode(data.data[6], kRtcBits[6]);
    // Both halves of the base must change together; with the old monotonic start, the time already
    // elapsed would be added to the new setting.
    rtc_base_sec_ = timegm(&c);
    rtc_base_mono_us_ = clock_.monotonic_us();
    rtc_log_.push_back(data);
    if (rtc_written_) {
        rtc_written_(rtc_base_sec_);
    }
}

void VeskDriver::set_key_field_bits(uint32_t bits) {
    std::lock_guard guard(lock_);
    key_bits_ = bits & STATUS_KEY_FIELD_BITS;
}

void VeskDriver::set_power_on(bool on) {
    std::lock_guard guard(lock_);
    power_on_ = on;
}

void VeskDriver::set_sd_button(bool pressed) {
    std::lock_guard guard(lock_);
    sd_button_ = pressed;
}

uint32_t VeskDriver::status() const {
    std::lock_guard guard(lock_);
    return status_locked();
}

// ioctl() uses this rather than status(), which would lock the mutex a second time.
uint32_t VeskDriver::status_locked() const {
    return key_bits_ | (power_on_ ? STATUS_POWER_ON : 0) | (sd_button_ ? STATUS_SD_BUTTON : 0);
}

uint64_t VeskDriver::status_reads() const {
    std::lock_guard guard(lock_);
    return status_reads_;
}

void VeskDriver::set_accel(int x, int y, int z) {
    std::lock_guard guard(lock_);
    accel_.acc_x = ten_bits(x);
    accel_.acc_y = ten_bits(y);
    accel_.acc_z = ten_bits(z);
}

// The temperature is copied from the steady reading at this moment, as an impact changes only the
// three axes.
void VeskDriver::set_impact(int x, int y, int z, int64_t until_us) {
    std::lock_guard guard(lock_);
    impact_ = {ten_bits(x), ten_bits(y), ten_bits(z), accel_.temperature};
    impact_until_us_ = until_us;
    impact_read_us_.reset();
}

std::optional<int64_t> VeskDriver::impact_read_us() const {
    std::lock_guard guard(lock_);
    return impact_read_us_;
}

// Replaces the whole entry, so setting a device again restarts its count of failures.
void VeskDriver::set_i2c_device(uint32_t addr, I2cAnswer answer, int failures) {
    std::lock_guard guard(lock_);
    i2c_devices_[addr] = {answer, failures};
}

// The link registers are cleared in either direction, so after switching on, the sensor stays
// unreachable until both forwarding registers have been written again.
void VeskDriver::set_serdes(bool on) {
    std::lock_guard guard(lock_);
    serdes_ = on;
    link_registers_.clear();
}

void VeskDriver::remove_i2c_device(uint32_t addr) {
    std::lock_guard guard(lock_);
    i2c_devices_.erase(addr);
}

std::vector<RegisterWrite> VeskDriver::register_writes() const {
    std::lock_guard guard(lock_);
    return register_log_;
}

uint32_t VeskDriver::register_value(uint32_t reg) const {
    std::lock_guard guard(lock_);
    const auto it = registers_.find(reg);
    return it == registers_.end() ? 0 : it->second;
}

std::vector<DriverCommand> VeskDriver::commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

// Derives the state by replaying the command log from the oldest entry, so later commands
// overwrite earlier ones and a kind that never came keeps its default.
DriverState VeskDriver::state() const {
    std::lock_guard guard(lock_);
    DriverState s;
    for (const auto &c : commands_) {
        switch (c.number) {
            case VESK_BACKLIGHT_ON:
            case VESK_BACKLIGHT_OFF:
                s.backlight = c.number == VESK_BACKLIGHT_ON;
                break;
            case VESK_OSD_ON:
            case VESK_OSD_OFF:
                s.osd = c.number == VESK_OSD_ON;
                break;
            case VESK_INPUT_SELECT:
                s.input_select = static_cast<int>(c.arg);
                break;
            case VESK_ROUTE_DUAL_WIDE:
            case VESK_ROUTE_DUAL:
            case VESK_ROUTE_MAIN:
            case VESK_ROUTE_SECONDARY:
                s.route = c.number;
                break;
            case VESK_CCDC_MODE:
                s.ccdc_mode = static_cast<int>(c.arg);
                break;
            case VESK_SET_LCD_TYPE:
                s.lcd_type = static_cast<uint32_t>(c.arg);
                break;
            case VESK_CAMERA_DAY:
            case VESK_CAMERA_NIGHT:
                s.camera_mode = c.number;
                break;
            case VESK_CAPTURE_VGA:
            case VESK_CAPTURE_1280X960:
                s.capture_size = c.number;
                break;
            default:
                break;
        }
    }
    return s;
}

std::vector<I2cWrite> VeskDriver::i2c_writes() const {
    std::lock_guard guard(lock_);
    return i2c_log_;
}

std::optional<uint32_t> VeskDriver::asp0_rate() const {
    std::lock_guard guard(lock_);
    return asp0_rate_;
}

// Uses the same formula as VESK_GET_FRAME_COUNT in ioctl(); the two have to stay in step for tests
// and recorder to see the same count.
int VeskDriver::frame_count() const {
    if (camera_ != nullptr) {
        return camera_->frame_count();
    }
    return static_cast<int>(clock_.monotonic_us() * 30 / 1000000);
}

int64_t VeskDriver::rtc_time() const {
    std::lock_guard guard(lock_);
    return rtc_base_sec_ + (clock_.monotonic_us() - rtc_base_mono_us_) / 1000000;
}

// Neither logs the change nor calls the handler, so rtc_writes() holds only what came through
// ioctl().
void VeskDriver::set_rtc_time(int64_t seconds) {
    std::lock_guard guard(lock_);
    rtc_base_sec_ = seconds;
    rtc_base_mono_us_ = clock_.monotonic_us();
}

std::vector<RTC_DATA> VeskDriver::rtc_writes() const {
    std::lock_guard guard(lock_);
    return rtc_log_;
}

// An empty function turns the notification off, as rtc_write() tests the handler before calling
// it.
void VeskDriver::on_rtc_write(std::function<void(int64_t)> handler) {
    std::lock_guard guard(lock_);
    rtc_written_ = std::move(handler);
}

uint8_t VeskDriver::rtc_status() const {
    std::lock_guard guard(lock_);
    return rtc_status_;
}

}  // namespace board
