#include "recorder/devices/rtc.h"

#include <mutex>

#include "recorder/base/app.h"
#include "recorder/base/system.h"
#include "recorder/board/driver.h"
#include "recorder/board/wd.h"
#include "recorder/devices/display.h"
#include "recorder/devices/keys.h"

RTC_DATA rtc_data;

namespace {

std::mutex rtc_lock;

// Valid bits of the date bytes: year, month, day, weekday, hour, minute, second.
constexpr int kDateBytes = 7;
constexpr int kValidBits[kDateBytes] = {8, 5, 6, 3, 6, 7, 7};
constexpr uint8_t kStatusRunning = 0x40;
constexpr uint8_t kStatusStart = 0xC0;

constexpr int kScreenPollMs = 40;
constexpr int kResetWaits = 50;
constexpr int kResetWaitMs = 500;

struct FieldRange {
    int lowest;
    int highest;
};
// By field number 1..6, in the units the screen shows (calendar year, month 1..12).
constexpr FieldRange kRanges[] = {{2008, 2037}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}};

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r = static_cast<uint8_t>((r << 1) | ((b >> i) & 1));
    }
    return r;
}

uint8_t valid_mask(int valid_bits) {
    return static_cast<uint8_t>((1u << valid_bits) - 1);
}

int chip_exchange(unsigned command, uint16_t cmd, uint16_t len) {
    rtc_data.cmd = cmd;
    rtc_data.len = len;
    return board::ioctl(gVeskDev.load(), command, &rtc_data);
}

// The field's value as the screen shows it, and where it is kept.
int &field_of(tm &time, int field) {
    switch (field) {
        case RTC_FIELD_YEAR:
            return time.tm_year;
        case RTC_FIELD_MONTH:
            return time.tm_mon;
        case RTC_FIELD_DAY:
            return time.tm_mday;
        case RTC_FIELD_HOUR:
            return time.tm_hour;
        case RTC_FIELD_MINUTE:
            return time.tm_min;
        default:
            return time.tm_sec;
    }
}

int shown_offset(int field) {
    return field == RTC_FIELD_YEAR ? 1900 : field == RTC_FIELD_MONTH ? 1 : 0;
}

void draw_screen(const tm &time, int field) {
    clear_OSD(0);
    display_clock(time, field);
    if (g_system.hw_version.load() == 4) {
        driver_set(VESK_OSD_UPDATE);
    }
}

uint32_t read_status() {
    uint32_t status = 0;
    board::ioctl(gVeskDev.load(), VESK_GET_STATUS, &status);
    return status;
}

// The status word reports a board key as long as it is held, so a key counts once, when its
// field first shows it: a key still held from power-up (the one that opened the screen) is
// not taken as the finish key, and a press spanning several polls moves the field once.
bool pressed(uint32_t status, uint32_t before, uint32_t mask, uint32_t value) {
    return (status & mask) == value && (before & mask) != value;
}

int wrap_field(int field) {
    return field < RTC_FIELD_YEAR     ? RTC_FIELD_SECOND
           : field > RTC_FIELD_SECOND ? RTC_FIELD_YEAR
                                      : field;
}

// The board restarts through the watchdog: nothing feeds it from here on.
void restart_by_watchdog() {
    board::system("cat 1 > /dev/watchdog");
    for (int i = 0; i < kResetWaits; ++i) {
        board::clock().sleep_ms(kResetWaitMs);
    }
}

}  // namespace

int rtc_decode_value(uint8_t byte, int valid_bits) {
    const uint8_t bcd = reversed(byte) & valid_mask(valid_bits);
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

uint8_t rtc_encode_value(int value, int valid_bits) {
    const int bcd = (value / 10) << 4 | (value % 10);
    return reversed(static_cast<uint8_t>(bcd & valid_mask(valid_bits)));
}

void rtc_init() {
    std::lock_guard guard(rtc_lock);
    chip_exchange(VESK_RTC_READ, RTC_CMD_STATUS, 1);
    if ((rtc_data.data[0] & kStatusRunning) == 0) {
        rtc_data.data[0] = kStatusStart;
        chip_exchange(VESK_RTC_WRITE, RTC_CMD_STATUS, 1);
    }
}

void rtc_get(tm &time) {
    std::lock_guard guard(rtc_lock);
    chip_exchange(VESK_RTC_READ, RTC_CMD_DATETIME, kDateBytes);
    int v[kDateBytes];
    for (int i = 0; i < kDateBytes; ++i) {
        v[i] = rtc_decode_value(rtc_data.data[i], kValidBits[i]);
    }
    time.tm_year = v[0] + 100;
    time.tm_mon = v[1] > 0 ? v[1] - 1 : 0;
    time.tm_mday = v[2];
    time.tm_wday = v[3];
    time.tm_hour = v[4];
    time.tm_min = v[5];
    time.tm_sec = v[6];
}

void rtc_set(const tm &time) {
    std::lock_guard guard(rtc_lock);
    const int v[kDateBytes] = {time.tm_year - 100, time.tm_mon + 1, time.tm_mday, time.tm_wday,
                               time.tm_hour,       time.tm_min,     time.tm_sec};
    for (int i = 0; i < kDateBytes; ++i) {
        rtc_data.data[i] = rtc_encode_value(v[i], kValidBits[i]);
    }
    chip_exchange(VESK_RTC_WRITE, RTC_CMD_DATETIME, kDateBytes);
}

// The chip holds local time as the system clock does, fields counted as UTC: a conversion
// through the host's zone would shift it.
void rtc_set_system_time() {
    tm time{};
    rtc_get(time);
    const time_t t = timegm(&time);
    if (t < 0) {
        board::console_printf("mktime error\n");
    }
    system_set_time(static_cast<uint32_t>(t));
}

void rtc_modify_and_check_validity(tm &time, int field, int amount) {
    if (field < RTC_FIELD_YEAR || field > RTC_FIELD_SECOND) {
        return;
    }
    const FieldRange &range = kRanges[field - 1];
    const int offset = shown_offset(field);
    int &stored = field_of(time, field);
    int value = stored + offset + amount;
    if (value < range.lowest) {
        value = range.highest;
    } else if (value > range.highest) {
        value = range.lowest;
    }
    stored = value - offset;
}

void rtc_set_app() {
    clear_OSD(0);
    driver_set(VESK_OSD_ON);
    const bool hw4 = g_system.hw_version.load() == 4;
    if (hw4) {
        driver_set(VESK_STILL_VIEW);
    }
    uint32_t before = read_status();
    int field = RTC_FIELD_YEAR;
    tm time{};
    rtc_get(time);
    draw_screen(time, field);
    for (;;) {
        WatchdogReset();
        board::clock().sleep_ms(kScreenPollMs);
        if (board::stop_requested()) {
            return;
        }
        const uint32_t status = read_status();
        const int key = getKey();
        bool redraw = hw4;
        if (pressed(status, before, 0x3, 0x1)) {
            break;
        }
        if (pressed(status, before, 0xC, 0x4)) {
            field = wrap_field(field - 1);
            redraw = true;
        } else if (pressed(status, before, 0x30, 0x10)) {
            field = wrap_field(field + 1);
            redraw = true;
        } else if (key == KEY_PARKING || key == KEY_AUDIO) {
            rtc_modify_and_check_validity(time, field, key == KEY_PARKING ? 1 : -1);
            redraw = true;
        }
        before = status;
        if (redraw) {
            draw_screen(time, field);
        }
    }
    rtc_set(time);
    restart_by_watchdog();
}
