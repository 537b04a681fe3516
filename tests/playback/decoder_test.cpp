#include "desktop/playback/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include <xvid.h>

#include "desktop/playback/stream_headers.h"
#include "tests/fixtures/playback_fixture.h"

namespace {

using fixtures::Fixture;
using fixtures::FixturePlan;
using playback::CDecoder;

struct Bgr {
    int b, g, r;
};

Bgr to_bgr(const fixtures::Yuv &c) {
    const double y = 1.164 * (c.y - 16);
    auto clip = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {clip(y + 2.018 * (c.u - 128)), clip(y - 0.813 * (c.v - 128) - 0.391 * (c.u - 128)),
            clip(y + 1.596 * (c.v - 128))};
}

constexpr int kTolerance = 8;

// Pixel (x, row) of a bottom-up bitmap, row 0 being the picture's bottom row.
::testing::AssertionResult pixel_is(const std::vector<uint8_t> &bmp, int width, int x, int row,
                                    const Bgr &want) {
    const uint8_t *p = bmp.data() + (size_t(row) * width + x) * 4;
    if (std::abs(p[0] - want.b) > kTolerance || std::abs(p[1] - want.g) > kTolerance ||
        std::abs(p[2] - want.r) > kTolerance || p[3] != 0) {
        return ::testing::AssertionFailure()
               << "at " << x << "," << row << ": " << int{p[0]} << " " << int{p[1]} << " "
               << int{p[2]} << " " << int{p[3]} << " want " << want.b << " " << want.g << " "
               << want.r << " 0";
    }
    return ::testing::AssertionSuccess();
}

std::span<const uint8_t> frame_bytes(const Fixture &f, const fixtures::FixtureFrame &fr) {
    return std::span(f.bytes).subspan(fr.offset, sizeof(FRAMEINFO) + fr.header.size);
}

const Fixture &fixture(int width, int height, fixtures::KeyHeaders headers, int seconds = 3) {
    static std::map<std::tuple<int, int, fixtures::KeyHeaders, int>, Fixture> made;
    const auto key = std::make_tuple(width, height, headers, seconds);
    auto it = made.find(key);
    if (it == made.end()) {
        FixturePlan plan;
        plan.width = width;
        plan.height = height;
        plan.key_headers = headers;
        plan.seconds = seconds;
        plan.fps = seconds > 1 ? 5 : 2;
        plan.audio = false;
        it = made.emplace(key, fixtures::make_recording(plan)).first;
    }
    return it->second;
}

TEST(Decoder, BlankPictureBeforeTheFirstDecode) {
    CDecoder d;
    d.SetDecoderMode(0);
    std::vector<uint8_t> bmp(640 * 480 * 4, 0xEE);
    ASSERT_EQ(d.ConvertFrame(640, 480, bmp), 0);
    const Bgr blue = to_bgr({73, 148, 115});
    for (int row : {0, 240, 479}) {
        for (int x : {0, 320, 639}) {
            EXPECT_TRUE(pixel_is(bmp, 640, x, row, blue));
        }
    }
}

// Each second's last picture has that second's colour, upright in a bottom-up bitmap.
void expect_known_pictures(int display_mode, const Fixture &f, int out_w, int out_h) {
    CDecoder d;
    d.SetDecoderMode(display_mode);
    std::vector<uint8_t> bmp(size_t(out_w) * out_h * 4);
    const auto video = f.video_frames();
    for (size_t i = 0; i < video.size(); ++i) {
        ASSERT_EQ(d.DecodeFrame(frame_bytes(f, video[i])), 0) << i;
        ASSERT_TRUE(d.got_picture()) << i;
        const bool last_of_second = i + 1 == video.size() || video[i + 1].second != video[i].second;
        if (!last_of_second) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "second " << video[i].second);
        ASSERT_EQ(d.ConvertFrame(out_w, out_h, bmp), 0);
        const Bgr want = to_bgr(fixtures::picture_colour(video[i].second));
        EXPECT_TRUE(pixel_is(bmp, out_w, out_w / 2, out_h / 2, want));
        EXPECT_TRUE(pixel_is(bmp, out_w, 4, 4, want));
        EXPECT_TRUE(pixel_is(bmp, out_w, out_w - 4, 4, want));
        // The black band of the picture's top rows is the bitmap's last rows.
        EXPECT_TRUE(pixel_is(bmp, out_w, out_w / 2, out_h - 2, to_bgr({16, 128, 128})));
    }
}

