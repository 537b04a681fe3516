// What the engine tests share: a player on a real display with a recording fake for sound,
// a target that keeps every posted message with the tick at which it arrived, and waits that
// poll a condition against a host-time bound (the engine's own timing runs on the test clock).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/playback/audio_output.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/play_state.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/audio_device.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/notifier.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace enginetest {

struct Posted {
    desktop::Message message;
    uint32_t tick = 0;
    size_t probe = 0;  // what the target's probe said when the message arrived
};

class TimedTarget : public desktop::MessageTarget {
  public:
    void post(const desktop::Message &m) override {
        std::lock_guard hold(lock_);
        posted_.push_back({m, desktop::tick_count(), probe ? probe() : 0});
        arrived_.notify_all();
    }
    intptr_t send(const desktop::Message &m) override {
        post(m);
        return 0;
    }
    std::vector<Posted> all() const {
        std::lock_guard hold(lock_);
        return posted_;
    }
    std::vector<Posted> of(uint32_t id) const {
        std::vector<Posted> out;
        for (const Posted &p : all()) {
            if (p.message.id == id) {
                out.push_back(p);
            }
        }
        return out;
    }
    size_t count(uint32_t id) const { return of(id).size(); }
    // Waits until count(id) >= n; false after timeout_ms of host time.
    bool wait_for(uint32_t id, size_t n = 1, int timeout_ms = 20000) const {
        std::unique_lock hold(lock_);
        return arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
            size_t c = 0;
            for (const Posted &p : posted_) {
                c += p.message.id == id ? 1 : 0;
            }
            return c >= n;
        });
    }
    void clear() {
        std::lock_guard hold(lock_);
        posted_.clear();
    }
    // Asked at each arrival (set before the player runs).
    std::function<size_t()> probe;

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<Posted> posted_;
};

// Hands every message to a hook and then on to another target. The hook runs on the poster's
// thread (on the playback thread, while the pass that posted it still runs); the other target
// sees the message only once the hook has returned.
class HookedTarget : public desktop::MessageTarget {
  public:
    explicit HookedTarget(desktop::MessageTarget &next) : next_(next) {}
    void post(const desktop::Message &m) override {
        if (hook) {
            hook(m);
        }
        next_.post(m);
    }
    intptr_t send(const desktop::Message &m) override {
        post(m);
        return 0;
    }
    // Set before the player runs.
    std::function<void(const desktop::Message &)> hook;

  private:
    desktop::MessageTarget &next_;
};

// Once holding, keeps the playback thread in the progress message of each picture shown until
// the test lets that picture go: a command the test gives meanwhile arrives while the pass that
// showed the picture still runs. Hook it to a HookedTarget.
class PictureGate {
  public:
    void on_message(const desktop::Message &m) {
        if (m.id != desktop::WM_KX_PROGRESS) {
            return;
        }
        std::unique_lock hold(lock_);
        shown_.push_back(static_cast<uint32_t>(m.wparam));
        changed_.notify_all();
        // Bounded, so that a failing test still ends.
        changed_.wait_for(hold, std::chrono::seconds(30),
                          [&] { return !holding_ || let_go_ >= shown_.size(); });
    }
    void hold() {
        std::lock_guard hold(lock_);
        holding_ = true;
    }
    // Lets every picture go, now and later.
    void open() {
        std::lock_guard hold(lock_);
        holding_ = false;
        changed_.notify_all();
    }
    // Lets the pictures before picture n (counted from 0) go on.
    void let_go(size_t n) {
        std::lock_guard hold(lock_);
        let_go_ = std::max(let_go_, n);
        changed_.notify_all();
    }
    size_t count() const {
        std::lock_guard hold(lock_);
        return shown_.size();
    }
    // The position of picture n once it is shown; nullopt after timeout_ms of host time.
    std::optional<uint32_t> wait(size_t n, int timeout_ms = 20000) const {
        std::unique_lock hold(lock_);
        if (!changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                               [&] { return shown_.size() > n; })) {
            return std::nullopt;
        }
        return shown_[n];
    }

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<uint32_t> shown_;
    size_t let_go_ = 0;
    bool holding_ = false;
};

// Posts a seek as the dialogs' seek message handler does.
inline void post_seek(playback::CVeskPlayer &player, uint32_t target) {
    player.set_seek_target(target);
    g_nPlayState.store(PLAY_SEEK);
}

