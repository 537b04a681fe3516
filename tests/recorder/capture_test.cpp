// The capture thread VIDEO on a stepped board clock: the frame counter rules, the pictures it
// hands to the encoder, audio, parking, and the cut, event and GPS-log requests it pushes into
// the frame ring. The test takes what the ring hands out, as the card writer would.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/board/camera.h"
#include "platform/codecengine/codecengine.h"
#include "recorder/base/app.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "recorder/board/driver.h"
#include "recorder/devices/live_data.h"
#include "recorder/devices/sound.h"
#include "recorder/record/capture.h"
#include "recorder/record/ring.h"
#include "recorder/record/video.h"
#include "recorder/startup/main.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

using recordertest::kStartUs;

constexpr uint32_t kStartSec = kStartUs / 1000000;
// Steps of the long timelines: three frames at a time (one is skipped), which the cut and
// event rules do not mind.
constexpr int64_t kLongStepMs = 100;

// A frame copied out of the ring, header and payload both, so a test can look at it long after the
// ring has moved on.
struct Taken {
    FRAMEINFO info;
    std::vector<uint8_t> payload;
    // Reads the first four payload bytes in host byte order. A shorter payload leaves the missing
    // bytes zero, so an empty one gives 0. On a little-endian host the bytes 0, 1, 0, 0 read as
    // 256.
    uint32_t value() const {
        uint32_t v = 0;
        std::memcpy(&v, payload.data(), std::min<size_t>(4, payload.size()));
        return v;
    }
};

TEST(IsIFrame, StartCodesAndCodingTypes) {
    const struct {
        std::vector<uint8_t> head;
        int key;
    } cases[] = {
        {{0, 0, 1, 0xB0, 0x01, 0, 0, 0}, 1},  // visual object sequence
        {{0, 0, 1, 0xB6, 0x10, 0, 0, 0}, 1},  // VOP, coding type 00 (I)
        {{0, 0, 1, 0xB6, 0x50, 0, 0, 0}, 0},  // VOP, coding type 01 (P)
        {{0, 0, 1, 0xB6, 0x80, 0, 0, 0}, 0},  // VOP, coding type 10 (B)
        {{0, 0, 1, 0xB3, 0x00, 0, 0, 0}, 0},  // another start code
        {{0, 0, 0, 0xB0, 0x00, 0, 0, 0}, 0},
    };
    for (const auto &k : cases) {
        std::vector<uint8_t> frame = k.head;
        // Padded with zeros because isIFrame() also looks at bytes 18 and 22, which would lie past
        // the end of these short heads.
        frame.resize(32);
        EXPECT_EQ(isIFrame(frame.data()), k.key) << std::hex << int(k.head[3]) << int(k.head[4]);
    }
    // A video object and its layer header first: the word at byte 18 and the byte at 22.
    std::vector<uint8_t> layered(32, 0xFF);
    const uint8_t object[] = {0, 0, 1, 1};
    const uint8_t vop[] = {0, 0, 1, 0xB6};
    std::memcpy(layered.data(), object, 4);
    std::memcpy(layered.data() + 18, vop, 4);
    // The coding type is the top two bits of the byte: 0x3F is the last value with 00 (I), 0x40
    // the first with 01 (P).
    for (const auto &[coding, key] : {std::pair{0x3F, 1}, std::pair{0x40, 0}}) {
        layered[4] = 0x00;  // would read as an I-VOP at byte 4
        layered[22] = static_cast<uint8_t>(coding);
        EXPECT_EQ(isIFrame(layered.data()), key) << coding;
    }
    // Byte 22 still holds 0x40 from the last pass, a P coding type, so the 1 can only come from
    // the start code 0xB0 at byte 18.
    layered[18 + 3] = 0xB0;
    EXPECT_EQ(isIFrame(layered.data()), 1);
}

// Runs VIDEO in lockstep with the test. The test moves the clock only while VIDEO sleeps on it,
// then waits for the next sleep, so the thread's polls fall on known board times. Globals may be
// changed between two run_for() calls, because VIDEO is asleep then.
class CaptureTest : public recordertest::RecorderTest {
  protected:
    // Board time stands still unless a test steps it. With a clock that ran by itself the exact
    // counts and seconds below could not hold.
    bool auto_advance() const override { return false; }
    void configure(board::BoardConfig &config) override { config.camera = camera(); }
    virtual board::CameraFormat camera() const { return {}; }
    virtual board::EncoderKind encoder() const { return board::EncoderKind::null; }