TEST(Decoder, FixturePicturesHaveTheirColourEachSecond) {
    expect_known_pictures(0, fixture(640, 480, fixtures::KeyHeaders::Recorder), 640, 480);
}

TEST(Decoder, ScaledAndCutToAnyEvenSize) {
    const Fixture &f = fixture(640, 480, fixtures::KeyHeaders::Recorder);
    expect_known_pictures(0, f, 1278, 958);
    expect_known_pictures(0, f, 320, 240);
}

// Scaled heights such as trunc(W / 1.333) are often odd; odd sizes convert to the last pixel.
TEST(Decoder, OddSizesConvertToTheirLastColumnAndRow) {
    struct Case {
        int mode, width, height, out_w, out_h;
    } cases[] = {{0, 640, 480, 639, 479}, {2, 1280, 960, 1281, 721}, {0, 640, 480, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.out_w << "x" << c.out_h);
        const Fixture &f = fixture(c.width, c.height, fixtures::KeyHeaders::Recorder);
        if (c.out_w > 8) {
            expect_known_pictures(c.mode, f, c.out_w, c.out_h);
        }
        CDecoder d;
        d.SetDecoderMode(c.mode);
        for (const auto &v : f.video_frames()) {
            ASSERT_EQ(d.DecodeFrame(frame_bytes(f, v)), 0);
        }
        // Exactly the picture's size: a bitmap one pixel short is refused, none is overrun.
        std::vector<uint8_t> bmp(size_t(c.out_w) * c.out_h * 4);
        EXPECT_EQ(d.ConvertFrame(c.out_w, c.out_h, std::span(bmp).first(bmp.size() - 4)), -1);
        ASSERT_EQ(d.ConvertFrame(c.out_w, c.out_h, bmp), 0);
        if (c.out_w > 8) {
            const Bgr last = to_bgr(fixtures::picture_colour(2));
            EXPECT_TRUE(pixel_is(bmp, c.out_w, c.out_w - 1, 0, last));
            EXPECT_TRUE(pixel_is(bmp, c.out_w, c.out_w - 1, c.out_h - 1, to_bgr({16, 128, 128})));
        }
    }
}

// Key frames without stream headers of their own (the decoder holds only the priming header).
TEST(Decoder, KeyFramesWithoutStreamHeadersDecode) {
    struct Case {
        int mode, width, height;
    } cases[] = {{0, 640, 480}, {1, 1280, 480}, {2, 1280, 960}, {6, 1280, 960}, {3, 1280, 720}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const Fixture &f = fixture(c.width, c.height, fixtures::KeyHeaders::None, 1);
        expect_known_pictures(c.mode, f, 640, 480);
    }
}

TEST(Decoder, DisplayModeSizes) {
    struct Case {
        int mode, width, height;
        const playback::StreamHeader *header;
    } cases[] = {
        {0, 640, 480, &playback::kHeader640x480},   {1, 1280, 480, &playback::kHeader1280x480},
        {2, 1280, 960, &playback::kHeader1280x960}, {3, 1280, 720, &playback::kHeader1280x720},
        {4, 720, 480, &playback::kHeader1280x720},  {5, 1920, 1080, &playback::kHeader1280x720},
        {6, 1280, 960, &playback::kHeader1280x960}};
    for (const auto &c : cases) {
        CDecoder d;
        d.SetDecoderMode(c.mode);
        EXPECT_EQ(d.width(), c.width);
        EXPECT_EQ(d.height(), c.height);
        EXPECT_EQ(&playback::stream_header_for(c.width, c.height), c.header);
    }
    CDecoder d;
    d.SetDecoderMode(2);
    d.SetDecoderMode(7);
    EXPECT_EQ(d.width(), 1280);
    EXPECT_EQ(d.height(), 960);
}

