// The frame ring: the queue between the capture thread VIDEO (its only producer) and the
// card writer SDREC (its only consumer). It also keeps roughly the last 10 to 20 seconds of
// frames after they were written, the pre-event history an event recording begins with.
//
// One buffer, allocated when VIDEO starts and freed when it ends: the entry region, then the
// copy-out slot into which the writer's entries are copied. An entry is a FRAMEINFO and its
// payload exactly as a recording holds them; inside the ring the header's pPrevFrame is the
// position of the next entry. Positions and links are byte offsets from the region's base
// (`_fbuf`), so they fit the 32-bit link word on any host.
//
// Threads: VIDEO allocates, initialises, resets, pushes, prints the status and frees; SDREC
// gets, rewinds and re-times; both may call SetRecordStartTime. Every operation holds
// ring_lock from its first read to its last write, copies included; ring_lock inherits
// priority because VIDEO runs at real-time priority. The writer is handed nothing outside
// the span from frameBufferReset to the next _vtask_init or frameBufferFree, so it never
// reads an earlier record mode's positions.
//
// The capture clock g_ctime is read under ring_lock by the ring's drop rules and written by
// VIDEO for every capture buffer and by the card writer when it splits a recording at the
// size limit; both write it through SetCaptureTime, which takes the lock. Single-threaded
// tests may set it directly.
//
// The globals below are the ring's state, guarded by ring_lock; outside the ring's own code
// only single-threaded tests read them.
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "cardformat/cardformat.h"

// A producer's frame descriptor: the header to stamp and where the payload lies. A push
// copies the payload rounded up to a multiple of 4, so the buffer must reach that far.
struct FRAMEDATA {
    FRAMEINFO info;
    uint8_t *data;
};

// The capture clock: system time read before each capture buffer is handled; its seconds
// are "now" for the ring's drop rules.
extern timeval g_ctime;
void SetCaptureTime(const timeval &tv);
timeval GetCaptureTime();

// The last sequence number handed out; _vtask_init clears it.
extern uint32_t g_nFrameSeq;

inline constexpr uint32_t kRingRegionBytes = 0x1E00000;
// Entries are dropped regardless of age once they fill this many bytes.
inline constexpr uint32_t kRingByteLimit = 0x1CC0000;
// An entry starting beyond this position would not leave room for a largest one after it,
// so the next entry goes to the base.
inline constexpr uint32_t kRingWrapLimit =
    kRingRegionBytes - cardformat::kMaxFrameBytes - sizeof(FRAMEINFO);
inline constexpr uint32_t kRingSlotBytes = sizeof(FRAMEINFO) + cardformat::kMaxFrameBytes;
// An entry is handed out only once a frame at least this much newer has been pushed.
inline constexpr uint32_t kRingHoldBackMs = 30;
inline constexpr int kRingMaxDropsPerPush = 3000;
// The history length in seconds.
inline constexpr uint32_t buf_time = 10;

extern uint8_t *_fbuf;
extern uint32_t _fhead;  // oldest entry
extern uint32_t _ftail;  // where the next entry goes; equal to _fhead when empty
extern uint32_t _ffbuf;  // the writer's next entry; equal to _ftail when it is up to date
extern uint32_t _fbuf_count;
extern uint32_t _fbuf_bytes;  // headers and payloads of the stored entries
// Milliseconds (time_sec * 1000 + time_usec / 1000, wrapping at 32 bits).
extern uint32_t nTimeTail, nTimeHead, nTimeGet;
extern uint32_t nSeqEnd, nSeqStart, nSeqGet;

// Seconds of the last SetRecordStartTime; the capture thread measures the post-event time
// from it without taking the lock.
extern std::atomic<uint32_t> sTime;

extern pthread_mutex_t ring_lock;

// VIDEO, at record start, in this order: _vtask_init, frameBufferAlloc, frameBufferReset.
void _vtask_init();
int frameBufferAlloc();  // 0, or -1 when the buffer cannot be allocated
void frameBufferReset();
void frameBufferFree();  // VIDEO's clean-up

// Stores one frame after dropping what the drop rules allow; rounds or caps info.size in
// the caller's descriptor. 0, or -1 when the frame was discarded.
int frameBufferPush(FRAMEDATA *frame);

// The next entry for the card, copied into the copy-out slot (valid until the next get), or
// nullptr. The writer may overwrite the copy's pPrevFrame.
FRAMEINFO *frameBufferGet();

// The writer's idle wait: set by VIDEO's pushes once a control frame can be handed out, so
// a cut or an event does not wait out the writer's idle sleep (task_sleep_ms with a wake).
extern std::atomic<bool> ring_writer_wake;

// The writer starts again from the oldest kept entry.
void ChangeBuffPtr();

// Shifts the kept entries, sTime and the SYSTEM times by local - system time, local being
// the time the clock is about to be set to; returns the shift in seconds.
int ReCalcTime(uint32_t local);

// sTime := the capture clock's seconds; returns it.
uint32_t SetRecordStartTime();

// Once per second: prints the ring map with `count`, then counts g_nKeyDelyTime down.
void frameBuffer_PrintStatus(int count);

// The drop test and drop; the caller holds ring_lock.
int frameBufferCheckPop();
void frameBufferPop();

// Entries dropped before the writer took them, since the last reset.
uint32_t frameBufferLostCount();
