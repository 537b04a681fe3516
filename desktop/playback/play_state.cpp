#include "desktop/playback/play_state.h"

// No playback thread exists before the first Play: the state reads as idle.
std::atomic<int> g_nPlayState{PLAY_IDLE};
