/*
 * Plays recordings from the card with two threads: play_task handles the keys, and playView_task,
 * which it starts, reads, decodes and paces the frames of one file. Both loops run while flagPlay
 * is kFlagRun; a key or failure that wants another file moves the play list first and then sets
 * kFlagStop. The view thread reports its phase in play_task_status, which play_task watches for
 * stalls and hands to stop_thread. The open file, buffer and decoder are globals, so that the view
 * thread's clean-up handler can release them whether it returns or is cancelled.
 */
#include "recorder/play/play.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cardformat/names.h"
#include "cardformat/stream_headers.h"
#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/system.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"
#include "recorder/board/syslog.h"
#include "recorder/board/wd.h"
#include "recorder/devices/camera.h"
#include "recorder/devices/display.h"
#include "recorder/devices/gio.h"
#include "recorder/devices/keys.h"
#include "recorder/play/play_file.h"
#include "recorder/record/capture.h"
#include "recorder/record/record.h"
#include "recorder/record/sdrec.h"

std::atomic<unsigned> play_task_status{PLAY_STATUS_ENDED};
std::atomic<unsigned> g_nAutoRecMode{0};
Thread playViewTasks[2] = {
    {"VESKPLAYVIEW", {}, nullptr, playView_task, nullptr},
    {nullptr, {}, nullptr, nullptr, nullptr},
};
VIDDEC2_Handle hDecode = nullptr;

