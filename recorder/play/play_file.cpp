/*
 * Parses one recording through the PlaySource interface, so the same code serves a card descriptor
 * and bytes in memory. ReadAVFrame goes forward from wherever the source stands, one header and
 * payload per call. read_play_trailer jumps to the end and leaves the source there, so a caller
 * has to seek back before reading frames. The trailer it fills then feeds play_picture, which
 * combines it with the model id, while the time, speed and progress helpers are plain arithmetic
 * without state.
 */
#include "recorder/play/play_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/board/board.h"

ssize_t CardPlaySource::read(void *buffer, size_t count) {
    return board::read(fd_, buffer, count);
}

off_t CardPlaySource::seek(off_t offset, int whence) {
    return board::lseek(fd_, offset, whence);
}

ssize_t MemoryPlaySource::read(void *buffer, size_t count) {
    // The subtraction cannot wrap because seek keeps pos_ at or below the size. At the end n is 0,
    // which is returned as end of file.
    const size_t n = std::min(count, bytes_.size() - pos_);
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + pos_, n);
    }
    pos_ += n;
    return static_cast<ssize_t>(n);
}

off_t MemoryPlaySource::seek(off_t offset, int whence) {
    const auto size = static_cast<off_t>(bytes_.size());
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<off_t>(pos_);
    } else if (whence == SEEK_END) {
        base = size;
    }
    // A position past the end is allowed, as for a file; only one before the start is not.
    if (offset < -base) {
        errno = EINVAL;
        return -1;
    }
    const off_t to = base + offset;
    // The caller gets the position it asked for, but pos_ stops at the size: seeking to 150 in 100
    // bytes returns 150 and the next read gives 0 bytes.
    pos_ = static_cast<size_t>(std::min(to, size));
    return to;
}

namespace {

int short_read(ssize_t count) {
    board::console_printf("read=[%d]\r\n", static_cast<int>(count));
    return -1;
}

}  // namespace

int ReadAVFrame(PlaySource &file, FRAMEDATA *frame, int highest_type) {
    FRAMEINFO &info = frame->info;
    const ssize_t got = file.read(&info, sizeof info);
    if (got != static_cast<ssize_t>(sizeof info)) {
        return short_read(got);
    }
    if (!cardformat::has_tag(info.checksum)) {
        board::console_printf("ReadAVFrame : invalid frame.\n");
        return -1;
    }
    // This has to come before the payload read, since info.size is the byte count written into
    // frame->data.
    if (info.size == 0 || info.size > kPlayPayloadBytes) {
        board::console_printf("!!!!  Invalid frame size.  !!!!\n");
        return short_read(got);
    }
    const int type = info.type;
    if (type > highest_type) {
        if (type > kHighestFilteredType) {
            board::console_printf("!!!!  Invalid frame type. (frame type = %d)  !!!!\n", type);
            return -2;
        }
        board::console_printf("Filtered out. (frame type = %d)\n", type);
        // Skipping the payload leaves the source at the next header, so the caller can simply call
        // again. The error returns make no such move.
        file.seek(static_cast<off_t>(info.size), SEEK_CUR);
        return kFrameFilteredOut;
    }
    const ssize_t payload = file.read(frame->data, info.size);
    if (payload != static_cast<ssize_t>(info.size)) {
        board::console_printf("!!!!  frame size information mismatch.  !!!!\n");
        return short_read(payload);
    }
    return type;
}

int ReadAVFrame(int fd, FRAMEDATA *frame, int highest_type) {
    CardPlaySource file(fd);
    return ReadAVFrame(file, frame, highest_type);
}

int read_play_trailer(PlaySource &file, FILEINFO *info) {
    ssize_t got = 0;
    // A file shorter than the trailer makes this seek fail, as it would land before the start. got
    // then stays 0 and the file is reported as too small.
    if (file.seek(-static_cast<off_t>(sizeof(FILEINFO)), SEEK_END) >= 0) {
        got = file.read(info, sizeof(FILEINFO));
    }
    if (got != static_cast<ssize_t>(sizeof(FILEINFO))) {
        board::console_printf("!!!!  File size is too small.  !!!!\n");
        return kTrailerTooSmall;
    }
    if (std::memcmp(info->magic, cardformat::kTrailerMagic, sizeof info->magic) != 0) {
        board::console_printf("!!!!  Not a valid file.  !!!!\n");
        return kTrailerInvalid;
    }
    return kTrailerOk;
}

