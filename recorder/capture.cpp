#include "recorder/capture.h"

// STILL MINIMAL: maps no video memory, opens no encoder and allocates no audio buffers.
void videoInit() {}
void videoRelease() {}
void VCodecInit() {}
void ACodecInit() {}
void ACodecRelease() {}
