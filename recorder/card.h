// Card preparation at start-up: the file-system check and the search for the next file
// index. Each runs in its own thread started by the main thread, and ends by writing 255 into
// its done-flag (a std::atomic<int>).
#pragma once

void *check_filesystem_thread(void *done);
void *checkLastFileIndex_thread(void *done);
