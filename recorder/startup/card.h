// Card preparation at start-up: the file-system check (also after a recording write error)
// and the search for the next file index. Each runs in its own thread started by the main
// thread, and ends by writing 255 into its done-flag (a std::atomic<int>). The temporary
// reports /usr/tmp1.log and /usr/tmp2.log are overwritten each time.
#pragma once

#include <cstdint>

void *check_filesystem_thread(void *done);
void *checkLastFileIndex_thread(void *done);
// The card's size in KB as df reports it; 0 when it cannot be learned.
uint32_t getSDSize();
// Sets g_system.nFileIndex to one above the highest index on the card.
void checkLastFileIndex();
