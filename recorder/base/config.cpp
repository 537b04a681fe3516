/*
 * Loads the settings record from the card into g_system.config, corrects it in place and derives
 * picture size, bit rate, channels, time shift, file extension and product type from it. The order
 * in loadconfig() matters: the resolution field yields mode and quality, the channel choice may
 * then override the mode, and only after that are size and rate looked up. Because corrections
 * land in the record itself, a later SaveConfig() writes the corrected values.
 */
#include "recorder/base/config.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "platform/board/board.h"
#include "recorder/base/models.h"
#include "recorder/base/system.h"
#include "recorder/board/dm355_gio_util.h"

int nBitRate = 0;
char g_StrFileExp[3] = "kx";
uint8_t g_PRDType = 0;
uint8_t g_CAMToggle = 0;
int rateControlMode = 0;

namespace {

constexpr uint16_t kDefaultGSensor = 6;
constexpr uint16_t kDefaultSndVolume = 5;
constexpr uint16_t kDefaultEventVolume = 1;

struct ModeRow {
    int width, height;
    int rate[4];  // quality 0, 1, 2, any other
};

// By video mode 0..7; anything above 7 behaves as 0.
constexpr ModeRow kModes[] = {
    {640, 480, {5000000, 2000000, 1300000, 2000000}},
    {1280, 960, {9000000, 6000000, 3000000, 8000000}},
    {1280, 720, {9000000, 6000000, 3000000, 8000000}},
    {720, 480, {6000000, 4000000, 2000000, 4000000}},
    {1920, 1080, {12000000, 8000000, 4000000, 8000000}},
    {1600, 1200, {12000000, 8000000, 4000000, 8000000}},
    {1280, 480, {10500000, 7000000, 3500000, 7000000}},
    {1280, 960, {10000000, 12000000, 3000000, 10000000}},
};

// model_id 1..4: videoRes is an index 0..5.
constexpr int kIndexRates[] = {5000000, 6000000, 3400000, 4000000, 1600000, 2000000};

bool old_settings_model() {
    return g_system.model_id.load() >= 1 && g_system.model_id.load() <= 4;
}

bool build_a() {
    return g_system.sw_version.load() == SW_VARIANT_A;
}
bool build_b() {
    return g_system.sw_version.load() == SW_VARIANT_B;
}

// Replaces a value that is too high instead of cutting it to the limit: a volume of 12 with limit
// 10 becomes the default 5, not 10.
uint16_t clamp_above(uint16_t value, uint16_t limit, uint16_t replacement) {
    return value > limit ? replacement : value;
}

void clamp_video_res(SYSCFG &c) {
    uint16_t v = c.videoRes;
    if (old_settings_model()) {
        v = v > 5 ? 0 : v;
    } else if (is_dual_sensor_model()) {
        v &= 0xFF;
        if ((v & 0x11) == 0) {
            v |= 0x1;  // these models never record 640x480 from this field
        }
    } else if (is_limited_video_model()) {
        v &= 0x0E;
    } else {
        v &= 0xFF;
    }
    c.videoRes = v;
    // The field packs mode and quality together. 0x13 gives mode (2 | 1) = 3 and quality 1, which
    // set_video_mode() turns into 720x480 at 4000000. Bit 3 feeds both values: 0x08 gives mode 1
    // and quality 4.
    g_system.video_mode = static_cast<uint16_t>(((v >> 3) & 0x1F) | (v & 1));
    g_system.video_quality = static_cast<uint16_t>((v >> 1) & 7);
}

void clamp_fields(SYSCFG &c) {
    c.PostEventTime = clamp_above(c.PostEventTime, 5, 0);
    // A threshold of 0 would start an event on every sample (a zero-filled or short file):
    // it is as out of range as the values above 10.
    for (uint16_t *g : {&c.GSX, &c.GSY, &c.GSZ}) {
        *g = (*g == 0 || *g > 10) ? kDefaultGSensor : *g;
    }
    c.sndVolume = clamp_above(c.sndVolume, 10, kDefaultSndVolume);
    c.EventVolume = clamp_above(c.EventVolume, 8, kDefaultEventVolume);
    c.unitType = c.unitType > 1 ? 0 : c.unitType;
}

void choose_channels(SYSCFG &c) {
    if (g_system.model_id.load() < 9 || build_a() || build_b()) {
        g_system.cur_Ch = 1;
        c.reserved_2 = 0;
        return;
    }
    uint16_t ch = c.reserved_1;
    if (ch == 0 || ch > 3) {
        ch = 1;
    }
    uint32_t status;
    if (is_model("KX-Q116J")) {
        status = (c.reserved_1 == 2 || c.reserved_1 == 3) ? 0 : 1;
        board::console_printf(status == 0 ? "KXQ116J 2Ch\r\n" : "KXQ116J 1Ch\r\n");
    } else {
        // A failed read counts as no rear camera, as the channel choice below takes it.
        status = dm355_gio_read(GIO_REAR_CAMERA) == 1 ? 1 : 0;
    }
    g_system.initial_rear_cam_status = status;
    // Status 1 gives one channel whatever was stored. With status 0 a stored 2 stays 2, and
    // anything else becomes 3, even a stored 1. The stored field itself is left as it was.
    if (status == 1) {
        ch = 1;
    } else if (ch != 2) {
        ch = 3;
    }
    g_system.cur_Ch = ch;
}

void set_zone(SYSCFG &c) {
    // The index must be in range before the time shift is worked out from it.
    if (c.timezone < 0 || c.timezone > cardformat::kHighestZoneIndex) {
        c.timezone = cardformat::kDefaultZoneIndex;
    }
    g_system.timeshift = cardformat::timeshift_seconds(c.timezone, c.summerTime);
}

void set_picture(const SYSCFG &c) {
    if (old_settings_model()) {
        const int index = c.videoRes;
        // clamp_video_res() has already limited these models to 0..5, so the index stays inside
        // the table. Even values record 640x480, odd ones 1280 wide: 3 gives 4000000 at 1280x960,
        // or 1280x720 when wide.
        nBitRate = kIndexRates[index];
        if (index % 2 == 0) {
            DEFWIDTH = 640, DEFHEIGHT = 480;
        } else {
            const bool wide = is_dual_720_model() || (is_model("KX-Q116J") &&
                                                      g_system.initial_rear_cam_status.load() != 0);
            DEFWIDTH = 1280, DEFHEIGHT = wide ? 720 : 960;
        }
        return;
    }
    // A choice of two or three channels replaces the mode taken from the record but keeps its
    // quality, so this must come before the size and rate lookups below.
    if (g_system.cur_Ch.load() == 3) {
        g_system.video_mode =
            is_dual_sensor_model() ? VIDEO_MODE_DUAL_1280X960 : VIDEO_MODE_DUAL_1280X480;
    } else if (g_system.cur_Ch.load() == 2) {
        g_system.video_mode = VIDEO_MODE_640X480;
        g_CAMToggle = 1;
    }
    set_video_mode(g_system.video_mode.load());
    set_ratecontrol_mode(g_system.video_mode.load());
}

void set_extension() {
    const char *ext = "kx";
    if (is_model("TQ-Q112U")) {
        ext = "tq";
    } else if (is_pz_model()) {
        ext = "pz";
    }
    std::snprintf(g_StrFileExp, sizeof g_StrFileExp, "%s", ext);
}

// Sets or clears the options that a model or build does not leave to the user. Bits not named here
// keep their stored value, so variant A gains motion detection without losing a stored parking
// mode bit.
void force_options(SYSCFG &c) {
    uint32_t o = c.options;
    if (old_settings_model()) {
        if (g_system.model_id.load() == 3) {
            o |= OPT_NO_LCD;
        }
        o |= OPT_PARKING_MODE;
        o &= ~(OPT_AUTO_PARKING | OPT_MOTION_DETECT | OPT_LANE_WARNING);
        if (g_system.hw_version.load() == 6) {
            o |= OPT_CLOCK_OVERLAY;
        }
    } else {
        if (build_a() || build_b()) {
            o |= OPT_RTC_CLOCK | OPT_VARIANT_FLAG;
        }
        if (build_a()) {
            o |= OPT_MOTION_DETECT;
        } else {
            o |= OPT_PARKING_MODE;
        }
        o |= OPT_CLOCK_OVERLAY | OPT_SPEED_OVERLAY;
        o &= ~OPT_LANE_WARNING;
    }
    c.options = o;
}

struct ProductRow {
    const char *model;
    uint8_t type;
};
constexpr ProductRow kProducts[] = {{"KX-Q117J", 16}, {"KX-Q116J", 17}, {"PZ-Q115R", 19}};

void set_product_type() {
    g_PRDType = 0;
    for (const auto &row : kProducts) {
        if (is_model(row.model)) {
            g_PRDType = row.type;
        }
    }
    board::console_printf("Model %.8s, product type %d\n", g_system.model_name, g_PRDType);
}

// Runs before the file is opened, so a failed load leaves these defaults and not the results of an
// earlier one.
void reset_derived() {
    DEFWIDTH = 1280;
    DEFHEIGHT = 960;
    nBitRate = 0;
    g_CAMToggle = 0;
    g_PRDType = 0;
}

}  // namespace

