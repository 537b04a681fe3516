// The player's audio output: four 8,192-byte buffers circulating between the audio reader and
// the sound device. An audio thread of its own refills each buffer the device returns; pause,
// step and seek stop or reset it. Opening failures are shown once and leave the output closed,
// after which every operation does nothing (the player plays without sound).
//
// Ownership: the player owns the output and the device it opens; the output owns the buffers.
// Threads: the user interface thread opens, closes, resumes and sets the volume; the playback
// thread primes, marks paused and resets; the audio thread refills; the device's thread only
// reports buffers done. The audio lock guards the ring indices, the buffers and the owner's
// audio reader: QueueAudioBuffer and Reset take it, and the owner's reader runs inside it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "desktop/playback/vesk_player.h"
#include "platform/desktop/audio_device.h"
#include "platform/desktop/notifier.h"

namespace playback {

inline constexpr int kAudioBufferCount = 4;
inline constexpr size_t kAudioBufferBytes = 8192;
// Both channels at 0xFF00 of 0xFFFF.
inline constexpr uint32_t kStartVolume = 0xFF00FF00;

// The text shown for an opening failure of the device.
const char *AudioOpenErrorText(int result);

class CAudioOut : public AudioBuffers {
  public:
    // read_chunk fills the next free buffer from the owner's audio reader (the owner's
    // ReadAudioChunk); it runs under the audio lock.
    CAudioOut(desktop::Notifier &notifier, std::function<int()> read_chunk);
    ~CAudioOut() override;
    CAudioOut(const CAudioOut &) = delete;
    CAudioOut &operator=(const CAudioOut &) = delete;

    // Opens the device (kept, not owned) and sets the start volume; nothing when already open.
    void OpenAudioOut(desktop::AudioDevice &device);
    // Stops the audio thread and closes the device; a second call does nothing.
    void CloseAudioOut();
    bool is_open() const { return open_.load(std::memory_order_acquire); }

    // 0 when the device is not open, else 1 (a running thread is left as it is).
    int StartAudioThread();
    bool thread_running() const { return thread_running_.load(std::memory_order_acquire); }

    // AudioBuffers, for the owner's reader under the audio lock: whether the buffer at the fill
    // index can take a chunk, and that buffer zeroed and counted as filled.
    bool HasFreeBuffer() override;
    std::span<uint8_t> TakeFreeBuffer() override { return NextAudioBuffer(); }
    std::span<uint8_t> NextAudioBuffer();

    // Hands the next buffer to the device (reading a chunk first when none is filled);
    // 1 when one went out, else 0. The audio thread's own calls pass unless_paused: the paused
    // mark is then read under the audio lock, so no buffer goes out once MarkPaused returned.
    int QueueAudioBuffer(bool unless_paused = false);
    // Empties the ring and the device.
    void Reset();

    void MarkPaused() {
        std::lock_guard hold(lock_);
        paused_.store(true, std::memory_order_release);
    }
    bool paused() const { return paused_.load(std::memory_order_acquire); }
    void ClearPaused() { paused_.store(false, std::memory_order_release); }
    void ClearPausedAndSignal();

    // The device volume (low word left, high word right); false when not open.
    bool SetVolume(uint32_t volume);
    uint32_t GetVolume() const;
    // The volume set last on any device of the process.
    static uint32_t last_volume();

    // The audio lock, for the owner's moves of its audio reader.
    std::mutex &lock() { return lock_; }

  private:
    void AudioThread();
    void OnBufferDone(int id);
    void Signal();
    void clear_ring();

    desktop::Notifier &notifier_;
    std::function<int()> read_chunk_;
    desktop::AudioDevice *device_ = nullptr;
    std::atomic<bool> open_{false};

    mutable std::mutex lock_;  // the audio lock
    std::array<std::vector<uint8_t>, kAudioBufferCount> buffers_;
    std::array<std::atomic<bool>, kAudioBufferCount> at_device_{};
    int fill_index_ = 0;
    int play_index_ = 0;
    int filled_ = 0;

    std::atomic<bool> paused_{false};
    std::atomic<bool> run_{false};
    std::atomic<bool> thread_running_{false};
    std::thread thread_;
    std::mutex wake_lock_;
    std::condition_variable wake_;
    int wakes_ = 0;  // completions and signals not yet taken by the thread
    bool ended_ = false;
};

}  // namespace playback
