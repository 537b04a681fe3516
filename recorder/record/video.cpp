/*
 * Turns captured pictures, sound and position data into frames in the ring, and decides when
 * recordings are split. One loop polls the capture, encodes and pushes what it finds, and then
 * checks the clock for second marks, log rotation and events. Splits are requested through control
 * frames pushed into the same ring as the media. Audio, GPS and control frames share one header
 * and buffer, so each is filled and pushed before the next is built. Time is mostly the capture
 * time, which moves on only with pictures; silence is therefore measured on the monotonic clock.
 */
#include "recorder/record/video.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "recorder/base/threads.h"
#include "recorder/board/syslog.h"
#include "recorder/devices/display.h"
#include "recorder/devices/gio.h"
#include "recorder/devices/live_data.h"
#include "recorder/devices/sound.h"
#include "recorder/record/capture.h"
#include "recorder/record/motion.h"

// Each call uses up a number, so a frame whose push fails still leaves a gap in the sequence.
uint32_t getFrameCount() {
    return ++g_nFrameSeq;
}

namespace {

// Time, event, sequence and tag of a frame about to be pushed.
void stamp(FRAMEINFO &info, uint8_t tag_kind, uint32_t time_sec, uint32_t time_usec,
           uint16_t event) {
    info.event = event;
    info.time_sec = time_sec;
    info.time_usec = time_usec;
    info.sequence = getFrameCount();
    info.checksum = cardformat::tag_word(tag_kind);
}

void stamp_now(FRAMEINFO &info, uint8_t tag_kind, uint16_t event) {
    const timeval now = GetCaptureTime();
    stamp(info, tag_kind, static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_usec),
          event);
}

}  // namespace

int writeFrame() {
    stamp_now(stVFramedata.info, FRAME_TAG_VIDEO, 0);
    return frameBufferPush(&stVFramedata);
}

int writeAFrame() {
    // The shared header may still carry the type of a GPS or control frame.
    stAFramedata.info.type = FRAME_TYPE_AUDIO;
    stamp_now(stAFramedata.info, FRAME_TAG_AUDIO, 0);
    return frameBufferPush(&stAFramedata);
}

int writeGPS() {
    GDATA gdata;
    GPS gps;
    GetGData(&gdata);
    GetGPS(&gps);
    std::memcpy(stAFramedata.data, &gdata, sizeof gdata);
    std::memcpy(stAFramedata.data + sizeof gdata, &gps, sizeof gps);

    FRAMEINFO &info = stAFramedata.info;
    info.type = FRAME_TYPE_GPS;
    info.size = cardformat::kGpsPayloadBytes;
    // The snapshot belongs to the second that just ended.
    const timeval now = GetCaptureTime();
    stamp(info, FRAME_TAG_GPS, static_cast<uint32_t>(now.tv_sec) - 1,
          static_cast<uint32_t>(now.tv_usec), 0);
    return frameBufferPush(&stAFramedata);
}

// The value travels twice: whole in the payload, and cut to its low 16 bits in the header's event
// field. A value of 256 is the same in both, while 65536 would show as 0 in the header.
int writeControlFrame(uint16_t type, uint32_t value) {
    std::memcpy(stAFramedata.data, &value, sizeof value);
    FRAMEINFO &info = stAFramedata.info;
    info.type = type;
    info.size = sizeof value;
    stamp_now(info, FRAME_TAG_CONTROL, static_cast<uint16_t>(value));
    return frameBufferPush(&stAFramedata);
}

// ---- The capture thread ------------------------------------------------------------------