namespace {

constexpr int kKeyPollMs = 50;
constexpr int kStallPasses = 100;
constexpr int kPowerHoldReads = 20;
constexpr int kPowerHoldPollMs = 100;
constexpr int kAutoReturnPauseMs = 1000;
constexpr int kKeyDelayAfterPlaySec = 4;
constexpr int kTiltNewerBelow = -199;
constexpr int GIO_LED_OLDER = 16;
constexpr int GIO_LED_NEWER = 17;

constexpr int32_t kDecoderMaxFrameRate = 30000;   // frames per 1000 s
constexpr int32_t kDecoderMaxBitRate = 12000000;  // the encoder's highest rate
constexpr uint32_t kFatalDecodeError = 0x8000;
constexpr const char *kDecoderName = "mpeg4dec";

constexpr int kAudioGain = 112;
constexpr int kPrimingBlocks = 7;
constexpr int64_t kQueuedBlockUs = 92000;
constexpr int64_t kQueueLeadUs = 174000;
constexpr int64_t kFrameIntervalUs = 20000;
constexpr int64_t kIntervalMarginUs = 1000;
constexpr int64_t kMaxCatchUpMs = 499;
constexpr int64_t kCatchUpIntervalUs = 500000;
constexpr int64_t kTotalExtraMs = 500;
constexpr int kReplaysBeforeRecord = 3;
constexpr int kHighestPlayedType = FRAME_TYPE_AUDIO;
// Above the 999 that display_speed can show, so the first speed counts as changed.
constexpr int kNoSpeedDrawn = 10000;

constexpr uint32_t kBlackPictureBytes = 0x280000;
constexpr uint8_t kBlackChroma = 128;
constexpr uint8_t kBlackLuma = 16;
constexpr uint32_t kPictureOffsetHw4 = 0x2800;
// 120 rows of 1280 two-byte pixels: a 720-line picture sits between the OSD's bars.
constexpr uint32_t kPictureOffset720 = 307200;

constexpr uint32_t kColourRed = 0x00FF0000;
constexpr uint32_t kColourBlue = 0x000000FF;
constexpr uint32_t kColourWhite = 0x00FFFFFF;
constexpr int kSpeedRed = 1;

constexpr uint8_t kObjectStartCode[4] = {0x00, 0x00, 0x01, 0x01};
constexpr uint8_t kSequenceStartCode[4] = {0x00, 0x00, 0x01, 0xB0};
constexpr size_t kHeaderRoom = std::tuple_size_v<cardformat::StreamHeader>;

int gDecodeWidth = 0;
int gDecodeHeight = 0;

// The view thread's open recording and its buffer: the payload is read kHeaderRoom bytes in,
// so a stream header fits in front of a key frame without a copy of the frame. Never the
// encoder's outBuf: a card frame may be larger than anything the encoder writes.
int wyq_fp = -1;
// The trailer of the file being played, and its channel word for VESKPLAY's channel key.
FILEINFO playTrailer{};
std::atomic<uint16_t> playChannels{0};
uint8_t *playBuffer = nullptr;
FRAMEDATA playFrame{};

uint32_t hw_version() {
    return g_system.hw_version.load();
}

uint32_t model_id() {
    return g_system.model_id.load();
}

bool model_in(uint32_t low, uint32_t high) {
    return model_id() >= low && model_id() <= high;
}

void input_select(int input) {
    board::ioctl(gVeskDev.load(), VESK_INPUT_SELECT, input);
}

// The count sits in bits 16 to 19 of the status word: 0x00030000 means 3 blocks, and 15 is the
// most it can report.
unsigned queued_playback_blocks() {
    uint32_t status = 0;
    board::ioctl(gVeskAudioCodecDev.load(), AUDIO_CODEC_GET_STATUS, &status);
    return (status >> 16) & 0xF;
}

// Rounds down to whole milliseconds: 19,500 us sleeps 19 ms, and anything below 1,000 us becomes
// 0.
void sleep_us(int64_t us) {
    task_sleep_ms(static_cast<int>(us / 1000));
}

// The list is moved before the flag drops, so the play mode that follows finds the new choice.
void step_and_stop() {
    StepPlyFileName();
    flagPlay = kFlagStop;
}

// ---- The play-mode thread ----------------------------------------------------------------

void screen_for_play() {
    // Must be set before the view thread starts, because its loops end at once on any other value.
    flagPlay = kFlagRun;
    flagVideo = kFlagStop;
    board::console_printf("play task\r\n");
    driver_set(VESK_OSD_OFF);
    if (hw_version() >= 1 && hw_version() <= 4) {
        driver_set(VESK_STILL_VIEW);
    }
    fill_black_video0_buffer();
    clear_OSD(0);
    if (model_id() == 9) {
        // view_port counts from 1 and the driver's inputs from 0; a stored 0 means no view was
        // chosen yet and becomes the first.
        if (g_system.view_port.load() == 0) {
            g_system.view_port = 1;
        }
        input_select(g_system.view_port.load() - 1);
    }
    if ((g_system.config.options & OPT_LCD_KEEP_OFF) == 0) {
        lcd_backlight(1);
    }
}

// The next mode is stored before flagPlay ends this one. The event flag makes record mode start
// with an event.
void leave_for_record(bool event) {
    nStateApp = VESKREC;
    flagPlay = kFlagStop;
    if (event) {
        g_system.bEvent = 1;
    }
    system_log(LOG_EXIT_PLAY);
}

void key_event() {
    if (model_in(5, 9)) {
        // Cycles through 1, 2, 3 and back: 3 % 3 + 1 = 1.
        const uint32_t next = g_system.zoom_scale.load() % 3 + 1;
        g_system.zoom_scale = next;
        zoom_inout(g_system.play_video_mode.load(), next);
        fill_black_video0_buffer();
        return;
    }
    // The state flag is 0 from the view thread's start until its first picture is shown or it
    // cleans up, so the key is ignored while a file is being opened.
    if (model_in(1, 4) && nStateAppFlag.load() == 1 && gVeskPower.load() == 0) {
        leave_for_record(true);
    }
}

// The routing for models 5 to 9 is done before the state check, so it happens even when the key is
// then ignored.
void key_play() {
    if (model_in(5, 9)) {
        if (g_system.initial_rear_cam_status.load() == 1) {
            driver_set(VESK_ROUTE_MAIN);
            board::console_printf("rearCAM OFF\r\n");
        } else {
            driver_set(VESK_ROUTE_DUAL);
            board::console_printf("rearCAM ON\r\n");
        }
        input_select(0);
    }
    if (nStateAppFlag.load() != 1) {
        return;
    }
    ResetPlyFileName();
    leave_for_record(false);
    wyq_sync();
    if (model_in(5, 9)) {
        g_nKeyDelyTime = kKeyDelayAfterPlaySec;
    }
}

// On model 9 a two-channel recording (channel word 3) switches the view and goes on playing.
// Models 1 to 4 use the same key to change files, with the tilt of the device choosing the
// direction.
void key_view() {
    if (model_id() == 9 && playChannels.load() == 3) {
        if (g_system.view_port.load() == 1) {
            g_system.view_port = 2;
            input_select(1);
        } else {
            g_system.view_port = 1;
            input_select(0);
        }
        // The zoom is applied again because the input behind the picture has just changed.
        zoom_inout(g_system.play_video_mode.load(), g_system.zoom_scale.load());
        return;
    }
    if (model_in(1, 4) && nStateAppFlag.load() == 1) {
        int x = 0;
        int y = 0;
        int z = 0;
        int temperature = 0;
        GetGDataSingle(&x, &y, &z, &temperature);
        // Samples are multiples of 8, so -200, or 25 sensor counts, is the first value that
        // selects the newer file.
        if (y < kTiltNewerBelow) {
            NextPlyFileName();
            dm355_gio_write(GIO_LED_NEWER, 1);
        } else {
            PrevPlyFileName();
            dm355_gio_write(GIO_LED_OLDER, 1);
        }
        flagPlay = kFlagStop;
    }
}

// The key must read the same 20 times, 100 ms apart, so about 2 s. gVeskPower is 1 while the hold
// is timed, goes back to 0 on an early release and becomes 2 once the power-down is decided. The
// main key loop is blocked meanwhile, so the watchdog is fed here.
void key_power(int code) {
    gVeskPower = 1;
    int reads = 0;
    while (reads < kPowerHoldReads && getKey() == code) {
        board::clock().sleep_ms(kPowerHoldPollMs);
        WatchdogReset();
        ++reads;
    }
    if (reads < kPowerHoldReads) {
        gVeskPower = 0;
        return;
    }
    board::console_printf("Power DOWN!\n");
    gVeskPower = 2;
    flagPlay = kFlagStop;
    // OR-ing keeps error bits set earlier. This must come before the log call, which takes its
    // code from the upper 16 bits of the same word.
    flagWriteError.fetch_or(code == KEY_BATTERY_LOW ? WRITE_ERROR_BATTERY_LOW
                                                    : WRITE_ERROR_POWER_OFF);
    lcd_backlight(0);
    system_log(flagWriteError.load() >> 16);
    wyq_sync();
}

void key_card_button() {
    if (sd_card_button() != 0) {
        flagPlay = kFlagStop;
        system_log(flagWriteError.load() >> 16);
        wyq_sync();
    }
}

void key_step(bool newer) {
    board::console_printf(newer ? "Key2Val\r\n" : "Key1Val\r\n");
    if (newer) {
        NextPlyFileName();
    } else {
        PrevPlyFileName();
    }
    dm355_gio_write(newer ? GIO_LED_NEWER : GIO_LED_OLDER, 1);
    flagPlay = kFlagStop;
}

void play_key(int key) {
    switch (key) {
        case KEY_EVENT:
            key_event();
            break;
        case KEY_PLAY:
            key_play();
            break;
        case KEY_VIEW:
            key_view();
            break;
        case KEY_POWER_OFF:
        case KEY_BATTERY_LOW:
            key_power(key);
            break;
        case KEY_SDCARD:
            key_card_button();
            break;
        // In play mode the parking key steps to the older file and the audio key to the newer one.
        case KEY_PARKING:
            key_step(false);
            break;
        case KEY_AUDIO:
            key_step(true);
            break;
        default:
            break;
    }
}

// Counts passes of the key loop in which the view thread was not seen idle. Each pass sleeps 50
// ms, so the 101st in a row comes after about 5 s and moves on to another file. ENDED is not IDLE
// either, so a view thread that gave up without stopping play mode is also caught here.
void stall_guard(int &stalled) {
    if (play_task_status.load() == PLAY_STATUS_IDLE) {
        stalled = 0;
        return;
    }
    if (++stalled > kStallPasses) {
        board::console_printf("!!!!  play task malfunction: %d  !!!!\n", stalled);
        step_and_stop();
    }
}

// ---- The view thread -----------------------------------------------------------------------

struct Playing {
    PlayPicture picture{};
    uint32_t picture_offset = 0;
    int speed = 0;
    int speed_drawn = kNoSpeedDrawn;
    bool speed_seen = false;
    bool audio_seen = false;
    int clock_second = 0;
    int64_t start_ms = 0;
    uint32_t first_sec = 0;
    uint32_t first_usec = 0;
    int64_t total_ms = 0;
    int64_t interval_us = kFrameIntervalUs;
    int progress = 0;
    int replays = 0;
};

int64_t wall_ms() {
    return board::clock().monotonic_us() / 1000;
}

// The GPS record follows the G-sensor block in the payload, so callers check the payload size
// first. Without a fix the last speed stays.
void take_speed(Playing &p) {
    GPS gps{};
    std::memcpy(&gps, playFrame.data + sizeof(GDATA), sizeof gps);
    if (gps.valid == 0) {
        return;
    }
    p.speed = play_speed(gps.speed, g_system.config.unitType);
    p.speed_seen = true;
}

bool audio_plays() {
    return !model_in(1, 3);
}

// Nothing is drawn until a GPS frame with a fix was seen. Hardware version 4 passes always,
// redrawing on each frame before its OSD update.
void draw_speed(Playing &p, bool always) {
    if ((g_system.config.options & OPT_SPEED_OVERLAY) == 0 || !p.speed_seen) {
        return;
    }
    if (always || p.speed != p.speed_drawn) {
        display_speed(p.speed, kSpeedRed);
        p.speed_drawn = p.speed;
    }
}

void draw_clock(Playing &p, bool always) {
    if ((g_system.config.options & OPT_CLOCK_OVERLAY) == 0) {
        return;
    }
    const uint32_t t = playFrame.info.time_sec;
    const std::tm when = cardformat::break_down(t);
    // A time that fails clock_is_set is not drawn. Otherwise the clock is redrawn only when the
    // second changes, unless the caller forces it.
    if (!cardformat::clock_is_set(t) || (!always && when.tm_sec == p.clock_second)) {
        return;
    }
    display_clock(when, 0);
    p.clock_second = when.tm_sec;
}

bool begins_with(const uint8_t *payload, const uint8_t (&code)[4]) {
    return std::memcmp(payload, code, sizeof code) == 0;
}

// The frame in playFrame as the decoder takes it: a key frame that does not carry its own
// headers (a video object or, as ours do, a sequence start code) gets its picture size's
// stream header in front.
uint8_t *decoder_input(const Playing &p, bool key_frame, int &length) {
    uint8_t *payload = playFrame.data;
    length = static_cast<int>(playFrame.info.size);
    if (!key_frame || begins_with(payload, kObjectStartCode) ||
        begins_with(payload, kSequenceStartCode)) {
        return payload;
    }
    const cardformat::StreamHeader *header =
        cardformat::stream_header_of(p.picture.width, p.picture.height);
    // A picture size without a known header goes to the decoder as it was read.
    if (header == nullptr) {
        return payload;
    }
    // Writes in front of the payload, which is valid only because open_recording points data
    // kHeaderRoom bytes into the buffer.
    std::memcpy(payload - kHeaderRoom, header->data(), kHeaderRoom);
    length += static_cast<int>(kHeaderRoom);
    return payload - kHeaderRoom;
}

void decode_frame(const Playing &p, bool key_frame) {
    int length = 0;
    uint8_t *input = decoder_input(p, key_frame, length);
    decodeVideoBuffer(input, length, pOrgVData + p.picture_offset);
}

bool is_video(int type) {
    return type == FRAME_TYPE_I || type == FRAME_TYPE_P;
}

// Step 5: the first key frame; false when the file gives none (play mode then moves on).
bool find_first_key_frame(Playing &p) {
    // This status stays set for the whole search, so stall_guard can give up on a file in which no
    // key frame turns up in time.
    play_task_status = PLAY_STATUS_FIRST_SEARCH;
    p.speed = 0;
    p.speed_drawn = kNoSpeedDrawn;
    p.clock_second = 0;
    p.speed_seen = false;
    p.audio_seen = false;
    clear_OSD(0);
    while (flagPlay.load() == kFlagRun) {
        const int type = ReadAVFrame(wyq_fp, &playFrame, kHighestPlayedType);
        if (type == kFrameFilteredOut) {
            continue;
        }
        // The file ended or failed before a key frame, so the list moves on. When the loop ends
        // because flagPlay dropped, the list is left alone.
        if (type < 0) {
            step_and_stop();
            return false;
        }
        // The payload itself must look like a key frame; the frame header's type is not enough,
        // because decoding cannot begin in the middle of a picture group.
        if (is_video(type) && isIFrame(playFrame.data) != 0) {
            return true;
        }
        // GPS frames ahead of the key frame are used, so the first picture can already show a
        // speed.
        if (type == FRAME_TYPE_GPS && playFrame.info.size >= cardformat::kGpsPayloadBytes) {
            take_speed(p);
        } else if (type == FRAME_TYPE_AUDIO && model_in(4, 9)) {
            p.audio_seen = true;
        }
    }
    return false;
}

void prime_audio() {
    if (model_in(1, 2)) {
        return;
    }
    // The blocks come from pFBuffer, which set_up_picture zeroed, so they are silence. At 92 ms a
    // block, seven put about 644 ms into the queue before the first real sound.
    for (int i = 0; i < kPrimingBlocks; ++i) {
        board::write(gVeskAudioCodecDev.load(), pFBuffer, kAudioBlockBytes);
    }
}

// Steps 6 and 7: the first key frame shown, audio primed, the overlays drawn.
void show_first_frame(Playing &p, int position) {
    play_task_status = PLAY_STATUS_FIRST_DECODE;
    decode_frame(p, true);
    play_task_status = PLAY_STATUS_IDLE;
    prime_audio();
    // The clock starts after decoding and priming, so that their time does not make the following
    // frames look late.
    p.start_ms = wall_ms();
    p.first_sec = playFrame.info.time_sec;
    p.first_usec = playFrame.info.time_usec;
    // etime has whole seconds only. A first frame at 10.200 s and an etime of 70 give 59,800 + 500
    // = 60,300 ms.
    p.total_ms =
        diff_time_ms(p.first_sec, p.first_usec / 1000, playTrailer.etime, 0) + kTotalExtraMs;
    p.interval_us = kFrameIntervalUs;
    driver_set(VESK_SHOW_FRAME);
    task_sleep_ms(1);
    const bool hw4 = hw_version() == 4;
    if (!hw4) {
        display_file_index(position + 1, playTrailer.event != 0 ? kColourRed : kColourBlue);
        display_progress_bar(0, kColourWhite);
    }
    draw_speed(p, true);
    // Like every later frame: only when its second differs from the last drawn (0 at the start).
    draw_clock(p, false);
    if (hw4) {
        driver_set(VESK_OSD_UPDATE);
    }
    // From here the keys that check the state flag are accepted.
    SetStateAppFlag(1);
    p.progress = 0;
}

void play_audio_block() {
    const ssize_t n = board::write(gVeskAudioCodecDev.load(), playFrame.data, kAudioBlockBytes);
    // A short write is only reported; playback goes on with the next frame.
    if (n < kAudioBlockBytes) {
        board::console_printf("!!!!  audio buffer abnormal.  !!!!\n");
    }
}

// With sound, the codec's queue sets the pace. One block or none means no wait, so that more audio
// is read quickly. Two blocks give 184,000 - 174,000 = 10,000 us, so 10 ms; three give 102,000 us,
// which is above a 20,000 us interval, so the wait is the interval less 1,000 us, 19 ms. Without
// sound only the interval counts.
void wait_for_frame_time(const Playing &p) {
    if (p.audio_seen) {
        const int64_t queued = queued_playback_blocks();
        if (queued <= 1) {
            return;
        }
        const int64_t t = queued * kQueuedBlockUs - kQueueLeadUs;
        if (t < p.interval_us) {
            sleep_us(t);
        } else if (p.interval_us > kIntervalMarginUs) {
            sleep_us(p.interval_us - kIntervalMarginUs);
        }
    } else if (p.interval_us > kIntervalMarginUs) {
        sleep_us(p.interval_us - kIntervalMarginUs);
    }
}

// Compares the frame's time stamp with the real time passed, both counted from the first key
// frame. behind is positive when the frame is early: media 5,000 ms and wall 4,960 ms give an
// interval of 40,000 us. More than 499 ms is cut to 500,000 us, and a late frame gets 0, so the
// next one is shown without waiting.
void pace(Playing &p) {
    const int64_t wall = wall_ms() - p.start_ms;
    const int64_t media = diff_time_ms(p.first_sec, p.first_usec / 1000, playFrame.info.time_sec,
                                       playFrame.info.time_usec / 1000);
    p.progress = play_progress(media, p.total_ms);
    if (wall > 0 && media > 0) {
        const int64_t behind = media - wall;
        if (behind > 0) {
            p.interval_us = behind > kMaxCatchUpMs ? kCatchUpIntervalUs : behind * 1000;
        } else {
            p.interval_us = 0;
        }
    }
}

// Shows the picture decoded before this call and then decodes the new frame ahead, so decoding
// time does not delay the display. pace comes last, because the interval it sets is the wait
// before this new picture is shown.
void play_video_frame(Playing &p) {
    wait_for_frame_time(p);
    driver_set(VESK_SHOW_FRAME);
    const bool hw4 = hw_version() == 4;
    if (hw4) {
        task_sleep_ms(1);
    }
    draw_speed(p, hw4);
    draw_clock(p, hw4);
    if (!hw4) {
        display_progress_bar(p.progress, kColourWhite);
    } else {
        driver_set(VESK_OSD_UPDATE);
    }
    play_task_status = PLAY_STATUS_DECODE;
    decode_frame(p, playFrame.info.type == FRAME_TYPE_I);
    play_task_status = PLAY_STATUS_IDLE;
    pace(p);
}

// End of the file: back to its start; after the third time play mode asks for record mode.
void replay(Playing &p) {
    board::lseek(wyq_fp, 0, SEEK_SET);
    board::console_printf("Replay.\n");
    if (++p.replays == kReplaysBeforeRecord) {
        // The bit is cleared before the request is raised. play_task restores the whole word once
        // it sees the request, so the other order could undo that restore.
        set_config_word(ConfigWord::sndFlag,
                        static_cast<uint16_t>(config_word(ConfigWord::sndFlag) & ~0x1));
        g_nAutoRecMode = AUTO_REC_REQUEST;
    }
}

void frame_loop(Playing &p) {
    while (flagPlay.load() == kFlagRun) {
        // The status leaves IDLE only around the read and the decode, so a call that hangs in
        // either is what stall_guard sees.
        play_task_status = PLAY_STATUS_READ;
        const int type = ReadAVFrame(wyq_fp, &playFrame, kHighestPlayedType);
        play_task_status = PLAY_STATUS_IDLE;
        if (type == kFrameFilteredOut) {
            continue;
        }
        // A negative type, whether from the end of the file or a failed read, starts the file
        // again. The time base is then taken anew from its first key frame.
        if (type < 0) {
            replay(p);
            if (!find_first_key_frame(p)) {
                return;
            }
            show_first_frame(p, nIndexPlayList.load());
            continue;
        }
        if (type == FRAME_TYPE_AUDIO) {
            if (audio_plays()) {
                // Switches wait_for_frame_time from the plain interval to the codec's queue.
                p.audio_seen = true;
                play_audio_block();
            }
        } else if (type == FRAME_TYPE_GPS) {
            if (playFrame.info.size >= cardformat::kGpsPayloadBytes) {
                take_speed(p);
            }
        } else if (is_video(type)) {
            play_video_frame(p);
        }
    }
}

// Steps 1 to 4; false when the view thread ends at once.
bool open_recording() {
    char name[kPlayPathChars] = {};
    if (getLastFileName(name) == 0) {
        ResetPlyFileName();
        return false;
    }
    board::console_printf("filename: [%s]\r\n", name);
    wyq_fp = board::open(name, O_RDONLY);
    if (wyq_fp < 0) {
        board::console_printf("!!!!  Errors in opening file %s.  !!!!\n", name);
        // Early returns leave whatever is already open to the clean-up handler.
        return false;
    }
    playBuffer = static_cast<uint8_t *>(std::calloc(1, kHeaderRoom + kPlayPayloadBytes));
    if (playBuffer == nullptr) {
        board::console_printf("!!!!  cannot allocate play video buffer.  !!!!\n");
        return false;
    }
    playFrame = FRAMEDATA{FRAMEINFO{}, playBuffer + kHeaderRoom};
    return true;
}

bool read_trailer() {
    CardPlaySource file(wyq_fp);
    if (read_play_trailer(file, &playTrailer) != kTrailerOk) {
        step_and_stop();
        return false;
    }
    // Copied into an atomic because key_view reads it from the other thread.
    playChannels = playTrailer.reserved_1;
    // Reading the trailer moved the file position, and the frame search has to begin at the start.
    board::lseek(wyq_fp, 0, SEEK_SET);
    return true;
}

void set_up_picture(Playing &p) {
    p.picture = play_picture(playTrailer, model_id());
    g_system.play_video_mode = static_cast<uint16_t>(p.picture.play_video_mode);
    // The zoom and the OSD's bars follow the played picture, not the recording mode's; record
    // mode takes the settings' size back when it starts.
    g_system.width = static_cast<uint32_t>(p.picture.width);
    g_system.height = static_cast<uint32_t>(p.picture.height);
    if (p.picture.capture_command != 0) {
        driver_set(p.picture.capture_command);
    }
    if (p.picture.route_command != 0) {
        driver_set(p.picture.route_command);
    }
    if (p.picture.zoom) {
        zoom_inout(p.picture.play_video_mode, g_system.zoom_scale.load());
    }
    board::console_printf("File info: resoultion ( %d x %d )\n", p.picture.width, p.picture.height);
    driver_set(VESK_PLAYBACK_VIEW);
    // Chroma is the first byte of each pair. The 2,621,440 bytes cover a 1280x960 picture of
    // 2,457,600 bytes even when it is shifted by the offset used on hardware version 4.
    for (uint32_t i = 0; i < kBlackPictureBytes; i += 2) {
        pOrgVData[i] = kBlackChroma;
        pOrgVData[i + 1] = kBlackLuma;
    }
    std::memset(pFBuffer, 0, kAudioBlockBytes);
    if (p.picture.width == 1280 && p.picture.height == 720) {
        p.picture_offset = kPictureOffset720;
    } else {
        p.picture_offset = hw_version() == 4 ? kPictureOffsetHw4 : 0;
    }
}

bool open_decoder(Playing &p) {
    if (VDECCodecInit(p.picture.width, p.picture.height) < 0) {
        step_and_stop();
        return false;
    }
    board::ioctl(gVeskAudioCodecDev.load(), AUDIO_CODEC_SET_GAIN, kAudioGain);
    return true;
}

// Lets the audio still queued in the codec play out.
void drain_audio() {
    // Three queued blocks give 276 ms; with an empty queue it does not wait.
    sleep_us(queued_playback_blocks() * kQueuedBlockUs);
}

// Each step needs the one before it: the trailer gives the picture size, the size sets up the
// decoder, and the decoder takes the first key frame. The drain also runs after a failed step.
void play_recording() {
    Playing p;
    if (!open_recording()) {
        return;
    }
    if (read_trailer()) {
        set_up_picture(p);
        if (open_decoder(p) && find_first_key_frame(p)) {
            show_first_frame(p, nIndexPlayList.load());
            frame_loop(p);
        }
    }
    drain_audio();
}

}  // namespace

