// The camera model (frame counter and pictures in the capture buffers), the audio codec's
// capture side and the scenario's camera event.
#include "platform/board/camera.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/board/scenario.h"
#include "tests/board/board_fixture.h"

namespace {

using board::Camera;
using board::CameraFormat;
using board::CameraLayout;
using board::CameraMotion;
using boardtest::BoardTest;

class CameraTest : public BoardTest {
  protected:
    // Frames are numbered from 0 and reuse the capture buffers in turn, so a frame's picture can
    // be found only until a later frame takes the same buffer. The newest frame is the counter
    // minus one.
    const uint8_t *buffer(int64_t frame) const {
        return b_->video_memory().data() + board::kCaptureBufferBase +
               (frame % board::kCaptureBuffers) * board::kCaptureBufferSpacing;
    }
    // The chroma pair (U, V) of the pixel pair at column x, row y of a picture.
    std::pair<int, int> chroma(const uint8_t *picture, int width, int x, int y) const {
        // Two bytes a pixel, with luma in the odd bytes and one U and V for two pixels. Clearing
        // the lowest bit of x finds the start of the pair: x 101 becomes 100, byte 200 of the row,
        // with U there and V at byte 202.
        const uint8_t *p = picture + (static_cast<size_t>(y) * width + (x & ~1)) * 2;
        return {p[0], p[2]};
    }
};

TEST_F(CameraTest, PicturesOfTheLastFourFramesAreInTheirBuffersWhenTheCounterIsRead) {
    const CameraFormat f = b_->camera().format();
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 960);
    EXPECT_EQ(b_->camera().frame_count(), 0);
    clock_.advance_ms(1000);
    ASSERT_EQ(b_->camera().frame_count(), 30);
    for (int64_t frame = 26; frame < 30; ++frame) {
        EXPECT_EQ(Camera::stamp_of(buffer(frame), f, 0), frame) << "front camera";
        EXPECT_EQ(Camera::stamp_of(buffer(frame), f, 1), frame) << "rear camera";
    }
    // At 30 frames a second the 31st is complete after 1033.3 ms, so 1034 ms in total is just
    // enough for one more frame and too little for two.
    clock_.advance_ms(34);
    ASSERT_EQ(b_->camera().frame_count(), 31);
    EXPECT_EQ(Camera::stamp_of(buffer(30), f, 0), 30u);
    EXPECT_EQ(Camera::stamp_of(buffer(29), f, 0), 29u) << "older buffers stay as they were";
}

TEST_F(CameraTest, TwoCameraLayoutsPutEachCameraInItsRegion) {
    const struct {
        CameraFormat format;
        int front_x, front_y, rear_x, rear_y;
    } cases[] = {
        // Stacked: the rear camera's two lines a row in rows 720..959, left and right half.
        {{1280, 960, CameraLayout::stacked}, 600, 700, 100, 900},
        {{1280, 960, CameraLayout::stacked}, 1200, 10, 1000, 730},
        {{1280, 480, CameraLayout::side_by_side}, 100, 400, 900, 100},
    };
    for (const auto &k : cases) {
        b_->camera().set_format(k.format);
        // Three frame times, so the newest picture was made after the format change. The counter
        // is read before the buffer is looked at, because reading it is what brings the pictures
        // up to date.
        clock_.advance_ms(100);
        const int64_t frame = b_->camera().frame_count() - 1;
        const auto front = chroma(buffer(frame), k.format.width, k.front_x, k.front_y);
        const auto rear = chroma(buffer(frame), k.format.width, k.rear_x, k.rear_y);
        // U above V means blue outweighs red, and V above U the reverse, so comparing the two
        // tells the cameras apart without fixing exact colours.
        EXPECT_GT(front.first, front.second) << "front camera bluish";
        EXPECT_GT(rear.second, rear.first) << "rear camera reddish";
    }
}