    void SetUp() override {
        RecorderTest::SetUp();
        board::set_encoder_kind(encoder());
        set_model("KX-Q118E", 5);
        g_system.config = recordertest::valid_settings();
        g_system.config.sndVolume = 5;
        g_system.audio_rec_onoff = 1;
        g_system.cur_Ch = 1;
        const board::CameraFormat f = camera();
        // A single-layout camera records at its own size, so CapturePictures gets 640 x 480. Any
        // other layout gets 1280 x 960.
        DEFWIDTH = f.layout == board::CameraLayout::single ? f.width : 1280;
        DEFHEIGHT = f.layout == board::CameraLayout::single ? f.height : 960;
        nBitRate = 4000000;
        g_CAMToggle = 0;
        gVeskDev = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
        gVeskAudioCodecDev = board::open("/dev/tlv320aic23b", O_RDWR);
        ASSERT_EQ(videoInit(), 0);
        g_gpsReStart = 0;
        clearFrameStatus();
        set_audio_state(0);
    }

    void TearDown() override {
        // running_ stays false when start() was not called or failed, and then there is no thread
        // to join.
        if (running_) {
            flagVideo = kFlagStop;
            // VIDEO notices the stop flag only when it wakes, and it wakes only when the clock
            // moves. Joining without these steps would wait forever.
            while (flagVideo.load() != kFlagEnded) {
                if (board::clock().wait_for_sleepers(1, 10)) {
                    board::clock().advance_ms(10);
                }
            }
            pthread_join(video_.thread, nullptr);
        }
        // The encoder, the audio codec and the device handles go only after the join, since VIDEO
        // uses them until it ends.
        videoRelease();
        ACodecRelease();
        board::close(gVeskDev.exchange(0));
        board::close(gVeskAudioCodecDev.exchange(0));
        // These two settings live outside the fixture, so they are put back here. Otherwise the
        // engine failure of one test would carry over into the next.
        codecengine::set_engine_unavailable(false);
        board::set_encoder_kind(board::EncoderKind::mpeg4);
        RecorderTest::TearDown();
    }

    void start() {
        // The result is left unchecked on purpose of the callers: with the engine unavailable
        // VIDEO must still start and record audio and GPS.
        VCodecInit();
        ASSERT_EQ(ACodecInit(), 0);
        flagMain = kFlagRun;
        flagVideo = kFlagRun;
        video_ = Thread{"VIDEO", {}, nullptr, video_task, nullptr};
        ASSERT_EQ(start_thread(video_, nullptr), 0);
        // Set only once the thread exists, so TearDown() never joins a thread that was not
        // started.
        running_ = true;
        ASSERT_TRUE(board::clock().wait_for_sleepers(1));
        drain();
    }

    // Lets `ms` of board time pass in steps, each while VIDEO sleeps, taking what the ring
    // hands out after each step.
    void run_for(int64_t ms, int64_t step_ms = 10) {
        // The time is rounded up to whole steps: run_for(34) makes four steps of 10 ms, so 40 ms
        // pass. With 0 no time passes, and the call only waits for VIDEO to sleep and takes what
        // is ready.
        for (int64_t t = 0; t < ms; t += step_ms) {
            ASSERT_TRUE(board::clock().wait_for_sleepers(1)) << "VIDEO never slept";
            board::clock().advance_ms(step_ms);
            drain();
        }
        // The drain inside the loop may run before VIDEO has handled the step just made. This last
        // wait lets it finish, so the final drain sees its results.
        ASSERT_TRUE(board::clock().wait_for_sleepers(1));
        drain();
    }

    void drain() {
        // The payload follows directly after the FRAMEINFO header and is info.size bytes long. The
        // loop ends when the ring has nothing more to hand out. The newest frame stays in the ring
        // until a newer one follows, so taken_ lags by one.
        while (const FRAMEINFO *f = frameBufferGet()) {
            const auto *payload = reinterpret_cast<const uint8_t *>(f + 1);
            taken_.push_back({*f, std::vector<uint8_t>(payload, payload + f->size)});
        }
    }

