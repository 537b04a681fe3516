// The play-state word: written by the user interface thread (play, pause, seek) and by the
// playback thread, read by the dialogs and by the picture filters, without a lock.
#pragma once

#include <atomic>

inline constexpr int PLAY_START = 0;
inline constexpr int PLAY_RUN = 1;
inline constexpr int PLAY_IDLE = 3;
inline constexpr int PLAY_SEEK = 7;

extern std::atomic<int> g_nPlayState;
