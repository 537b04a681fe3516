// The trailer as a person reads it.
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cardformat/names.h"
#include "tests/tools/recording_check.h"

namespace kxcheck {

namespace {

using namespace cardformat;

// The position in the table is the video mode number, so the order must stay: mode 2 is 1280x720.
constexpr const char *kVideoModes[] = {
    "640x480",   "1280x960",  "1280x720",      "720x480",
    "1920x1080", "1600x1200", "1280x480 dual", "1280x960 dual",
};
constexpr const char *kChannels[] = {"main", "secondary", "both"};
constexpr const char *kSpeedUnits[] = {"km/h", "mile/h"};

// N is taken from the array itself, so a table can grow without a second constant; an index at or
// past its end gives other.
template <size_t N>
const char *name_of(const char *const (&names)[N], unsigned index, const char *other) {
    return index < N ? names[index] : other;
}

// The attribute lets the compiler check the arguments from the third on against the format, which
// is the second. GCC takes it on a declaration but not on a definition, hence the separate line.
void line(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string &out, const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text longer than 255 characters is cut here; the newline is added outside the buffer, so the
    // line still ends.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += text;
    out += '\n';
}

// Card times are the recorder's local time, broken down as they are stored.
std::string card_date(uint32_t t) {
    if (t == 0) {
        return "0";
    }
    const std::tm tm = break_down(t);
    char text[64];
    // tm counts years from 1900 and months from 0, so 126 and 11 become 2026-12.
    std::snprintf(text, sizeof text, "%u (%04d-%02d-%02d %02d:%02d:%02d UTC)", t, tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string zone(uint16_t index) {
    if (index > kHighestZoneIndex) {
        return std::to_string(index) + " (no such zone)";
    }
    const int offset = zone_offset_seconds(index);
    // The sign is printed apart from the digits, since -1800 / 3600 is 0 and would lose it. An
    // offset of -12600 gives 3 hours and 1800 / 60 = 30 minutes, so UTC-03:30.
    const int magnitude = std::abs(offset);
    char text[48];
    std::snprintf(text, sizeof text, "%u (UTC%c%02d:%02d)", index, offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

// Printable ASCII as it is, anything else as \xNN; ends at the first zero byte.
std::string quoted(const uint8_t *bytes, size_t count) {
    std::string out = "\"";
    // Both limits are needed: a field filled to its last byte has no zero to stop at.
    for (size_t i = 0; i < count && bytes[i] != 0; ++i) {
        const uint8_t c = bytes[i];
        // A quote or backslash from the field gets a backslash, so it cannot be taken for the
        // closing quote or the start of an escape.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (std::isprint(c) != 0) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out + "\"";
}

std::string hex_or_zero(const uint8_t *bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        out += hex;
    }
    // A string with no digit but 0, the empty one included, is reported in words.
    return out.find_first_not_of('0') == std::string::npos ? "all zero" : out;
}

// Major, minor and build from the top byte down, then a letter.
std::string software(uint32_t v) {
    // The lowest byte is the letter: 0x01020341 reads as 1.2.3A, and an unprintable letter as a
    // question mark.
    const auto letter = static_cast<uint8_t>(v & 0xFF);
    char text[48];
    std::snprintf(text, sizeof text, "0x%08X (%u.%u.%u%c)", v, v >> 24, (v >> 16) & 0xFF,
                  (v >> 8) & 0xFF, std::isprint(letter) != 0 ? letter : '?');
    return text;
}

}  // namespace

std::string trailer_summary(const FILEINFO &fi) {
    std::string out;
    const unsigned mode = packed_video_mode(fi.video_res);
    line(out, "magic: %s", quoted(fi.magic, sizeof fi.magic).c_str());
    line(out, "model_id: %u", fi.model_id);
    line(out, "sys_serial: %u", fi.sys_serial);
    line(out, "hw_version: %u", fi.hw_version);
    // Stored values start at 1, so 1 becomes index 0, main. A stored 0 wraps to the largest
    // unsigned value and gets the fallback text.
    line(out, "reserved_1 (channels): %u (%s)", fi.reserved_1,
         name_of(kChannels, fi.reserved_1 - 1u, "no such channel value"));
    line(out, "sw_version: %s", software(fi.sw_version).c_str());
    line(out, "sys_lang: 0x%02X", fi.sys_lang);
    // Quality is bits 1 to 3: 0x0A >> 1 is 5, and 5 & 7 gives quality 5.
    line(out, "video_res: 0x%02X (video mode %u %s, quality %u)", fi.video_res, mode,
         name_of(kVideoModes, mode, "(no such mode)"), (fi.video_res >> 1) & 7u);
    line(out, "time_zone: %s", zone(fi.time_zone).c_str());
    line(out, "sys_carType: %u", fi.sys_carType);
    line(out, "sys_speedType: %u (%s)", fi.sys_speedType,
         name_of(kSpeedUnits, fi.sys_speedType, "no such unit"));
    line(out, "reserved_2: %u", fi.reserved_2);
    line(out, "stime: %s", card_date(fi.stime).c_str());
    line(out, "etime: %s", card_date(fi.etime).c_str());
    line(out, "size: %u", fi.size);
    line(out, "event: %u (%s)", fi.event, fi.event == 0 ? "normal" : "event");
    line(out, "reserved_3: %u", fi.reserved_3);
    line(out, "pPrevGFrame: %u", fi.pPrevGFrame);
    if (fi.pPrevVFrame == kNoFrame) {
        line(out, "pPrevVFrame: 0x%08X (no I-frame)", fi.pPrevVFrame);
    } else {
        line(out, "pPrevVFrame: %u", fi.pPrevVFrame);
    }
    line(out, "eventTime: %s", card_date(fi.eventTime).c_str());
    line(out, "pass: %s", hex_or_zero(fi.pass, sizeof fi.pass).c_str());
    line(out, "memo: %s", quoted(fi.memo, sizeof fi.memo).c_str());
    // Read as signed, so that 0xFFFFFFFB prints as -5.
    line(out, "checksum (temperature): %d C", static_cast<int32_t>(fi.checksum));
    return out;
}

}  // namespace kxcheck