    // Keeps the order in which the ring handed the frames out, which the order checks rely on.
    std::vector<Taken> of_type(std::initializer_list<uint16_t> types) const {
        std::vector<Taken> out;
        for (const auto &t : taken_) {
            if (std::find(types.begin(), types.end(), t.info.type) != types.end()) {
                out.push_back(t);
            }
        }
        return out;
    }
    std::vector<Taken> video() const { return of_type({FRAME_TYPE_I, FRAME_TYPE_P}); }
    // Control requests as (seconds since the start, type, value).
    std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> controls() const {
        std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> out;
        for (const auto &t : of_type({FRAME_TYPE_SEGMENT, FRAME_TYPE_GPSLOG_NEXT})) {
            out.emplace_back(t.info.time_sec - kStartSec, t.info.type, t.value());
        }
        return out;
    }
    // Counts exact matches of the whole line, so the expected text must include tabs and
    // punctuation.
    size_t console_count(const std::string &line) const {
        const auto lines = console_lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    Thread video_{};
    bool running_ = false;
    std::vector<Taken> taken_;
};

// ---- Pictures on the real encoder, read back through the decoder --------------------------

class CapturePictures : public CaptureTest {
  protected:
    board::CameraFormat camera() const override { return {640, 480, board::CameraLayout::single}; }
    board::EncoderKind encoder() const override { return board::EncoderKind::mpeg4; }

