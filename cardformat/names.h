// Recording and GPS-log names, and the folders of the card.
//
// A recording is named after its file index and the local calendar time it was opened at
// (the trigger time for an event recording); while the clock is not set (a year of 2007 or
// earlier) the NOGPS form writes the index twice instead of the date.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace cardformat {

// Folders and files relative to the card root (/mnt/mmc on the recorder).
inline constexpr std::string_view kDataDir = "data";
inline constexpr std::string_view kNormalDir = "data/normal";
inline constexpr std::string_view kEventDir = "data/event";
inline constexpr std::string_view kGpsDir = "data/gps";
inline constexpr std::string_view kSettingsFile = "_kx.cfg";
inline constexpr std::string_view kSystemLog = "system.log";

// Recording extensions by model family.
inline constexpr std::string_view kExtDefault = "kx";
inline constexpr std::string_view kExtTq = "tq";
inline constexpr std::string_view kExtPz = "pz";

// Calendar fields of a card time; card times carry no zone and are broken down as UTC.
std::tm break_down(uint32_t card_time);
uint32_t build_card_time(int year, int month, int day, int hour, int minute, int second);

// True when the clock counts as set: the time lies in a year later than 2007.
bool clock_is_set(uint32_t card_time);

// event 0 is a normal recording (suffix 1); event n > 0 gets the suffix n + 1.
std::string recording_name(uint32_t index, uint32_t open_time, int event, std::string_view ext);

// The folder of a normal (event 0) or event recording.
std::string_view recording_folder(int event);

// "%08d.log"
std::string gps_log_name(uint32_t index);

struct RecordingName {
    uint32_t index = 0;
    bool nogps = false;
    uint32_t time = 0;  // open time when !nogps
    int suffix = 0;     // 1 normal, n + 1 event n
    std::string ext;
    bool is_event() const { return suffix != 1; }
};

// Parses either name form; nothing for anything else.
std::optional<RecordingName> parse_recording_name(std::string_view name);

// The index of a name that begins with eight digits (recordings and GPS logs alike).
std::optional<uint32_t> leading_index(std::string_view name);

}  // namespace cardformat
