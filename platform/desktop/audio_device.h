// The sound output device (the stand-in for the system's wave output): one mono 16-bit stream
// at a fixed rate, fed block by block. A written block stays the caller's memory; the device
// reads it while playing and reports it done when the last sample has gone out. The volume is a
// gain applied to the samples as they leave (the low word is the one channel's: 0xFFFF is unity).
//
// Threads: open, write, reset, close and the volume are called by the audio output under its own
// lock. The done callback runs on the device's thread and must neither block long nor call back
// into the device.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace desktop {

// Results of open, numbered as the system's wave output numbers them.
enum AudioOpenResult : int {
    kAudioOpened = 0,
    kAudioUnknownError = 1,
    kAudioBadDeviceId = 2,
    kAudioAllocated = 4,
    kAudioNoDriver = 6,
    kAudioNoMemory = 7,
    kAudioBadFormat = 32,
    kAudioSynchronous = 35,
};

struct AudioFormat {
    int samples_per_second = 44000;
    int channels = 1;
    int bits_per_sample = 16;
};

class AudioDevice {
  public:
    // Receives the id of a written block once it has been played out.
    using DoneCallback = std::function<void(int id)>;

    virtual ~AudioDevice() = default;
    // kAudioOpened, or the reason the device cannot play.
    virtual int open(const AudioFormat &format, DoneCallback done) = 0;
    // Queues a block behind the others; false when the device is not open.
    virtual bool write(int id, std::span<const uint8_t> block) = 0;
    // Drops every queued block at once without reporting it done; none is read afterwards.
    virtual void reset() = 0;
    virtual void close() = 0;
    virtual bool set_volume(uint32_t volume) = 0;
    virtual uint32_t volume() const = 0;
};

// Scales 16-bit little-endian samples in place by gain / 0xFFFF (0xFFFF leaves them unchanged).
void ApplyGain(std::span<uint8_t> samples, uint16_t gain);

// The SDL2 device. SDL picks the host's sound system (SDL_AUDIODRIVER chooses one by name).
std::unique_ptr<AudioDevice> MakeSdlAudioDevice();

// A device for tests: keeps every block written, plays nothing until complete() is called,
// and can be told to refuse opening.
class RecordingAudioDevice final : public AudioDevice {
  public:
    struct Write {
        int id = 0;
        std::vector<uint8_t> bytes;
        std::thread::id thread;
    };

    explicit RecordingAudioDevice(int open_result = kAudioOpened) : open_result_(open_result) {}

    int open(const AudioFormat &format, DoneCallback done) override;
    bool write(int id, std::span<const uint8_t> block) override;
    void reset() override;
    void close() override;
    bool set_volume(uint32_t volume) override;
    uint32_t volume() const override;

    // Plays out up to count of the oldest queued blocks, reporting each done; how many. May be
    // called from any thread, as a device's own thread would report.
    int complete(int count);
    size_t queued() const;
    std::vector<Write> writes() const;
    size_t write_count() const;
    int resets() const;
    bool is_open() const;
    // Waits until at least count blocks were written in all; false after timeout_ms.
    bool wait_for_writes(size_t count, int timeout_ms) const;

  private:
    const int open_result_;
    std::mutex callback_lock_;  // held while a completion is reported
    mutable std::mutex lock_;
    mutable std::condition_variable written_;
    DoneCallback done_;
    bool open_ = false;
    std::deque<int> queue_;
    std::vector<Write> writes_;
    int resets_ = 0;
    uint32_t volume_ = 0xFFFFFFFF;
};

}  // namespace desktop
