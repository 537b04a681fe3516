/*
 * Paints synthetic camera pictures into a ring of four capture buffers, and does so only when the
 * frame counter is read. The counter is derived from board time, and the newest frames not yet
 * drawn are then written, each into the buffer given by its number modulo four. A buffer gets the
 * full background once; after that, just the rectangles changed by its previous frame are put back
 * before the new bar and stamp go on. All of this state is guarded by lock_, which the drawing
 * helpers expect their caller to hold.
 */
#include "platform/board/camera.h"

#include <algorithm>
#include <cstring>

#include "platform/board/devices.h"

namespace board {

namespace {

struct CameraLook {
    uint8_t u, v;  // the camera's colour
    int stripe;    // width of its background pattern
    int bar_step;  // pixels its bar moves a frame
};
// The front (or first) camera bluish with diagonal stripes, the rear (second) reddish with
// a checkerboard, so the two are told apart at a glance and by their chroma.
constexpr CameraLook kLooks[2] = {{170, 100, 16, 8}, {96, 176, 32, 12}};

constexpr int kBarWidth = 48;
constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;
constexpr int kCells = 32;
constexpr int kCell = 16;
constexpr int kStampX = 8;
constexpr int kStampY = 8;
constexpr int kDigitScale = 3;
constexpr int kDigitW = 3;
constexpr int kDigitH = 5;
// Three glyph columns and one blank one, each scaled by 3, give 12 pixels from one digit to the
// next.
constexpr int kDigitAdvance = (kDigitW + 1) * kDigitScale;
constexpr int kTextY = kStampY + kCell + 4;
constexpr int kFrameDigits = 8;
constexpr int kTimeDigits = 10;

// 3x5 digit glyphs, one row of three bits per entry, top row first.
constexpr uint8_t kGlyphs[10][kDigitH] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Two bytes a pixel: 1280x960 takes 2457600 bytes, which is less than the buffer spacing of
// 2621440.
size_t bytes_of(const CameraFormat &f) {
    return static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 2;
}

}  // namespace

// Checking the last buffer is enough, since it starts highest: 0x100000 + 3 x 0x280000 = 0x880000.
// The width must be even because a U and V pair spans two pixels, and a height divisible by 4
// keeps the stacked 3/4 split exact.
bool Camera::fits(const CameraFormat &f) {
    const size_t last = kCaptureBufferBase + (kCaptureBuffers - 1) * size_t{kCaptureBufferSpacing};
    return f.width >= 640 && f.height >= 480 && f.width % 2 == 0 && f.height % 4 == 0 &&
           last + bytes_of(f) <= kVideoMemorySize;
}

namespace {

uint8_t *at(uint8_t *picture, int width, const Camera::View &v, int x, int y) {
    int row = v.y0 + y;
    int col = v.x0 + x;
    if (v.interleaved) {
        row = v.y0 + y / 2;
        col = v.x0 + (y % 2 == 1 ? 0 : v.width) + x;
    }
    return picture + (static_cast<size_t>(row) * static_cast<size_t>(width) + col) * 2;
}

}  // namespace

Camera::Camera(Clock &clock, VideoMemory &memory) : clock_(clock), memory_(memory) {}

// The position in the result is the camera number used by Rect, stamp_of and kLooks. As kLooks has
// two entries, a layout with a third view would need a third look.
std::vector<Camera::View> Camera::views_of(const CameraFormat &f) {
    switch (f.layout) {
        case CameraLayout::stacked: {
            const int front = f.height * 3 / 4;
            return {{f.width, front, 0, 0, false},
                    {f.width / 2, (f.height - front) * 2, 0, front, true}};
        }
        case CameraLayout::side_by_side:
            return {{f.width / 2, f.height, 0, 0, false},
                    {f.width / 2, f.height, f.width / 2, 0, false}};
        case CameraLayout::single:
        default:
            return {{f.width, f.height, 0, 0, false}};
    }
}

// Reads back what draw_stamp wrote, highest bit first. It samples the middle of each cell, the
// first at (16, 16), where blurred cell edges matter least, and 128 lies well between the two luma
// levels 16 and 235. A camera number the layout lacks makes at() throw std::out_of_range.
uint32_t Camera::stamp_of(const uint8_t *picture, const CameraFormat &format, int camera) {
    const View v = views_of(format).at(static_cast<size_t>(camera));
    uint32_t value = 0;
    for (int i = 0; i < kCells; ++i) {
        const uint8_t *p = at(const_cast<uint8_t *>(picture), format.width, v,
                              kStampX + i * kCell + kCell / 2, kStampY + kCell / 2);
        value = value << 1 | (p[1] > 128 ? 1u : 0u);
    }
    return value;
}

// A format that does not fit is ignored and the old one stays. Otherwise the cached background and
// the dirty rectangles are dropped, as they hold the old geometry, and drawn_ = 0 makes the next
// read repaint the newest frames.
void Camera::set_format(const CameraFormat &format) {
    if (!fits(format)) {
        return;
    }
    std::lock_guard guard(lock_);
    format_ = format;
    background_.clear();
    for (int k = 0; k < kCaptureBuffers; ++k) {
        painted_[k] = false;
        dirty_[k].clear();
    }
    drawn_ = 0;
}

CameraFormat Camera::format() const {
    std::lock_guard guard(lock_);
    return format_;
}

void Camera::set_motion(CameraMotion motion) {
    std::lock_guard guard(lock_);
    const int64_t now = clock_.monotonic_us();
    // The count must be taken while motion_ still has its old value, because count_locked depends
    // on it. Counting then goes on from this base and time under the new motion.
    base_count_ = count_locked(now);
    mark_us_ = now;
    // The picture held is that of the last counted frame, or frame 0 if none was counted. Setting
    // still again while already still keeps the held picture and its time.
    if (motion == CameraMotion::still && motion_ != CameraMotion::still) {
        still_content_ = std::max<int64_t>(0, base_count_ - 1);
        still_time_ms_ = now / 1000;
    }
    motion_ = motion;
}

void Camera::restart() {
    std::lock_guard guard(lock_);
    base_count_ = 0;
    mark_us_ = clock_.monotonic_us();
    // Without this, the restarted counter's frames would count as drawn until it passed its old
    // value.
    drawn_ = 0;
}

CameraMotion Camera::motion() const {
    std::lock_guard guard(lock_);
    return motion_;
}

// The clock is read once, so the number returned and the pictures drawn belong to the same
// instant.
int Camera::frame_count() {
    std::lock_guard guard(lock_);
    const int64_t count = count_locked(clock_.monotonic_us());
    draw_frames_locked(count);
    return static_cast<int>(count);
}

int64_t Camera::count_locked(int64_t now_us) const {
    if (motion_ == CameraMotion::stopped) {
        return base_count_;
    }
    // Rounds down to whole frames: 50000 us after the mark is 1.5 frames and adds 1.
    return base_count_ + (now_us - mark_us_) * kCaptureFramesPerSecond / 1000000;
}

uint8_t *Camera::buffer(int k) const {
    return memory_.data() + kCaptureBufferBase + static_cast<size_t>(k) * kCaptureBufferSpacing;
}

size_t Camera::picture_bytes() const {
    return bytes_of(format_);
}

void Camera::draw_frames_locked(int64_t count) {
    // Frames that later ones would overwrite anyway are skipped: with drawn_ at 10 and a count of
    // 100, just 96 to 99 are drawn. Below a count of 4, drawn_ keeps the start from going
    // negative.
    for (int64_t f = std::max(drawn_, count - kCaptureBuffers); f < count; ++f) {
        // Frames counted before the change to still keep their own number and time, even if they
        // are drawn after it.
        const bool still = motion_ == CameraMotion::still && f >= base_count_;
        const int64_t content = still ? still_content_ : f;
        const int64_t time_ms =
            still ? still_time_ms_
                  : (mark_us_ + (f - base_count_) * 1000000 / kCaptureFramesPerSecond) / 1000;
        draw_frame_locked(static_cast<int>(f % kCaptureBuffers), content, time_ms);
    }
    drawn_ = std::max(drawn_, count);
}

void Camera::draw_frame_locked(int k, int64_t content, int64_t time_ms) {
    uint8_t *picture = buffer(k);
    if (background_.empty()) {
        background_.resize(picture_bytes());
        paint_background(background_.data());
    }
    if (!painted_[k]) {
        std::memcpy(picture, background_.data(), picture_bytes());
        painted_[k] = true;
        dirty_[k].clear();
    }
    // The old bar and stamp must go before the new ones are drawn, or the bar would leave a trail.
    // The list belongs to this buffer, whose previous picture is usually four frames old.
    for (const Rect &r : dirty_[k]) {
        restore(picture, r);
    }
    dirty_[k].clear();
    const auto views = views_of(format_);
    for (size_t c = 0; c < views.size(); ++c) {
        const View &v = views[c];
        const int camera = static_cast<int>(c);
        const int travel = v.width - kBarWidth;
        // The remainder keeps the whole bar inside the view: at width 1280 the travel is 1232, so
        // frame 200 at 8 pixels a frame gives 1600 % 1232 = 368.
        const int x = static_cast<int>(content * kLooks[c].bar_step % travel);
        const Rect bar{camera, x, 0, kBarWidth, v.height};
        fill(picture, bar, kWhite);
        dirty_[k].push_back(bar);
        // Drawn after the bar, which crosses the same area and would otherwise wipe out stamp
        // cells.
        draw_stamp(k, camera, content, time_ms);
    }
}

void Camera::paint_background(uint8_t *picture) {
    const auto views = views_of(format_);
    for (size_t c = 0; c < views.size(); ++c) {
        const View &v = views[c];
        const CameraLook &look = kLooks[c];
        for (int y = 0; y < v.height; ++y) {
            for (int x = 0; x < v.width; ++x) {
                const int band = c == 0 ? (x + y) / look.stripe : x / look.stripe + y / look.stripe;
                uint8_t *p = at(picture, format_.width, v, x, y);
                p[0] = x % 2 == 0 ? look.u : look.v;
                // Luma runs from 40 to at most 40 + 70 + 59 = 169, so the bar at 235 stands out
                // everywhere.
                p[1] = static_cast<uint8_t>(40 + (band % 2) * 70 + y * 60 / v.height);
            }
        }
    }
}

void Camera::restore(uint8_t *picture, const Rect &r) {
    const View v = views_of(format_)[static_cast<size_t>(r.camera)];
    for (int y = r.y; y < r.y + r.h; ++y) {
        uint8_t *to = at(picture, format_.width, v, r.x, y);
        const uint8_t *from = at(background_.data(), format_.width, v, r.x, y);
        std::memcpy(to, from, static_cast<size_t>(r.w) * 2);
    }
}

// Changes luma only, so bar and stamp keep the camera's chroma. Nothing is clipped: the rectangle
// must lie within the view.
void Camera::fill(uint8_t *picture, const Rect &r, uint8_t luma) {
    const View v = views_of(format_)[static_cast<size_t>(r.camera)];
    for (int y = r.y; y < r.y + r.h; ++y) {
        uint8_t *p = at(picture, format_.width, v, r.x, y);
        for (int x = 0; x < r.w; ++x) {
            p[2 * x + 1] = luma;
        }
    }
}

void Camera::draw_stamp(int k, int camera, int64_t content, int64_t time_ms) {
    uint8_t *picture = buffer(k);
    std::vector<Rect> &dirty = dirty_[k];
    const auto value = static_cast<uint32_t>(content);
    for (int i = 0; i < kCells; ++i) {
        // Highest bit leftmost, as stamp_of expects: frame 5 turns cells 29 and 31 white.
        const bool one = (value >> (kCells - 1 - i) & 1) != 0;
        fill(picture, {camera, kStampX + i * kCell, kStampY, kCell, kCell}, one ? kWhite : kBlack);
    }
    dirty.push_back({camera, kStampX, kStampY, kCells * kCell, kCell});

    // The frame number and the board time in ms, in digits on a dark box.
    const int digits = kFrameDigits + 1 + kTimeDigits;
    // 19 places, one of them the gap between the numbers, make a box of 19 x 12 + 3 = 231 by 21
    // pixels.
    const Rect box{camera, kStampX, kTextY, digits * kDigitAdvance + kDigitScale,
                   (kDigitH + 2) * kDigitScale};
    fill(picture, box, kBlack);
    dirty.push_back(box);
    const View v = views_of(format_)[static_cast<size_t>(camera)];
    auto put_digits = [&](int64_t n, int count, int first) {
        // Works from the last digit back, padding with zeros and dropping digits beyond count: 42
        // in eight places becomes 00000042.
        for (int d = count - 1; d >= 0; --d, n /= 10) {
            const uint8_t *glyph = kGlyphs[n % 10];
            const int x0 = kStampX + kDigitScale + (first + d) * kDigitAdvance;
            for (int gy = 0; gy < kDigitH * kDigitScale; ++gy) {
                for (int gx = 0; gx < kDigitW * kDigitScale; ++gx) {
                    // Each glyph bit covers 3x3 pixels; bit 2 is the left column.
                    if ((glyph[gy / kDigitScale] >> (kDigitW - 1 - gx / kDigitScale) & 1) != 0) {
                        at(picture, format_.width, v, x0 + gx, kTextY + kDigitScale + gy)[1] =
                            kWhite;
                    }
                }
            }
        }
    };
    put_digits(content, kFrameDigits, 0);
    put_digits(time_ms, kTimeDigits, kFrameDigits + 1);
}

}  // namespace board
