// The records the recorder writes to its memory card and every desktop program reads:
// the settings file, the frame header and trailer of a recording, the GPS record, the
// G-sensor block and the version record on the recorder's flash.
//
// All records are packed little-endian. Parse them from card bytes only through
// cardformat::ByteReader (byte_reader.h), which checks every length before it copies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

static_assert(std::endian::native == std::endian::little,
              "card records are little-endian and are copied as they lie in memory");

#pragma pack(push, 1)

// _kx.cfg at the card root: the recorder's whole configuration, stored raw.
struct SYSCFG {
    uint16_t videoRes;
    uint16_t PostEventTime;
    uint16_t GSX;
    uint16_t GSY;
    uint16_t GSZ;
    uint16_t alarm_speed;
    uint16_t sndFlag;
    uint16_t sndVolume;
    uint16_t EventVolume;
    int16_t timezone;
    uint16_t summerTime;
    uint16_t unitType;
    uint16_t carType;
    uint16_t default_lcd_on;
    uint32_t options;
    uint16_t reserved_1;
    uint16_t reserved_2;
    uint16_t reserved_3;
    uint8_t pass[20];
    uint8_t memo[32];
    uint16_t reserved_4;
};
static_assert(sizeof(SYSCFG) == 92);
static_assert(offsetof(SYSCFG, videoRes) == 0);
static_assert(offsetof(SYSCFG, PostEventTime) == 2);
static_assert(offsetof(SYSCFG, GSX) == 4);
static_assert(offsetof(SYSCFG, GSY) == 6);
static_assert(offsetof(SYSCFG, GSZ) == 8);
static_assert(offsetof(SYSCFG, alarm_speed) == 10);
static_assert(offsetof(SYSCFG, sndFlag) == 12);
static_assert(offsetof(SYSCFG, sndVolume) == 14);
static_assert(offsetof(SYSCFG, EventVolume) == 16);
static_assert(offsetof(SYSCFG, timezone) == 18);
static_assert(offsetof(SYSCFG, summerTime) == 20);
static_assert(offsetof(SYSCFG, unitType) == 22);
static_assert(offsetof(SYSCFG, carType) == 24);
static_assert(offsetof(SYSCFG, default_lcd_on) == 26);
static_assert(offsetof(SYSCFG, options) == 28);
static_assert(offsetof(SYSCFG, reserved_1) == 32);
static_assert(offsetof(SYSCFG, reserved_2) == 34);
static_assert(offsetof(SYSCFG, reserved_3) == 36);
static_assert(offsetof(SYSCFG, pass) == 38);
static_assert(offsetof(SYSCFG, memo) == 58);
static_assert(offsetof(SYSCFG, reserved_4) == 90);

// The 28-byte header in front of every frame of a recording.
struct FRAMEINFO {
    uint32_t size;        // payload bytes that follow, a multiple of 4
    uint16_t type;        // FRAME_TYPE_*
    uint16_t event;       // 0 on the card; the control value in a ring control entry
    uint32_t time_sec;    // capture time, local seconds since 1970
    uint32_t time_usec;   // 0..999,999
    uint32_t sequence;    // producer's frame counter
    uint32_t pPrevFrame;  // back-link on the card, next-entry link inside the recorder's ring
    uint32_t checksum;    // tag word "WYQ" + kind, not a checksum
};
static_assert(sizeof(FRAMEINFO) == 28);
static_assert(offsetof(FRAMEINFO, size) == 0);
static_assert(offsetof(FRAMEINFO, type) == 4);
static_assert(offsetof(FRAMEINFO, event) == 6);
static_assert(offsetof(FRAMEINFO, time_sec) == 8);
static_assert(offsetof(FRAMEINFO, time_usec) == 12);
static_assert(offsetof(FRAMEINFO, sequence) == 16);
static_assert(offsetof(FRAMEINFO, pPrevFrame) == 20);
static_assert(offsetof(FRAMEINFO, checksum) == 24);