void *play_task(void *) {
    screen_for_play();
    // Set before the thread starts, so stall_guard does not count the ENDED left by an earlier
    // run.
    play_task_status = PLAY_STATUS_IDLE;
    if (start_thread_with_retry(playViewTasks[0]) != 0) {
        nStateAppFlag = 0;
        flagPlay = kFlagEnded;
        return nullptr;
    }
    getKey();
    // A step key lights one of these LEDs in the run it ends; the next run puts them out here.
    dm355_gio_write(GIO_LED_OLDER, 0);
    dm355_gio_write(GIO_LED_NEWER, 0);

    int stalled = 0;
    while (flagPlay.load() == kFlagRun) {
        WatchdogReset();
        if (mode_stop_requested()) {
            flagPlay = kFlagStop;
            break;
        }
        int x = 0;
        int y = 0;
        int z = 0;
        int temperature = 0;
        GetGDataSingle(&x, &y, &z, &temperature);
        int key = getKey();
        // After the last replay the return to record mode goes through the same path as the play
        // key. The request is cleared first so that it is handled once, and the sound setting
        // changed by replay is restored before leaving.
        if (g_nAutoRecMode.load() == AUTO_REC_REQUEST) {
            g_nAutoRecMode = 0;
            board::clock().sleep_ms(kAutoReturnPauseMs);
            set_config_word(ConfigWord::sndFlag, g_SndStatusBak.load());
            key = KEY_PLAY;
        }
        play_key(key);
        // Leaves before stall_guard, which could otherwise step the list a second time after a key
        // has already chosen a file.
        if (flagPlay.load() != kFlagRun) {
            break;
        }
        stall_guard(stalled);
        board::clock().sleep_ms(kKeyPollMs);
    }

    nStateAppFlag = 0;
    // The view thread must be stopped before kFlagEnded is reported, since a new play mode would
    // use the same globals.
    stop_thread(playViewTasks[0], play_task_status, kStopPollsPlayView);
    flagPlay = kFlagEnded;
    return nullptr;
}

