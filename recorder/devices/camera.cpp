#include "recorder/devices/camera.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "cardformat/cardformat.h"
#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/models.h"
#include "recorder/base/system.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"
#include "recorder/devices/sound.h"
#include "recorder/sensors/sensors.h"

namespace {

constexpr int kHwRev4 = 4;
constexpr int kHwSensors = 6;
constexpr int kGioCameraPower = 26;
constexpr int kGioCameraReset = 96;
constexpr int64_t kStepMs = 100;

void wait_step() {
    board::clock().sleep_ms(kStepMs);
}

void camera_command(unsigned command, uintptr_t arg) {
    board::ioctl(gVeskDev.load(), command, arg);
}

// Powers the sensors up again after main switched both lines off for a power wait.
void reset_pulse() {
    wait_step();
    dm355_gio_write(kGioCameraPower, 1);
    wait_step();
    dm355_gio_write(kGioCameraPower, 0);
    wait_step();
    dm355_gio_write(kGioCameraPower, 1);
    wait_step();
    dm355_gio_write(kGioCameraReset, 1);
    wait_step();
}

// A model's two possible sensors: the second is tried, with the latch cleared, only when
// the first does not answer its probe.
unsigned probed_pair(unsigned (*first)(), unsigned (*second)()) {
    reset_pulse();
    if (first() != 0) {
        return 1;
    }
    i2c_write_fail = 0;
    return second();
}

// The camera blob is read once per run; later bring-ups hand the driver the same copy.
void load_camera_blob() {
    uint32_t length = 0;
    if (audio_alarm_data(kCameraBlobSlot, length) == nullptr) {
        load_audio_alarm(kCameraBlobSlot);
    }
    camera_command(VESK_CAMERA_LOAD,
                   reinterpret_cast<uintptr_t>(audio_alarm_data(kCameraBlobSlot, length)));
}

// The model table of a board whose sensors this program sets up; 0 when neither sensor of
// a probed pair answered.
unsigned set_up_sensors(uint32_t sw) {
    if (sw == SW_VARIANT_A) {
        S5K4AWFX_init();
        return 1;
    }
    if (sw == SW_VARIANT_B || sw == SW_VARIANT_C) {
        camera_command(VESK_CAMERA_INIT, sw == SW_VARIANT_B ? 1 : 2);
        return 1;
    }
    if (is_model("KX-Q111T")) {
        camera_command(VESK_CAMERA_INIT, 3);
        return 1;
    }
    for (const char *name : {"QWR-6350", "ZR-ORBIT", "TQ-Q112U", "KX-Q113U", "PZ-Q114J"}) {
        if (is_model(name)) {
            return probed_pair(S5K4AWFX_init, OV10630_init);
        }
    }
    if (is_model("PZ-Q115R")) {
        return probed_pair(OV10630_init, ZeeAnn10S10Init);
    }
    if (is_model("KX-Q116J")) {
        probed_pair(S5K4AWFX_init, MT9D111_Init);
        return 1;
    }
    if (is_model("KX-Q117J")) {
        wait_step();
        board::console_printf("Init SerDes\r\n");
        InitSerDes();
        board::console_printf("End SerDes\r\n");
        wait_step();
    } else if (is_model("KX-Q107R") || is_model("KX-Q105R")) {
        load_camera_blob();
    } else if (is_model("KX-Q118E")) {
        MT9D111_Init();
    } else if (is_model("KX-Q119F")) {
        OV2643_init();
    }
    return 1;
}

}  // namespace

unsigned camera_init() {
    i2c_write_fail = 0;
    const uint32_t hw = g_system.hw_version.load();
    const uint32_t sw = g_system.sw_version.load();
    if (hw == kHwRev4) {
        camera_command(VESK_CAMERA_LOAD, 0);
        board::console_printf("HW_VERSION_REV4\r\n");
    } else if (hw == kHwSensors && g_system.model_id.load() != 4) {
        if (set_up_sensors(sw) == 0) {
            return 0;
        }
    }
    if (g_system.model_id.load() == 9 && sw != SW_VARIANT_A && sw != SW_VARIANT_B) {
        camera_command(VESK_CAMERA_DUAL_SETUP, 0);
    }
    return 1;
}

void I2C_Init(int) {
    constexpr uint32_t kIcoar = 0x01C21000;
    constexpr uint32_t kIcimr = 0x01C21004;
    constexpr uint32_t kIcclkl = 0x01C2100C;
    constexpr uint32_t kIcclkh = 0x01C21010;
    constexpr uint32_t kIcmdr = 0x01C21024;
    constexpr uint32_t kIcpsc = 0x01C21030;
    constexpr uint32_t kOutOfReset = 0x20;
    DM355_reg_set(0x68, kIcoar);
    DM355_reg_set(0, kIcimr);
    DM355_reg_set(0, kIcmdr);  // holds the controller in reset while its clock is set
    DM355_reg_set(2, kIcpsc);
    DM355_reg_set(150, kIcclkl);
    DM355_reg_set(150, kIcclkh);
    DM355_reg_set(DM355_reg_get(kIcmdr) | kOutOfReset, kIcmdr);
}

