/*
 * Builds the file names of recordings and GPS logs and takes them apart again. Both directions
 * share one pair of UTC conversions: recording_name formats the fields from break_down, and
 * parse_recording_name hands the fields it reads to build_card_time. Parsing cuts the text at
 * fixed offsets, puts each numeric part through the same strict digit check and gives nothing as
 * soon as one part fails. No state is kept between calls.
 */
#include "cardformat/names.h"

#include <charconv>
#include <cstdio>

namespace cardformat {

namespace {

constexpr int kLastUnsetYear = 2007;

// Accepts only an unbroken run of decimal digits. Leading zeros are fine; empty text, a sign, a
// space or a value above 4294967295 gives nothing, the last because from_chars reports the
// overflow in ec.
std::optional<uint32_t> digits(std::string_view text) {
    uint32_t value = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::tm break_down(uint32_t card_time) {
    std::time_t t = static_cast<std::time_t>(card_time);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

// The inverse of break_down: timegm reads the fields as UTC, so the machine's time zone cannot
// shift the result.
uint32_t build_card_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<uint32_t>(timegm(&tm));
}

bool clock_is_set(uint32_t card_time) {
    return break_down(card_time).tm_year + 1900 > kLastUnsetYear;
}

std::string recording_name(uint32_t index, uint32_t open_time, int event, std::string_view ext) {
    const int suffix = event == 0 ? 1 : event + 1;
    const std::string e(ext);
    char name[96];
    if (clock_is_set(open_time)) {
        const std::tm tm = break_down(open_time);
        std::snprintf(name, sizeof name, "%08d-%04d%02d%02d-%02d%02d%02d-%d.%s",
                      static_cast<int>(index), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec, suffix, e.c_str());
    } else {
        std::snprintf(name, sizeof name, "%08d-NOGPS%08d-%d.%s", static_cast<int>(index),
                      static_cast<int>(index), suffix, e.c_str());
    }
    return name;
}

std::string_view recording_folder(int event) {
    return event == 0 ? kNormalDir : kEventDir;
}

std::string gps_log_name(uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d.log", static_cast<int>(index));
    return name;
}

std::optional<uint32_t> leading_index(std::string_view name) {
    if (name.size() < 8) {
        return std::nullopt;
    }
    return digits(name.substr(0, 8));
}

std::optional<RecordingName> parse_recording_name(std::string_view name) {
    // 00000042-20240305-070809-1.kx  or  00000042-NOGPS00000042-1.kx
    RecordingName out;
    auto index = leading_index(name);
    if (!index || name.size() < 9 || name[8] != '-') {
        return std::nullopt;
    }
    out.index = *index;
    std::string_view rest = name.substr(9);
    if (rest.starts_with("NOGPS")) {
        // The second index only has to be eight digits; it is not compared with the first.
        // out.time stays 0 in this form.
        if (rest.size() < 14 || rest[13] != '-' || !digits(rest.substr(5, 8))) {
            return std::nullopt;
        }
        out.nogps = true;
        rest = rest.substr(14);
    } else {
        if (rest.size() < 16 || rest[8] != '-' || rest[15] != '-') {
            return std::nullopt;
        }
        auto date = digits(rest.substr(0, 8));
        auto clock = digits(rest.substr(9, 6));
        if (!date || !clock) {
            return std::nullopt;
        }
        // 20240305 splits into 2024, 3 and 5; 070809 is read as 70809 and still splits into 7, 8
        // and 9.
        const int year = static_cast<int>(*date / 10000),
                  month = static_cast<int>(*date / 100 % 100), day = static_cast<int>(*date % 100);
        const int hour = static_cast<int>(*clock / 10000),
                  minute = static_cast<int>(*clock / 100 % 100),
                  second = static_cast<int>(*clock % 100);
        // Needed because timegm normalises instead of failing: month 13 would become January of
        // the next year.
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
            second > 59) {
            return std::nullopt;
        }
        out.time = build_card_time(year, month, day, hour, minute, second);
        rest = rest.substr(16);
    }
    const size_t dot = rest.find('.');
    // The extension is everything after the first dot and must not be empty.
    if (dot == std::string_view::npos || dot + 1 >= rest.size()) {
        return std::nullopt;
    }
    auto suffix = digits(rest.substr(0, dot));
    // recording_name gives a normal recording 1 and events 2 upwards, so 0 belongs to neither.
    if (!suffix || *suffix == 0) {
        return std::nullopt;
    }
    out.suffix = static_cast<int>(*suffix);
    out.ext = std::string(rest.substr(dot + 1));
    return out;
}

}  // namespace cardformat