// The 112-byte trailer, the last bytes of a closed recording.
struct FILEINFO {
    uint8_t magic[8];  // "Quorvane", no terminator
    uint16_t model_id;
    uint16_t sys_serial;
    uint16_t hw_version;
    uint16_t reserved_1;  // camera channels: 1 main, 2 secondary, 3 both
    uint32_t sw_version;
    uint8_t sys_lang;
    uint8_t video_res;
    uint16_t time_zone;
    uint8_t sys_carType;
    uint8_t sys_speedType;
    uint16_t reserved_2;
    uint32_t stime;
    uint32_t etime;
    uint32_t size;  // whole file, trailer included
    uint16_t event;
    uint16_t reserved_3;
    uint32_t pPrevGFrame;  // last GPS frame, 0 when none
    uint32_t pPrevVFrame;  // last I-frame, kNoFrame when none
    uint32_t eventTime;
    uint8_t pass[20];
    uint8_t memo[32];
    uint32_t checksum;  // accelerometer temperature in degrees Celsius at closing
};
static_assert(sizeof(FILEINFO) == 112);
static_assert(offsetof(FILEINFO, magic) == 0);
static_assert(offsetof(FILEINFO, model_id) == 8);
static_assert(offsetof(FILEINFO, sys_serial) == 10);
static_assert(offsetof(FILEINFO, hw_version) == 12);
static_assert(offsetof(FILEINFO, reserved_1) == 14);
static_assert(offsetof(FILEINFO, sw_version) == 16);
static_assert(offsetof(FILEINFO, sys_lang) == 20);
static_assert(offsetof(FILEINFO, video_res) == 21);
static_assert(offsetof(FILEINFO, time_zone) == 22);
static_assert(offsetof(FILEINFO, sys_carType) == 24);
static_assert(offsetof(FILEINFO, sys_speedType) == 25);
static_assert(offsetof(FILEINFO, reserved_2) == 26);
static_assert(offsetof(FILEINFO, stime) == 28);
static_assert(offsetof(FILEINFO, etime) == 32);
static_assert(offsetof(FILEINFO, size) == 36);
static_assert(offsetof(FILEINFO, event) == 40);
static_assert(offsetof(FILEINFO, reserved_3) == 42);
static_assert(offsetof(FILEINFO, pPrevGFrame) == 44);
static_assert(offsetof(FILEINFO, pPrevVFrame) == 48);
static_assert(offsetof(FILEINFO, eventTime) == 52);
static_assert(offsetof(FILEINFO, pass) == 56);
static_assert(offsetof(FILEINFO, memo) == 76);
static_assert(offsetof(FILEINFO, checksum) == 108);

// The older 80-byte trailer the desktop player still accepts. Only the fields up to
// eventTime are defined; nothing after offset 56 may be relied on.
struct OLDFILEINFO {
    uint8_t magic[8];
    uint16_t model_id;
    uint16_t sys_serial;
    uint16_t hw_version;
    uint16_t reserved_1;
    uint32_t sw_version;
    uint8_t sys_lang;
    uint8_t video_res;
    uint16_t time_zone;
    uint8_t sys_carType;
    uint8_t sys_speedType;
    uint16_t reserved_2;
    uint32_t stime;
    uint32_t etime;
    uint32_t size;
    uint16_t event;
    uint16_t reserved_3;
    uint32_t pPrevGFrame;
    uint32_t pPrevVFrame;
    uint32_t eventTime;
    uint8_t undefined[24];
};
static_assert(sizeof(OLDFILEINFO) == 80);
static_assert(offsetof(OLDFILEINFO, model_id) == offsetof(FILEINFO, model_id));
static_assert(offsetof(OLDFILEINFO, video_res) == offsetof(FILEINFO, video_res));
static_assert(offsetof(OLDFILEINFO, stime) == offsetof(FILEINFO, stime));
static_assert(offsetof(OLDFILEINFO, size) == offsetof(FILEINFO, size));
static_assert(offsetof(OLDFILEINFO, pPrevGFrame) == offsetof(FILEINFO, pPrevGFrame));
static_assert(offsetof(OLDFILEINFO, pPrevVFrame) == offsetof(FILEINFO, pPrevVFrame));
static_assert(offsetof(OLDFILEINFO, eventTime) == offsetof(FILEINFO, eventTime));

