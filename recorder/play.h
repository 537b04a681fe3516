// Play mode (the thread VESKPLAY).
#pragma once

// Body of VESKPLAY; run flag flagPlay.
void *play_task(void *arg);
// Empties the play list (the next play mode builds it again).
void ResetPlyFileName();
