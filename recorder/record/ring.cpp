#include "recorder/record/ring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/board/board.h"
#include "recorder/base/system.h"
#include "recorder/devices/keys.h"

uint8_t *_fbuf;
uint32_t _fhead;
uint32_t _ftail;
uint32_t _ffbuf;
uint32_t _fbuf_count;
uint32_t _fbuf_bytes;
uint32_t nTimeTail, nTimeHead, nTimeGet;
uint32_t nSeqEnd, nSeqStart, nSeqGet;
std::atomic<uint32_t> sTime;
std::atomic<bool> ring_writer_wake{false};

pthread_mutex_t ring_lock;

timeval g_ctime;
uint32_t g_nFrameSeq;

void SetCaptureTime(const timeval &tv) {
    pthread_mutex_lock(&ring_lock);
    g_ctime = tv;
    pthread_mutex_unlock(&ring_lock);
}

timeval GetCaptureTime() {
    pthread_mutex_lock(&ring_lock);
    const timeval tv = g_ctime;
    pthread_mutex_unlock(&ring_lock);
    return tv;
}

namespace {

// Set by frameBufferReset, cleared by _vtask_init and frameBufferFree: the writer takes
// nothing while it is clear.
bool ring_ready;
uint32_t lost_count;

// The newest control frame the writer has not been handed yet.
struct WaitingControl {
    bool waiting = false;
    uint32_t sequence = 0;
    uint32_t time_ms = 0;
};
WaitingControl waiting_control;

// VIDEO runs at real-time priority: a writer holding the lock is lifted to it meanwhile.
struct RingLockInit {
    RingLockInit() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&ring_lock, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
} ring_lock_init;

class RingHold {
  public:
    RingHold() { pthread_mutex_lock(&ring_lock); }
    ~RingHold() { pthread_mutex_unlock(&ring_lock); }
    RingHold(const RingHold &) = delete;
    RingHold &operator=(const RingHold &) = delete;
};

FRAMEINFO *entry_at(uint32_t position) {
    return reinterpret_cast<FRAMEINFO *>(_fbuf + position);
}

uint32_t entry_bytes(const FRAMEINFO &info) {
    return sizeof(FRAMEINFO) + info.size;
}

uint32_t time_ms(const FRAMEINFO &info) {
    return info.time_sec * 1000u + info.time_usec / 1000u;
}

// Whether `time_sec` lies more than `seconds` before `now`. Signed difference: seconds since
// 1970 and re-timed values compare correctly either side of any wrap.
bool older_than(uint32_t now, uint32_t time_sec, uint32_t seconds) {
    return static_cast<int32_t>(now - time_sec) > static_cast<int32_t>(seconds);
}

// Whether `later` lies at least `ms` after `earlier`, across the 32-bit millisecond wrap.
bool at_least_ms_after(uint32_t later, uint32_t earlier, uint32_t ms) {
    return static_cast<int32_t>(later - earlier) >= static_cast<int32_t>(ms);
}

uint32_t link_after(uint32_t position, uint32_t length) {
    return position + length > kRingWrapLimit ? 0 : position + length;
}

// Drops the oldest entry. The writer's position moves only when it pointed at that entry:
// entry times are not ordered (audio and control frames share the last video time, GPS
// frames are a second older, milliseconds wrap), so no time comparison can place it.
void drop_oldest() {
    const uint32_t dropped = _fhead;
    const FRAMEINFO &oldest = *entry_at(dropped);
    _fbuf_count--;
    _fbuf_bytes -= entry_bytes(oldest);
    _fhead = oldest.pPrevFrame;
    if (_fbuf_count > 0) {
        nSeqStart = entry_at(_fhead)->sequence;
        nTimeHead = time_ms(*entry_at(_fhead));
    }
    if (_ffbuf == dropped) {
        _ffbuf = _fhead;
        lost_count++;
    }
    if (waiting_control.waiting && oldest.sequence == waiting_control.sequence) {
        waiting_control.waiting = false;
    }
}

// Whether an entry of `length` bytes written at _ftail leaves every kept entry intact and
// the ring's head distinct from its new tail.
bool fits_at_tail(uint32_t length) {
    if (_fbuf_count == 0) {
        return true;
    }
    if (_ftail < _fhead) {
        return _ftail + length < _fhead;
    }
    return link_after(_ftail, length) != _fhead;
}

// The map column of a ring position. No entry starts beyond the wrap limit (column 88), so
// the last column stays free and the walk between head and tail wraps from 88 to 0.
int mark_of(uint32_t position) {
    constexpr int kLastMark = 88;
    const int mark = static_cast<int>(uint64_t{position / 1024} * 90 / (kRingRegionBytes / 1024));
    return std::min(mark, kLastMark);
}

int next_mark(int mark) {
    return mark >= 88 ? 0 : mark + 1;
}

// Called with the lock held after an entry was stored: whether the writer should be woken
// because the waiting control frame has passed the hold-back.
bool note_control(const FRAMEINFO &stored) {
    if (cardformat::is_control_type(stored.type)) {
        waiting_control = {true, stored.sequence, time_ms(stored)};
        return false;
    }
    return waiting_control.waiting &&
           at_least_ms_after(nTimeTail, waiting_control.time_ms, kRingHoldBackMs);
}

}  // namespace