TEST(Decoder, LargestModeDecodesWithinItsPlanes) {
    const Fixture &f = fixture(1920, 1080, fixtures::KeyHeaders::Encoder, 1);
    expect_known_pictures(5, f, 1920, 1080);
}

// Streams larger or smaller than the opened size are cut to what both hold.
TEST(Decoder, StreamSizeDifferentFromTheDisplayMode) {
    expect_known_pictures(0, fixture(1280, 960, fixtures::KeyHeaders::Recorder, 1), 640, 480);

    const Fixture &small = fixture(640, 480, fixtures::KeyHeaders::Recorder);
    CDecoder d;
    d.SetDecoderMode(5);
    std::vector<uint8_t> bmp(1920 * 1080 * 4);
    for (const auto &v : small.video_frames()) {
        ASSERT_EQ(d.DecodeFrame(frame_bytes(small, v)), 0);
    }
    ASSERT_EQ(d.ConvertFrame(1920, 1080, bmp), 0);
    // The stream's picture fills the top-left corner; the rest stays blank.
    EXPECT_TRUE(pixel_is(bmp, 1920, 100, 1080 - 300, to_bgr(fixtures::picture_colour(2))));
    EXPECT_TRUE(pixel_is(bmp, 1920, 1800, 100, to_bgr({73, 148, 115})));
}

