/*
 * Stamps frames with the capture time, a sequence number and a tag, then hands them to the frame
 * ring. Video has its own frame record, while audio, GPS and control frames share stAFramedata, so
 * those producers set its type on every call. The stamp is the last step before the push, so a
 * sequence number is used up whatever frameBufferPush returns.
 */
#include "recorder/video.h"

#include <cstring>

#include "recorder/gio.h"

timeval g_ctime;
uint32_t g_nFrameSeq;
FRAMEDATA stVFramedata;
FRAMEDATA stAFramedata;

void SetCaptureTime(const timeval &tv) {
    pthread_mutex_lock(&ring_lock);
    g_ctime = tv;
    pthread_mutex_unlock(&ring_lock);
}

timeval GetCaptureTime() {
    pthread_mutex_lock(&ring_lock);
    const timeval tv = g_ctime;
    pthread_mutex_unlock(&ring_lock);
    return tv;
}

uint32_t getFrameCount() {
    // Counts up before returning, so a cleared counter gives 1 first; no lock is taken here.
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
    // Only the seconds move back: a clock of 100 s and 250000 us stamps 99 s and 250000 us.
    stamp(info, FRAME_TAG_GPS, static_cast<uint32_t>(now.tv_sec) - 1,
          static_cast<uint32_t>(now.tv_usec), 0);
    return frameBufferPush(&stAFramedata);
}

int writeControlFrame(uint16_t type, uint32_t value) {
    std::memcpy(stAFramedata.data, &value, sizeof value);
    FRAMEINFO &info = stAFramedata.info;
    info.type = type;
    info.size = sizeof value;
    // The event keeps the low 16 bits, so 0x12345 is stamped as 0x2345, while the payload holds
    // all 32.
    stamp_now(info, FRAME_TAG_CONTROL, static_cast<uint16_t>(value));
    return frameBufferPush(&stAFramedata);
}