void _vtask_init() {
    RingHold hold;
    ring_ready = false;
    _fbuf_count = 0;
    waiting_control = WaitingControl{};
    g_nFrameSeq = 0;
    nSeqEnd = nSeqGet = nSeqStart = 0;
    sTime = 0;
}

int frameBufferAlloc() {
    RingHold hold;
    if (_fbuf == nullptr) {
        _fbuf = static_cast<uint8_t *>(std::malloc(kRingRegionBytes + kRingSlotBytes));
    }
    return _fbuf == nullptr ? -1 : 0;
}

void frameBufferFree() {
    RingHold hold;
    ring_ready = false;
    std::free(_fbuf);
    _fbuf = nullptr;
}

void frameBufferReset() {
    RingHold hold;
    _fhead = _ftail = _ffbuf = 0;
    _fbuf_count = 0;
    _fbuf_bytes = 0;
    nTimeTail = nTimeHead = nTimeGet = 0;
    lost_count = 0;
    waiting_control = WaitingControl{};
    ring_ready = _fbuf != nullptr;
}

int frameBufferCheckPop() {
    if (_fbuf_count < 2 || _fhead == _ftail) {
        return 0;
    }
    if (_fbuf_bytes >= kRingByteLimit) {
        return 1;
    }
    if (_fhead == _ffbuf) {
        return 0;
    }
    const uint32_t now = static_cast<uint32_t>(g_ctime.tv_sec);
    const FRAMEINFO &oldest = *entry_at(_fhead);
    if (!older_than(now, oldest.time_sec, buf_time)) {
        return 0;
    }
    if (older_than(now, oldest.time_sec, 2 * buf_time) || oldest.type != FRAME_TYPE_I) {
        return 1;
    }
    // An I-frame stays the start of the history until a later I-frame is old enough itself.
    for (uint32_t position = oldest.pPrevFrame; position != _ftail;) {
        const FRAMEINFO &entry = *entry_at(position);
        if (!older_than(now, entry.time_sec, buf_time)) {
            return 0;
        }
        if (entry.type == FRAME_TYPE_I) {
            return 1;
        }
        position = entry.pPrevFrame;
    }
    return 0;
}

void frameBufferPop() {
    if (_fbuf_count > 1) {
        drop_oldest();
    }
}

int frameBufferPush(FRAMEDATA *frame) {
    bool too_many_drops = false;
    bool wake_writer = false;
    {
        RingHold hold;
        if (!ring_ready) {
            return -1;
        }
        int drops = 0;
        while (!too_many_drops && frameBufferCheckPop()) {
            frameBufferPop();
            too_many_drops = ++drops >= kRingMaxDropsPerPush;
        }
        FRAMEINFO &info = frame->info;
        const uint32_t produced = std::min(info.size, cardformat::kMaxFrameBytes);
        info.size = cardformat::stored_payload_size(info.size);
        const uint32_t length = entry_bytes(info);
        // After a wrap the byte limit alone does not keep a large entry off the oldest ones.
        while (!too_many_drops && !fits_at_tail(length)) {
            drop_oldest();
            too_many_drops = ++drops >= kRingMaxDropsPerPush;
        }
        if (!too_many_drops) {
            nSeqEnd = info.sequence;
            nTimeTail = time_ms(info);
            const uint32_t position = _ftail;
            _ftail = link_after(position, length);
            _fbuf_count++;
            _fbuf_bytes += length;
            FRAMEINFO *entry = entry_at(position);
            std::memcpy(entry, &info, sizeof info);
            entry->pPrevFrame = _ftail;
            // The padding to a whole word is zero: what lies in the producer's buffer past
            // its bytes (an older, longer frame) would read as damage in a decoder.
            auto *payload = reinterpret_cast<uint8_t *>(entry + 1);
            std::memcpy(payload, frame->data, produced);
            std::memset(payload + produced, 0, info.size - produced);
            wake_writer = note_control(info);
        }
    }
    if (wake_writer) {
        board::clock().wake(ring_writer_wake);
    }
    if (!too_many_drops) {
        return 0;
    }
    board::console_printf("!!!!  frameBufferCheckPop error.  !!!!\n");
    return -1;
}