TEST_F(CameraTest, StackedRearRowsAlternateLeftAndRight) {
    const CameraFormat f = b_->camera().format();
    clock_.advance_ms(100);
    const int64_t frame = b_->camera().frame_count() - 1;
    // The rear stamp's cells lie in rear rows 8..23: rows 724..731 of the picture, both
    // halves (odd rear rows left, even ones right), the cell of bit k at x 8 + 16 * (31 - k).
    const auto luma = [&](int x, int y) { return buffer(frame)[(y * f.width + x) * 2 + 1]; };
    // After 100 ms the newest frame is 2, binary 0010, so of these four cells only that of bit 1
    // must be bright, in both halves.
    for (int bit = 0; bit < 4; ++bit) {
        const bool one = (frame >> bit & 1) != 0;
        // The last 8 moves from the cell's left edge to its middle: bit 0 is sampled at x 512 and
        // bit 3 at x 464. Picture row 725 holds rear rows 10 and 11, well inside the stamp.
        const int x = 8 + 16 * (31 - bit) + 8;
        EXPECT_EQ(luma(x, 725) > 128, one) << "left half, bit " << bit;
        EXPECT_EQ(luma(640 + x, 725) > 128, one) << "right half, bit " << bit;
    }
}

TEST_F(CameraTest, LargePicturesAreWrittenWholeAndStayInsideTheBlock) {
    const CameraFormat full_hd{1920, 1080, CameraLayout::single};
    ASSERT_TRUE(Camera::fits(full_hd));
    // At two bytes a pixel this picture would need 16 MiB, against about 4 MB for the full HD one.
    EXPECT_FALSE(Camera::fits({4096, 2048, CameraLayout::single}));
    b_->camera().set_format(full_hd);
    // A marker in the very last byte of the block; it must still be there after six large
    // pictures, or a picture ran to the end of the memory.
    b_->video_memory().data()[board::kVideoMemorySize - 1] = 0x77;
    clock_.advance_ms(200);
    const int count = b_->camera().frame_count();
    // Each picture overlaps the next buffer: the newest is whole, the one before keeps its
    // top rows (where its stamp is).
    for (int64_t frame = count - 2; frame < count; ++frame) {
        EXPECT_EQ(Camera::stamp_of(buffer(frame), full_hd, 0), frame);
    }
    // The last row of the newest picture is the camera's, not memory left over.
    const uint8_t *last_row = buffer(count - 1) + (1079 * 1920) * 2;
    // The front camera's bluish tint has U above V. Memory filled with one value would have them
    // equal and fail here.
    EXPECT_GT(last_row[0], last_row[2]);
    EXPECT_EQ(b_->video_memory().data()[board::kVideoMemorySize - 1], 0x77);
}

TEST_F(CameraTest, StillRepeatsOnePictureAndStoppedHoldsTheCounter) {
    const CameraFormat f = b_->camera().format();
    clock_.advance_ms(500);
    const int at_still = b_->camera().frame_count();
    b_->camera().set_motion(CameraMotion::still);
    clock_.advance_ms(1000);
    const int later = b_->camera().frame_count();
    EXPECT_EQ(later - at_still, 30) << "the counter runs";
    // With 15 frames at the switch and 45 a second later, buffer 44 must still show stamp 14. The
    // copy is then compared byte for byte with buffer 43, which shows that the whole picture
    // repeats, not just its stamp.
    const std::vector<uint8_t> picture(buffer(later - 1), buffer(later - 1) + 1280 * 960 * 2);
    EXPECT_EQ(Camera::stamp_of(picture.data(), f, 0), static_cast<uint32_t>(at_still - 1));
    EXPECT_EQ(std::memcmp(picture.data(), buffer(later - 2), picture.size()), 0);

    b_->camera().set_motion(CameraMotion::stopped);
    clock_.advance_ms(5000);
    // Five seconds would be 150 frames if the counter were running.
    EXPECT_EQ(b_->camera().frame_count(), later);
    b_->camera().set_motion(CameraMotion::moving);
    clock_.advance_ms(100);
    // Only the 100 ms since the restart count, so the stopped time is not made up. The stamp below
    // is the frame number again, with no trace of the still picture.
    EXPECT_EQ(b_->camera().frame_count(), later + 3);
    EXPECT_EQ(Camera::stamp_of(buffer(later + 2), f, 0), static_cast<uint32_t>(later + 2));
}

TEST_F(CameraTest, CounterReadThroughTheDriverFollowsTheCamera) {
    const int fd = board::open("/dev/vesk", O_RDWR);
    // Stopped before the clock moves, so the count stays 0. Starting count at -1 shows that the
    // driver really wrote the 0.
    b_->camera().set_motion(CameraMotion::stopped);
    clock_.advance_ms(1000);
    int count = -1;
    ASSERT_EQ(board::ioctl(fd, VESK_GET_FRAME_COUNT, &count), 0);
    EXPECT_EQ(count, 0);
    board::close(fd);
}

