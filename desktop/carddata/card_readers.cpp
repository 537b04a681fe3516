#include "desktop/carddata/card_readers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <utility>

#include "cardformat/byte_reader.h"
#include "cardformat/gps_values.h"
#include "cardformat/names.h"
#include "desktop/playback/recording_reader.h"
#include "platform/desktop/drives.h"
#include "platform/desktop/file_reader.h"
#include "platform/desktop/text.h"

namespace carddata {

namespace {

struct DirClose {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Regular files of a folder whose names end in the extension, in the order the folder lists
// them, with their lengths.
std::vector<std::pair<std::string, uint64_t>> FilesWithExtension(const std::string &folder,
                                                                 std::string_view extension) {
    std::vector<std::pair<std::string, uint64_t>> found;
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) {
        return found;
    }
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!EndsWith(name, extension)) {
            continue;
        }
        struct stat st {};
        if (::stat(JoinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            found.emplace_back(std::string(name), static_cast<uint64_t>(st.st_size));
        }
    }
    return found;
}

}  // namespace

std::string WithText(std::string_view pattern, std::string_view text) {
    std::string out(pattern);
    const size_t at = out.find("%s");
    if (at != std::string::npos) {
        out.replace(at, 2, text);
    }
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

int ReadDeviceConfig(CardSettings &settings, desktop::Notifier &notifier, int *over_speed,
                     const ConfigReaderOptions &options) {
    const std::vector<std::string> roots =
        options.drives ? options.drives() : desktop::RemovableDrives();
    const auto root = desktop::FirstDriveHolding(roots, cardformat::kSettingsFile);
    if (!root) {
        settings.card_folder.clear();
        return 0;
    }
    settings.card_folder = *root;
    desktop::FileReader file;
    // A link at the name is not followed: the settings are the card's own file.
    if (!file.open(JoinPath(*root, cardformat::kSettingsFile), desktop::FileReader::Mode::ReadOnly,
                   desktop::LastLink::Refuse)) {
        notifier.show(WithText(kOpenCfgFailedText, file.error_text()));
        return 0;
    }
    uint8_t bytes[sizeof(SYSCFG)];
    if (file.length() != sizeof(SYSCFG) || file.read(bytes, sizeof bytes) != sizeof bytes) {
        notifier.show(std::string(options.invalid_size_text));
        return 0;
    }
    cardformat::read_record(std::span<const uint8_t>(bytes), settings.cfg);
    if (over_speed != nullptr) {
        *over_speed = settings.cfg.alarm_speed;
    }
    return 1;
}

std::string VehicleText(const SYSCFG &cfg) {
    return desktop::TextFromAnsiField(std::span<const uint8_t>(cfg.memo));
}

int ReadRecordingTimes(const std::string &path, uint32_t &stime, uint32_t &etime) {
    desktop::FileReader file;
    if (!file.open(path) || file.length() < kMinRecordingBytes) {
        return 0;
    }
    playback::TrailerCopy trailer;
    // Only the full trailer carries the times at these offsets; the older form is not indexed.
    if (!playback::ReadTrailer(file, trailer) || trailer.old_form) {
        return 0;
    }
    const FILEINFO fields = trailer.fields();
    stime = fields.stime;
    etime = fields.etime;
    return 1;
}

RecordingIndex::RecordingIndex() : entries_(kPlaces) {}

void RecordingIndex::Clear() {
    std::fill(entries_.begin(), entries_.end(), RecordingIndexEntry{});
    count_ = 1;
}

bool RecordingIndex::Add(RecordingIndexEntry entry) {
    if (count_ >= kPlaces) {
        return false;
    }
    entries_[static_cast<size_t>(count_++)] = std::move(entry);
    return true;
}

void RecordingIndex::ScanRecordings(const std::string &folder) {
    for (auto &[name, length] : FilesWithExtension(folder, ".kx")) {
        if (count_ >= kPlaces) {
            return;
        }
        RecordingIndexEntry entry;
        entry.path = JoinPath(folder, name);
        if (ReadRecordingTimes(entry.path, entry.stime, entry.etime) == 1) {
            Add(std::move(entry));
        }
    }
}

int RecordingIndex::FindRecordingForTime(uint32_t t) const {
    for (int i = 1; i < count_; ++i) {
        const RecordingIndexEntry &e = entries_[static_cast<size_t>(i)];
        if (e.stime <= t + 1u && e.etime >= t - 1u) {
            return i;
        }
    }
    return 0;
}

RecordingTimeTable::RecordingTimeTable(const RecordingIndex &index) : index_(index) {
    // Between the two ends of the time axis, where t + 1 and t - 1 cannot wrap, an entry
    // holds t exactly when stime - 1 <= t <= etime + 1: one interval per entry, entering the
    // sweep below at its first time and leaving it after its last.
    constexpr int64_t kFirst = 1;
    constexpr int64_t kLast = int64_t{UINT32_MAX} - 1;
    struct Change {
        int64_t time;
        int entry;  // negative: the entry leaves
    };
    std::vector<Change> changes;
    for (int i = 1; i < index.count(); ++i) {
        const RecordingIndexEntry &e = index.entry(i);
        const int64_t from = std::max(kFirst, int64_t{e.stime} - 1);
        const int64_t to = std::min(kLast, int64_t{e.etime} + 1);
        if (from <= to) {
            changes.push_back({from, i});
            changes.push_back({to + 1, -i});
        }
    }
    std::sort(changes.begin(), changes.end(),
              [](const Change &a, const Change &b) { return a.time < b.time; });
    // The entries holding the present time, lowest index first; a leaving entry is only
    // marked and dropped once it reaches the top.
    std::priority_queue<int, std::vector<int>, std::greater<>> holding;
    std::vector<bool> left(static_cast<size_t>(index.count()), false);
    starts_.push_back(0);
    found_.push_back(0);
    for (size_t c = 0; c < changes.size();) {
        const int64_t time = changes[c].time;
        for (; c < changes.size() && changes[c].time == time; ++c) {
            if (changes[c].entry > 0) {
                holding.push(changes[c].entry);
            } else {
                left[static_cast<size_t>(-changes[c].entry)] = true;
            }
        }
        while (!holding.empty() && left[static_cast<size_t>(holding.top())]) {
            holding.pop();
        }
        const int answer = holding.empty() ? 0 : holding.top();
        if (answer != found_.back()) {
            starts_.push_back(static_cast<uint32_t>(time));
            found_.push_back(answer);
        }
    }
}

int RecordingTimeTable::Find(uint32_t t) {
    if (t == 0 || t == UINT32_MAX) {
        // Where t - 1 or t + 1 wraps, the scan's own comparison decides.
        return index_.FindRecordingForTime(t);
    }
    const auto holds = [this, t](size_t piece) {
        return piece < starts_.size() && starts_[piece] <= t &&
               (piece + 1 == starts_.size() || t < starts_[piece + 1]);
    };
    if (!holds(cursor_)) {
        if (holds(cursor_ + 1)) {
            ++cursor_;
        } else {
            cursor_ = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), t) -
                                          starts_.begin()) -
                      1;
        }
    }
    return found_[cursor_];
}

