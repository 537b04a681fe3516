// The recording list of DriveReplay's main window, without the toolkit: the recursive scan of
// the list folder (recording names only, small files left out, each file checked and, when it
// lacks a trailer, repaired by the check the dialog supplies), the rows with their five
// columns, the sort by column and direction with its three heading areas, and the row state
// that the selection and the double click drive.
//
// The list folder is remembered, never made the process's current directory: other threads
// open files by path.
//
// Threads: user interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/canvas.h"

namespace player {

// Control ids and places of the list, its folder label and the preview window.
inline constexpr int kRecordingListId = 1025;
inline constexpr desktop::Rect kRecordingListRect{670, 173, 240, 241};
inline constexpr int kFolderLabelId = 1030;
inline constexpr desktop::Rect kFolderLabelRect{670, 128, 193, 22};
inline constexpr int kPreviewWindowId = 1017;
inline constexpr desktop::Rect kPreviewWindowRect{177, 63, 480, 162};
// The dialog area a preview repaints when no player draws there.
inline constexpr desktop::Rect kVideoAreaRect = desktop::Rect::edges(17, 63, 657, 543);
// The player's picture rectangle the preview fills black.
inline constexpr desktop::Rect kVideoPictureRect{0, 0, 640, 480};

inline constexpr char kRecordingFolder[] = "data";
inline constexpr char kRecordingExtension[] = ".kx";
// Files of this size or less (low 32 bits) are left out and left alone.
inline constexpr uint32_t kLargestLeftOut = 204799;
inline constexpr char kTextInvalidKxFile[] = "Invalid kx file!";
inline constexpr char kTextWarning[] = "WARNING";

struct ListColumn {
    const char *heading;
    int width;
    bool right_aligned;
};
inline constexpr int kNameColumn = 0;
inline constexpr int kSizeColumn = 1;
inline constexpr int kTypeColumn = 2;
inline constexpr int kIndexColumn = 3;
inline constexpr int kPathColumn = 4;
inline constexpr std::array<ListColumn, 5> kListColumns = {{
    {"파일이름", 126, false},
    {"크기", 45, true},
    {"타입", 40, true},
    {"전체파일명", 0, false},
    {"파일경로", 0, false},
}};

// A click in one of these areas above the list sorts by its column.
struct HeadingArea {
    desktop::Rect rect;  // right and bottom edges excluded
    int column;
};
inline constexpr std::array<HeadingArea, 3> kHeadingAreas = {{
    {desktop::Rect::edges(668, 149, 794, 172), kIndexColumn},
    {desktop::Rect::edges(794, 149, 844, 172), kSizeColumn},
    {desktop::Rect::edges(844, 149, 910, 172), kTypeColumn},
}};
std::optional<int> HeadingColumnAt(desktop::Point p);

// "N", "E", "S" or "R" by the name's recording suffix; empty for a name with none of them.
std::string TypeLetterFor(std::string_view name);

struct ListRow {
    std::array<std::string, kListColumns.size()> columns;
    int item_data = 0;  // the row number given at insertion
    const std::string &path() const { return columns[kPathColumn]; }
};

class RecordingList {
  public:
    // Whether a file found by the scan is a usable recording (it may repair it).
    using Checker = std::function<bool(const std::string &path)>;

    explicit RecordingList(Checker check);

    // The list folder: "data" under the card root when a card was found, else empty.
    void InitFolder(const std::string &card_root);
    const std::string &folder() const { return folder_; }

    // Rebuilds the rows from the list folder; the caller sorts afterwards.
    void RefreshRecordingList();
    // Adds the recordings found under a folder (at any depth); -1 when it holds nothing.
    int ScanRecordingFolder(const std::string &folder);
    // A folder chosen with OPEN: the state OPEN resets, then a refresh and a sort.
    void OpenFolder(const std::string &folder);

    // Orders the rows with CompareListRows.
    void Sort();
    // Negative, zero or positive by the sort column and the direction flag.
    int CompareListRows(int item1, int item2) const;
    // A left click in the dialog: true when it hit a heading area (the list is then sorted).
    bool ClickHeading(desktop::Point p);
    int sort_column() const { return sort_column_; }
    bool sort_direction() const { return sort_direction_; }

    const std::vector<ListRow> &rows() const { return rows_; }

    // What a selection change asks of the dialog.
    enum class Selection { Nothing, Pause, Preview };
    Selection SelectRow(std::optional<int> row);
    int current_row() const { return current_row_; }

    // What a double click asks of the dialog.
    enum class DoubleClick { Nothing, Restart, Play };
    DoubleClick DoubleClickRow(bool play_state_idle);
    int last_played_row() const { return last_played_row_; }
    // The end of a recording moves on to the row above: current and last played row go up one.
    void MoveToPreviousRow() { last_played_row_ = --current_row_; }

    // Set when the selected row's preview opened; cleared when playback starts from the list
    // and by the transport actions, MODE4, MODE5 and OPEN.
    void set_preview_flag(bool shown) { preview_flag_ = shown; }
    bool preview_flag() const { return preview_flag_; }

  private:
    void add_file(const std::string &path, const std::string &name, uint64_t size);
    const ListRow *row_by_item(int item) const;
    int compare(const ListRow &a, const ListRow &b) const;

    Checker check_;
    std::string folder_;
    std::vector<ListRow> rows_;
    int current_row_ = -1;
    int last_played_row_ = -3;
    int row_counter_ = -1;
    bool reset_ = true;
    int sort_column_ = kIndexColumn;
    bool sort_direction_ = false;
    bool preview_flag_ = false;
};

}  // namespace player
