// Sounds: the sound slots and the sound thread VESKPLAYAUDIO, which plays one requested
// sound at a time. Any thread may request a sound; the busy state is guarded by wyq_lock_1.
#pragma once

#include <mutex>

extern std::mutex wyq_lock_1;

// Loads the sound slots; 0.
int InitAudioAlram();
void unload_audio_alarm(int slot);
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