// The converter writes whole groups of 8 pixels a row: a narrower bitmap, given exactly its
// size, must still get nothing written past its end.
TEST(Decoder, NarrowPicturesWriteNothingPastTheBitmap) {
    const std::pair<int, int> sizes[] = {{2, 2}, {4, 10}, {6, 480}, {1, 1}, {7, 3}, {8, 2}};
    CDecoder d;
    d.SetDecoderMode(0);
    for (const auto &[w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const size_t bytes = size_t(w) * h * 4;
        std::vector<uint8_t> memory(bytes + 256, 0xEE);
        ASSERT_EQ(d.ConvertFrame(w, h, std::span(memory).first(bytes)), 0);
        EXPECT_TRUE(std::all_of(memory.begin() + static_cast<ptrdiff_t>(bytes), memory.end(),
                                [](uint8_t b) { return b == 0xEE; }));
        EXPECT_TRUE(pixel_is(memory, w, w - 1, h - 1, to_bgr({73, 148, 115})));
    }
}

TEST(Decoder, ScalerIsReusedForTheSameSize) {
    CDecoder d;
    d.SetDecoderMode(0);
    std::vector<uint8_t> bmp(640 * 480 * 4);
    ASSERT_EQ(d.ConvertFrame(640, 480, bmp), 0);
    const auto *first = d.scaler();
    ASSERT_EQ(d.ConvertFrame(640, 480, bmp), 0);
    EXPECT_EQ(d.scaler(), first);
    EXPECT_EQ(d.scaler()->contexts_made(), 1);
    ASSERT_EQ(d.ConvertFrame(320, 240, bmp), 0);
    EXPECT_NE(d.scaler(), first);               // a new size gets a new scaler record
    EXPECT_EQ(d.scaler()->contexts_made(), 1);  // with its own context
}

TEST(Decoder, RefusesConversionsItCannotHold) {
    CDecoder d;
    std::vector<uint8_t> bmp(640 * 480 * 4);
    EXPECT_EQ(d.ConvertFrame(640, 480, bmp), -1);  // not opened
    d.SetDecoderMode(0);
    EXPECT_EQ(d.ConvertFrame(641, 480, bmp), -1);
    EXPECT_EQ(d.ConvertFrame(640, 482, bmp), -1);
    EXPECT_EQ(d.ConvertFrame(2000, 100, bmp), -1);
}

// 32-byte aligned planes with room beyond their rows, as the decoder's own.
struct AlignedPlanes {
    explicit AlignedPlanes(int stride, int rows)
        : memory(size_t(stride + 32) * (rows + 1) * 3 / 2 + 3 * 32),
          y(aligned(memory.data())),
          cb(aligned(y + size_t(stride + 32) * rows)),
          cr(aligned(cb + size_t(stride + 32) / 2 * (rows / 2))) {}
    static uint8_t *aligned(uint8_t *p) {
        return p + (32 - reinterpret_cast<uintptr_t>(p) % 32) % 32;
    }
    std::vector<uint8_t> memory;
    uint8_t *y;
    uint8_t *cb;
    uint8_t *cr;
};

// The conversion as it was before it read the planes directly: the scaler into planes of
// their own, each row packed into one buffer (Y, then Cr, then Cb, an odd size's last column
// and row repeated), xvidcore's conversion of that buffer, and an odd size cut back.
std::vector<uint8_t> former_conversion(const CDecoder &d, int width, int height) {
    const int rounded = (width + 7) / 8 * 8;
    const int stride = (rounded + 31) / 32 * 32;
    playback::LibSWScale scale;
    scale.Configure(d.width(), d.height(), playback::kYV12, rounded, height, playback::kYV12);
    AlignedPlanes scaled(stride, playback::kMaxPictureHeight);
    const auto planes = d.planes();
    scale.Scale(planes[0], planes[1], planes[2], d.width(), d.height(), scaled.y, scaled.cb,
                scaled.cr, stride);
    const int even_width = (width + 1) & ~1;
    const int even_height = (height + 1) & ~1;
    const int cw = even_width / 2;
    const int ch = even_height / 2;
    std::vector<uint8_t> packed(size_t(even_width) * even_height + 2 * size_t(cw) * ch);
    uint8_t *cr = packed.data() + size_t(even_width) * even_height;
    uint8_t *cb = cr + size_t(cw) * ch;
    for (int r = 0; r < even_height; ++r) {
        uint8_t *row = packed.data() + size_t(r) * even_width;
        std::memcpy(row, scaled.y + size_t(std::min(r, height - 1)) * stride, size_t(width));
        if (even_width > width) {
            row[width] = row[width - 1];
        }
    }
    for (int r = 0; r < ch; ++r) {
        std::memcpy(cr + size_t(r) * cw, scaled.cr + size_t(r) * (stride / 2), size_t(cw));
        std::memcpy(cb + size_t(r) * cw, scaled.cb + size_t(r) * (stride / 2), size_t(cw));
    }
    // The converter may write past a narrow bitmap: room for 8 pixels a row.
    std::vector<uint8_t> even(size_t(std::max(even_width, 8)) * even_height * 4);
    xvid_gbl_convert_t convert{};
    convert.version = XVID_VERSION;
    convert.input.csp = XVID_CSP_YV12;
    convert.input.plane[0] = packed.data();
    convert.input.stride[0] = even_width;
    convert.output.csp = XVID_CSP_BGRA | XVID_CSP_VFLIP;
    convert.output.plane[0] = even.data();
    convert.output.stride[0] = even_width * 4;
    convert.width = even_width;
    convert.height = even_height;
    EXPECT_EQ(xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr), 0);
    std::vector<uint8_t> bitmap(size_t(width) * height * 4);
    for (int r = 0; r < height; ++r) {
        std::memcpy(bitmap.data() + size_t(r) * width * 4,
                    even.data() + size_t(r + even_height - height) * even_width * 4,
                    size_t(width) * 4);
    }
    return bitmap;
}

