#include "recorder/record/sdrec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardformat/names.h"
#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "recorder/base/threads.h"
#include "recorder/board/syslog.h"
#include "recorder/board/wd.h"
#include "recorder/devices/gio.h"
#include "recorder/devices/gps.h"
#include "recorder/devices/live_data.h"
#include "recorder/record/ring.h"

int gFP = -1;
int gGPSTrackLog = -1;
cardformat::RecordingLinks finfo;
char curRecPath[256];
int nWriteFailCount;
std::atomic<uint32_t> g_nRecordingSizeLimit{kRecordingSizeLimit};

namespace {

constexpr int kSyncRounds = 300;
constexpr int kSyncDotEvery = 10;
constexpr int kSyncPollMs = 100;
constexpr const char *kNormalUsageReport = "/usr/tmp3.log";
constexpr uint16_t kControlRetime = 0x100;
constexpr uint16_t kControlEventMask = 0xFF;
constexpr uint32_t kLowHalf = 0xFFFF;

bool gps_log_enabled() {
    return (g_system.config.options & OPT_GPS_LOG) != 0;
}

uint32_t frame_bytes(const FRAMEINFO &frame) {
    return static_cast<uint32_t>(sizeof(FRAMEINFO)) + frame.size;
}

// The trailer fields that are known when a recording is opened.
FILEINFO known_trailer_fields(int event, uint32_t open_time) {
    FILEINFO known{};
    const uint16_t channels = g_system.cur_Ch.load();
    const uint16_t mode = g_system.video_mode.load();
    const uint16_t quality = g_system.video_quality.load();
    known.model_id = static_cast<uint16_t>(g_system.model_id.load() & kLowHalf);
    known.hw_version = static_cast<uint16_t>(g_system.hw_version.load() & kLowHalf);
    known.reserved_1 = channels;
    known.sw_version = g_system.sw_version.load();
    known.sys_lang = channels > 2 ? 0x20 : 0;
    known.video_res = cardformat::pack_video_res(mode, quality);
    known.time_zone = static_cast<uint16_t>(g_system.config.timezone);
    known.sys_carType = static_cast<uint8_t>(g_system.config.carType);
    known.sys_speedType = static_cast<uint8_t>(g_system.config.unitType);
    known.event = static_cast<uint16_t>(event);
    known.eventTime = event != 0 ? open_time : 0;
    std::memcpy(known.memo, g_system.config.memo, sizeof known.memo);
    return known;
}

void *wyq_sync_thread(void *arg) {
    board::sync();
    helper_done(arg);
    return nullptr;
}

// The writer's own state for one run of SDREC.
struct Writer {
    int event = 0;  // event number of the open recording, 0 normal
    bool segment_pending = false;
    bool retime_pending = false;
    bool stopped = false;  // an opening failed: no drain
    uint32_t unsynced = 0;
};

// Ends record mode after a recording could not be opened; the first opening and every later
// one fail alike, so the user sees record mode end instead of a silent stop of the writing.
void open_failed(Writer &w) {
    board::console_printf("!!!!  Record task openFile error.  !!!!\n");
    system_close(0);
    flagWriteError.fetch_or(WRITE_ERROR_RECORDING);
    w.stopped = true;
}

bool open_recording(Writer &w, int event, timeval open_time) {
    if (openFile(event, open_time) < 0) {
        open_failed(w);
        return false;
    }
    w.event = event;
    return true;
}

// Sets the clock to the time of the fix that asked for the re-time and re-times the kept
// frames by the same step; the shift in seconds. The system log shows the date before and
// after the change. A request no fix stands behind changes nothing.
int retime(Writer &w) {
    w.retime_pending = false;
    const uint32_t local = gps_take_retime();
    if (local == 0) {
        return 0;
    }
    system_log(LOG_GPS_TIME);
    const int shift = ReCalcTime(local);
    gps_set_clock(local);
    system_log(LOG_GPS_TIME);
    return shift;
}

bool start_recording(Writer &w, int event) {
    w.segment_pending = false;
    closeFile(w.event);
    if (w.retime_pending) {
        retime(w);
    }
    const timeval open_time{static_cast<time_t>(g_system.nStartEventTime.load()), 0};
    if (!open_recording(w, event, open_time)) {
        return false;
    }
    if (event != 0) {
        ChangeBuffPtr();
    }
    return true;
}

void write_frame(Writer &w, FRAMEINFO *frame) {
    w.unsynced += static_cast<uint32_t>(writeFrame2File(frame));
}

// Writes a frame of the live stream; passing the size limit opens the next recording at once.
bool write_live_frame(Writer &w, FRAMEINFO *frame) {
    write_frame(w, frame);
    if (GetCurOffset() <= g_nRecordingSizeLimit.load()) {
        return true;
    }
    board::console_printf("%s: file size too big! close current file and reopen a new file.\n",
                          "sdrec_task");
    SetCaptureTime(board::clock().now_timeval());
    g_system.nStartEventTime = SetRecordStartTime();
    // Stored frames carry event 0, so the next recording is a normal one without rewind.
    return start_recording(w, 0);
}

bool on_i_frame(Writer &w, FRAMEINFO *frame) {
    if (w.segment_pending) {
        closeFile(w.event);
        if (w.retime_pending) {
            frame->time_sec += static_cast<uint32_t>(retime(w));
        }
        const timeval open_time{static_cast<time_t>(frame->time_sec),
                                static_cast<suseconds_t>(frame->time_usec)};
        if (!open_recording(w, 0, open_time)) {
            return false;
        }
        w.segment_pending = false;
    }
    return write_live_frame(w, frame);
}

bool on_control(Writer &w, const FRAMEINFO &frame) {
    const uint16_t value = frame.event;
    if ((value & kControlRetime) != 0) {
        w.retime_pending = true;
        w.segment_pending = true;
        return true;
    }
    const int event = value & kControlEventMask;
    if (event == 0) {
        w.segment_pending = true;
        return true;
    }
    if (w.event != 0 && frame.time_sec < finfo.trailer().stime + kRetriggerSeconds) {
        return true;
    }
    return start_recording(w, event);
}

// One entry of the ring; false when the writer has to stop.
bool handle(Writer &w, FRAMEINFO *frame) {
    switch (frame->type) {
        case FRAME_TYPE_I:
            return on_i_frame(w, frame);
        case FRAME_TYPE_SEGMENT:
            return on_control(w, *frame);
        case FRAME_TYPE_GPSLOG_NEXT:
            gpslog_close();
            gpslog_open();
            return true;
        case FRAME_TYPE_CONSUMED:
            return true;
        default:
            return write_live_frame(w, frame);
    }
}

void drain(Writer &w) {
    while (FRAMEINFO *frame = frameBufferGet()) {
        if (!cardformat::is_control_type(frame->type)) {
            write_frame(w, frame);
        }
    }
}

// A recording whose frames all lie within one second is not kept, unless play mode follows
// (the player may be about to show it).
void drop_short_recording() {
    const FILEINFO &trailer = finfo.trailer();
    if (trailer.etime != trailer.stime || nStateApp.load() == VESKPLAY) {
        return;
    }
    board::console_printf("nStateApp=%02x\r\n", nStateApp.load());
    board::unlink(curRecPath);
    board::console_printf("Delete File under RecMinTime\r\n");
}

bool is_dot_entry(const char *name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

uint64_t entry_kib(const std::string &path) {
    struct stat st {};
    if (board::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return (static_cast<uint64_t>(st.st_size) + 1023) / 1024;
}

}  // namespace

uint32_t GetCurOffset() {
    return finfo.offset();
}

uint32_t event_quota_kib() {
    const double volume = g_system.config.EventVolume + 1;
    return static_cast<uint32_t>(volume * g_system.disk_size.load() * 0.1);
}

uint32_t normal_quota_kib() {
    // Unsigned on purpose: on a small card this wraps to a very large quota, and then only
    // the 1,000-entry rule and the full-card path remove normal recordings.
    return g_system.disk_size.load() - event_quota_kib() - kGpsLogQuotaKib - kReservedKib;
}

int checkDiskSpace(int event) {
    // A card whose size could not be read (0) gives an event quota of 0, which would delete
    // every event recording: without a size only the entry-count rule applies.
    const bool size_known = g_system.disk_size.load() != 0;
    if (event != 0) {
        CheckAndGetFreeDiskSize(kEventFolder, size_known ? event_quota_kib() : kNoSizeLimit);
    } else {
        CheckAndGetFreeDiskSize(kNormalFolder, size_known ? normal_quota_kib() : kNoSizeLimit);
    }
    return 0;
}

int CheckAndGetFreeDiskSize(const char *folder, uint32_t limit_kib) {
    dirent **names = nullptr;
    const int count = board::scandir(folder, &names, nullptr, alphasort);
    if (count < 0) {
        board::console_printf("!!!!  scandir error.  !!!!\n");
        return -1;
    }
    std::vector<std::string> paths(static_cast<size_t>(count));
    std::vector<uint64_t> sizes(static_cast<size_t>(count), 0);
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        paths[i] = std::string(folder) + "/" + names[i]->d_name;
        if (!is_dot_entry(names[i]->d_name)) {
            sizes[i] = entry_kib(paths[i]);
            sum += sizes[i];
        }
    }
    const bool writing = gFP > 0;
    for (int i = 0; i < count; ++i) {
        if (is_dot_entry(names[i]->d_name)) {
            continue;
        }
        if (!(i < count - kMaxFolderEntries || sum >= limit_kib)) {
            break;
        }
        // Never the recording being written: freeing space for it must not destroy it.
        if (writing && paths[i] == curRecPath) {
            continue;
        }
        if (board::unlink(paths[i].c_str()) != 0) {
            board::console_printf("!!!!  File removal error, %s  !!!!\n", paths[i].c_str());
        } else {
            sum -= sizes[i];
        }
    }
    for (int i = 0; i < count; ++i) {
        std::free(names[i]);
    }
    std::free(names);
    return 0;
}

int wyq_remove_files(uint32_t kib) {
    board::system("du /mnt/mmc/data/normal > /usr/tmp3.log");
    FILE *report = board::fopen(kNormalUsageReport, "r");
    if (report == nullptr) {
        return -static_cast<int>(kib);
    }
    // du lists subfolders before the folder itself: take the folder's own line, so a stray
    // subfolder neither hides the recordings nor sets the limit.
    uint32_t folder_kib = 0;
    char line[512] = {};
    while (std::fgets(line, sizeof line, report) != nullptr) {
        char *rest = nullptr;
        const unsigned long kib_on_line = std::strtoul(line, &rest, 10);
        while (*rest == ' ' || *rest == '\t') {
            ++rest;
        }
        rest[std::strcspn(rest, "\r\n")] = '\0';
        if (std::strcmp(rest, kNormalFolder) == 0) {
            folder_kib = static_cast<uint32_t>(kib_on_line);
        }
    }
    std::fclose(report);
    if (folder_kib < kib) {
        return -1;
    }
    const uint32_t limit = folder_kib - kib;
    board::console_printf("Remove normal files not to exceed %dKB.\n", static_cast<int>(limit));
    CheckAndGetFreeDiskSize(kNormalFolder, limit);
    return static_cast<int>(limit);
}

int openFile(int event, timeval open_time) {
    checkDiskSpace(event);
    if (event == 0) {
        checkDiskSpace(1);
    }
    const uint32_t when = static_cast<uint32_t>(open_time.tv_sec);
    const uint32_t index = g_system.nFileIndex.fetch_add(1);
    const std::string path = "/mnt/mmc/" + std::string(cardformat::recording_folder(event)) + "/" +
                             cardformat::recording_name(index, when, event, g_StrFileExp);
    std::snprintf(curRecPath, sizeof curRecPath, "%s", path.c_str());
    board::console_printf("New file %s\n", curRecPath);
    gFP = board::open(curRecPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (gFP <= 0) {
        board::console_printf("Cannot open file %s\n", curRecPath);
        gFP = -1;
        return -1;
    }
    finfo.open(known_trailer_fields(event, when));
    return 0;
}

int closeFile(int) {
    if (gFP <= 0) {
        board::console_printf("!!!!  CLOSE ERROR: file pointer error.  !!!!\n");
        return 0;
    }
    const FILEINFO &trailer = finfo.close(GetTempData());
    writeFile(&trailer, sizeof trailer, kTargetRecording);
    board::close(gFP);
    gFP = -1;
    return 0;
}

int writeFrame2File(FRAMEINFO *frame) {
    if (frame->size > cardformat::kMaxFrameBytes) {
        frame->size = cardformat::kMaxFrameBytes;
    }
    finfo.stamp(*frame);
    if (frame->type == FRAME_TYPE_GPS && gGPSTrackLog > 0 && IsGPSValid() &&
        frame->size >= cardformat::kGpsPayloadBytes) {
        const auto *payload = reinterpret_cast<const uint8_t *>(frame + 1);
        writeFile(payload + sizeof(GDATA), sizeof(GPS), kTargetGpsLog);
    }
    const uint32_t total = frame_bytes(*frame);
    const int written = writeFile(frame, static_cast<int>(total), kTargetRecording);
    finfo.written(*frame, static_cast<uint32_t>(written), total);
    return written;
}

int writeFile(const void *data, int len, int target) {
    if (gFP <= 0) {
        board::console_printf("!!!!  WRITE ERROR: file pointer error.  !!!!\n");
        flagWriteError.fetch_or(WRITE_ERROR_RECORDING);
        flagMain = kFlagStop;
        return 0;
    }
    if (data == nullptr || len <= 0 || static_cast<uint32_t>(len) > cardformat::kMaxFrameBytes) {
        board::console_printf("!!!!  WRITE ERROR: data addr [%X], size [%d]  !!!!\n",
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)), len);
        return 0;
    }
    // Only an earlier write failure refuses; a pending card removal still lets the final
    // frames and the trailer out, so the removed card holds closed recordings.
    const int flags = flagWriteError.load();
    if ((flags & WRITE_ERROR_RECORDING) != 0) {
        board::console_printf("!!!!  WRITE ERROR: %04X  !!!!\n", flags);
        return 0;
    }
    const int fd = target == kTargetGpsLog ? gGPSTrackLog : gFP;
    const auto *bytes = static_cast<const uint8_t *>(data);
    int done = 0;
    for (;;) {
        const ssize_t n = board::write(fd, bytes + done, static_cast<size_t>(len - done));
        const int error = n < 0 ? errno : 0;
        if (n > 0) {
            done += static_cast<int>(n);
        }
        if (done == len) {
            nWriteFailCount = 0;
            return done;
        }
        board::console_printf("!!!!  write file error [%d] !!!!\n", error);
        board::console_printf("!!!!  data addr [%X], size [%d], written [%d]  !!!!\n",
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)), len, done);
        if (++nWriteFailCount >= kMaxWriteFailures) {
            nWriteFailCount = 0;
            flagWriteError.fetch_or(WRITE_ERROR_RECORDING);
            flagMain = kFlagStop;
            system_log(LOG_WRITE_ERROR);
            return done;
        }
        if (error != ENOSPC) {
            return done;
        }
        wyq_remove_files(kReservedKib);
    }
}

