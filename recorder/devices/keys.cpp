/*
 * Turns the driver's status word and the GPIO key module into one key code per poll. getKey tests
 * its sources in a fixed order and returns the first hit, so a lower-ranked one waits for a later
 * poll. For module keys, gpio_read counts the polls a key is held, and released_module_key turns
 * that count into a code once the module reads 0. The counters are plain ints without a lock, so
 * polls must not overlap.
 */
#include "recorder/devices/keys.h"

#include <fcntl.h>

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/models.h"
#include "recorder/base/system.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"

std::atomic<int> g_bKeyChk{0};
std::atomic<int> g_nKeyDelyTime{0};

namespace {

constexpr int kClockHoldRounds = 30;

// The module key being held: rounds counted per value, and which of the two came last.
int hold208 = 0;
int hold209 = 0;
int lastHeld = 0;

// Codes of the three two-bit key fields by field value 3, 2, 1.
struct KeyField {
    int shift;
    int code[4];  // index = field value; 0 unused
};
constexpr KeyField kFields[] = {
    {0, {0, KEY_EVENT, KEY_FIELD1_CODE2, KEY_FIELD1_CODE3}},
    {2, {0, KEY_PLAY, KEY_FIELD2_CODE2, KEY_FIELD2_CODE3}},
    {4, {0, KEY_VIEW, KEY_FIELD3_CODE2, KEY_TVOUT}},
};

bool model9_checks() {
    const uint32_t sw = g_system.sw_version.load();
    return g_system.model_id.load() == 9 && sw != SW_VARIANT_A && sw != SW_VARIANT_B;
}

// A single held poll gives no key. A release after 2 to 30 polls gives KEY_PARKING, and from 31 on
// KEY_CLOCK if the option, model and parking state allow it. Zeroing the counter makes a release
// report once.
int released_module_key() {
    if (hold208 > 1 && lastHeld == KEY_PARKING) {
        const bool clock_key = hold208 > kClockHoldRounds &&
                               (g_system.config.options & OPT_RTC_CLOCK) != 0 &&
                               is_model("TQ-Q112U") && g_system.nModePark.load() == 0;
        hold208 = 0;
        return clock_key ? KEY_CLOCK : KEY_PARKING;
    }
    if (hold209 > 1 && lastHeld == KEY_AUDIO) {
        hold209 = 0;
        return KEY_AUDIO;
    }
    return KEY_NONE;
}

void set_lines(int l16, int l31, int l17, int l30) {
    dm355_gio_write(16, l16);
    dm355_gio_write(31, l31);
    dm355_gio_write(17, l17);
    dm355_gio_write(30, l30);
}

}  // namespace

int gpio_read(int) {
    const int fd = board::open("/dev/user_gpio", O_RDWR);
    if (fd < 0) {
        board::console_printf("Failed to open device\n");
        return 1;
    }
    user_gpio request{0, 0};
    if (board::ioctl(fd, USER_GPIO_READ, &request) < 0) {
        board::console_printf("Failed to read gpio%d\n", request.num);
        board::close(fd);
        return -1;
    }
    board::close(fd);
    switch (request.value) {
        case KEY_PARKING:
            ++hold208;
            lastHeld = KEY_PARKING;
            return KEY_GPIO_HELD;
        case KEY_AUDIO:
            ++hold209;
            lastHeld = KEY_AUDIO;
            return KEY_GPIO_HELD;
        case 0:
            return released_module_key();
        default:
            return request.value;
    }
}

int getKey() {
    // Leaves before any device is read, so nKeyStatus keeps its old value and module holds are not
    // counted during the delay.
    if (g_nKeyDelyTime.load() > 0) {
        return KEY_NONE;
    }
    uint32_t status = 0;
    board::ioctl(gVeskDev.load(), VESK_GET_STATUS, &status);
    g_system.nKeyStatus = status;
    if (g_bKeyChk.load() != 0) {
        const int code = gpio_read(0);
        // Other results fall through to the status word: 254 while held, -1 on a failed read, and
        // the failed open's 1, which would otherwise pass for KEY_EVENT.
        if (code == KEY_PARKING || code == KEY_AUDIO || code == KEY_CLOCK) {
            return code;
        }
    }
    if ((status & STATUS_POWER_ON) == 0) {
        return KEY_POWER_OFF;
    }
    if (model9_checks() && dm355_gio_read(GIO_BATTERY) == 0) {
        board::console_printf("discharged.\n");
        return KEY_BATTERY_LOW;
    }
    if ((status & STATUS_SD_BUTTON) != 0) {
        return KEY_SDCARD;
    }
    // The lowest non-zero field wins: status bits 0x0C give value 3 at shift 2, hence
    // KEY_FIELD2_CODE3.
    for (const auto &field : kFields) {
        const uint32_t value = (status >> field.shift) & 0x3;
        if (value != 0) {
            return field.code[value];
        }
    }
    if (model9_checks()) {
        // A failed read (-1) tells nothing about the rear camera.
        const int rear = dm355_gio_read(GIO_REAR_CAMERA);
        if (rear >= 0 && static_cast<uint32_t>(rear) != g_system.initial_rear_cam_status.load()) {
            return KEY_REAR_CAMERA;
        }
    }
    return KEY_NONE;
}

void LEDOff() {
    set_lines(0, 0, 0, 0);
}

void LED_shutdown() {
    set_lines(1, 0, 1, 0);
}

void SetStateAppFlag(int n) {
    getKey();
    nStateAppFlag = n;
}

void keys_reset() {
    g_bKeyChk = 0;
    g_nKeyDelyTime = 0;
    hold208 = hold209 = lastHeld = 0;
}
