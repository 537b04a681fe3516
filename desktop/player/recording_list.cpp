/*
 * Turns a folder tree into sortable rows and tracks which row is selected, previewed or played. A
 * refresh clears the rows and scans recursively; add_file filters each file, asks check_ about it
 * and splits its name into columns. Rows keep scan order until Sort runs, so callers sort after a
 * refresh, as OpenFolder does. Selections and double clicks only change the row state and return
 * what the dialog should do.
 */
#include "desktop/player/recording_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace player {

namespace fs = std::filesystem;

namespace {

constexpr size_t kIndexChars = 8;
constexpr size_t kIndexAndHyphen = 9;
constexpr double kMegabyte = 1048576.0;

struct Suffix {
    const char *text;
    const char *letter;
};
constexpr std::array<Suffix, 4> kTypeSuffixes = {{
    {"-1.kx", "N"},
    {"-2.kx", "E"},
    {"-3.kx", "S"},
    {"-4.kx", "R"},
}};

std::string size_text(uint64_t size) {
    char text[32];
    // One decimal is kept: 3145728 bytes give "3.0" and 204800 bytes give "0.2".
    std::snprintf(text, sizeof text, "%2.1f", static_cast<double>(size) / kMegabyte);
    return text;
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

std::optional<int> HeadingColumnAt(desktop::Point p) {
    for (const HeadingArea &area : kHeadingAreas) {
        // Neighbouring areas share an edge and the right one is excluded, so a click at x = 794
        // belongs to the size heading, not the index heading.
        if (area.rect.contains(p)) {
            return area.column;
        }
    }
    return std::nullopt;
}

std::string TypeLetterFor(std::string_view name) {
    std::string letter;
    for (const Suffix &s : kTypeSuffixes) {
        const size_t at = name.find(s.text);
        // The suffix may stand anywhere but at the very start. The loop does not stop at a match,
        // so the later table entry wins: "a-1.kx-3.kx" gives "S".
        if (at != std::string_view::npos && at > 0) {
            letter = s.letter;
        }
    }
    return letter;
}

RecordingList::RecordingList(Checker check) : check_(std::move(check)) {}

void RecordingList::InitFolder(const std::string &card_root) {
    folder_ = card_root.empty() ? std::string() : (fs::path(card_root) / kRecordingFolder).string();
}

void RecordingList::RefreshRecordingList() {
    rows_.clear();
    // The old index would point into rows that no longer exist. row_counter_ runs on: after rows 0
    // to 4, a plain refresh numbers from 5.
    current_row_ = -1;
    ScanRecordingFolder(folder_);
}

void RecordingList::OpenFolder(const std::string &folder) {
    folder_ = folder;
    // Differs from the -1 that the refresh puts in current_row_, so a double click with nothing
    // selected is not taken as a restart.
    last_played_row_ = -3;
    sort_direction_ = false;
    preview_flag_ = false;
    row_counter_ = -1;
    // Makes the next scan number its rows from 0.
    reset_ = true;
    RefreshRecordingList();
    Sort();
}

int RecordingList::ScanRecordingFolder(const std::string &folder) {
    // Cleared at once, so the recursive calls below go on counting instead of starting again at 0.
    if (reset_) {
        row_counter_ = 0;
        reset_ = false;
    }
    std::error_code ec;
    // -1 means an empty path or no folder there; a folder without recordings still returns 0.
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return -1;
    }
    // Names in order, so a card lists the same way on every run.
    std::vector<fs::directory_entry> entries;
    // The error_code forms do not throw. An error ends the walk and keeps the entries read so far.
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return a.path().filename() < b.path().filename();
    });
    for (const fs::directory_entry &entry : entries) {
        // A folder link could lead back up the tree; only real folders are descended into.
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            ScanRecordingFolder(entry.path().string());
        } else if (entry.is_regular_file(ec)) {
            const uint64_t size = entry.file_size(ec);
            if (!ec) {
                add_file(entry.path().string(), entry.path().filename().string(), size);
            }
        }
    }
    return 0;
}

