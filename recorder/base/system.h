// The recorder's global state record g_system and the system clock access.
//
// g_system is zeroed at the start of main and lives for the whole run. The main thread fills
// it during start-up; afterwards mode and record-mode threads read it and each writes its own
// fields. One-word fields are atomics (relaxed use is enough: each has one writer per
// purpose); model_name and config are written only during start-up, except that the mode
// threads change single config words (sound flag, default_lcd_on) that SaveConfig writes back.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cardformat/cardformat.h"

struct SYSTEM {
    std::atomic<uint32_t> model_id;
    std::atomic<uint32_t> sys_serial;
    std::atomic<uint32_t> hw_version;
    std::atomic<uint32_t> sw_version;
    char model_name[16];
    std::atomic<uint32_t> disk_status;
    std::atomic<uint32_t> disk_size;  // KiB
    std::atomic<uint32_t> disk_free;
    std::atomic<uint32_t> disk_OverWriteCount;
    std::atomic<uint32_t> system_start_time;
    std::atomic<uint32_t> rec_start_time;
    std::atomic<uint32_t> lcd_start_time;
    std::atomic<uint32_t> last_user_input_time;
    std::atomic<uint32_t> last_movement_time;
    std::atomic<uint32_t> parking_mode_start_time;
    timeval tv;
    std::atomic<uint32_t> time;
    std::atomic<int> timeshift;
    std::atomic<uint32_t> nStartEventTime;
    std::atomic<int> nError;
    std::atomic<int> bEvent;
    std::atomic<int> nStateRec;
    SYSCFG config;
    std::atomic<int> nModePark;
    std::atomic<uint16_t> view_port;
    std::atomic<uint16_t> cur_Ch;
    std::atomic<uint16_t> audio_rec_onoff;
    std::atomic<uint16_t> lcd_onoff;
    std::atomic<uint32_t> nFileIndex;
    std::atomic<uint32_t> nKeyStatus;
    std::atomic<uint32_t> initial_rear_cam_status;
    std::atomic<uint32_t> zoom_scale;
    std::atomic<uint32_t> idle_count;
    std::atomic<uint32_t> lcd_idle_count;
    std::atomic<uint32_t> height;
    std::atomic<uint32_t> width;
    std::atomic<uint16_t> video_mode;
    std::atomic<uint16_t> video_quality;
    std::atomic<uint16_t> play_video_mode;
    std::atomic<uint16_t> battery_monitoring_on;
    std::atomic<uint32_t> speedcam_gps_data_count;
    std::atomic<uint16_t> secu_led_interval;
};

extern SYSTEM g_system;

// The settings words the mode thread changes while the recording and sound threads read them
// (and SaveConfig writes them back): each is read and written atomically in place (relaxed).
enum class ConfigWord { sndFlag, default_lcd_on };
uint16_t config_word(ConfigWord word);
void set_config_word(ConfigWord word, uint16_t value);

// Zeroes every field of g_system (the first step of main; tests call it between cases).
void system_state_reset();

// The system clock: local time of day in whole seconds, and setting it (seconds, 0 usec).
uint32_t system_get_time();
void system_set_time(uint32_t t);
