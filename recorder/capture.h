// Video output, encoder and audio capture buffers. Called by the main thread at start-up and
// shutdown.
#pragma once

void videoInit();
void videoRelease();
void VCodecInit();
void ACodecInit();
void ACodecRelease();
