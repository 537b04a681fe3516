// The card writer module: the recording thread SDREC and the card operations of start-up and
// shutdown (folder check, bounded flush).
#pragma once

// Creates the card folders that are missing; 0, or the result of the last creation tried.
// A write-protected card shows here as a folder that cannot be made.
int CheckWriteProtect();
// Flushes the card in a second thread, waiting at most 30 s while feeding the watchdog.
void wyq_sync();
// Body of SDREC; run flag flagSdrec.
void *sdrec_task(void *arg);