namespace {

constexpr int kIdleSleepMs = 10;
constexpr int kMaxFramesPerPoll = 2;
constexpr uint32_t kSegmentSeconds = 300;
constexpr uint32_t kGpsLogSeconds = 43200;
// The comparison is strict, so encoded parking pictures lie at least 250 ms apart, about four a
// second.
constexpr int64_t kParkingPictureMs = 249;
constexpr uint32_t kSecondaryToggleOffset = 0x1C2000;
constexpr uint32_t kSecondaryOffset = 0x500;
constexpr int kMotionPoints = 2;
constexpr int kSoundEvent = 1;
constexpr int kSoundSensor = 11;
constexpr int kClockYearAfter = 2007;
constexpr int kDayFromHour = 7;
constexpr int kDayToHour = 18;

struct CaptureState {
    int encoded = 0;  // pictures handled since the last second mark
    // Grows by stalled seconds from both the second mark and the silence count; a second mark with
    // a handled picture clears it.
    int stall = 0;
    uint32_t second_mark = 0;
    uint32_t gps_rotation = 0;
    int64_t last_encoded_ms = 0;
    int64_t silent_from_us = 0;  // board monotonic time of the last picture or silent second
    // True while no event is running, so the start of an event is acted on once only.
    bool armed = true;
};

uint32_t capture_now() {
    return static_cast<uint32_t>(GetCaptureTime().tv_sec);
}

bool parking_without_event() {
    return g_system.nModePark.load() != 0 && g_system.bEvent.load() == 0;
}

// One second that counts against the sensor: a mark without a picture, or a whole second
// without any picture at all.
void stall_second(CaptureState &s) {
    ++s.stall;
    if (s.stall > kStallSoundAfter) {
        StartPlayAudioWait(kSoundSensor);
    }
    if (s.stall > kStallFailAfter) {
        system_log(LOG_SENSOR_ERROR);
        system_close(2);
        // Starting again from zero means the log entry and the close request repeat only after
        // another full run of stalled seconds.
        s.stall = 0;
    }
}

// Without pictures the capture clock stands, so the seconds are counted on the board's
// monotonic clock (a clock set from GPS is no silence).
void count_silent_seconds(CaptureState &s) {
    const int64_t now = board::clock().monotonic_us();
    // Whole seconds are taken off one by one and the rest is kept: after 2.5 s of silence two
    // seconds are counted, and 0.5 s carries over to the next pass.
    while (now - s.silent_from_us >= 1000000 && flagMain.load() != kFlagStop) {
        s.silent_from_us += 1000000;
        stall_second(s);
    }
}

uint8_t *picture_of(int counter, int r) {
    if (pOrgVData == nullptr) {
        return nullptr;
    }
    // The remainder of a negative number is negative in C++, hence the second step. If the count
    // were 4, counter 1 and r 2 would give -1, then 3, the last slot.
    const int k = ((counter - r) % kCaptureCount + kCaptureCount) % kCaptureCount;
    uint8_t *picture = pOrgVData + static_cast<size_t>(k) * kCaptureSpacing;
    if (g_system.model_id.load() == 9 && g_system.cur_Ch.load() == 2) {
        picture += g_CAMToggle != 0 ? kSecondaryToggleOffset : kSecondaryOffset;
    }
    return picture;
}

// More than two points count as motion. While parked, motion starts an event on every variant;
// otherwise only SW_VARIANT_A reacts. Motion during a running event sets the record start time
// anew instead of playing the sound again.
void on_motion(int points) {
    if (points <= kMotionPoints) {
        return;
    }
    const bool running = g_system.bEvent.load() != 0;
    if (g_system.nModePark.load() != 0) {
        if (running) {
            SetRecordStartTime();
        }
        g_system.bEvent = 1;
        return;
    }
    if (g_system.sw_version.load() != SW_VARIANT_A) {
        return;
    }
    if (running) {
        SetRecordStartTime();
    } else if (g_system.model_id.load() <= 5 || (config_word(ConfigWord::sndFlag) & 0x2) != 0) {
        StartPlayAudio(kSoundEvent);
    }
    g_system.bEvent = 1;
}

// Handles the newest n pictures, oldest first. With counter 7 and n 5, three are skipped and
// pictures 5 and 6 are handled, before wrapping. Parking without an event looks only at the latest
// picture.
void capture_pictures(CaptureState &s, int counter, int n) {
    const bool parking = parking_without_event();
    if (parking) {
        n = 1;
    }
    if (n < 1) {
        board::console_printf("invaild VID (%d)\n", counter);
        n = 0;
    } else if (n > kMaxFramesPerPoll) {
        board::console_printf("\t- skipping %d frames.\n", n - kMaxFramesPerPoll);
        n = kMaxFramesPerPoll;
    }
    for (int r = n; r >= 1; --r) {
        const timeval now = board::clock().now_timeval();
        SetCaptureTime(now);
        s.silent_from_us = board::clock().monotonic_us();
        uint8_t *picture = picture_of(counter, r);
        const int64_t now_ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
        // The absolute difference matters when the clock is set back: a signed one would stay
        // negative and block encoding until the old time was reached again.
        if (!parking || std::llabs(now_ms - s.last_encoded_ms) > kParkingPictureMs) {
            // A picture the encoder refused is dropped, but it was captured: a broken
            // encoder is no sensor failure.
            if (encode(picture) == 0) {
                writeFrame();
            }
            ++s.encoded;
            s.last_encoded_ms = now_ms;
        }
        // Runs also for pictures the parking interval left unencoded, so motion can start an event
        // between two encoded pictures.
        if ((g_system.config.options & OPT_MOTION_DETECT) != 0) {
            on_motion(detect_motion(0, picture));
        }
    }
}

bool capture_audio() {
    if (parking_without_event() || getAFrameStatus() == 0) {
        return false;
    }
    // A short block is dropped: every audio frame holds one whole block.
    if (getAudioData() != kAudioBlockBytes) {
        return false;
    }
    aencode();
    writeAFrame();
    // One block at most is taken per pass; reporting it keeps the loop from sleeping, so waiting
    // blocks are fetched without delay.
    return true;
}

void second_mark(CaptureState &s, uint32_t now) {
    writeGPS();
    if (s.encoded == 0) {
        stall_second(s);
    } else {
        s.stall = 0;
    }
    const time_t t = now;
    tm broken{};
    gmtime_r(&t, &broken);
    // The year field counts from 1900, so 2008 is the first year accepted. Until then the overlay
    // is not drawn and the camera mode is left alone.
    const bool clock_set = broken.tm_year + 1900 > kClockYearAfter;
    if ((g_system.config.options & OPT_CLOCK_OVERLAY) != 0 && clock_set &&
        g_system.hw_version.load() != 4) {
        display_clock(broken, 0);
    }
    if (g_system.model_id.load() <= 4 && clock_set) {
        // Both hours are included: day lasts from 07:00 to 18:59.
        const bool day = broken.tm_hour >= kDayFromHour && broken.tm_hour <= kDayToHour;
        set_CAM_mode(day ? VESK_CAMERA_DAY : VESK_CAMERA_NIGHT);
    }
    frameBuffer_PrintStatus(s.encoded);
    s.encoded = 0;
    s.second_mark = now;
}

// An event start opens an event segment (value 1), and its end opens a normal one (value 0).
// Either kind is also split once 300 seconds have passed since its start time.
void events_and_segments(CaptureState &s, uint32_t now) {
    const int event = g_system.bEvent.load();
    if (event != 0 && s.armed) {
        s.armed = false;
        g_system.nStartEventTime = SetRecordStartTime();
        SetRecLED(event);
        writeControlFrame(FRAME_TYPE_SEGMENT, 1);
    } else if (event != 0) {
        if (now >= g_system.nStartEventTime.load() + kSegmentSeconds) {
            g_system.nStartEventTime = SetRecordStartTime();
            writeControlFrame(FRAME_TYPE_SEGMENT, 1);
        }
        // The setting counts in steps of 15 seconds beginning at 15: 0 gives 15 s, 1 gives 30 s, 2
        // gives 45 s.
        const uint32_t post = 15u * g_system.config.PostEventTime + 15u;
        if (now >= sTime.load() + post) {
            g_system.bEvent = 0;
            g_system.nStartEventTime = SetRecordStartTime();
            SetRecLED(0);
            writeControlFrame(FRAME_TYPE_SEGMENT, 0);
        }
    } else {
        s.armed = true;
        const int retime = g_gpsReStart.load();
        if (now >= g_system.nStartEventTime.load() + kSegmentSeconds || retime != 0) {
            g_system.nStartEventTime = SetRecordStartTime();
            // The restart value sits above the low byte, which stays 0 for a normal recording: 2
            // becomes 512. A restart requested during an event waits until the event is over,
            // since it is read only in this branch.
            writeControlFrame(FRAME_TYPE_SEGMENT, static_cast<uint32_t>(retime) * 256);
            g_gpsReStart = 0;
        }
    }
}

// One pass of the loop; true when it produced a picture or an audio frame.
bool capture_pass(CaptureState &s) {
    int n = 0;
    const int counter = getFrameStatus(&n);
    bool produced = false;
    if (counter != 0) {
        capture_pictures(s, counter, n);
        produced = true;
    } else {
        count_silent_seconds(s);
    }
    produced = capture_audio() || produced;
    const uint32_t now = capture_now();
    // Compares for any change, so a clock set back also gives a mark, and a jump over several
    // seconds gives just one.
    if (now != s.second_mark) {
        second_mark(s, now);
    }
    if ((g_system.config.options & OPT_GPS_LOG) != 0 && now >= s.gps_rotation + kGpsLogSeconds) {
        writeControlFrame(FRAME_TYPE_GPSLOG_NEXT, 0);
        s.gps_rotation = now;
    }
    // Comes after the second mark, so the GPS frame of the ended second is pushed ahead of a split
    // in the same pass.
    events_and_segments(s, now);
    return produced;
}

// Thread start; false when the ring cannot be allocated.
bool capture_start(CaptureState &s) {
    _vtask_init();
    if (frameBufferAlloc() != 0) {
        board::console_printf("=================> Error Malloc <===================\r\n");
        system_close(0);
        return false;
    }
    frameBufferReset();
    stVFramedata.data = outBuf;
    stAFramedata.data = aoutBuf;
    // Must come before the marks below, which are read from the capture time.
    SetCaptureTime(board::clock().now_timeval());
    g_system.nStartEventTime = SetRecordStartTime();
    s.second_mark = s.gps_rotation = capture_now();
    s.armed = true;
    s.silent_from_us = board::clock().monotonic_us();
    if ((g_system.config.options & OPT_MOTION_DETECT) != 0) {
        detect_motion(1, pOrgVData);
    }
    g_system.rec_start_time = system_get_time();
    int ignored = 0;
    // The result of this first poll is discarded, so pictures it reports are not encoded.
    getFrameStatus(&ignored);
    return true;
}

void run_capture() {
    CaptureState s;
    if (!capture_start(s)) {
        return;
    }
    bool produced = true;
    while (flagVideo.load() != kFlagStop) {
        if (!produced) {
            task_sleep_ms(kIdleSleepMs);
        }
        produced = false;
        // Once the main flag says stop, nothing more is captured; the thread idles in 10 ms sleeps
        // until its own flag is set.
        if (flagMain.load() == kFlagStop) {
            continue;
        }
        produced = capture_pass(s);
    }
}

}  // namespace

void video_task_clean_up(void *) {
    if (get_audio_state() != 0) {
        StopPlayAudio();
    }
    frameBufferFree();
    // Set last, so whoever sees the ended flag knows that the ring has already been released.
    flagVideo = kFlagEnded;
}

void *video_task(void *) {
    pthread_cleanup_push(video_task_clean_up, nullptr);
    run_capture();
    // The argument 1 runs the handler on a normal return too, so the ring is released and the flag
    // set whether the thread finishes or is cancelled.
    pthread_cleanup_pop(1);
    return nullptr;
}