// One GPS fix; a GPS frame carries one and a GPS log is a plain sequence of them.
struct GPS {
    uint32_t time;      // local seconds since 1970
    int32_t latitude;   // degrees * 1,000,000 + minutes * 10,000; south negative
    int32_t longitude;  // same; west negative
    int32_t altitude;   // metres * 10
    uint32_t speed;     // 0.01 km/h
    uint32_t course;    // degrees * 100
    int32_t geoid;      // metres * 10
    uint32_t hdop;      // * 10
    uint8_t satellites;
    uint8_t quality;
    uint8_t valid;   // 1 = fix
    uint8_t system;  // always 0
};
static_assert(sizeof(GPS) == 36);
static_assert(offsetof(GPS, time) == 0);
static_assert(offsetof(GPS, latitude) == 4);
static_assert(offsetof(GPS, longitude) == 8);
static_assert(offsetof(GPS, altitude) == 12);
static_assert(offsetof(GPS, speed) == 16);
static_assert(offsetof(GPS, course) == 20);
static_assert(offsetof(GPS, geoid) == 24);
static_assert(offsetof(GPS, hdop) == 28);
static_assert(offsetof(GPS, satellites) == 32);
static_assert(offsetof(GPS, quality) == 33);
static_assert(offsetof(GPS, valid) == 34);
static_assert(offsetof(GPS, system) == 35);

// The G-sensor block in front of the GPS record of every GPS frame.
inline constexpr int GDATA_AXES = 3;
inline constexpr int GDATA_SAMPLES = 40;
struct GDATA {
    int32_t data[GDATA_AXES][GDATA_SAMPLES];  // last 40 samples per axis, ring order
    int32_t sum[GDATA_AXES];                  // running average per axis
};
static_assert(sizeof(GDATA) == 492);
static_assert(offsetof(GDATA, data) == 0);
static_assert(offsetof(GDATA, sum) == 480);

// The version record on the recorder's flash partition.
struct vesk_version {
    uint8_t magic_number[4];  // "QWRM"
    uint8_t model_number[8];  // model name, no terminator needed
    uint32_t model_id;
    uint32_t hw_version;
    uint32_t sw_version;
    uint32_t options;
    uint32_t serial_number;
    uint32_t reserved_1;
    uint32_t reserved_2;
    uint32_t reserved_3;
    uint32_t reserved_4;
    uint8_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t note[64];
};
static_assert(sizeof(vesk_version) == 116);
static_assert(offsetof(vesk_version, magic_number) == 0);
static_assert(offsetof(vesk_version, model_number) == 4);
static_assert(offsetof(vesk_version, model_id) == 12);
static_assert(offsetof(vesk_version, hw_version) == 16);
static_assert(offsetof(vesk_version, sw_version) == 20);
static_assert(offsetof(vesk_version, options) == 24);
static_assert(offsetof(vesk_version, serial_number) == 28);
static_assert(offsetof(vesk_version, reserved_1) == 32);
static_assert(offsetof(vesk_version, year) == 48);
static_assert(offsetof(vesk_version, note) == 52);

#pragma pack(pop)

// Frame types.
inline constexpr uint16_t FRAME_TYPE_I = 0;
inline constexpr uint16_t FRAME_TYPE_P = 1;
inline constexpr uint16_t FRAME_TYPE_GPS = 2;
inline constexpr uint16_t FRAME_TYPE_AUDIO = 4;
inline constexpr uint16_t FRAME_TYPE_SEGMENT = 16;      // ring only
inline constexpr uint16_t FRAME_TYPE_GPSLOG_NEXT = 19;  // ring only
inline constexpr uint16_t FRAME_TYPE_CONSUMED = 128;    // ring only: a taken control entry

