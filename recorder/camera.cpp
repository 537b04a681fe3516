#include "recorder/camera.h"

// STILL MINIMAL: sets up no sensor and reports success.
unsigned camera_init() {
    return 1;
}

// STILL MINIMAL: programs nothing.
void I2C_Init(int) {}

// STILL MINIMAL: programs no zoom window.
void zoom_inout(int, int) {}