void RecordingList::add_file(const std::string &path, const std::string &name, uint64_t size) {
    // The comparison is case-sensitive, so ".KX" files are left out.
    if (fs::path(name).extension() != kRecordingExtension) {
        return;
    }
    // The size test comes first because check_ may repair the file, and small files must stay
    // untouched. Only the low 32 bits count: a file of 4 GiB plus 1000 bytes is treated as 1000
    // bytes and left out.
    if (static_cast<uint32_t>(size) <= kLargestLeftOut || !check_(path)) {
        return;
    }
    ListRow row;
    // "00000012-trip-1.kx" gives the name "trip-1.kx", the index "00000012" and the type "N". A
    // name of nine characters or fewer gets an empty name column.
    row.columns[kNameColumn] = name.size() > kIndexAndHyphen ? name.substr(kIndexAndHyphen) : "";
    row.columns[kSizeColumn] = size_text(size);
    row.columns[kTypeColumn] = TypeLetterFor(name);
    row.columns[kIndexColumn] = name.substr(0, kIndexChars);
    row.columns[kPathColumn] = path;
    row.item_data = row_counter_++;
    rows_.push_back(std::move(row));
}

const ListRow *RecordingList::row_by_item(int item) const {
    for (const ListRow &row : rows_) {
        if (row.item_data == item) {
            return &row;
        }
    }
    return nullptr;
}

int RecordingList::CompareListRows(int item1, int item2) const {
    const ListRow *a = row_by_item(item1);
    const ListRow *b = row_by_item(item2);
    // A number without a row compares as equal.
    return a != nullptr && b != nullptr ? compare(*a, *b) : 0;
}

int RecordingList::compare(const ListRow &a, const ListRow &b) const {
    const std::string &t1 = a.columns[static_cast<size_t>(sort_column_)];
    const std::string &t2 = b.columns[static_cast<size_t>(sort_column_)];
    int result = 0;
    // Sizes are compared as numbers, since as text "10.0" would come before "9.0". They come from
    // the rounded column, so files that show the same size are equal.
    if (sort_column_ == kSizeColumn) {
        const double v1 = std::strtod(t1.c_str(), nullptr);
        const double v2 = std::strtod(t2.c_str(), nullptr);
        result = v2 > v1 ? 1 : v2 < v1 ? -1 : 0;
    } else {
        result = sign(t1.compare(t2));
    }
    // The flag works in opposite senses: true puts text columns in ascending order but the largest
    // size first, because the size result above is reversed.
    return sort_direction_ ? result : -result;
}

void RecordingList::Sort() {
    // The rows move while they are sorted, so they are compared as they are, not looked up.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const ListRow &a, const ListRow &b) { return compare(a, b) < 0; });
}

bool RecordingList::ClickHeading(desktop::Point p) {
    const std::optional<int> column = HeadingColumnAt(p);
    if (!column) {
        return false;
    }
    if (*column == sort_column_) {
        sort_direction_ = !sort_direction_;
    } else {
        sort_column_ = *column;
        // A newly chosen column starts with true; clicking it again flips the direction.
        sort_direction_ = true;
    }
    Sort();
    return true;
}

// No row leaves current_row_ unchanged. Selecting the current row again asks for a pause, and a
// different row becomes current and asks for a preview.
RecordingList::Selection RecordingList::SelectRow(std::optional<int> row) {
    if (!row) {
        return Selection::Nothing;
    }
    if (*row == current_row_) {
        return Selection::Pause;
    }
    current_row_ = *row;
    return Selection::Preview;
}

// Say row 2 is selected, its preview is open and the last played row is -3. The first double click
// stores 2, clears the flag and returns Play. Another on the same row returns Restart if playback
// is idle, otherwise Nothing, as the flag is already used up.
RecordingList::DoubleClick RecordingList::DoubleClickRow(bool play_state_idle) {
    if (play_state_idle && current_row_ == last_played_row_) {
        preview_flag_ = false;
        return DoubleClick::Restart;
    }
    last_played_row_ = current_row_;
    if (!preview_flag_) {
        return DoubleClick::Nothing;
    }
    preview_flag_ = false;
    return DoubleClick::Play;
}

}  // namespace player
