/*
 * Holds the one global state record and the accesses to it that need care: a field-by-field reset,
 * atomic access to two words inside the packed settings record, and the clock. The reset has to
 * come before anything fills the record, since it wipes the identity and the settings too. Setting
 * the clock also updates g_system.time, while reading it asks the board clock and leaves that
 * field alone.
 */
#include "recorder/base/system.h"

#include <cstring>

#include "platform/board/clock.h"

SYSTEM g_system;

namespace {

template <typename T>
void zero(std::atomic<T> &word) {
    word.store(T{}, std::memory_order_relaxed);
}

// The packed settings record cannot bind its fields to references; the words lie at even
// offsets of a record that g_system keeps word-aligned.
std::atomic_ref<uint16_t> config_ref(ConfigWord word) {
    // Every word other than sndFlag maps to default_lcd_on, so a new ConfigWord needs its own case
    // here.
    const size_t offset =
        word == ConfigWord::sndFlag ? offsetof(SYSCFG, sndFlag) : offsetof(SYSCFG, default_lcd_on);
    auto *bytes = reinterpret_cast<unsigned char *>(&g_system.config);
    return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t *>(bytes + offset));
}

}  // namespace

uint16_t config_word(ConfigWord word) {
    return config_ref(word).load(std::memory_order_relaxed);
}

void set_config_word(ConfigWord word, uint16_t value) {
    config_ref(word).store(value, std::memory_order_relaxed);
}

// The memset parts are not atomic, so this must not run while other threads use the record. A
// field added to SYSTEM has to be added here by hand.
void system_state_reset() {
    SYSTEM &s = g_system;
    zero(s.model_id), zero(s.sys_serial), zero(s.hw_version), zero(s.sw_version);
    std::memset(s.model_name, 0, sizeof s.model_name);
    zero(s.disk_status), zero(s.disk_size), zero(s.disk_free), zero(s.disk_OverWriteCount);
    zero(s.system_start_time), zero(s.rec_start_time), zero(s.lcd_start_time);
    zero(s.last_user_input_time), zero(s.last_movement_time), zero(s.parking_mode_start_time);
    s.tv = timeval{};
    zero(s.time), zero(s.timeshift), zero(s.nStartEventTime), zero(s.nError), zero(s.bEvent);
    zero(s.nStateRec);
    std::memset(&s.config, 0, sizeof s.config);
    zero(s.nModePark), zero(s.view_port), zero(s.cur_Ch), zero(s.audio_rec_onoff),
        zero(s.lcd_onoff);
    zero(s.nFileIndex), zero(s.nKeyStatus), zero(s.initial_rear_cam_status), zero(s.zoom_scale);
    zero(s.idle_count), zero(s.lcd_idle_count), zero(s.height), zero(s.width);
    zero(s.video_mode), zero(s.video_quality), zero(s.play_video_mode),
        zero(s.battery_monitoring_on);
    zero(s.speedcam_gps_data_count), zero(s.secu_led_interval);
}

uint32_t system_get_time() {
    return board::clock().now_sec();
}

void system_set_time(uint32_t t) {
    g_system.time.store(t, std::memory_order_relaxed);
    // Widened before the multiplication: 5000 s is already 5,000,000,000 us, more than 32 bits
    // hold.
    board::clock().set_us(static_cast<int64_t>(t) * 1000000);
}
