/*
 * Moves sound from the owner's reader to the device through a ring of four buffers.
 * QueueAudioBuffer reads a chunk when none is filled, writes the buffer at play_index_, and marks
 * it as held until OnBufferDone reports it back; that report wakes AudioThread, which queues until
 * nothing more goes out. lock_ covers the ring and the reader, while wake_lock_ covers only the
 * wake count and the end mark. OpenAudioOut must come before StartAudioThread, and CloseAudioOut
 * ends the thread before it touches the device.
 */
#include "desktop/playback/audio_output.h"

#include <algorithm>
#include <chrono>

namespace playback {

namespace {

// How long closing waits for the audio thread before it joins it all the same.
constexpr auto kThreadStopWait = std::chrono::milliseconds(1000);

std::atomic<uint32_t> g_last_volume{0};

}  // namespace

const char *AudioOpenErrorText(int result) {
    switch (result) {
        case desktop::kAudioBadDeviceId:
            return "The specified audio device is out of range.";
        case desktop::kAudioAllocated:
            return "Audio Device is already open.";
        case desktop::kAudioNoDriver:
            return "There is no audio driver in this system.";
        case desktop::kAudioNoMemory:
            return "Unable to allocate sound memory.";
        case desktop::kAudioBadFormat:
            return "This audio format is not supported.";
        case desktop::kAudioSynchronous:
            return "The audio device is synchronous.";
        default:
            return "Unknown Audio device error.";
    }
}

CAudioOut::CAudioOut(desktop::Notifier &notifier, std::function<int()> read_chunk)
    : notifier_(notifier), read_chunk_(std::move(read_chunk)) {}

CAudioOut::~CAudioOut() {
    CloseAudioOut();
}

void CAudioOut::OpenAudioOut(desktop::AudioDevice &device) {
    if (is_open()) {
        return;
    }
    const int result = device.open(desktop::AudioFormat{}, [this](int id) { OnBufferDone(id); });
    if (result != desktop::kAudioOpened) {
        notifier_.show(AudioOpenErrorText(result));
        return;
    }
    {
        std::lock_guard hold(lock_);
        device_ = &device;
        for (auto &buffer : buffers_) {
            buffer.assign(kAudioBufferBytes, 0);
        }
        for (auto &held : at_device_) {
            held.store(false, std::memory_order_relaxed);
        }
        fill_index_ = play_index_ = filled_ = 0;
    }
    // Set after the ring is ready, because the other methods take is_open() as leave to use
    // device_ and the buffers.
    open_.store(true, std::memory_order_release);
    if (device.set_volume(kStartVolume)) {
        g_last_volume.store(kStartVolume, std::memory_order_relaxed);
    }
}

void CAudioOut::CloseAudioOut() {
    if (!is_open()) {
        return;
    }
    // Cleared before Signal, which takes wake_lock_: the thread then either sees the new value in
    // its wait test or is already waiting and gets the notification.
    run_.store(false, std::memory_order_release);
    if (thread_.joinable()) {
        Signal();
        {
            std::unique_lock hold(wake_lock_);
            wake_.wait_for(hold, kThreadStopWait, [&] { return ended_; });
        }
        // The thread uses the buffers and the reader: it is joined even when it overran.
        thread_.join();
    }
    // Taken only after the join, since the ending thread calls Reset, which needs this lock;
    // holding it earlier would block both threads for good.
    std::lock_guard hold(lock_);
    device_->reset();
    clear_ring();
    device_->close();
    open_.store(false, std::memory_order_release);
    device_ = nullptr;
}

int CAudioOut::StartAudioThread() {
    if (!is_open()) {
        return 0;
    }
    if (thread_.joinable()) {
        return 1;
    }
    paused_.store(false, std::memory_order_release);
    run_.store(true, std::memory_order_release);
    {
        // A restart must drop the previous thread's end mark, or the wait in CloseAudioOut would
        // return at once.
        std::lock_guard hold(wake_lock_);
        wakes_ = 0;
        ended_ = false;
    }
    thread_running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { AudioThread(); });
    return 1;
}

