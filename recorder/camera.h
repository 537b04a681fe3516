// Camera bring-up. Called by the main thread at start-up and after a power wait.
#pragma once

// 1 when the set-up ran; 0 when neither sensor of a probed pair answered.
unsigned camera_init();
// Programs the processor's own I2C controller (KX-Q116J); the argument is not read.
void I2C_Init(int x);
// Sets the picture's zoom window for a video mode and zoom step.
void zoom_inout(int video_mode, int step);
