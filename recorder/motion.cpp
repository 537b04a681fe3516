#include "recorder/motion.h"

// STILL MINIMAL: stores nothing and never sees motion.
int detect_motion(int, const uint8_t *) {
    return 0;
}