FRAMEINFO *frameBufferGet() {
    uint32_t broken_at = 0;
    {
        RingHold hold;
        if (!ring_ready || _fbuf_count == 0 || _ffbuf == _ftail) {
            return nullptr;
        }
        FRAMEINFO &entry = *entry_at(_ffbuf);
        if (cardformat::has_tag(entry.checksum)) {
            if (entry.sequence == nSeqGet) {
                return nullptr;
            }
            nTimeGet = time_ms(entry);
            if (!at_least_ms_after(nTimeTail, nTimeGet, kRingHoldBackMs)) {
                return nullptr;
            }
            nSeqGet = entry.sequence;
            _ffbuf = entry.pPrevFrame;
            if (waiting_control.waiting && entry.sequence == waiting_control.sequence) {
                waiting_control.waiting = false;
            }
            auto *copy = reinterpret_cast<FRAMEINFO *>(_fbuf + kRingRegionBytes);
            std::memcpy(copy, &entry, entry_bytes(entry));
            // A rewound writer meets this entry again and must not act on it twice.
            if (cardformat::is_control_type(entry.type)) {
                entry.type = FRAME_TYPE_CONSUMED;
            }
            return copy;
        }
        broken_at = _ffbuf;
    }
    board::console_printf("!!!!  frameBufferGet : invalid frame. (Addr. 0x%08X)  !!!!\n",
                          broken_at);
    return nullptr;
}

void ChangeBuffPtr() {
    RingHold hold;
    _ffbuf = _fhead;
}

int ReCalcTime(uint32_t local) {
    const int shift = static_cast<int>(local - system_get_time());
    const uint32_t delta = static_cast<uint32_t>(shift);
    for (std::atomic<uint32_t> *field :
         {&g_system.nStartEventTime, &g_system.system_start_time, &g_system.rec_start_time,
          &g_system.lcd_start_time, &g_system.last_user_input_time, &g_system.last_movement_time,
          &g_system.parking_mode_start_time}) {
        field->fetch_add(delta, std::memory_order_relaxed);
    }
    RingHold hold;
    sTime.fetch_add(delta, std::memory_order_relaxed);
    waiting_control.time_ms += delta * 1000u;
    if (ring_ready && _fbuf_count > 0) {
        uint32_t position = _fhead;
        FRAMEINFO *entry = nullptr;
        for (uint32_t left = _fbuf_count; left > 0; left--) {
            entry = entry_at(position);
            entry->time_sec += delta;
            position = entry->pPrevFrame;
        }
        nTimeTail = time_ms(*entry);
        nTimeHead = time_ms(*entry_at(_fhead));
    }
    return shift;
}

uint32_t SetRecordStartTime() {
    RingHold hold;
    const uint32_t now = static_cast<uint32_t>(g_ctime.tv_sec);
    sTime.store(now, std::memory_order_relaxed);
    return now;
}

void frameBuffer_PrintStatus(int count) {
    uint32_t head, tail, writer;
    {
        RingHold hold;
        head = _fhead, tail = _ftail, writer = _ffbuf;
    }
    char line[91];
    std::memset(line, '-', 90);
    line[90] = '\0';
    const int head_mark = mark_of(head), tail_mark = mark_of(tail);
    if (head_mark != tail_mark) {
        for (int mark = next_mark(head_mark); mark != tail_mark; mark = next_mark(mark)) {
            line[mark] = '=';
        }
    }
    line[head_mark] = '[';
    line[tail_mark] = ']';
    line[mark_of(writer)] = '>';
    board::console_printf("%s : %d\n", line, count);

    // The key delay belongs to the keys module (keys.h); this once-a-second print is its clock.
    int delay = g_nKeyDelyTime.load(std::memory_order_relaxed);
    if (delay > 0) {
        g_nKeyDelyTime.store(delay - 1, std::memory_order_relaxed);
    }
}

uint32_t frameBufferLostCount() {
    RingHold hold;
    return lost_count;
}
