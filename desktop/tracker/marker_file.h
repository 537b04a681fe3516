// The marker file kx.xml that the map page draws, and the start page kx.html, both written into
// the program's folder and shown through the local server.
//
// The writers run on the user-interface thread. They reach the dialog only through PageHost: the
// notifier for messages, a navigate callback for the browser, and a busy callback that disables
// the dialog with the wait cursor (true) or enables it with the arrow (false).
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
#include "platform/desktop/notifier.h"

namespace tracker {

inline constexpr std::string_view kMarkerFile = "kx.xml";
inline constexpr std::string_view kStartPageFile = "kx.html";
inline constexpr std::string_view kNotConnectedText = "Internet not connected.";
inline constexpr std::string_view kNoMarkersText = "No GPS Data found in the selected period.";

// The values one marker-file run uses.
struct MarkerRun {
    uint32_t period_start = 0;  // exclusive
    uint32_t period_end = 0;    // exclusive
    uint32_t interval = 45;     // seconds between markers
    int over_speed = 80;        // written for the page only
    bool miles = false;         // unitType != 0
};

// Takes the text written so far (and may empty it); false stops the run. With a drain the
// text is handed on in pieces of about kMarkerPieceBytes, so a run of millions of markers
// keeps one small buffer instead of the whole file in memory.
using MarkerDrain = std::function<bool(std::string &text)>;
inline constexpr size_t kMarkerPieceBytes = 64 * 1024;

// The text between "<markers>" and "</markers>", built one log file at a time. The per-run
// counters live here, so one writer is one run.
class MarkerWriter {
  public:
    MarkerWriter(const MarkerRun &run, const carddata::RecordingIndex &index, std::string &out,
                 MarkerDrain drain = {});

    // One log file's records as the loader holds them (whole records + 1); files of fewer than
    // three records are passed over. logs_after, the number of logs still to come, lets the
    // text take its room once.
    void AddLog(std::span<const GPS> records, size_t logs_after = 0);
    // Closes the last segment and writes the total time; the marker count, or -1 for none.
    int Finish();

    int markers() const { return markers_; }
    // False once the drain refused a piece: nothing more is written.
    bool drained() const { return drained_; }

  private:
    void OpenSegment(uint32_t time, bool first_of_file);
    void WriteMarker(const GPS &record, uint32_t speed_kmh);
    void Reserve(size_t markers_to_come);

    MarkerRun run_;
    const carddata::RecordingIndex &index_;
    carddata::RecordingTimeTable recordings_;
    std::string &out_;
    MarkerDrain drain_;
    bool drained_ = true;
    int markers_ = 0;
    uint32_t last_candidate_ = 0;
    bool segment_open_ = false;
    uint32_t segment_start_ = 0;
    uint32_t previous_counted_ = 0;
    uint32_t total_ = 0;
    // The start of a marker's line up to its latitude, with the escaped path of the last
    // recording found, as markers come in runs from one recording.
    int findex_entry_ = 0;
    std::string findex_;
    // The texts around the second speed of a line, which hold the time of the last marker's
    // minute, as markers come many to a minute.
    uint32_t when_minute_ = UINT32_MAX;
    std::string when_head_;
    std::string when_tail_;
    // Where a line is put together before it is appended, kept for the run; it starts with
    // findex_.
    std::string line_;
};

// Every log of the loader's folder through a MarkerWriter: the marker count, or -1 for none.
// With a drain, what is left in out at the end is the text's last piece; a refused piece ends
// the run early (the drain's owner knows why).
int WriteMarkerXml(const MarkerRun &run, carddata::GpsLogLoader &loader,
                   const carddata::RecordingIndex &index, std::string &out, MarkerDrain drain = {});

// The address the browser uses for a file of the local server.
std::string LocalUrl(uint16_t port, std::string_view file);

// The start page. The stored text carries "100%%" where the written page has "100%"; the exit
// placeholder is the stored text. The picture address is inserted as it is.
std::string StartPageText(std::string_view picture_address, bool as_stored = false);

// What the page writers need from the program and its dialog.
struct PageHost {
    desktop::Notifier *notifier = nullptr;
    std::function<void(const std::string &url)> navigate;
    std::function<void(bool busy)> set_busy;
    std::string program_folder;
    std::string connection_address;
    std::string picture_address;
    uint16_t server_port = 80;
};

// Writes kx.xml for the run and, with at least one marker, navigates to the map page. The host
// ends busy only when it navigated (its navigation-complete handler ends that); on every failure
// it ends enabled. Always 0.
int BuildMapPage(PageHost &host, const MarkerRun &run, carddata::GpsLogLoader &loader,
                 const carddata::RecordingIndex &index);

// Writes kx.html and navigates to it: 1, or 0 when there is no connection or the file cannot be
// written (nothing navigates then).
int WriteStartPage(PageHost &host);

// A page file being written: whatever stood at its path removed, created new, written and
// closed (the server thread reads it through the same system cache; the generated pages are
// written again at every start, so nothing waits for the disk). error() holds the system's
// words for the last failure.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool Create(const std::string &path);
    bool Write(std::string_view bytes);
    bool Close();
    const std::string &error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

// kx.xml's whole text, "<markers>" and the markers (with "</markers>" when there are any),
// written into the created file in pieces: the marker count, or -1 for none; nullopt when a
// write failed (the file's error says why).
std::optional<int> WriteMarkerFile(OutputFile &file, const MarkerRun &run,
                                   carddata::GpsLogLoader &loader,
                                   const carddata::RecordingIndex &index);

// Create, Write and Close in one; false with the system's words in *error on failure.
bool WriteWholeFile(const std::string &path, std::string_view bytes, std::string *error);

}  // namespace tracker