int64_t diff_time_ms(int64_t a_sec, int64_t a_msec, int64_t b_sec, int64_t b_msec) {
    // The msec part may be negative and still come out right: from 10 s 900 to 12 s 100 is 2000 -
    // 800 = 1200.
    return (b_sec - a_sec) * 1000 + (b_msec - a_msec);
}

namespace {

constexpr int kKmhDivisor = 1000;
constexpr int kMphDivisor = 1609;
constexpr int kMaxShownSpeed = 999;

}  // namespace

int play_speed(uint32_t gps_speed, uint16_t unit_type) {
    const int64_t divisor = unit_type == 1 ? kMphDivisor : kKmhDivisor;
    // Widening to 64 bits keeps the product from overflowing, and the cap is applied before
    // narrowing to int. The division truncates: 6000 (60 km/h) gives 60000 / 1000 = 60, or 60000 /
    // 1609 = 37 in miles.
    return static_cast<int>(std::min<int64_t>(int64_t{gps_speed} * 10 / divisor, kMaxShownSpeed));
}

// A recording whose trailer ends before its first key frame has no span to show progress in.
int play_progress(int64_t media_ms, int64_t total_ms) {
    // Multiplying before dividing keeps the fraction: 15000 of 60000 ms gives 250.
    return total_ms > 0 ? static_cast<int>(1000 * media_ms / total_ms) : 0;
}

namespace {

struct ModeSize {
    int width;
    int height;
};

// By play_video_mode; a mode without an entry plays as mode 0.
constexpr ModeSize kModeSizes[] = {
    {640, 480},   {1280, 960},  {1280, 720}, {720, 480},
    {1920, 1080}, {1600, 1200}, {1280, 480}, {1280, 960},
};

}  // namespace

PlayPicture play_picture(const FILEINFO &info, uint32_t model_id) {
    PlayPicture p{};
    p.play_video_mode = cardformat::video_mode_of(info.video_res);
    // The mode comes from the card and indexes kModeSizes below, so it is bounded here first.
    if (p.play_video_mode >= std::size(kModeSizes)) {
        p.play_video_mode = VIDEO_MODE_640X480;
    }
    if (model_id >= 1 && model_id <= 4) {
        // The byte is the settings' index here: even ones are VGA, odd ones 1280x960.
        const bool vga = info.video_res % 2 == 0;
        p.width = vga ? 640 : 1280;
        p.height = vga ? 480 : 960;
        p.capture_command = vga ? VESK_CAPTURE_VGA : VESK_CAPTURE_1280X960;
        return p;
    }
    // Every model id outside 1 to 4 arrives here, 0 included. capture_command keeps its zero from
    // the initialiser.
    p.zoom = true;
    if (info.reserved_1 == 3) {
        // A dual recording keeps its mode only if that is the 1280x960 one; any other mode is
        // replaced, and the size lookup at the end uses the replacement.
        if (p.play_video_mode != VIDEO_MODE_DUAL_1280X960) {
            p.play_video_mode = VIDEO_MODE_DUAL_1280X480;
        }
        p.route_command = VESK_ROUTE_DUAL;
    } else if (info.reserved_1 == 2) {
        p.route_command = VESK_ROUTE_MAIN;
        // The size is fixed here whatever the mode says, so this case returns before the table
        // lookup and play_video_mode still holds the trailer's mode.
        p.width = 640;
        p.height = 480;
        return p;
    } else if (p.play_video_mode == VIDEO_MODE_640X480) {
        p.route_command = VESK_ROUTE_MAIN;
    }
    p.width = kModeSizes[p.play_video_mode].width;
    p.height = kModeSizes[p.play_video_mode].height;
    return p;
}