    // The frame number each video frame taken so far shows, decoding from the first.
    std::vector<uint32_t> shown() {
        // The maximum height comes before the maximum width in this structure, hence 480 and then
        // 640.
        VIDDEC2_Params p{sizeof(VIDDEC2_Params), 480, 640, 30000, 0, XDM_BYTE, XDM_YUV_422ILE};
        VIDDEC2_Handle decoder = VIDDEC2_create(hEngine, "mpeg4dec", &p);
        EXPECT_NE(decoder, nullptr);
        std::vector<uint32_t> stamps;
        // Interleaved 4:2:2 takes two bytes per pixel, 614400 for one picture.
        std::vector<uint8_t> picture(640 * 480 * 2);
        // Decoding starts at the first frame on each call, with a new decoder, because a P picture
        // builds on the ones before it. The frame is taken by value since the codec wants a
        // pointer to non-const data.
        for (auto frame : video()) {
            uint8_t *in_bufs[1] = {frame.payload.data()};
            int32_t in_sizes[1] = {static_cast<int32_t>(frame.payload.size())};
            XDM_BufDesc in{in_bufs, 1, in_sizes};
            uint8_t *out_bufs[1] = {picture.data()};
            int32_t out_sizes[1] = {static_cast<int32_t>(picture.size())};
            XDM_BufDesc out{out_bufs, 1, out_sizes};
            VIDDEC2_InArgs in_args{sizeof(VIDDEC2_InArgs), in_sizes[0], 0};
            VIDDEC2_OutArgs out_args{};
            out_args.size = sizeof out_args;
            EXPECT_EQ(VIDDEC2_process(decoder, &in, &out, &in_args, &out_args), VIDDEC2_EOK);
            stamps.push_back(board::Camera::stamp_of(picture.data(), camera(), 0));
        }
        VIDDEC2_delete(decoder);
        return stamps;
    }
};

TEST_F(CapturePictures, CounterRulesSkipsAndOrder) {
    start();
    run_for(70);  // the counter reads 0, then 1 (only remembered), then 2: frame 1

    // Three new frames at one poll: the oldest is skipped, the two newest go oldest first.
    ASSERT_TRUE(board::clock().wait_for_sleepers(1));
    // One single step, so VIDEO cannot poll in between. The counter goes from 2 to 5, which makes
    // frames 2, 3 and 4 new at one poll: 2 is skipped, 3 and 4 are encoded.
    board::clock().advance_ms(100);
    run_for(0);
    EXPECT_EQ(console_count("\t- skipping 1 frames."), 1u);
    ASSERT_EQ(b_->camera().frame_count(), 5);
    run_for(34);  // frame 5; the ring hands out what came before it
    auto stamps = shown();
    ASSERT_GE(stamps.size(), 3u);
    // The gap between 1 and 3 is the skipped frame 2.
    EXPECT_EQ(std::vector<uint32_t>(stamps.begin(), stamps.begin() + 3),
              (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(video().front().info.type, FRAME_TYPE_I);

    // The capture port restarts: a counter that went back is refused, then followed again.
    const size_t before = video().size();
    b_->camera().restart();
    ASSERT_TRUE(board::clock().wait_for_sleepers(1));
    board::clock().advance_ms(100);
    run_for(0);
    // About 100 ms after the restart the counter reads 3, below the 5 seen earlier, so that poll
    // is refused.
    EXPECT_EQ(console_count("invaild VID (3)"), 1u);
    run_for(200);
    EXPECT_GT(video().size(), before);
    stamps = shown();
    // A counter of n means frame n - 1 is the newest to encode. That one still waits in the ring,
    // so the last picture taken shows n - 2.
    EXPECT_EQ(stamps.back(), static_cast<uint32_t>(b_->camera().frame_count() - 2))
        << "the newest but one (the newest is held back)";
}

// ---- Null encoder timelines ----------------------------------------------------------------

TEST_F(CaptureTest, PicturesAudioAndGpsFramesOfOneSecond) {
    start();
    run_for(3050);  // the last GPS frame is handed out once a newer frame follows it
    const auto v = video();
    const auto audio = of_type({FRAME_TYPE_AUDIO});
    // About 30 pictures and 10.7 audio blocks a second, one GPS frame per second mark.
    EXPECT_NEAR(static_cast<double>(v.size()), 90, 3);
    // 3000 / 93.091 is about 32.2, so with the tolerance of 2 the test accepts 31 to 34 blocks.
    EXPECT_NEAR(static_cast<double>(audio.size()), 3000.0 / 93.091, 2);
    EXPECT_EQ(of_type({FRAME_TYPE_GPS}).size(), 3u);
    for (const auto &a : audio) {
        EXPECT_EQ(a.info.size, 8192u);
    }
    EXPECT_EQ(v.front().info.type, FRAME_TYPE_I);
    int keys = 0;
    for (const auto &f : v) {
        keys += f.info.type == FRAME_TYPE_I ? 1 : 0;
        EXPECT_EQ(f.info.size, 12u);
    }
    // With a key frame first and then one in 30, three keys mean 61 to 90 pictures handed out. A
    // 91st would be the fourth key.
    EXPECT_EQ(keys, 3) << "a key frame every 30 pictures";
    EXPECT_EQ(console_count("\t- skipping 1 frames."), 0u);
}

TEST_F(CaptureTest, ParkingEncodesOnePictureEvery250MsAndNoAudio) {
    g_system.nModePark = 1;
    start();
    run_for(3000);
    const auto v = video();
    // Camera pictures come about 33 ms apart, so the first one at least 250 ms after the last is
    // about 267 ms later. 3000 / 267 gives about 11, within the bounds of 10 and 12.
    ASSERT_GE(v.size(), 10u);
    EXPECT_LE(v.size(), 12u);
    for (size_t i = 1; i < v.size(); ++i) {
        // Widened before the multiplication, because seconds since the epoch times 1000 do not fit
        // in 32 bits.
        const int64_t a = int64_t{v[i - 1].info.time_sec} * 1000 + v[i - 1].info.time_usec / 1000;
        const int64_t b = int64_t{v[i].info.time_sec} * 1000 + v[i].info.time_usec / 1000;
        EXPECT_GE(b - a, 250);
        EXPECT_LT(b - a, 300);
    }
    EXPECT_TRUE(of_type({FRAME_TYPE_AUDIO}).empty());
}

TEST_F(CaptureTest, SecondaryOnlyModel9ReadsFurtherIntoTheBuffer) {
    const struct {
        uint32_t model;
        uint16_t channel;
        uint8_t toggle;
        uint32_t offset;
    } cases[] = {{9, 2, 1, 0x1C2000}, {9, 2, 0, 0x500}, {9, 1, 1, 0}, {5, 2, 1, 0}};
    start();
    run_for(100);
    for (const auto &k : cases) {
        g_system.model_id = k.model;
        g_system.cur_Ch = k.channel;
        g_CAMToggle = k.toggle;
        run_for(34);
        const int counter = b_->camera().frame_count();
        // The capture buffer is a ring of four pictures of 0x280000 bytes, and frame counter - 1
        // is the newest. A counter of 7 gives slot 6 % 4 = 2, which starts at 0x500000.
        const uint8_t *expected = pOrgVData + ((counter - 1) % 4) * 0x280000 + k.offset;
        EXPECT_EQ(codecengine::last_encoder_input(), expected) << k.model << " " << k.channel;
    }
}

TEST_F(CaptureTest, EventCutsAndAGpsRetimeWaitsForTheEventsEnd) {
    g_system.config.PostEventTime = 2;
    g_system.config.sndFlag = 0x3;
    start();
    run_for(310000, kLongStepMs);
    EXPECT_EQ(controls(), (std::vector<std::tuple<uint32_t, uint16_t, uint32_t>>{{300, 16, 0}}));
    g_system.bEvent = 1;  // a trigger 10 s after the cut
    run_for(10000, kLongStepMs);
    g_gpsReStart = 1;  // during the event
    run_for(340000, kLongStepMs);
    // The value tells the cuts apart: 0 is a normal cut, 1 starts an event recording, 256 is the
    // GPS retime. The retime asked for at 320 s is held until the event ends at 355 s and follows
    // that cut. The next cut comes 300 s after 355, at 655 s, so the event restarts the interval.
    const std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> expected = {
        {300, 16, 0}, {310, 16, 1}, {355, 16, 0}, {355, 16, 256}, {655, 16, 0}};
    EXPECT_EQ(controls(), expected);
    EXPECT_EQ(g_system.bEvent.load(), 0);
    EXPECT_EQ(requested_sound(), 1) << "the event sound";
}

TEST_F(CaptureTest, TriggersEveryTwentySecondsKeepTheEventGoing) {
    start();
    run_for(5000, kLongStepMs);
    g_system.bEvent = 1;
    for (int trigger = 1; trigger <= 30; ++trigger) {
        run_for(20000, kLongStepMs);
        SetRecordStartTime();  // the G-sensor triggers again while the event runs
    }
    run_for(10000, kLongStepMs);
    // The event begins at 5 s and stays on for the whole 615 s. The five-minute cuts at 305 and
    // 605 s therefore carry the event value 1, and no cut with 0 appears.
    const std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> expected = {
        {5, 16, 1}, {305, 16, 1}, {605, 16, 1}};
    EXPECT_EQ(controls(), expected);
}

TEST_F(CaptureTest, NextGpsLogEveryTwelveHours) {
    g_system.config.options |= OPT_GPS_LOG;
    start();
    run_for(1000);
    const auto logs = [&] {
        size_t n = 0;
        for (const auto &[at, type, value] : controls()) {
            n += type == FRAME_TYPE_GPSLOG_NEXT ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(logs(), 0u);
    // With the 500 ms that follow, the clock reaches 43199.5 s, half a second short of twelve
    // hours (43200 s).
    board::clock().set_us(kStartUs + 43199LL * 1000000);
    run_for(500);
    EXPECT_EQ(logs(), 0u);
    board::clock().set_us(kStartUs + 43200LL * 1000000 + 600000);
    run_for(500);
    EXPECT_EQ(logs(), 1u);
    // A jump over a whole interval adds one request, not several.
    board::clock().set_us(kStartUs + 2 * 43200LL * 1000000 + 600000);
    run_for(500);
    EXPECT_EQ(logs(), 2u);
}

TEST_F(CaptureTest, EngineThatCannotOpenLeavesAudioAndGpsAndNoSensorFailure) {
    // Must come before start(), where VCodecInit() tries to open the engine.
    codecengine::set_engine_unavailable(true);
    start();
    EXPECT_EQ(console_count("!!!!  vesk: can't open engine encode: 0x4  !!!!"), 1u);
    // 5.2 s hold about 156 pictures, each of which is tried and fails, so at least 145 messages
    // are expected. Audio has room for about 55 blocks, and five second marks give five GPS
    // frames.
    run_for(5200);
    EXPECT_TRUE(video().empty());
    EXPECT_GE(
        console_count("!!!!  frame encode FAILED, status = 0xffffffff, ext error = 0x0  !!!!"),
        145u);
    EXPECT_GE(of_type({FRAME_TYPE_AUDIO}).size(), 50u);
    EXPECT_EQ(of_type({FRAME_TYPE_GPS}).size(), 5u);
    // Failed encodes must not be taken for a dead camera: sound 11 is not requested, and the
    // recorder stays in record mode.
    EXPECT_NE(requested_sound(), 11);
    EXPECT_EQ(flagMain.load(), kFlagRun);
    EXPECT_EQ(nStateApp.load(), VESKREC);
}

TEST_F(CaptureTest, ShortAudioBlocksAreDropped) {
    // Shorter than AUDIO_BLOCK_BYTES. Such a block is dropped whole rather than padded, and the
    // pictures go on.
    b_->audio().set_capture_block_bytes(8000);
    start();
    run_for(1000);
    EXPECT_TRUE(of_type({FRAME_TYPE_AUDIO}).empty());
    EXPECT_GE(video().size(), 27u);
    b_->audio().set_capture_block_bytes(AUDIO_BLOCK_BYTES);
    // Audio comes back without a restart once the blocks have full size: 1000 / 93 gives about 10,
    // and 9 are required.
    run_for(1000);
    EXPECT_GE(of_type({FRAME_TYPE_AUDIO}).size(), 9u);
}

TEST_F(CaptureTest, AudioOffRecordsNoAudio) {
    g_system.audio_rec_onoff = 0;
    start();
    run_for(1000);
    EXPECT_TRUE(of_type({FRAME_TYPE_AUDIO}).empty());
}

}  // namespace