void *playView_task(void *) {
    pthread_cleanup_push(playView_task_clean_up, nullptr);
    SetStateAppFlag(0);
    play_recording();
    // The argument 1 runs the handler on a normal return too, so both ways out release the same
    // things.
    pthread_cleanup_pop(1);
    return nullptr;
}

void playView_task_clean_up(void *) {
    // Sets the flag even when no picture was shown, so the play key still works after a failed
    // open.
    SetStateAppFlag(1);
    if (wyq_fp >= 0) {
        board::close(wyq_fp);
        wyq_fp = -1;
    }
    VDECCodecRelease();
    std::free(playBuffer);
    playBuffer = nullptr;
    playFrame = FRAMEDATA{};
    // Reported last, when the file, decoder and buffer are already released.
    play_task_status = PLAY_STATUS_ENDED;
}

int VDECCodecInit(int width, int height) {
    // There is one decoder handle, so an earlier decoder is deleted before its handle is
    // overwritten.
    VDECCodecRelease();
    VIDDEC2_Params params{};
    params.size = sizeof params;
    params.maxHeight = height;
    params.maxWidth = width;
    params.maxFrameRate = kDecoderMaxFrameRate;
    params.maxBitRate = kDecoderMaxBitRate;
    params.dataEndianness = XDM_BYTE;
    // Interleaved 4:2:2 takes two bytes per pixel, which the output size in decodeVideoBuffer and
    // the black fill rely on.
    params.forceChromaFormat = XDM_YUV_422ILE;
    hDecode = VIDDEC2_create(hEngine, kDecoderName, &params);
    if (hDecode == nullptr) {
        board::console_printf("!!!!  Failed to open video decode algorithm [%s]  !!!!\n ",
                              kDecoderName);
        return -1;
    }
    gDecodeWidth = width;
    gDecodeHeight = height;
    return 1;
}

