// The camera model: the capture port's frame counter (30 frames a second of board time) and
// the pictures of those frames in the four capture buffers of the video memory.
//
// Frame f (counting from 0) lies in buffer f mod 4 at kCaptureBufferBase + (f mod 4) x
// kCaptureBufferSpacing, as YUV 4:2:2 interleaved (U Y V Y, the chroma byte first), rows of
// the format's width. A picture larger than the spacing (1920x1080, 1600x1200) is written
// whole from its buffer's start, overlapping the next buffer, never past the block's end.
// The pictures are written when the counter is read: reading it as c guarantees frames
// c-4 .. c-1 are in their buffers.
//
// Two-camera layouts, as the desktop player reads them:
//   stacked (1280x960): the front camera's 1280x720 in rows 0..719; the rear camera's 640x480
//     two lines a row in rows 720..959 (row 720+j: rear row 2j+1 left, rear row 2j right);
//   side by side (1280x480): camera 1 left, camera 2 right, 640x480 each.
// Each camera draws its own pattern and colour (so they differ visibly), a bar that moves
// with the frame number, and a stamp with the frame number and the board time in ms.
//
// Motion: moving (a new picture every frame), still (the same picture every frame, the
// counter runs), stopped (the counter stands). Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/board/clock.h"

namespace board {

class VideoMemory;

inline constexpr uint32_t kCaptureBufferBase = 0x100000;
inline constexpr uint32_t kCaptureBufferSpacing = 0x280000;
inline constexpr int kCaptureBuffers = 4;
inline constexpr int kCaptureFramesPerSecond = 30;

enum class CameraLayout { single, stacked, side_by_side };
enum class CameraMotion { moving, still, stopped };

struct CameraFormat {
    int width = 1280;
    int height = 960;
    CameraLayout layout = CameraLayout::stacked;
};

class Camera {
  public:
    Camera(Clock &clock, VideoMemory &memory);

    void set_format(const CameraFormat &format);
    CameraFormat format() const;
    void set_motion(CameraMotion motion);
    CameraMotion motion() const;

    // The capture-frame counter now, with the newest pictures written.
    int frame_count();
    // The capture port restarts: its counter starts again from 0 (a driver reset).
    void restart();

    // One camera's place in a picture of the format.
    struct View {
        int width, height;
        int x0, y0;
        bool interleaved;  // the stacked layout's rear camera
    };
    static std::vector<View> views_of(const CameraFormat &format);
    // The frame number a camera's picture shows (a row of 32 luma cells at its top left);
    // readable after lossy coding.
    static uint32_t stamp_of(const uint8_t *picture, const CameraFormat &format, int camera);
    // A format whose four pictures fit the video memory (at least 640x480).
    static bool fits(const CameraFormat &format);

  private:
    struct Rect {
        int camera;
        int x, y, w, h;
    };

    int64_t count_locked(int64_t now_us) const;
    void draw_frames_locked(int64_t count);
    void draw_frame_locked(int buffer, int64_t content, int64_t time_ms);
    void paint_background(uint8_t *picture);
    void restore(uint8_t *picture, const Rect &r);
    void fill(uint8_t *picture, const Rect &r, uint8_t luma);
    void draw_stamp(int buffer, int camera, int64_t content, int64_t time_ms);
    uint8_t *buffer(int k) const;
    size_t picture_bytes() const;

    Clock &clock_;
    VideoMemory &memory_;
    mutable std::mutex lock_;
    CameraFormat format_;
    CameraMotion motion_ = CameraMotion::moving;
    int64_t base_count_ = 0;     // the counter at mark_us_
    int64_t mark_us_ = 0;        // board monotonic time of the last motion change
    int64_t drawn_ = 0;          // frames below this one are drawn
    int64_t still_content_ = 0;  // what a still camera shows, and since when
    int64_t still_time_ms_ = 0;
    std::vector<uint8_t> background_;
    bool painted_[kCaptureBuffers] = {};
    std::vector<Rect> dirty_[kCaptureBuffers];
};

}  // namespace board