bool CAudioOut::HasFreeBuffer() {
    // A slot can be unfilled yet still playing, so both tests are needed: with filled_ at 0 and
    // all four buffers queued, none is free.
    return is_open() && filled_ < kAudioBufferCount &&
           !at_device_[size_t(fill_index_)].load(std::memory_order_acquire);
}

std::span<uint8_t> CAudioOut::NextAudioBuffer() {
    if (!HasFreeBuffer()) {
        return {};
    }
    std::vector<uint8_t> &buffer = buffers_[size_t(fill_index_)];
    if (buffer.size() != kAudioBufferBytes) {
        return {};
    }
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    ++filled_;
    fill_index_ = (fill_index_ + 1) % kAudioBufferCount;
    return buffer;
}

int CAudioOut::QueueAudioBuffer(bool unless_paused) {
    std::lock_guard hold(lock_);
    if (!is_open() || filled_ == kAudioBufferCount || (unless_paused && paused())) {
        return 0;
    }
    // read_chunk_ is expected to take a slot through TakeFreeBuffer, raising filled_ to 1; a
    // negative result stops the call. It runs with lock_ held, so it must not call methods that
    // take that lock.
    if (filled_ == 0 && read_chunk_() < 0) {
        return 0;
    }
    const auto slot = size_t(play_index_);
    // Marked before the write, because the device's thread may report the buffer done before write
    // returns; marking afterwards would leave a returned slot held.
    at_device_[slot].store(true, std::memory_order_release);
    if (!device_->write(play_index_, buffers_[slot])) {
        at_device_[slot].store(false, std::memory_order_release);
        return 0;
    }
    --filled_;
    play_index_ = (play_index_ + 1) % kAudioBufferCount;
    return 1;
}

void CAudioOut::clear_ring() {
    fill_index_ = play_index_ = filled_ = 0;
    for (auto &held : at_device_) {
        held.store(false, std::memory_order_release);
    }
}

void CAudioOut::Reset() {
    std::lock_guard hold(lock_);
    if (!is_open()) {
        return;
    }
    device_->reset();
    clear_ring();
}

void CAudioOut::ClearPausedAndSignal() {
    paused_.store(false, std::memory_order_release);
    Signal();
}

void CAudioOut::Signal() {
    std::lock_guard hold(wake_lock_);
    ++wakes_;
    wake_.notify_all();
}

// Takes no audio lock, so the device can report while another thread holds it. During a pause the
// slot is freed without a wake; ClearPausedAndSignal supplies one later.
void CAudioOut::OnBufferDone(int id) {
    if (id >= 0 && id < kAudioBufferCount) {
        at_device_[size_t(id)].store(false, std::memory_order_release);
    }
    if (!paused()) {
        Signal();
    }
}

void CAudioOut::AudioThread() {
    // Priming stops at a pause that came first: a paused block's buffers are not replaced.
    for (int i = 0; i < kAudioBufferCount; ++i) {
        QueueAudioBuffer(true);
    }
    while (run_.load(std::memory_order_acquire)) {
        {
            std::unique_lock hold(wake_lock_);
            // A wake that came during the last refill is still counted, so the wait returns at
            // once instead of losing it.
            wake_.wait(hold, [&] { return wakes_ > 0 || !run_.load(std::memory_order_acquire); });
            wakes_ = 0;
        }
        if (!run_.load(std::memory_order_acquire)) {
            break;
        }
        // Wakes are counted, not just flagged: every buffer returned since the last pass is
        // refilled, so the device's queue never shrinks while data remain.
        while (QueueAudioBuffer(true) == 1) {
        }
    }
    Reset();
    thread_running_.store(false, std::memory_order_release);
    std::lock_guard hold(wake_lock_);
    ended_ = true;
    wake_.notify_all();
}

bool CAudioOut::SetVolume(uint32_t volume) {
    std::lock_guard hold(lock_);
    if (!is_open() || !device_->set_volume(volume)) {
        return false;
    }
    g_last_volume.store(volume, std::memory_order_relaxed);
    return true;
}

uint32_t CAudioOut::GetVolume() const {
    std::lock_guard hold(lock_);
    return is_open() ? device_->volume() : 0;
}

uint32_t CAudioOut::last_volume() {
    return g_last_volume.load(std::memory_order_relaxed);
}

}  // namespace playback
