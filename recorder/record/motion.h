// Motion detection on captured pictures. Called by the capture thread VIDEO only.
#pragma once

#include <cstdint>

// With init set only stores the picture's points and returns 0; else the number of changed
// points (0..49) against the stored ones. The grid exists on hardware versions 4 and 6 only:
// on any other version nothing is sampled and the result is 0 (no motion).
int detect_motion(int init, const uint8_t *picture);
