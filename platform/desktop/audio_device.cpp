/*
 * Plays queued 16-bit blocks through SDL, and provides a second device that records blocks and
 * finishes them on demand. In the SDL device, write appends to a queue under SDL's device lock;
 * the device thread takes bytes from its front in fill, reports a block's id once its last byte is
 * copied, pads with silence and applies the volume. The recording device has no thread of its own:
 * complete takes ids from the front and runs the done callback on the calling thread. In both,
 * write and set_volume are refused until open has succeeded.
 */
#include "platform/desktop/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace desktop {

void ApplyGain(std::span<uint8_t> samples, uint16_t gain) {
    if (gain == 0xFFFF) {
        return;
    }
    // An odd last byte is left as it is. The product fits 32 bits even for -32768 times 0xFFFE,
    // and the division truncates towards zero: sample 1000 at gain 0x8000 gives 500.
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const auto s = static_cast<int16_t>(samples[i] | (samples[i + 1] << 8));
        const auto scaled = static_cast<int16_t>(int32_t{s} * gain / 0xFFFF);
        samples[i] = static_cast<uint8_t>(scaled & 0xFF);
        samples[i + 1] = static_cast<uint8_t>((scaled >> 8) & 0xFF);
    }
}

namespace {

// Samples per SDL callback: about 23 msec, a quarter of one of the player's blocks.
constexpr uint16_t kCallbackSamples = 1024;

// A non-zero device_ means open, and only while open does this object hold a reference on SDL's
// audio subsystem; each failing path of open gives that reference back.
class SdlAudioDevice final : public AudioDevice {
  public:
    ~SdlAudioDevice() override { close(); }

    int open(const AudioFormat &format, DoneCallback done) override {
        if (device_ != 0) {
            return kAudioAllocated;
        }
        // SDL would take SIGINT and SIGTERM for a quit event that no program here reads, so a
        // program with its sound open would no longer end on them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return kAudioNoDriver;
        }
        if (SDL_GetCurrentAudioDriver() == nullptr) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return kAudioNoDriver;
        }
        if (format.bits_per_sample != 16) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return kAudioBadFormat;
        }
        SDL_AudioSpec want{};
        want.freq = format.samples_per_second;
        want.format = AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = kCallbackSamples;
        want.callback = &SdlAudioDevice::fill;
        want.userdata = this;
        // Set before playback is unpaused below, because fill reads it on the device thread
        // without further locking.
        done_ = std::move(done);
        // No changes allowed: SDL converts to what the host plays, the stream stays ours.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return kAudioUnknownError;
        }
        SDL_PauseAudioDevice(device_, 0);
        return kAudioOpened;
    }

    bool write(int id, std::span<const uint8_t> block) override {
        if (device_ == 0) {
            return false;
        }
        SDL_LockAudioDevice(device_);
        // Only the span is stored, so the caller must keep the bytes alive and unchanged until the
        // id is reported or reset or close returns.
        queue_.push_back({id, block, 0});
        SDL_UnlockAudioDevice(device_);
        return true;
    }

    void reset() override {
        if (device_ == 0) {
            return;
        }
        // Taking the lock waits for a running fill to end, so no dropped block is still being read
        // when this returns.
        SDL_LockAudioDevice(device_);
        queue_.clear();
        SDL_UnlockAudioDevice(device_);
    }

    void close() override {
        if (device_ == 0) {
            return;
        }
        // SDL stops its callback before this returns, which is why the queue can then be cleared
        // without the device lock.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        queue_.clear();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool set_volume(uint32_t volume) override {
        if (device_ == 0) {
            return false;
        }
        volume_.store(volume, std::memory_order_relaxed);
        return true;
    }
    uint32_t volume() const override { return volume_.load(std::memory_order_relaxed); }

  private:
    struct Queued {
        int id;
        std::span<const uint8_t> bytes;
        size_t at;
    };

    // SDL's device thread, with the device lock held.
    static void fill(void *self, Uint8 *stream, int length) {
        static_cast<SdlAudioDevice *>(self)->fill(std::span<uint8_t>(stream, size_t(length)));
    }
    // One call may span several blocks: with 2048 bytes wanted and 1500 left in the front block,
    // it copies 1500, reports that block, then takes 548 from the next. An empty block is reported
    // at once, so it cannot stall the loop.
    void fill(std::span<uint8_t> out) {
        size_t done = 0;
        while (done < out.size() && !queue_.empty()) {
            Queued &q = queue_.front();
            const size_t n = std::min(out.size() - done, q.bytes.size() - q.at);
            std::memcpy(out.data() + done, q.bytes.data() + q.at, n);
            done += n;
            q.at += n;
            if (q.at == q.bytes.size()) {
                // Copied out first, since pop_front ends the life of the entry q refers to.
                const int id = q.id;
                queue_.pop_front();
                if (done_) {
                    done_(id);
                }
            }
        }
        std::memset(out.data() + done, 0, out.size() - done);
        // The gain works on SDL's buffer, never on the caller's block, and skips the silent tail.
        ApplyGain(out.first(done), static_cast<uint16_t>(volume() & 0xFFFF));
    }

    SDL_AudioDeviceID device_ = 0;
    DoneCallback done_;
    std::deque<Queued> queue_;  // guarded by SDL's device lock
    // Atomic because fill reads it on the device thread while set_volume writes without the device
    // lock; a change takes effect from the next fill.
    std::atomic<uint32_t> volume_{0xFFFFFFFF};
};

}  // namespace

