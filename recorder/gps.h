// The GPS receiver port. Called by the main thread at start-up and shutdown.
#pragma once

void GPSInit();
// Opens the GPS port for taking the time once at start-up.
void GPSInit2();
// Sets the system clock from the receiver's time.
void GPSSetTime();
void GPSRelease();