void VDECCodecRelease() {
    if (hDecode != nullptr) {
        VIDDEC2_delete(hDecode);
        hDecode = nullptr;
    }
}

// Needs a successful VDECCodecInit, which also sets the output size: 1280x720 gives 1,843,200
// bytes. Returns 0 when the frame is accepted and 1 when it failed.
int decodeVideoBuffer(uint8_t *input, int length, uint8_t *output) {
    int32_t in_size = length;
    int32_t out_size = gDecodeWidth * gDecodeHeight * 2;
    XDM_BufDesc in{&input, 1, &in_size};
    XDM_BufDesc out{&output, 1, &out_size};
    VIDDEC2_InArgs in_args{sizeof(VIDDEC2_InArgs), length, 1};
    VIDDEC2_OutArgs out_args{};
    out_args.size = sizeof out_args;
    const int32_t result = VIDDEC2_process(hDecode, &in, &out, &in_args, &out_args);
    const bool fatal = (static_cast<uint32_t>(out_args.extendedError) & kFatalDecodeError) != 0;
    // An error result counts as a failure only if no input was consumed or the fatal bit is set; a
    // damaged frame that was partly decoded is accepted.
    if (result != VIDDEC2_EOK && (out_args.bytesConsumed == 0 || fatal)) {
        VIDDEC2_Status status{};
        status.size = sizeof status;
        VIDDEC2_control(hDecode, XDM_GETSTATUS, nullptr, &status);
        board::console_printf("!!!!  frame decoder FAILED, status = 0x%x, ext error = 0x%x  !!!!\n",
                              static_cast<unsigned>(result),
                              static_cast<unsigned>(status.extendedError));
        return 1;
    }
    return 0;
}
