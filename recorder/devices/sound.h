// Sounds: the sound slots and the sound thread VESKPLAYAUDIO, which plays one requested
// sound at a time. Any thread may request a sound; the busy state is guarded by wyq_lock_1.
#pragma once

#include <cstdint>
#include <mutex>

extern std::mutex wyq_lock_1;

// The slot that holds the camera set-up blob rather than a sound (camera bring-up loads it).
inline constexpr int kCameraBlobSlot = 15;

// Loads the sound slots 0..14 (slot 15, the camera set-up blob, is camera bring-up's); 0.
int InitAudioAlram();
// Loads one slot from its file (by hardware version) into a zeroed buffer of at least
// 16,384 bytes, at most 1,048,576 bytes read. 0 when loaded or when the slot has nothing to
// load on this device; -1 for a slot outside 0..15 or a file that cannot be opened (printed).
int load_audio_alarm(int slot);
// Frees a slot; it then plays nothing.
void unload_audio_alarm(int slot);
// A loaded slot's data and the count of bytes read; null (length 0) for an empty slot.
const uint8_t *audio_alarm_data(int slot, uint32_t &length);
// Requests a sound; 1 when accepted, 0 while another sound is busy.
int StartPlayAudio(int slot);
// Requests a sound and waits for its end in 1 ms steps, feeding the watchdog.
int StartPlayAudioWait(int slot);
void StopPlayAudio();
int get_audio_state();
// The slot of the last accepted request.
int requested_sound();
void set_audio_state(int state);
// Body of VESKPLAYAUDIO; the argument is its run flag (std::atomic<unsigned>).
void *playAudio_task(void *runFlag);