// Tag kinds, the fourth byte of FRAMEINFO::checksum.
inline constexpr uint8_t FRAME_TAG_VIDEO = 1;
inline constexpr uint8_t FRAME_TAG_AUDIO = 2;
inline constexpr uint8_t FRAME_TAG_GPS = 3;
inline constexpr uint8_t FRAME_TAG_CONTROL = 5;

// Video modes of SYSCFG::videoRes and the trailer's video_res.
inline constexpr int VIDEO_MODE_640X480 = 0;
inline constexpr int VIDEO_MODE_1280X960 = 1;
inline constexpr int VIDEO_MODE_1280X720 = 2;
inline constexpr int VIDEO_MODE_720X480 = 3;
inline constexpr int VIDEO_MODE_1920X1080 = 4;
inline constexpr int VIDEO_MODE_1600X1200 = 5;
inline constexpr int VIDEO_MODE_DUAL_1280X480 = 6;
inline constexpr int VIDEO_MODE_DUAL_1280X960 = 7;

// Option bits of SYSCFG::options.
inline constexpr uint32_t OPT_NO_PASSWORD = 0x00000004;
inline constexpr uint32_t OPT_LCD_AUTO_OFF = 0x00000010;
inline constexpr uint32_t OPT_AUTO_PARKING = 0x00000020;
inline constexpr uint32_t OPT_MOTION_DETECT = 0x00000040;
inline constexpr uint32_t OPT_LANE_WARNING = 0x00000080;
inline constexpr uint32_t OPT_CLOCK_OVERLAY = 0x00000100;
inline constexpr uint32_t OPT_SPEED_OVERLAY = 0x00000200;
inline constexpr uint32_t OPT_LCD_START_OFF = 0x00002000;
inline constexpr uint32_t OPT_PARKING_MODE = 0x00004000;
inline constexpr uint32_t OPT_GPS_LOG = 0x00008000;
inline constexpr uint32_t OPT_LCD_KEEP_OFF = 0x00010000;
inline constexpr uint32_t OPT_RTC_CLOCK = 0x00080000;
inline constexpr uint32_t OPT_VARIANT_FLAG = 0x00200000;
inline constexpr uint32_t OPT_NO_LCD = 0x00800000;
inline constexpr uint32_t OPT_SECURITY_LED = 0x01000000;

// Special software builds, recognised by the whole sw_version.
inline constexpr uint32_t SW_VARIANT_A = 0x5A515A4A;
inline constexpr uint32_t SW_VARIANT_B = 0x0100534B;
inline constexpr uint32_t SW_VARIANT_C = 0x0100544B;