std::unique_ptr<AudioDevice> MakeSdlAudioDevice() {
    return std::make_unique<SdlAudioDevice>();
}

int RecordingAudioDevice::open(const AudioFormat &, DoneCallback done) {
    std::lock_guard hold(lock_);
    if (open_result_ != kAudioOpened) {
        return open_result_;
    }
    done_ = std::move(done);
    open_ = true;
    return kAudioOpened;
}

bool RecordingAudioDevice::write(int id, std::span<const uint8_t> block) {
    std::lock_guard hold(lock_);
    if (!open_) {
        return false;
    }
    queue_.push_back(id);
    // The bytes are copied, so they stay readable after the caller reuses its block; reset and
    // close empty queue_ but keep this record.
    writes_.push_back({id, {block.begin(), block.end()}, std::this_thread::get_id()});
    written_.notify_all();
    return true;
}

void RecordingAudioDevice::reset() {
    std::lock_guard hold(lock_);
    queue_.clear();
    ++resets_;
}

void RecordingAudioDevice::close() {
    // As a real device, closing waits for a completion being reported; none comes after.
    std::lock_guard reporting(callback_lock_);
    std::lock_guard hold(lock_);
    open_ = false;
    queue_.clear();
}

bool RecordingAudioDevice::set_volume(uint32_t volume) {
    std::lock_guard hold(lock_);
    if (!open_) {
        return false;
    }
    volume_ = volume;
    return true;
}

uint32_t RecordingAudioDevice::volume() const {
    std::lock_guard hold(lock_);
    return volume_;
}

int RecordingAudioDevice::complete(int count) {
    int played = 0;
    for (; played < count; ++played) {
        int id = 0;
        DoneCallback done;
        // Taken before lock_, in the same order as close, and held through the callback. The
        // callback therefore must not call close or complete.
        std::lock_guard reporting(callback_lock_);
        {
            std::lock_guard hold(lock_);
            if (!open_ || queue_.empty()) {
                break;
            }
            id = queue_.front();
            queue_.pop_front();
            done = done_;
        }
        // lock_ is already released here, so the callback can let other threads write or query the
        // device without blocking them.
        if (done) {
            done(id);
        }
    }
    return played;
}

size_t RecordingAudioDevice::queued() const {
    std::lock_guard hold(lock_);
    return queue_.size();
}

std::vector<RecordingAudioDevice::Write> RecordingAudioDevice::writes() const {
    std::lock_guard hold(lock_);
    return writes_;
}

size_t RecordingAudioDevice::write_count() const {
    std::lock_guard hold(lock_);
    return writes_.size();
}

int RecordingAudioDevice::resets() const {
    std::lock_guard hold(lock_);
    return resets_;
}

bool RecordingAudioDevice::is_open() const {
    std::lock_guard hold(lock_);
    return open_;
}

bool RecordingAudioDevice::wait_for_writes(size_t count, int timeout_ms) const {
    std::unique_lock hold(lock_);
    // The wait releases lock_ so that write can proceed. Blocks written before the call count too,
    // as do those since dropped by reset.
    return written_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                             [&] { return writes_.size() >= count; });
}

}  // namespace desktop
