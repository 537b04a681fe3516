/*
 * Plays short raw sounds from memory through the audio codec. Files are read into heap buffers,
 * one per slot, and a request stores the slot number and raises a busy flag under wyq_lock_1. The
 * sound thread polls that flag, writes the slot's bytes block by block and lowers the flag at the
 * end; lowering it from another thread cuts the sound short. The lock covers the flag and not the
 * buffers, so a slot must not be loaded or freed while it is being played.
 */
#include "recorder/devices/sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/system.h"
#include "recorder/base/threads.h"
#include "recorder/board/driver.h"
#include "recorder/board/wd.h"

std::mutex wyq_lock_1;

namespace {

constexpr int kSlots = 16;
constexpr int kSlotsLoaded = 15;
constexpr int kEventSound = 1;
constexpr int kGainBase = 96;
constexpr int kGainDefault = 112;
constexpr off_t kMostSampleBytes = 1048576;
constexpr size_t kSmallBuffer = 16384;
constexpr uint32_t kLastFirstPathHw = 4;  // hardware versions 1..4 take a slot's first path
constexpr uint32_t kNoCameraBlobHw = 4;

// 0 is idle, 1 is a sound requested or playing; read and written under wyq_lock_1.
int nStateAudioTaskFlag = 0;
std::atomic<int> aSampleIndex{0};
// Written by start-up and shutdown (the main thread) while the sound thread is idle or
// stopped; read by the sound thread.
uint8_t *aSampleData[kSlots] = {};
// Bytes actually read from the file, not the buffer's capacity, so the zero padding is not played.
uint32_t aSampleDataLen[kSlots] = {};

struct SlotFiles {
    const char *first;   // hardware version 1..4
    const char *second;  // above 4
};

// Slots without a file stay empty.
constexpr SlotFiles kSlotFiles[kSlots] = {
    {"/mnt/mmc/open.raw", "/mnt/mmc/open.raw"},
    {"/usr/event.raw", "/usr/event.raw"},
    {"/usr/soundOn.raw", "/mnt/mmc/soundOn.raw"},
    {"/usr/soundOff.raw", "/mnt/mmc/soundOff.raw"},
    {"/mnt/mmc/sp.raw", "/mnt/mmc/sp.raw"},
    {"/mnt/mmc/sn.raw", "/mnt/mmc/sn.raw"},
    {"/mnt/mmc/pm.raw", "/mnt/mmc/pm.raw"},
    {"/usr/sdlock.raw", "/mnt/mmc/sdlock.raw"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"/mnt/mmc/beepbeep.raw", "/usr/beepbeep.raw"},
    {"/mnt/mmc/warning.raw", "/usr/warning.raw"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"/usr/camera.bin", "/usr/camera.bin"},
};

// A null path means there is nothing to load, which load_audio_alarm reports as success. The slot
// must already be in range, as it indexes the table unchecked.
const char *slot_path(int slot) {
    const uint32_t hw = g_system.hw_version.load();
    if (slot == kCameraBlobSlot && hw == kNoCameraBlobHw) {
        return nullptr;
    }
    const SlotFiles &f = kSlotFiles[slot];
    return hw <= kLastFirstPathHw ? f.first : f.second;
}

}  // namespace

