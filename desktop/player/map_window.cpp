/*
 * Decides when the map is visible, when its page is loaded and which positions reach it. A
 * ConnectionWatch thread keeps testing the address and publishes the latest answer in atomics, so
 * the controller's handlers never wait for the network. The controller reads that answer at each
 * opened recording and each GPS position, then parks, shows, loads or calls the script through
 * MapWindow.
 */
#include "desktop/player/map_window.h"

#include <chrono>

#include "cardformat/gps_values.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/connection.h"

namespace player {

// Only the low 32 bits of the value take part in the conversion.
double MapDegrees(intptr_t value) {
    return cardformat::DegreesOf(static_cast<int32_t>(value),
                                 cardformat::DegreesForm::kTimesReciprocal);
}

// thread_ is the last member declared, so the lock, the condition variable and stop_ exist before
// run() starts using them.
ConnectionWatch::ConnectionWatch(std::string address, int refresh_ms)
    : address_(std::move(address)), refresh_ms_(refresh_ms), thread_([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        // Setting the flag under the lock keeps run() from missing the wake-up between its test of
        // stop_ and its wait. The join still lasts until a running test ends.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ConnectionWatch::run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
        // The test may be slow, so it runs unlocked; the destructor and wait_answers can take the
        // lock meanwhile.
        hold.unlock();
        const bool answer = desktop::connection_test().address_reachable(address_);
        hold.lock();
        // Stored before the count goes up, so whoever sees answer n also sees its result or a
        // newer one.
        connected_.store(answer, std::memory_order_release);
        answers_.fetch_add(1, std::memory_order_acq_rel);
        changed_.notify_all();
        // Only stop_ ends the pause early. The period is therefore the test's duration plus
        // refresh_ms_.
        changed_.wait_for(hold, std::chrono::milliseconds(refresh_ms_), [this] { return stop_; });
    }
}

bool ConnectionWatch::wait_answers(int n, int timeout_ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                             [&] { return answers_.load() >= n; });
}

MapController::MapController(Config config) : config_(std::move(config)) {
    config_.window->Park();
}

void MapController::load_page() {
    config_.window->Navigate(config_.page_url);
    config_.window->Show();
    // Never cleared again, and both callers test it first, which limits the page to one load.
    page_loaded_ = true;
}

void MapController::RecordingOpened(playback::CVeskPlayer &player) {
    // Read once, without waiting for a scan that has not found the fix yet.
    Opened({player.first_fix_longitude(), player.first_fix_latitude()});
}

void MapController::Opened(FixPair player_fix) {
    if (!config_.connected()) {
        config_.window->Park();
        return;
    }
    if (player_fix.longitude != -1 && !page_loaded_) {
        first_fix_ = player_fix;
        load_page();
    }
}

void MapController::GpsPosition(intptr_t longitude, intptr_t latitude) {
    // Tested before the connection, so the speed read-out is blanked offline too.
    if (longitude == -1) {
        config_.window->Park();
        config_.show_no_speed();
        return;
    }
    if (!config_.connected()) {
        config_.window->Park();
        return;
    }
    if (config_.player_first_fix().longitude != -1) {
        config_.window->Show();
        if (!page_loaded_) {
            load_page();
        }
    }
    // A page without the function, or a call that fails, leaves the map as it is.
    config_.window->CallScript(kTrackingFunction, {MapDegrees(latitude), MapDegrees(longitude)});
}

FixPair MapController::FirstFixAnswer() const {
    if (first_fix_.longitude >= 0 && first_fix_.latitude >= 0) {
        return first_fix_;
    }
    return {};
}

// The answer travels through the reply callback; the return value is 0 whether or not one is set.
intptr_t MapController::FirstFix(intptr_t wparam, intptr_t) {
    if (config_.reply) {
        config_.reply(wparam, FirstFixAnswer());
    }
    return 0;
}

}  // namespace player
