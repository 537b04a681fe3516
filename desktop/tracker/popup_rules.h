// The toolkit-free rules of ZRTracker's map clicks and popup player: which "play:" addresses the
// map page may open, the popup's status text, and the popup's own scan of a recording's GPS
// frames.
//
// PlayTarget and the texts are pure functions. TrackerScan is started and stopped on the user
// interface thread and runs its pass on a thread of its own (see the class).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cardformat/cardformat.h"
#include "desktop/carddata/card_readers.h"

namespace tracker {

inline constexpr std::string_view kPlayPrefix = "play:";
inline constexpr std::string_view kLoadingFailText = "KX File Loading fail";
// The status text before the first progress report.
inline constexpr std::string_view kInitialStatusText = "00:00 [ 00:00 ]\r\n 000 Km/h";
inline constexpr std::string_view kNoFixSpeedText = "--- [km/h]";

// The text with every %XX of two hex digits turned into its byte; other '%' stay as they are.
std::string PercentDecoded(std::string_view text);

// The recording a map navigation asks to play: the address, percent-decoded, must begin with
// "play:" and the rest must be the path of an entry of the index. Anything else: nullopt (the
// navigation is vetoed and ignored, so a page cannot make the program open any other file).
std::optional<std::string> PlayTarget(std::string_view address,
                                      const carddata::RecordingIndex &index);

// "%02d:%02d [ %02d:%02d ] \t" of the position and the length, in milliseconds.
std::string ProgressTimeText(uint32_t msec, uint32_t total_msec);
// The speed part: "--- [km/h]" without a fix (speed -1), else "%3d Km/h" of the speed in
// 0.01 km/h units, 0 below 5 km/h. Always km/h, whatever unit the card's settings name.
std::string ProgressSpeedText(int speed);
// The whole status text of a progress report.
std::string ProgressStatusText(uint32_t msec, uint32_t total_msec, int speed);

// The popup's scan of a recording: one pass over its frames through a file of its own, appending
// each GPS frame's time and G-sensor samples to playback::ScanResults::process() (full at its
// capacity; later GPS frames are still read for the first fix), and keeping its own last GPS
// record, first fix and frame-rate estimate. It reads no header or tag tests: the first short
// read ends the pass. A GPS payload larger than the 528-byte buffer is skipped, never read into
// it.
//
// Start and Stop run on the user interface thread; the pass runs on the scan thread. The values
// are atomic words (the GPS record is the scan thread's alone until Stop returns).
class TrackerScan {
  public:
    TrackerScan() = default;
    ~TrackerScan() { Stop(); }
    TrackerScan(const TrackerScan &) = delete;
    TrackerScan &operator=(const TrackerScan &) = delete;

    // Stops a running pass, then starts one over the recording.
    void Start(const std::string &path, bool two_channel, uint32_t start_time);
    // Clears the run flag and joins the thread.
    void Stop();
    bool running() const { return running_.load(std::memory_order_acquire); }

    // The same pass on the calling thread.
    void Scan(const std::string &path, bool two_channel, uint32_t start_time);

    int first_fix_latitude() const { return first_lat_.load(std::memory_order_relaxed); }
    int first_fix_longitude() const { return first_lng_.load(std::memory_order_relaxed); }
    int first_fix_altitude() const { return first_alt_.load(std::memory_order_relaxed); }
    int frame_rate_estimate() const { return frame_rate_.load(std::memory_order_relaxed); }
    // Every GPS frame read, stored or not.
    int gps_frames() const { return gps_frames_.load(std::memory_order_relaxed); }
    // The last GPS record read; read it only while no pass runs.
    const GPS &current_gps() const { return current_gps_; }

  private:
    void Pass(const std::string &path, bool two_channel, uint32_t start_time);

    std::thread thread_;
    std::atomic<bool> run_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> first_lat_{-1};
    std::atomic<int> first_lng_{-1};
    std::atomic<int> first_alt_{-1};
    std::atomic<int> frame_rate_{30};
    std::atomic<int> gps_frames_{0};
    GPS current_gps_{};
};

}  // namespace tracker