// Every picture of a moving stream converts to the same bytes as before, at the decoded size
// (where the scaler is left out), at sizes cut from it, scaled, and at odd sizes; the blank
// picture too.
TEST(Decoder, ConversionGivesTheFormerPicturesByteForByte) {
    struct Case {
        int mode, width, height;
        std::vector<std::pair<int, int>> sizes;
    } cases[] = {
        {0,
         640,
         480,
         {{640, 480},
          {634, 480},
          {633, 480},
          {639, 479},
          {1278, 958},
          {320, 240},
          {17, 9},
          {6, 480},
          {2, 2},
          {1, 1}}},
        {2, 1280, 960, {{1280, 960}, {1279, 960}, {960, 720}, {1281, 721}, {1920, 1080}}},
    };
    for (const auto &c : cases) {
        FixturePlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.seconds = 1;
        plan.fps = 3;
        plan.audio = false;
        plan.textured = true;
        const Fixture f = fixtures::make_recording(plan);
        CDecoder d;
        d.SetDecoderMode(c.mode);
        std::vector<uint8_t> bmp;
        const auto video = f.video_frames();
        for (size_t i = 0; i <= video.size(); ++i) {
            if (i > 0) {
                ASSERT_EQ(d.DecodeFrame(frame_bytes(f, video[i - 1])), 0);
            }
            for (const auto &[w, h] : c.sizes) {
                SCOPED_TRACE(testing::Message() << "frame " << i << " at " << w << "x" << h);
                bmp.assign(size_t(w) * h * 4, 0xEE);
                ASSERT_EQ(d.ConvertFrame(w, h, bmp), 0);
                const std::vector<uint8_t> former = former_conversion(d, w, h);
                const auto differ = std::mismatch(bmp.begin(), bmp.end(), former.begin());
                EXPECT_TRUE(differ.first == bmp.end())
                    << "first difference at byte " << differ.first - bmp.begin();
            }
        }
    }
}

// Planes of one picture with luma rows `stride` bytes apart and chroma rows half that.
struct Yv12Planes {
    Yv12Planes(int luma_stride, int height)
        : stride(luma_stride),
          y(size_t(luma_stride) * height),
          cb(size_t(luma_stride / 2) * (height / 2)),
          cr(size_t(luma_stride / 2) * (height / 2)) {}
    int stride;
    std::vector<uint8_t> y, cb, cr;
};

// Our conversion and xvidcore's of the same planes; false (with where) on any byte apart.
::testing::AssertionResult converts_as_xvidcore(const Yv12Planes &p, int width, int height) {
    std::vector<uint8_t> ours(size_t(width) * height * 4, 0xEE);
    std::vector<uint8_t> theirs(ours.size(), 0xEE);
    if (playback::ConvertYV12ToBGRA(p.y.data(), p.cb.data(), p.cr.data(), p.stride, width, height,
                                    ours.data(), width * 4) != 0 ||
        playback::XvidConvertYV12ToBGRA(p.y.data(), p.cb.data(), p.cr.data(), p.stride, width,
                                        height, theirs.data(), width * 4) != 0) {
        return ::testing::AssertionFailure() << "a conversion refused its input";
    }
    const auto differ = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    if (differ.first == ours.end()) {
        return ::testing::AssertionSuccess();
    }
    const auto at = differ.first - ours.begin();
    return ::testing::AssertionFailure()
           << "bitmap row " << at / (width * 4) << ", pixel " << at % (width * 4) / 4 << ", byte "
           << at % 4 << ": " << int{*differ.first} << " against " << int{*differ.second};
}

// Every (Y, U, V) of a 2 x 2 block: one picture per U value, its chroma samples running
// through every V value 64 times, each block's four luma samples the next four of the 64
// times 4 luma values.
TEST(Decoder, ConversionMatchesXvidcoreForEveryLumaAndChromaValue) {
    playback::InitColourConverter();
    constexpr int kWidth = 1024;
    constexpr int kHeight = 64;
    Yv12Planes p(kWidth, kHeight);
    const int chroma_width = kWidth / 2;
    for (int cy = 0; cy < kHeight / 2; ++cy) {
        for (int cx = 0; cx < chroma_width; ++cx) {
            const int sample = cy * chroma_width + cx;
            p.cr[size_t(sample)] = static_cast<uint8_t>(sample % 256);
            const int first_luma = sample / 256 * 4;
            for (int k = 0; k < 4; ++k) {
                p.y[size_t(2 * cy + k / 2) * kWidth + 2 * cx + k % 2] =
                    static_cast<uint8_t>(first_luma + k);
            }
        }
    }
    for (int u = 0; u < 256; ++u) {
        std::fill(p.cb.begin(), p.cb.end(), static_cast<uint8_t>(u));
        ASSERT_TRUE(converts_as_xvidcore(p, kWidth, kHeight)) << "U " << u;
    }
}