int gpslog_open() {
    CheckAndGetFreeDiskSize(kGpsFolder, kGpsLogQuotaKib);
    const std::string path =
        std::string(kGpsFolder) + "/" + cardformat::gps_log_name(g_system.nFileIndex.fetch_add(1));
    board::console_printf("New GPS log file %s\n", path.c_str());
    gGPSTrackLog = board::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (gGPSTrackLog <= 0) {
        board::console_printf("Cannot open file %s\n", path.c_str());
        gGPSTrackLog = -1;
        return -1;
    }
    return 0;
}

void gpslog_close() {
    if (gGPSTrackLog > 0) {
        board::close(gGPSTrackLog);
    }
    gGPSTrackLog = -1;
}

void *sdrec_task(void *) {
    gFP = -1;
    Writer w;
    const int first = g_system.bEvent.load() != 0 ? 1 : 0;
    if (!open_recording(w, first, board::clock().now_timeval())) {
        flagSdrec = kFlagEnded;
        return nullptr;
    }
    if (gps_log_enabled()) {
        gpslog_open();
    }
    while (flagSdrec.load() != kFlagStop) {
        FRAMEINFO *frame = frameBufferGet();
        if (frame == nullptr) {
            if (w.unsynced > kSyncAfterBytes) {
                board::sync();
                w.unsynced = 0;
            } else {
                task_sleep_ms(kIdleSleepMs, ring_writer_wake);
            }
            continue;
        }
        if (!handle(w, frame)) {
            break;
        }
    }
    if (!w.stopped) {
        drain(w);
        closeFile(w.event);
        drop_short_recording();
    }
    if (gps_log_enabled()) {
        gpslog_close();
    }
    flagSdrec = kFlagEnded;
    return nullptr;
}

int CheckWriteProtect() {
    const char *folders[] = {"/mnt/mmc/data", kEventFolder, kNormalFolder, kGpsFolder};
    const int count = gps_log_enabled() ? 4 : 3;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        // A folder the board refuses (a link planted on the card) is there all the same:
        // creating it would fail and read as write protection, when it is a folder that
        // cannot be used, which the writer reports as such.
        struct stat st {};
        if (board::stat(folders[i], &st) != 0 && errno != EACCES) {
            result = board::mkdir(folders[i], 0777);
        }
    }
    return result;
}

void wyq_sync() {
    board::console_printf("\n\tFileSystem Syncing\r\n");
    const int rc =
        run_helper_thread("wyq_sync", wyq_sync_thread, kSyncPollMs, kSyncRounds, [](int round) {
            WatchdogReset();
            if (round % kSyncDotEvery == 0) {
                board::console_printf(".");
            }
        });
    if (rc != 0) {
        board::console_printf("!!!!  wyq_sync_thread create error.  !!!!\n");
    }
}