namespace cardformat {

inline constexpr uint32_t kTagBase = 0x00515957;  // "WYQ" then the kind byte
// The tag's letters as they lie in a file, and where they end, counted from the header's start.
inline constexpr char kTagLetters[3] = {'W', 'Y', 'Q'};
inline constexpr size_t kTagLettersEnd = offsetof(FRAMEINFO, checksum) + sizeof kTagLetters;
static_assert(kTagLettersEnd == 27);
inline constexpr uint32_t kNoFrame = 0xFFFFFFFF;  // back-link: no I-frame yet
inline constexpr uint32_t kMaxFrameBytes = 0xA0000;
inline constexpr uint32_t kMaxStoredPayload = kMaxFrameBytes - sizeof(FRAMEINFO);
inline constexpr uint32_t kGpsPayloadBytes = sizeof(GDATA) + sizeof(GPS);  // 528
inline constexpr uint32_t kAudioPayloadBytes = 8192;
inline constexpr uint16_t kTrailerSerial = 20825;
// The writer closes a recording right after the frame that takes it past this many bytes,
// so no frame of a recording starts beyond it.
inline constexpr uint32_t kRecordingSizeLimit = 524288000;
inline constexpr char kTrailerMagic[8] = {'Q', 'u', 'o', 'r', 'v', 'a', 'n', 'e'};
inline constexpr char kVersionMagic[4] = {'Q', 'W', 'R', 'M'};

constexpr uint32_t tag_word(uint8_t kind) {
    return kTagBase | (uint32_t{kind} << 24);
}
constexpr uint8_t tag_kind(uint32_t word) {
    return static_cast<uint8_t>(word >> 24);
}
constexpr bool has_tag(uint32_t word) {
    return (word & 0x00FFFFFF) == kTagBase;
}

// The tag kind that goes with a frame type; 0 for a type no frame carries.
constexpr uint8_t tag_kind_for_type(uint16_t type) {
    switch (type) {
        case FRAME_TYPE_I:
        case FRAME_TYPE_P:
            return FRAME_TAG_VIDEO;
        case FRAME_TYPE_AUDIO:
            return FRAME_TAG_AUDIO;
        case FRAME_TYPE_GPS:
            return FRAME_TAG_GPS;
        case FRAME_TYPE_SEGMENT:
        case FRAME_TYPE_GPSLOG_NEXT:
            return FRAME_TAG_CONTROL;
        default:
            return 0;
    }
}

// Frame types above this one are control entries of the recorder's ring, never on the card.
inline constexpr uint16_t kLastCardFrameType = 15;
constexpr bool is_control_type(uint16_t type) {
    return type > kLastCardFrameType;
}

// A producer's payload length as the ring stores it: rounded up to 4, cut to 0xA0000.
constexpr uint32_t stored_payload_size(uint32_t length) {
    const uint64_t rounded = (uint64_t{length} + 3) & ~uint64_t{3};
    return rounded > kMaxFrameBytes ? kMaxFrameBytes : static_cast<uint32_t>(rounded);
}

// Whether a frame with this payload can be written to the card in one write.
constexpr bool fits_one_write(uint32_t payload) {
    return payload <= kMaxStoredPayload;
}

// The trailer's video_res byte from a video mode and quality.
constexpr uint8_t pack_video_res(unsigned mode, unsigned quality) {
    return static_cast<uint8_t>(((mode & 0x1E) << 3) | ((quality & 7) << 1) | (mode & 1));
}
constexpr unsigned video_mode_of(unsigned res) {
    return ((res >> 3) & 0x1F) | (res & 1);
}
// The mode pack_video_res stored, whatever the quality (quality 4..7 sets bit 3, which
// video_mode_of reads as mode bit 0).
constexpr unsigned packed_video_mode(unsigned res) {
    return ((res >> 3) & 0x1E) | (res & 1);
}
constexpr unsigned video_quality_of(unsigned res) {
    return (res >> 1) & 7;
}

// Settings zone indexes run from 0 to 33; 26..32 are the half- and quarter-hour zones.
inline constexpr int kHighestZoneIndex = 33;
inline constexpr int kOddZoneFirst = 26;
inline constexpr int kOddZones[] = {-16200, 12600, 16200, 19800, 20700, 23400, 34200};

// Seconds a zone index adds to UTC, summer time not included.
constexpr int zone_offset_seconds(int index) {
    if (index >= kOddZoneFirst && index < kOddZoneFirst + static_cast<int>(std::size(kOddZones))) {
        return kOddZones[index - kOddZoneFirst];
    }
    return index * 3600 - 43200;
}

// The zone a settings file without a usable index stands for (and the recorder writes back).
inline constexpr int16_t kDefaultZoneIndex = 21;

// Seconds the recorder adds to GPS UTC for its card times: the zone's offset, the default zone's
// when the index lies outside 0..33, plus an hour with summer time.
constexpr int timeshift_seconds(int index, unsigned summer_time) {
    if (index < 0 || index > kHighestZoneIndex) {
        index = kDefaultZoneIndex;
    }
    return zone_offset_seconds(index) + (summer_time == 1 ? 3600 : 0);
}

}  // namespace cardformat