// Polls a condition until it holds; false after timeout_ms of host time.
inline bool eventually(const std::function<bool()> &condition, int timeout_ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A clock that stands still: after the first frames nothing more falls due, so play goes on
// (and the sound with it) for as long as a test needs. Sleeps take a real millisecond so that
// waiting threads give way, and are recorded.
class StillClock final : public desktop::Clock {
  public:
    uint32_t tick_count() override { return 7000; }
    void sleep_ms(uint32_t ms) override {
        sleeps_.add(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<uint32_t> sleeps() const { return sleeps_.items(); }

  private:
    desktop::CallLog<uint32_t> sleeps_;
};

// Waits for an idle pass of the playback thread: a pass that was in flight when the state
// changed is then over.
template <class RecordingClock>
void settle(const RecordingClock &clock) {
    const size_t from = clock.sleeps().size();
    EXPECT_TRUE(eventually([&] {
        const auto sleeps = clock.sleeps();
        return std::find(sleeps.begin() + long(std::min(from, sleeps.size())), sleeps.end(),
                         200u) != sleeps.end();
    }));
}

class FixedWindow : public playback::OutputWindow {
  public:
    std::optional<playback::WindowSize> ClientSize() const override {
        return playback::WindowSize{642, 482};
    }
};

// Everything one player needs, made in order and destroyed player first.
struct Rig {
    explicit Rig(const playback::ReaderRules &rules = playback::kDriveReplayRules,
                 bool with_audio = true, int audio_open_result = desktop::kAudioOpened) {
        g_nPlayState.store(PLAY_IDLE);
        playback::CVeskPlayer::Config c;
        c.rules = rules;
        c.notifier = &notifier;
        c.settings = &settings;
        c.make_display = [this, rules] {
            playback::CImageDisplay::Options o;
            o.owner = &redraws;
            o.variant = rules.tracker_engine ? playback::CImageDisplay::Variant::Tracker
                                             : playback::CImageDisplay::Variant::DriveReplay;
            return std::make_unique<playback::CImageDisplay>(o);
        };
        if (with_audio) {
            c.make_audio_device = [this, audio_open_result] {
                auto d = std::make_unique<desktop::RecordingAudioDevice>(audio_open_result);
                device = d.get();
                return d;
            };
        }
        player = std::make_unique<playback::CVeskPlayer>(c);
        player->set_owner(&owner);
        player->set_output_window(&window);
    }
    ~Rig() {
        player.reset();
        g_nPlayState.store(PLAY_IDLE);
    }
    std::string write(const std::vector<uint8_t> &bytes, const std::string &name = "rec.kx") {
        const std::string file = dir / name;
        EXPECT_TRUE(fixtures::write_file(file, bytes));
        return file;
    }
    bool open(const fixtures::Fixture &f, bool scan = false) {
        playback::CVeskPlayer::ResetSequences();
        path = write(f.bytes);
        return player->OpenRecording(path, scan);
    }
    std::vector<uint32_t> progress_positions() const {
        std::vector<uint32_t> out;
        for (const Posted &p : owner.of(desktop::WM_KX_PROGRESS)) {
            out.push_back(static_cast<uint32_t>(p.message.wparam));
        }
        return out;
    }

    kxtest::TempDir dir;
    std::string path;
    desktop::RecordingNotifier notifier;
    SYSCFG settings{};
    TimedTarget owner;
    desktop::RecordingTarget redraws;
    FixedWindow window;
    desktop::RecordingAudioDevice *device = nullptr;
    std::unique_ptr<playback::CVeskPlayer> player;
};

// A picture gate put between a rig's player and its owner. The playback thread posts into the
// gate from the pass it holds: declared after the rig, it opens and stops the player before it
// goes, so a test that ends early (a failed assertion) never leaves the thread posting into it.
class GatedRig {
  public:
    explicit GatedRig(Rig &rig) : rig_(rig), hooked_(rig.owner) {
        hooked_.hook = [this](const desktop::Message &m) { gate.on_message(m); };
        rig_.player->set_owner(&hooked_);
    }
    ~GatedRig() {
        gate.open();
        rig_.player.reset();
    }
    GatedRig(const GatedRig &) = delete;
    GatedRig &operator=(const GatedRig &) = delete;

    PictureGate gate;

  private:
    Rig &rig_;
    HookedTarget hooked_;
};

}  // namespace enginetest