// ---- Audio capture -----------------------------------------------------------------------

TEST_F(BoardTest, AudioCaptureMakesOneToneBlockReadyEveryBlockTime) {
    const int fd = board::open("/dev/tlv320aic23b", O_RDWR);
    // Room for two blocks, so the reads below show that one call returns a single block even when
    // more are ready and would fit.
    std::vector<uint8_t> block(AUDIO_BLOCK_BYTES * 2);
    uint32_t status = 0;
    EXPECT_EQ(board::read(fd, block.data(), block.size()), 0) << "nothing ready at power-up";
    // One microsecond short of the third block: the low byte of the status, the number of blocks
    // ready, must still be 2, and the next microsecond makes it 3.
    clock_.advance_us(3 * AUDIO_BLOCK_US - 1);
    board::ioctl(fd, AUDIO_CODEC_GET_STATUS, &status);
    EXPECT_EQ(status & 0xFF, 2u);
    clock_.advance_us(1);
    board::ioctl(fd, AUDIO_CODEC_GET_STATUS, &status);
    EXPECT_EQ(status & 0xFF, 3u);

    std::vector<int16_t> samples;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(board::read(fd, block.data(), block.size()), AUDIO_BLOCK_BYTES);
        for (int s = 0; s < AUDIO_BLOCK_BYTES / 2; ++s) {
            // Samples are 16 bits, low byte first: bytes 0x34 and 0x12 give 0x1234. The cast
            // restores the sign that the crossing count depends on.
            samples.push_back(static_cast<int16_t>(block[2 * s] | block[2 * s + 1] << 8));
        }
    }
    EXPECT_EQ(board::read(fd, block.data(), block.size()), 0);
    board::ioctl(fd, AUDIO_CODEC_GET_STATUS, &status);
    EXPECT_EQ(status & 0xFF, 0u);
    // A 1 kHz tone at 44,000 samples a second, unbroken across blocks.
    int crossings = 0;
    int largest_step = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
        largest_step = std::max(largest_step, std::abs(samples[i] - samples[i - 1]));
    }
    // A tone crosses zero twice a period, so 4400 samples, a tenth of a second, would give 200
    // crossings. The tolerance of 2 allows for where the recording starts and ends.
    EXPECT_NEAR(crossings, 2 * 1000 * samples.size() / 44000, 2);
    // A lost or repeated stretch between two blocks could show as a jump larger than the tone's
    // own steps.
    EXPECT_LT(largest_step, 1200);

    // Twenty blocks pass unread but only eight are kept, so a reader that falls further behind
    // loses sound.
    clock_.advance_us(20 * AUDIO_BLOCK_US);
    board::ioctl(fd, AUDIO_CODEC_GET_STATUS, &status);
    EXPECT_EQ(status & 0xFF, 8u) << "older blocks were lost";
    b_->audio().set_capture_block_bytes(4000);
    EXPECT_EQ(board::read(fd, block.data(), block.size()), 4000);
    board::close(fd);
}

// ---- Scenario ----------------------------------------------------------------------------

TEST_F(BoardTest, ScenarioCameraEventSetsTheMotion) {
    board::Scenario bad;
    // An unknown motion and a missing one are both refused when the text is parsed, before any
    // event can run.
    EXPECT_FALSE(bad.parse("1 camera off\n"));
    EXPECT_EQ(bad.error_line(), 1);
    EXPECT_FALSE(bad.parse("1 camera\n"));
    board::Scenario s;
    ASSERT_TRUE(s.parse("1 camera still\n2 camera stopped\n3 camera moving\n")) << s.error();
    board::ScenarioRunner runner(*b_, s.events());
    const CameraMotion expected[] = {CameraMotion::still, CameraMotion::stopped,
                                     CameraMotion::moving};
    for (int t = 1; t <= 3; ++t) {
        clock_.advance_ms(1000);
        // Events take effect only when the runner is called, so each second is applied and checked
        // before the clock moves on.
        runner.apply_until(clock_.monotonic_us());
        EXPECT_EQ(b_->camera().motion(), expected[t - 1]) << t;
    }
}

}  // namespace
