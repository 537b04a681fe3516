// What ZRTracker (and TripReckoner) read from the recorder's card: the settings file, an index
// of the recordings with their time spans, and the GPS logs one file at a time in name order.
//
// Folders are remembered paths: nothing here changes the process's current directory. A drive
// root ends in '/', so "data/normal" and the other card folders are appended to it.
//
// The two programs read the same way with small differences (messages, where the GPS folder comes
// from, progress reports); those are options, so both share this code.
//
// Everything here runs on the user-interface thread; the types hold no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cardformat/cardformat.h"
#include "platform/desktop/file_reader.h"
#include "platform/desktop/notifier.h"

namespace carddata {

inline constexpr std::string_view kInvalidCfgText =
    "Invalid cfg file version. Please check cfg file version.";
inline constexpr std::string_view kReporterInvalidCfgText =
    "Invalid config file verion. Please check version.";
inline constexpr std::string_view kCreateFailedText = "Couldn't create file: %s";
inline constexpr std::string_view kOpenCfgFailedText = "Couldn't open config file: %s";
inline constexpr std::string_view kNoGpsLogText = "No GPS Data file in the SD Card";
inline constexpr std::string_view kReporterNoGpsLogText =
    "No GPS Folder or No GPS Data file in the GPS Folder";

// The settings copy and the card folder string.
struct CardSettings {
    SYSCFG cfg{};
    // The card's drive root after a settings search, the GPS folder after a card read, or
    // whatever folder the user chose; empty when no card was found.
    std::string card_folder;
};

struct ConfigReaderOptions {
    std::string_view invalid_size_text = kInvalidCfgText;
    // The drive roots to search, in order; the removable drives by default.
    std::function<std::vector<std::string>()> drives;
};

// The settings search: 1 when the 92-byte settings were copied, 0 otherwise. over_speed, when
// given, takes alarm_speed on success (ZRTracker's over-speed filter). The card's settings
// file is read only when the name holds a regular file, never through a link.
int ReadDeviceConfig(CardSettings &settings, desktop::Notifier &notifier, int *over_speed = nullptr,
                     const ConfigReaderOptions &options = {});

// The vehicle text of the settings: memo up to its first NUL, never past its 32 bytes.
std::string VehicleText(const SYSCFG &cfg);

// A message pattern with its one %s replaced by the text (never used as a format string).
std::string WithText(std::string_view pattern, std::string_view text);

// A folder path with a file name appended.
std::string JoinPath(std::string_view folder, std::string_view name);

struct RecordingIndexEntry {
    std::string path;
    uint32_t stime = 0;
    uint32_t etime = 0;
};

// Recordings shorter than this are never indexed.
inline constexpr uint64_t kMinRecordingBytes = 1024;

// 1 with the trailer's start and end times of a recording, 0 when it cannot be opened, is shorter
// than 1,024 bytes, or its last 112 bytes do not begin with the trailer signature.
int ReadRecordingTimes(const std::string &path, uint32_t &stime, uint32_t &etime);

// The recording index: 30,000 places, place 0 never filled, so 0 means "no recording".
class RecordingIndex {
  public:
    static constexpr int kPlaces = 30000;

    RecordingIndex();

    // Empties every place; the count goes back to 1.
    void Clear();
    // Adds the "*.kx" recordings of a folder, in the order the folder lists them, while places
    // remain; recordings beyond the last place are not indexed.
    void ScanRecordings(const std::string &folder);
    // The first entry whose span, widened by one second each side, holds t; 0 when none.
    int FindRecordingForTime(uint32_t t) const;

    // Used entries plus one.
    int count() const { return count_; }
    const RecordingIndexEntry &entry(int i) const { return entries_[static_cast<size_t>(i)]; }
    // Adds one entry when a place is free; false when the index is full.
    bool Add(RecordingIndexEntry entry);

  private:
    std::vector<RecordingIndexEntry> entries_;
    int count_ = 1;
};

// FindRecordingForTime's answers for a whole marker run, from a table built once from the
// index: the time axis cut into pieces, each with the first entry (in index order) whose
// widened span holds it. A scan per marker grows with the card's recordings; this does not.
// Markers come in rising time, so a lookup first tries the piece of the last answer and the
// one after it, and searches by halves otherwise. The index must not change while the table
// is in use.
class RecordingTimeTable {
  public:
    explicit RecordingTimeTable(const RecordingIndex &index);

    // index.FindRecordingForTime(t), for every t.
    int Find(uint32_t t);

  private:
    const RecordingIndex &index_;
    std::vector<uint32_t> starts_;  // rising; starts_[0] is 0
    std::vector<int> found_;        // the answer from each start to the next
    size_t cursor_ = 0;
};

// The card read after a successful settings search: clears the index, indexes data/normal and
// then data/event, and turns the card folder string into the card's GPS folder. set_busy, when
// given, disables the dialog with the wait cursor (true) around each folder scan.
void ReadCard(CardSettings &settings, RecordingIndex &index,
              const std::function<void(bool busy)> &set_busy = {});

// LoadNextGpsLog results.
inline constexpr int kLogSkipped = 0;
inline constexpr int kLogLoaded = 1;
inline constexpr int kNoMoreLogs = 4;

// Log files shorter than this are skipped.
inline constexpr uint64_t kMinGpsLogBytes = 12;

// A GPS log's records as the programs hold them: every whole record, then one zero-filled record
// that also takes a trailing partial record's bytes (so its valid byte is 0 and the count is
// whole records + 1).
std::vector<GPS> ParseGpsLog(std::span<const uint8_t> bytes);
// The same into a buffer whose room is reused.
void ParseGpsLog(std::span<const uint8_t> bytes, std::vector<GPS> &records);

struct GpsLogLoaderOptions {
    std::string_view no_log_text = kNoGpsLogText;
    // The folder of the logs. ZRTracker reads it once when the list is built (the card folder
    // string cannot change during a run); TripReckoner at every call (its folder edit).
    std::function<std::string()> folder;
    bool folder_each_call = false;
    // TripReckoner's reset also forgets the record count.
    bool reset_clears_records = false;
    // TripReckoner's progress bar: the number of files once the list is built, and the new
    // cursor before each file is opened.
    std::function<void(int files)> on_file_count;
    std::function<void(int cursor)> on_file_position;
};

// The GPS log loader with its sorted file list, cursor and record buffer.
class GpsLogLoader {
  public:
    GpsLogLoader(desktop::Notifier &notifier, GpsLogLoaderOptions options);

    // Mode 0 resets the cursor and returns 1; mode 1 loads the next file: kLogLoaded,
    // kLogSkipped (buffer unchanged), or kNoMoreLogs.
    int LoadNextGpsLog(int mode);

    // The records of the last file loaded (whole records + 1), empty before the first.
    std::span<const GPS> records() const { return records_; }
    size_t record_count() const { return records_.size(); }
    // Frees the record and file buffers (the dialog drops them on Load SD and at exit).
    void Release();

    const std::vector<std::string> &file_list() const { return files_; }

  private:
    void BuildList();

    desktop::Notifier &notifier_;
    GpsLogLoaderOptions options_;
    std::vector<std::string> files_;
    std::string list_folder_;
    size_t cursor_ = 0;
    size_t file_count_ = 0;
    std::vector<GPS> records_;
    desktop::FileReader file_;
    std::vector<uint8_t> bytes_;
};

}  // namespace carddata