// Sound files are only read: opening them for writing would fail on a write-protected card,
// and the card's warning sound is the one that must play then.
int load_audio_alarm(int slot) {
    if (slot < 0 || slot >= kSlots) {
        return -1;
    }
    const char *path = slot_path(slot);
    if (path == nullptr) {
        return 0;
    }
    const int fd = board::open(path, O_RDONLY);
    if (fd < 0) {
        board::console_printf("!!!!  Cannot open file %s  !!!!\n", path);
        return -1;
    }
    const off_t end = board::lseek(fd, 0, SEEK_END);
    // A negative result from the seek is clamped to 0, so the slot then gets a zeroed buffer with
    // length 0.
    const auto size = static_cast<size_t>(std::clamp<off_t>(end, 0, kMostSampleBytes));
    const size_t capacity = size < kSmallBuffer ? kSmallBuffer : size;
    auto *data = static_cast<uint8_t *>(std::calloc(capacity, 1));
    if (data == nullptr) {
        board::close(fd);
        return -1;
    }
    // A read may return fewer bytes than asked, so it is repeated until the size is reached. An
    // error or an early end keeps what was read, and the slot still counts as loaded.
    size_t got = 0;
    if (board::lseek(fd, 0, SEEK_SET) == 0) {
        while (got < size) {
            const ssize_t n = board::read(fd, data + got, size - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
    }
    board::close(fd);
    // The old buffer is freed only now, so a failed open or allocation above leaves the slot as it
    // was.
    unload_audio_alarm(slot);
    aSampleData[slot] = data;
    aSampleDataLen[slot] = static_cast<uint32_t>(got);
    return 0;
}

int InitAudioAlram() {
    for (int slot = 0; slot < kSlotsLoaded; ++slot) {
        // Unloading first leaves the slot empty when its file cannot be opened, instead of keeping
        // an earlier sound.
        unload_audio_alarm(slot);
        load_audio_alarm(slot);
        WatchdogReset();
    }
    aSampleIndex = 0;
    return 0;
}

void unload_audio_alarm(int slot) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    std::free(aSampleData[slot]);
    aSampleData[slot] = nullptr;
    aSampleDataLen[slot] = 0;
}

const uint8_t *audio_alarm_data(int slot, uint32_t &length) {
    if (slot < 0 || slot >= kSlots) {
        length = 0;
        return nullptr;
    }
    length = aSampleDataLen[slot];
    return aSampleData[slot];
}

int requested_sound() {
    return aSampleIndex.load();
}

int get_audio_state() {
    std::lock_guard guard(wyq_lock_1);
    return nStateAudioTaskFlag;
}

void set_audio_state(int state) {
    std::lock_guard guard(wyq_lock_1);
    nStateAudioTaskFlag = state;
}

int StartPlayAudio(int slot) {
    std::lock_guard guard(wyq_lock_1);
    // Test and set happen under one lock, so two threads asking at once cannot both be accepted.
    if (nStateAudioTaskFlag != 0) {
        return 0;
    }
    // Only the event sound follows the volume setting: volume 8 gives 96 + 16 = 112, the fixed
    // gain of the other slots.
    const int gain = slot == kEventSound ? kGainBase + 2 * g_system.config.sndVolume : kGainDefault;
    board::ioctl(gVeskAudioCodecDev.load(), AUDIO_CODEC_SET_GAIN, gain);
    aSampleIndex = slot;
    nStateAudioTaskFlag = 1;
    return 1;
}

int StartPlayAudioWait(int slot) {
    const int accepted = StartPlayAudio(slot);
    if (accepted != 0) {
        while (get_audio_state() != 0) {
            board::clock().sleep_ms(1);
            WatchdogReset();
        }
        board::clock().sleep_ms(1);
    }
    return accepted;
}

void StopPlayAudio() {
    set_audio_state(0);
}

void *playAudio_task(void *runFlag) {
    auto &flag = *static_cast<std::atomic<unsigned> *>(runFlag);
    while (flag.load() == kFlagRun) {
        if (get_audio_state() == 0) {
            task_sleep_ms(10);
            continue;
        }
        uint32_t length = 0;
        // An empty slot gives null, so its request is accepted and ends at once without sound.
        const uint8_t *data = audio_alarm_data(aSampleIndex.load(), length);
        size_t done = 0;
        // The busy flag is checked again before each block, so StopPlayAudio takes effect at a
        // block boundary.
        while (data != nullptr && done < length && get_audio_state() != 0) {
            const size_t block = std::min<size_t>(length - done, AUDIO_BLOCK_BYTES);
            const ssize_t written = board::write(gVeskAudioCodecDev.load(), data + done, block);
            if (written < 1) {
                break;
            }
            done += static_cast<size_t>(written);
        }
        set_audio_state(0);
    }
    flag = kFlagEnded;
    return nullptr;
}
