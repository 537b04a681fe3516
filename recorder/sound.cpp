/*
 * Hands one sound request at a time to the sound thread. StartPlayAudio claims a busy state under
 * wyq_lock_1, the thread clears it when the sound is over, and StartPlayAudioWait polls it in
 * between, which needs the sound thread to be running.
 */
#include "recorder/sound.h"

#include <atomic>

#include "platform/board/board.h"
#include "recorder/app.h"
#include "recorder/main.h"
#include "recorder/system.h"
#include "recorder/wd.h"

std::mutex wyq_lock_1;

namespace {

constexpr int kSlotsLoaded = 15;
constexpr int kEventSound = 1;
constexpr int kGainBase = 96;
constexpr int kGainDefault = 112;

int nStateAudioTaskFlag = 0;
std::atomic<int> aSampleIndex{0};

}  // namespace

// STILL MINIMAL: no sound file is loaded; every slot stays empty.
int InitAudioAlram() {
    for (int slot = 0; slot < kSlotsLoaded; ++slot) {
        unload_audio_alarm(slot);
        WatchdogReset();
    }
    aSampleIndex = 0;
    return 0;
}

// STILL MINIMAL: slots hold nothing to free.
void unload_audio_alarm(int) {}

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
    // Test and claim happen under one lock, so two threads asking at once cannot both be accepted.
    if (nStateAudioTaskFlag != 0) {
        return 0;
    }
    // The event sound follows the configured volume in steps of two: volume 5 gives 96 + 10 = 106.
    const int gain = slot == kEventSound ? kGainBase + 2 * g_system.config.sndVolume : kGainDefault;
    board::ioctl(gVeskAudioCodecDev.load(), AUDIO_CODEC_SET_GAIN, gain);
    aSampleIndex = slot;
    nStateAudioTaskFlag = 1;
    return 1;
}

int StartPlayAudioWait(int slot) {
    const int accepted = StartPlayAudio(slot);
    if (accepted != 0) {
        // The lock must not be held across this loop: get_audio_state takes it, and std::mutex is
        // not recursive.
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

// STILL MINIMAL: a requested sound ends at once, as every slot is empty.
void *playAudio_task(void *runFlag) {
    auto &flag = *static_cast<std::atomic<unsigned> *>(runFlag);
    while (flag.load() == kFlagRun) {
        if (get_audio_state() != 0) {
            set_audio_state(0);
        }
        task_sleep_ms(10);
    }
    flag = kFlagEnded;
    return nullptr;
}
