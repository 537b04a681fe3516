// The map window's behaviour in DriveReplay's main window, without a toolkit: whether the map
// shows (a known connection to the tiles' server and a recording with a GPS fix), the one load
// of the map page per run with the first fix captured alongside it, every GPS position handed
// to the page's "traking" function, and the answer to another program's first-fix question.
//
// The connection is tested off the user interface thread by a ConnectionWatch; the handlers
// only read its latest answer. Everything else runs on the user interface thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/player/main_window_hooks.h"

namespace player {

inline constexpr char kMapSettingsSection[] = "Map";
inline constexpr char kConnectionTestAddressKey[] = "ConnectionTestAddress";
inline constexpr char kMapPageUrlKey[] = "MapPageUrl";
inline constexpr char kMapPagePath[] = "/map/google/eng/ZRQ120V/map.html";
inline constexpr char kTrackingFunction[] = "traking";

// A stored GPS latitude or longitude in decimal degrees, as the map page receives it.
double MapDegrees(intptr_t value);

// Tests the connection to an address on a thread of its own: at once, then every refresh_ms
// (5 s in the program). connected() is the latest answer; none yet is not connected.
class ConnectionWatch {
  public:
    static constexpr int kRefreshMs = 5000;
    explicit ConnectionWatch(std::string address, int refresh_ms = kRefreshMs);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    bool connected() const { return connected_.load(std::memory_order_acquire); }
    // How many tests have ended so far.
    int answers() const { return answers_.load(std::memory_order_acquire); }
    // Waits until at least n tests have ended or timeout_ms passed; false on the timeout.
    bool wait_answers(int n, int timeout_ms) const;

  private:
    void run();

    const std::string address_;
    const int refresh_ms_;
    std::atomic<bool> connected_{false};
    std::atomic<int> answers_{0};
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;
};

// The map window as the map step needs it.
class MapWindow {
  public:
    virtual ~MapWindow() = default;
    // Moves it outside the main window's visible area.
    virtual void Park() = 0;
    // Moves it to its place and shows it.
    virtual void Show() = 0;
    virtual void Navigate(const std::string &address) = 0;
    // False when the page has no such function or the call failed.
    virtual bool CallScript(const std::string &function, const std::vector<double> &arguments) = 0;
};

struct FixPair {
    intptr_t longitude = -1;
    intptr_t latitude = -1;
    bool operator==(const FixPair &) const = default;
};

class MapController final : public MapHook {
  public:
    struct Config {
        MapWindow *window = nullptr;
        std::string page_url;
        std::function<bool()> connected;  // the latest connection answer
        // The current player's first fix (longitude -1 when unknown or without a player).
        std::function<FixPair()> player_first_fix;
        // The speed read-out's no-value images.
        std::function<void()> show_no_speed;
        // Sends the first-fix answer to the asker named by the request's wparam.
        std::function<void(intptr_t asker, FixPair answer)> reply;
    };

    explicit MapController(Config config);

    void RecordingOpened(playback::CVeskPlayer &player) override;
    // The map step for a recording whose player knows this first fix (longitude -1: none yet).
    void Opened(FixPair player_fix);
    void GpsPosition(intptr_t longitude, intptr_t latitude) override;
    intptr_t FirstFix(intptr_t wparam, intptr_t lparam) override;

    // The pair the first-fix question is answered with: -1, -1 until captured and for western
    // or southern positions.
    player::FixPair FirstFixAnswer() const;
    bool page_loaded() const { return page_loaded_; }

  private:
    void load_page();

    Config config_;
    bool page_loaded_ = false;
    player::FixPair first_fix_;
};

}  // namespace player
