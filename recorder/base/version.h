// The device's version record on the flash partition /dev/mtd3, and the identity it gives
// g_system. Called once by the main thread at the very start of the program.
#pragma once

#include "cardformat/cardformat.h"

// Searches the eight version blocks for the record; 0, or -1 (partition cannot be opened),
// -2 (short read), -3 (no block holds the magic "QWRM").
int get_system_version(vesk_version *version);

// Copies the identity into g_system; 1 when the device may run, 0 when model_id is 0 or above
// 9. "KX-Q110N" runs as model 4.
int check_version(const vesk_version *version);
