// Model of the board driver /dev/vesk: processor registers (write log and read-back), the
// key and status word, the capture frame counter, the accelerometer, the real-time clock
// chip, the I2C bus with device models, and the argument-less and value commands in their
// order with their board time. Unknown commands fail with -1 (ENOTTY).
//
// Thread-safe: recorder threads issue commands while the scenario and tests change inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/board/board.h"

namespace board {

struct RegisterWrite {
    uint32_t reg;
    uint32_t value;
    int64_t time_us;  // board monotonic time
};

struct DriverCommand {
    unsigned number;
    uintptr_t arg;  // the value of value commands; 0 or the pointer for the others
    int64_t time_us;
};

struct I2cWrite {
    uint32_t addr;
    uint32_t data;
    uint32_t len;
    uint32_t result;
};

// How a device on the I2C bus answers.
enum class I2cAnswer { acknowledge, refuse, fail_then_acknowledge };

inline constexpr uint32_t kI2cNoAcknowledge = 1;

// What the commands so far have set: the last command of each kind wins.
struct DriverState {
    bool backlight = false;
    bool osd = false;
    int input_select = 0;
    unsigned route = 0;  // VESK_ROUTE_* or 0 before any routing
    int ccdc_mode = 0;   // VESK_CCDC_MODE argument, 0 before any
    uint32_t lcd_type = 0;
    unsigned camera_mode = VESK_CAMERA_DAY;
    unsigned capture_size = 0;  // VESK_CAPTURE_VGA or VESK_CAPTURE_1280X960, 0 before any
};

class Camera;

class VeskDriver {
  public:
    explicit VeskDriver(Clock &clock);
    // The capture port's counter then comes from the camera model (else it runs at 30 a
    // second of board time without pictures).
    void attach_camera(Camera *camera) { camera_ = camera; }

    int ioctl(unsigned long request, uintptr_t arg);

    // Inputs.
    void set_key_field_bits(uint32_t bits);  // STATUS_KEY_FIELD_BITS part of the status word
    void set_power_on(bool on);
    void set_sd_button(bool pressed);
    uint32_t status() const;
    // How often the recorder has read the status word.
    uint64_t status_reads() const;
    void set_accel(int x, int y, int z);                     // steady reading, in 10-bit counts
    void set_impact(int x, int y, int z, int64_t until_us);  // reading until a monotonic time
    // Board time of the first read that returned the last impact's reading.
    std::optional<int64_t> impact_read_us() const;
    void set_i2c_device(uint32_t addr, I2cAnswer answer, int failures = 0);
    void remove_i2c_device(uint32_t addr);
    // The serializer link pair: the sensor 0x30 then answers only while the link chip 0x60
    // forwards to it (its registers 0x06 and 0x07 hold 0x61 and 0x60, the 8-bit forms of
    // 0x30), and only while the link chip itself answers. Each two-byte write to 0x60 sets
    // one of its registers (register byte first).
    void set_serdes(bool on);

    // What the recorder did.
    std::vector<RegisterWrite> register_writes() const;
    uint32_t register_value(uint32_t reg) const;
    std::vector<DriverCommand> commands() const;
    DriverState state() const;
    std::vector<I2cWrite> i2c_writes() const;
    std::optional<uint32_t> asp0_rate() const;
    int frame_count() const;

    // The clock chip's time (seconds since 1970 on its own calendar) and status byte.
    int64_t rtc_time() const;
    void set_rtc_time(int64_t seconds);
    uint8_t rtc_status() const;
    // The date and time records the recorder wrote to the chip, bytes as they came.
    std::vector<RTC_DATA> rtc_writes() const;
    // Called with the chip's new time after each date and time write, under the driver's
    // lock (keep it short; it must not call back into the driver).
    void on_rtc_write(std::function<void(int64_t)> handler);

  private:
    uint32_t status_locked() const;  // the status word; the lock is held
    int rtc_read(RTC_DATA &data) const;
    void rtc_write(const RTC_DATA &data);
    uint32_t i2c_write(uint32_t addr, uint32_t data, uint32_t len);
    bool link_forwards_to_sensor() const;

    Clock &clock_;
    Camera *camera_ = nullptr;
    mutable std::mutex lock_;
    uint32_t key_bits_ = 0;
    uint64_t status_reads_ = 0;
    bool power_on_ = true;
    bool sd_button_ = false;
    BMA150_DATA accel_{};
    BMA150_DATA impact_{};
    int64_t impact_until_us_ = -1;
    std::optional<int64_t> impact_read_us_;
    std::map<uint32_t, uint32_t> registers_;
    std::vector<RegisterWrite> register_log_;
    std::vector<DriverCommand> commands_;
    struct I2cDevice {
        I2cAnswer answer;
        int failures_left;
    };
    std::map<uint32_t, I2cDevice> i2c_devices_;
    bool serdes_ = false;
    std::map<uint8_t, uint8_t> link_registers_;
    std::vector<I2cWrite> i2c_log_;
    std::optional<uint32_t> asp0_rate_;
    int64_t rtc_base_sec_ = 0;
    int64_t rtc_base_mono_us_ = 0;
    uint8_t rtc_status_ = 0;
    std::vector<RTC_DATA> rtc_log_;
    std::function<void(int64_t)> rtc_written_;
};

// The clock chip's byte coding: two BCD digits masked to the field's valid bits, sent with
// the bit order reversed.
uint8_t rtc_encode(int value, int valid_bits);
int rtc_decode(uint8_t byte, int valid_bits);

}  // namespace board
