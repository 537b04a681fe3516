#include "recorder/gps.h"

// STILL MINIMAL: the GPS port is neither opened nor read.
void GPSInit() {}
void GPSInit2() {}
void GPSSetTime() {}
void GPSRelease() {}