void ReadCard(CardSettings &settings, RecordingIndex &index,
              const std::function<void(bool busy)> &set_busy) {
    index.Clear();
    for (const std::string_view folder : {cardformat::kNormalDir, cardformat::kEventDir}) {
        if (set_busy) {
            set_busy(true);
        }
        index.ScanRecordings(JoinPath(settings.card_folder, folder));
        if (set_busy) {
            set_busy(false);
        }
    }
    settings.card_folder = JoinPath(settings.card_folder, cardformat::kGpsDir);
}

std::vector<GPS> ParseGpsLog(std::span<const uint8_t> bytes) {
    std::vector<GPS> records;
    ParseGpsLog(bytes, records);
    return records;
}

void ParseGpsLog(std::span<const uint8_t> bytes, std::vector<GPS> &records) {
    const size_t whole = bytes.size() / sizeof(GPS);
    records.assign(whole + 1, GPS{});
    cardformat::ByteReader reader(bytes);
    for (GPS &record : records) {
        if (reader.remaining() >= sizeof(GPS)) {
            reader.record(record);
        } else if (const auto rest = reader.view(reader.remaining()); !rest.empty()) {
            // The extra record takes the stray bytes of a partial last record.
            std::memcpy(&record, rest.data(), rest.size());
        }
    }
}

GpsLogLoader::GpsLogLoader(desktop::Notifier &notifier, GpsLogLoaderOptions options)
    : notifier_(notifier), options_(std::move(options)) {}

void GpsLogLoader::Release() {
    records_.clear();
    records_.shrink_to_fit();
    bytes_.clear();
    bytes_.shrink_to_fit();
}

void GpsLogLoader::BuildList() {
    list_folder_ = options_.folder ? options_.folder() : std::string();
    files_.clear();
    for (auto &[name, length] : FilesWithExtension(list_folder_, ".log")) {
        if (length > 0) {
            files_.push_back(std::move(name));
        }
    }
    std::sort(files_.begin(), files_.end());
    file_count_ = files_.size();
}

int GpsLogLoader::LoadNextGpsLog(int mode) {
    if (mode == 0) {
        cursor_ = 0;
        file_count_ = 0;
        if (options_.reset_clears_records) {
            records_.clear();
        }
        return 1;
    }
    if (cursor_ == 0) {
        BuildList();
        if (options_.on_file_count) {
            options_.on_file_count(static_cast<int>(file_count_));
        }
        if (file_count_ == 0) {
            notifier_.show(std::string(options_.no_log_text));
            return kNoMoreLogs;
        }
    }
    if (cursor_ >= file_count_) {
        return kNoMoreLogs;
    }
    const std::string &name = files_[cursor_++];
    if (options_.on_file_position) {
        options_.on_file_position(static_cast<int>(cursor_));
    }
    const std::string folder =
        options_.folder_each_call && options_.folder ? options_.folder() : list_folder_;
    // The reader and the file and record buffers keep their room from one log to the next, so
    // a run over many logs does not allocate (and fault in) fresh memory for each.
    desktop::FileReader &file = file_;
    // A log larger than the recorder's whole log quota cannot come from the recorder; it is
    // skipped before anything is allocated for it.
    if (!file.open(JoinPath(folder, name)) || file.length() < kMinGpsLogBytes ||
        file.length() > cardformat::kGpsLogQuotaBytes) {
        file.close();
        return kLogSkipped;
    }
    bytes_.resize(static_cast<size_t>(file.length()));
    bytes_.resize(file.read(bytes_.data(), bytes_.size()));
    file.close();
    ParseGpsLog(bytes_, records_);
    return kLogLoaded;
}

}  // namespace carddata
