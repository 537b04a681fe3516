// TripReckoner's report: the GPS logs of a period turned into a worksheet of one row per minute
// of driving (date, time, and the ticked columns: position, speed, cumulative distance, driving
// time, vehicle information), written to the chosen file and opened by the desktop.
//
// The logs come through ZRTracker's loader, set up with TripReckoner's texts, a folder read
// again at every call, a reset that forgets the record count and the progress reports.
//
// Everything here runs on the user-interface thread; the dialog reaches it only through
// ReportHost and the values it passes to OnStart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cardformat/cardformat.h"
#include "desktop/carddata/card_readers.h"
#include "desktop/carddata/picked_time.h"
#include "desktop/report/miniexcel.h"
#include "platform/desktop/notifier.h"

namespace report {

inline constexpr std::string_view kCompleteText = "EXCEL converting is complete.";
inline constexpr std::string_view kNoRowsText = "No gps data in the select period.";
inline constexpr std::string_view kCreateFailedText = carddata::kCreateFailedText;
inline constexpr std::string_view kWriteFailedText = "Couldn't write file: %s";
inline constexpr std::string_view kTooManyRowsText =
    "The period holds more rows than a worksheet can hold (16,383). Choose a shorter period.";
// The reason given when the output path names something other than a regular file.
inline constexpr std::string_view kNotRegularText = "Not a regular file";

// MakeExcelReport results besides the row count (header row included, so at least 2).
inline constexpr int kNoRows = -1;
inline constexpr int kNoRecords = -2;
// The output file could not be created or written; the message has been shown and whatever
// was at the output path is as it was.
inline constexpr int kFileFailed = -3;
// More data rows than the worksheet holds; the message has been shown and no file was touched.
inline constexpr int kTooManyRows = -4;

// Rows of the sheet, the header row included.
inline constexpr unsigned kMaxSheetRows = miniexcel::kMaxRow + 1;

// Output paths are handed to the file system as their own bytes, at most this many (terminator
// included); a longer one is refused rather than cut into another path.
inline constexpr size_t kAnsiPathBuffer = 2048;

inline constexpr double kMilesPerKm = 0.6213711922;

// A position with the values the distance formula takes from it alone, so each record's are
// worked out once.
struct GeoPoint {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double lambda = 0;     // longitude in radians
    double sinU = 0;       // of the reduced latitude
    double cosU = 1;
};
GeoPoint ReducedPoint(double latitude, double longitude);
double VincentyDistance(const GeoPoint &p1, const GeoPoint &p2);

// Metres between two positions in degrees: Vincenty's inverse formula on the WGS-84 ellipsoid,
// evaluated once with lambda = L (no iteration), so it is close to, not equal to, the geodesic.
double VincentyDistance(double latitude1, double longitude1, double latitude2, double longitude2);

// "%d day %d hour %d minute", "%d hour %d minute" or "%d minute" of a driving time.
std::string DrivingTimeText(uint32_t seconds);

// A picked wall-clock time in the card's unit: read as the PC's local time (the system decides
// on daylight saving time) and moved into the recorder's zone as the recorder stamps its card,
// with the zone table and summer time of the settings; without settings, the recorder's default
// zone.
uint64_t ReportPeriodBound(const carddata::PickedTime &picked,
                           const std::optional<SYSCFG> &settings);

// The six column switches of the dialog, all ticked when it opens.
struct ReportColumns {
    bool latitude = true;
    bool longitude = true;
    bool speed = true;
    bool distance = true;
    bool driving_time = true;
    bool vehicle = true;
};

// The values one report run uses.
struct ReportRun {
    uint64_t period_start = 0;  // exclusive; compared by its low 32 bits
    uint64_t period_end = 0;    // exclusive; compared by its low 32 bits
    ReportColumns columns;
    bool miles = false;  // unitType != 0
    std::string vehicle_text;
};

// The sheet of one run, built one log file at a time. The per-run values live here, so one
// builder is one run.
class ReportBuilder {
  public:
    // Writes the header row.
    explicit ReportBuilder(const ReportRun &run);

    // One log file's records as the loader holds them (whole records + 1).
    void AddLog(std::span<const GPS> records);

    // The row index: 1 while no data row was written. Rows beyond the sheet's last one are
    // counted but get no cells.
    unsigned rows() const { return row_; }
    bool fits() const { return row_ <= kMaxSheetRows; }
    miniexcel::excelSheet &sheet() { return sheet_; }

  private:
    void AddRecord(const GPS &record, bool first_of_file);
    void WriteRow(const GPS &record, float latitude, float longitude);
    void Text(unsigned row, unsigned column, std::string_view text);

    ReportRun run_;
    miniexcel::excelSheet sheet_;
    double total_distance_ = 0;
    uint32_t driving_time_ = 0;
    bool row_written_ = false;
    uint32_t last_row_time_ = 0;
    uint32_t previous_time_ = 0;
    GeoPoint previous_;
    unsigned row_ = 1;
    unsigned columns_ = 0;
};

// Writes the sheet to path: into a new file of the same folder, which replaces whatever regular
// file was at path (keeping its permissions) only once the whole sheet was written, flushed to the
// disk and closed. A path that names anything but a regular file (a folder, a pipe, a device) is
// refused before anything is created. 0 on success; otherwise the message (the create or write
// text with the system's words) is in *error, the new file is gone and path is as it was.
int WriteReportFile(miniexcel::excelSheet &sheet, const std::string &path, std::string *error);

// What the report needs from the dialog.
struct ReportHost {
    desktop::Notifier *notifier = nullptr;
    // The "GPS folder" edit, read at every loader call.
    std::function<std::string()> gps_folder;
    // The "save folder" edit (a full file name), read when the sheet is written.
    std::function<std::string()> output_path;
    // The progress bar: its range once the log list is built, then the files taken so far.
    std::function<void(int files)> set_progress_range;
    std::function<void(int position)> set_progress_position;
    // Disables the dialog with the wait cursor (true) or enables it with the arrow (false).
    std::function<void(bool busy)> set_busy;
};

// ZRTracker's loader options with TripReckoner's differences.
carddata::GpsLogLoaderOptions ReportLoaderOptions(const ReportHost &host);

// What Start takes from the dialog.
struct StartRequest {
    carddata::PickedTime start;
    carddata::PickedTime end;
    ReportColumns columns;
    std::string vehicle_text;
    // The settings copy, when the settings file was read.
    std::optional<SYSCFG> settings;
};

// The report tool behind the dialog: its loader (whose record buffer outlives a run) and Start.
class Reporter {
  public:
    explicit Reporter(ReportHost host);

    // Builds and writes the report: the row count with the header row, kNoRows, kNoRecords,
    // kTooManyRows or kFileFailed.
    int MakeExcelReport(const ReportRun &run);
    // The Start button: period, report, messages, opening the written file; the dialog ends
    // enabled whatever happened. Returns MakeExcelReport's result.
    int OnStart(const StartRequest &request);

    carddata::GpsLogLoader &loader() { return loader_; }

  private:
    void Show(std::string text, desktop::Icon icon = desktop::Icon::None);

    ReportHost host_;
    desktop::RecordingNotifier silent_;
    carddata::GpsLogLoader loader_;
};

}  // namespace report