int SerDesWrite(unsigned regs, unsigned value, unsigned addr) {
    return i2c_write(addr, (regs & 0xFF) | (value & 0xFF) << 8, 2);
}

void InitSerDes() {
    constexpr unsigned kLink = 0x60;
    constexpr unsigned kSecond = 0x58;
    struct Row {
        unsigned addr, reg, value;
    };
    // Registers 0x06 and 0x07 of the link chip name the device it forwards to (8-bit
    // address forms): the second link chip around the sensor's set-up, the sensor during it.
    static constexpr Row kBefore[] = {
        {kLink, 0x03, 0xED}, {kLink, 0x06, 0xB1},   {kLink, 0x07, 0xB0},
        {kLink, 0x1F, 0x11}, {kSecond, 0x11, 0x12}, {kSecond, 0x12, 0x12},
        {kLink, 0x21, 0x97}, {kLink, 0x06, 0x61},   {kLink, 0x07, 0x60},
    };
    static constexpr Row kAfter[] = {
        {kLink, 0x21, 0x17}, {kLink, 0x03, 0xE9}, {kLink, 0x06, 0xB1}, {kLink, 0x07, 0xB0}};
    for (const Row &r : kBefore)
        SerDesWrite(r.reg, r.value, r.addr);
    SerDesOV10630_init();
    for (const Row &r : kAfter)
        SerDesWrite(r.reg, r.value, r.addr);
}

void zoom_inout(unsigned mode, unsigned zoom_scale) {
    // The play-mode thread and the playback view thread may zoom at the same time; one
    // call's writes must not interleave with another's.
    static std::mutex zoom_lock;
    std::lock_guard guard(zoom_lock);

    int width = g_system.width.load();
    int height = g_system.height.load();
    int fixed_width = width;
    int fixed_height = height;
    uint16_t adofs = static_cast<uint16_t>(width / 16);
    uint16_t lcd_scanline = 240;
    uint16_t lcd_offset = 0;
    constexpr uint16_t kWideScanlines = 180;
    constexpr uint16_t kWideOffset = 19200;  // 30 lines of 320 two-byte pixels

    if (mode == VIDEO_MODE_DUAL_1280X960) {
        if (g_system.view_port.load() == 1) {
            height = 720;
            if (zoom_scale == 1) {
                lcd_scanline = kWideScanlines;
                lcd_offset = kWideOffset;
            }
        } else {
            width = fixed_width = 640;
            height = fixed_height = 480;
            adofs = 40;
        }
    } else if (mode == VIDEO_MODE_1280X720) {
        fixed_height = 960;
        if (zoom_scale == 1) {
            lcd_scanline = kWideScanlines;
            lcd_offset = kWideOffset;
        }
    } else if (mode == VIDEO_MODE_DUAL_1280X480) {
        width = fixed_width = 640;
        height = fixed_height = 480;
        adofs = 80;
    }

    const auto set = [](uint32_t reg, int value) {
        DM355_reg_set(static_cast<uint32_t>(value), reg);
    };
    set(0x01C70108, width + 8);
    set(0x01C7010C, height + 10);
    set(0x01C70110, width);
    set(0x01C70114, height);
    set(0x01C70120, adofs);
    if (zoom_scale < 1 || zoom_scale > 3) {
        return;
    }
    const int d = zoom_scale == 1 ? 1 : zoom_scale == 2 ? 2 : 4;
    const int lines = zoom_scale == 1 ? height : fixed_height / d;
    const int v_start = zoom_scale == 1 ? 0 : (height - fixed_height / d) / 2;
    const int h_start = zoom_scale == 1 ? 0 : zoom_scale == 2 ? width / 4 : width * 3 / 8;
    set(0x01C71010, v_start);
    set(0x01C71014, lines - 1);
    set(0x01C71018, h_start);
    set(0x01C7101C, width / d - 1);
    set(0x01C712CC, 0);
    set(0x01C712D0, lines - 1);
    set(0x01C712D4, 0);
    set(0x01C712F8, (fixed_width / d) * 256 / 320);
    set(0x01C712EC, (fixed_height / d) * 256 / 240);
    set(0x01C7131C, 0x700);
    set(0x01C71320, zoom_scale == 1 ? lcd_offset : 0);
    set(0x01C712D8, (zoom_scale == 1 ? lcd_scanline : 240) - 1);
}