int loadconfig() {
    reset_derived();
    // Only read here: a write-protected card must still load its settings, so that start-up
    // reaches its write-protect warning.
    const int fd = board::open(kConfigPath, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    SYSCFG &c = g_system.config;
    auto *bytes = reinterpret_cast<uint8_t *>(&c);
    size_t have = 0;
    // A read may return fewer bytes than asked for, so reading goes on until the record is full,
    // the file ends or a read fails.
    while (have < sizeof c) {
        const ssize_t got = board::read(fd, bytes + have, sizeof c - have);
        if (got <= 0) {
            break;  // a short file leaves the rest of the record as it was
        }
        have += static_cast<size_t>(got);
    }
    board::close(fd);

    clamp_video_res(c);
    clamp_fields(c);
    choose_channels(c);
    c.reserved_2 = clamp_above(c.reserved_2, 3, 0);
    set_zone(c);
    set_picture(c);
    set_extension();
    // Copied only after set_picture(), which settles DEFWIDTH and DEFHEIGHT.
    g_system.width = static_cast<uint32_t>(DEFWIDTH);
    g_system.height = static_cast<uint32_t>(DEFHEIGHT);
    force_options(c);
    set_product_type();
    return 0;
}

void SaveConfig() {
    // Never creates the file; a card without it stays without it.
    const int fd = board::open(kConfigPath, O_RDWR | O_SYNC);
    if (fd < 0) {
        return;
    }
    // Writes the record from the start of the file in its memory layout, the same bytes
    // loadconfig() reads back, so a change to SYSCFG's layout changes the file format.
    board::write(fd, &g_system.config, sizeof g_system.config);
    board::close(fd);
}

int zone_offset_seconds(int index) {
    return cardformat::zone_offset_seconds(index);
}

void set_video_mode(int mode) {
    const ModeRow &row = kModes[(mode >= 0 && mode <= 7) ? mode : 0];
    const int quality = g_system.video_quality.load();
    DEFWIDTH = row.width;
    DEFHEIGHT = row.height;
    // The quality can reach 7, so anything above 2 shares the last column: mode 1 with quality 4
    // gives 1280x960 at 8000000.
    nBitRate = row.rate[quality <= 2 ? quality : 3];
}

void set_ratecontrol_mode(int mode) {
    // Both conditions are needed for 4; the same mode at another quality gets 2.
    rateControlMode =
        (mode == VIDEO_MODE_DUAL_1280X960 && g_system.video_quality.load() == 0) ? 4 : 2;
    board::console_printf("%s: rateControlMode = %d\n", "set_ratecontrol_mode", rateControlMode);
}
