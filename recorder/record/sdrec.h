// The card writer module: the recording thread SDREC, the card quotas, the GPS log files and
// the card operations of start-up and shutdown (folder check, bounded flush).
//
// Threads: during record mode only SDREC calls the recording and GPS-log functions and
// touches gFP, gGPSTrackLog, the recording's bookkeeping and the card folders. The main
// thread calls CheckWriteProtect at start-up; the main, record-mode and play threads call
// wyq_sync. Tests call the functions directly on their own thread while no SDREC runs.
//
// A recording's back-links and trailer are kept by one cardformat::RecordingLinks: a frame
// moves links, etime and the trailer's frame offsets only once it was written whole, so a
// frame that was refused or cut short never becomes a link target.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "cardformat/cardformat.h"
#include "cardformat/recording_links.h"

inline constexpr const char *kNormalFolder = "/mnt/mmc/data/normal";
inline constexpr const char *kEventFolder = "/mnt/mmc/data/event";
inline constexpr const char *kGpsFolder = "/mnt/mmc/data/gps";

// Limits of the writer in bytes: a recording is closed beyond the first, and the card is
// flushed once the second has been written since the last flush.
inline constexpr uint32_t kRecordingSizeLimit = cardformat::kRecordingSizeLimit;
inline constexpr uint32_t kSyncAfterBytes = 1048576;
// Milliseconds the writer sleeps when the ring has nothing for it; a control frame that
// becomes ready ends the sleep early (ring_writer_wake).
inline constexpr int kIdleSleepMs = 200;
// Card quotas in KiB.
inline constexpr uint32_t kGpsLogQuotaKib = 50000;
inline constexpr uint32_t kReservedKib = 300000;  // also what a full card frees
// Entries a recording folder keeps at most.
inline constexpr int kMaxFolderEntries = 1000;
// A folder limit that only the entry-count rule can reach.
inline constexpr uint32_t kNoSizeLimit = UINT32_MAX;
inline constexpr int kMaxWriteFailures = 6;
// An event trigger this soon after the event recording's first frame is ignored.
inline constexpr uint32_t kRetriggerSeconds = 15;

// Targets of writeFile.
inline constexpr int kTargetRecording = 0;
inline constexpr int kTargetGpsLog = 1;

// The open recording and GPS log; 0 or less when none.
extern int gFP;
extern int gGPSTrackLog;
// The recording being written: its trailer (finfo) and back-link state.
extern cardformat::RecordingLinks finfo;
// Path of the open (or last closed) recording.
extern char curRecPath[256];
// Consecutive failed writes (recordings and GPS log alike).
extern int nWriteFailCount;
// The size at which a recording is closed and the next one opened; a test may lower it so
// the split can be seen without writing 500 MB.
extern std::atomic<uint32_t> g_nRecordingSizeLimit;

// Body of SDREC; run flag flagSdrec.
void *sdrec_task(void *arg);

// Applies the quotas, names and creates the recording (event 0: normal), fills the trailer
// fields known at opening. 0, or -1 when it cannot be created.
int openFile(int event, timeval open_time);
// Writes the trailer and closes the recording; 0.
int closeFile(int event);
// Stamps the frame's back-link, appends a GPS frame's record to the GPS log and writes the
// frame in one write; the bytes written.
int writeFrame2File(FRAMEINFO *frame);
// The one place that writes to the card (target: kTargetRecording or kTargetGpsLog), with
// the failure rules; the bytes written.
int writeFile(const void *data, int len, int target);
// The offset at which the next frame begins.
uint32_t GetCurOffset();

// Event quota and normal quota in KiB from the card size and the EventVolume setting.
uint32_t event_quota_kib();
uint32_t normal_quota_kib();
// Applies the event quota (event != 0) or the normal quota to its folder; 0.
int checkDiskSpace(int event);
// Deletes the oldest entries of `folder` until it keeps at most 1,000 and lies below
// limit_kib; the open recording is never deleted. 0, or -1 when it cannot be listed.
int CheckAndGetFreeDiskSize(const char *folder, uint32_t limit_kib);
// Frees `kib` of normal recordings on a full card; the new folder limit, or a negative value
// when nothing was deleted.
int wyq_remove_files(uint32_t kib);

// The GPS log of the current file index (with OPT_GPS_LOG); 0 or -1.
int gpslog_open();
void gpslog_close();

// Creates the card folders that are missing; 0, or the result of the last creation tried.
// A write-protected card shows here as a folder that cannot be made.
int CheckWriteProtect();
// Flushes the card in a second thread, waiting at most 30 s while feeding the watchdog.
void wyq_sync();
