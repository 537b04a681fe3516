// Camera bring-up, the serializer link and the LCD picture's digital zoom. camera_init,
// I2C_Init and InitSerDes run on the main thread while no mode thread runs; zoom_inout may be
// called from several threads at once and serialises itself.
#pragma once

// 1 when the set-up ran; 0 when neither sensor of a probed pair answered.
unsigned camera_init();
// Programs the processor's own I2C controller (KX-Q116J); the argument is not read.
void I2C_Init(int x);
// Sets up the serializer link and the OV10633 behind it (KX-Q117J).
void InitSerDes();
// One two-byte link write, register then value, to the 7-bit device addr; 0 when acknowledged.
int SerDesWrite(unsigned regs, unsigned value, unsigned addr);
// Crop and scale of the video front end so that the picture, or its centre half or quarter
// (zoom_scale 1, 2, 3), fills the 320 x 240 LCD picture.
void zoom_inout(unsigned mode, unsigned zoom_scale);
