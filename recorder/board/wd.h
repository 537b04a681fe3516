// The hardware watchdog (/dev/watchdog). Whoever waits feeds it; a wait that stops feeding
// for longer than the driver's timeout lets the board reset.
#pragma once

// Opens the watchdog write-only (one retry); 0, or -1 when both attempts fail. No timeout is
// set: the driver's default applies.
int WatchdogInit();
// Feeds the watchdog when it is open and returns the feed's result; returns value unchanged
// when it is not open, so it can wrap another call's result.
int WatchdogReset(int value = 0);
// Closes the descriptor (closing does not disarm the watchdog).
void WatchdogClose();