// Random planes at the sizes the player converts, with rows as wide as the picture, wider by
// an odd number of bytes, and as the scaler's aligned planes; widths that are no multiple of
// 16 included.
TEST(Decoder, ConversionMatchesXvidcoreOnRandomPlanesAtThePlayersSizes) {
    playback::InitColourConverter();
    struct Case {
        int width, height, stride;
    } cases[] = {{640, 480, 640}, {1280, 960, 1280},  {320, 240, 320}, {1280, 480, 1280},
                 {704, 480, 704}, {640, 480, 651},    {704, 480, 739}, {1280, 960, 1312},
                 {960, 720, 960}, {1920, 1080, 1920}, {632, 480, 640}, {16, 2, 16}};
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rows " << c.stride);
        Yv12Planes p(c.stride, c.height);
        for (auto *plane : {&p.y, &p.cb, &p.cr}) {
            std::generate(plane->begin(), plane->end(), [&] { return uint8_t(byte(rng)); });
        }
        EXPECT_TRUE(converts_as_xvidcore(p, c.width, c.height));
    }
}

class LockCheckingNotifier : public desktop::Notifier {
  public:
    explicit LockCheckingNotifier(std::mutex &m) : lock(m) {}
    using Notifier::show;
    void show(const desktop::Notice &notice) override {
        const bool free = lock.try_lock();
        if (free) {
            lock.unlock();
        }
        shown.emplace_back(notice.text, free);
    }
    std::mutex &lock;
    std::vector<std::pair<std::string, bool>> shown;
};

TEST(Decoder, CorruptFrameIsReportedOutsideTheLockAndTheNextKeyFrameDecodes) {
    const Fixture &f = fixture(640, 480, fixtures::KeyHeaders::Recorder);
    CDecoder d;
    d.SetDecoderMode(0);
    std::mutex display_lock;
    LockCheckingNotifier notifier(display_lock);
    std::vector<uint8_t> corrupt(sizeof(FRAMEINFO) + 64, 0xFF);
    const uint32_t size = 64;
    std::memcpy(corrupt.data(), &size, 4);
    EXPECT_LT(playback::DecodeFrameLocked(display_lock, d, corrupt, notifier), 0);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0], std::make_pair(std::string("Decode Error"), true));

    const auto video = f.video_frames();
    EXPECT_EQ(playback::DecodeFrameLocked(display_lock, d, frame_bytes(f, video[0]), notifier), 0);
    EXPECT_EQ(notifier.shown.size(), 1u);
    std::vector<uint8_t> bmp(640 * 480 * 4);
    ASSERT_EQ(d.ConvertFrame(640, 480, bmp), 0);
    EXPECT_TRUE(pixel_is(bmp, 640, 320, 240, to_bgr(fixtures::picture_colour(0))));
}

TEST(Decoder, FrameSizeLargerThanTheBytesGivenIsCut) {
    const Fixture &f = fixture(640, 480, fixtures::KeyHeaders::Recorder);
    const auto key = f.video_frames()[0];
    std::vector<uint8_t> frame(frame_bytes(f, key).begin(), frame_bytes(f, key).end());
    const uint32_t lie = 0x7FFFFFF0;
    std::memcpy(frame.data(), &lie, 4);
    CDecoder d;
    d.SetDecoderMode(0);
    d.DecodeFrame(frame);  // whatever it decodes, it reads only the bytes it was given
    // and the decoder is still sound: the intact frame decodes afterwards.
    EXPECT_EQ(d.DecodeFrame(frame_bytes(f, key)), 0);
}

}  // namespace
