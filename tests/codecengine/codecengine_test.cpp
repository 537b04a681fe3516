// The codec engine: engine opening, encoder and decoder records, MPEG-4 output in the form the
// recorder's key-frame test reads, round trips through the decoder, and the null encoder.
#include "platform/codecengine/codecengine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/board/board.h"

namespace {

// A 4:2:2 interleaved picture (U Y V Y): a diagonal luma ramp and checkered blocks that
// move with `n`, and chroma that differs left and right.
std::vector<uint8_t> picture(int width, int height, int n) {
    // Two bytes per pixel: a chroma byte at the even position, then luma at the odd one.
    std::vector<uint8_t> p(static_cast<size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *px = &p[(static_cast<size_t>(y) * width + x) * 2];
            // Squares of 64 by 64 pixels alternate between fine detail and ramp.
            const bool detail = x / 64 % 2 == y / 64 % 2;
            px[0] = static_cast<uint8_t>(x < width / 2 ? 90 : 170);
            // Detail squares switch between 60 and 160 in cells of 8 pixels and shift by one pixel
            // per picture. The ramp stays within 16 to 215 and moves by 4 levels per picture, so
            // there is motion for inter frames to code.
            px[1] = static_cast<uint8_t>(detail ? 60 + ((x + n) / 8 + y / 8) % 2 * 100
                                                : 16 + (x + y + 4 * n) % 200);
        }
    }
    return p;
}

// Creation parameters set the upper limits for the encoder's life; run_params() later picks values
// within them. Frame rates count thousandths, so 30000 means 30 pictures a second.
VIDENC1_Params encoder_params(int width, int height, int rate) {
    VIDENC1_Params p{};
    p.size = sizeof p;
    p.encodingPreset = 1;
    p.rateControlPreset = 2;
    p.maxHeight = height;
    p.maxWidth = width;
    p.maxFrameRate = 30000;
    p.maxBitRate = rate;
    p.dataEndianness = XDM_BYTE;
    p.maxInterFrameInterval = 1;
    p.inputChromaFormat = XDM_YUV_422ILE;
    p.inputContentType = IVIDEO_PROGRESSIVE;
    return p;
}

// The values applied with XDM_SETPARAMS. intra is the distance between key frames: 10 makes
// pictures 0, 10 and 20 key frames.
VIDENC1_DynamicParams run_params(int width, int height, int rate, int intra) {
    VIDENC1_DynamicParams d{};
    d.size = sizeof d;
    d.inputHeight = height;
    d.inputWidth = width;
    d.refFrameRate = d.targetFrameRate = 30000;
    d.targetBitRate = rate;
    d.intraFrameInterval = intra;
    d.interFrameInterval = 1;
    return d;
}

// What one encode() call gave. bytes is cut to the generated length and is empty when result is
// not VIDENC1_EOK; error then tells the reason.
struct Encoded {
    int32_t result;
    int32_t type;
    std::vector<uint8_t> bytes;
    int32_t error;
};

// An engine with one encoder set up as the recorder sets it up.
class Encoding : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so each handle may still be null. The codecs go before
    // the engine they were created on. The encoder kind and the availability switch are
    // process-wide, so they are put back for the next test.
    void TearDown() override {
        if (encoder_ != nullptr)
            VIDENC1_delete(encoder_);
        if (decoder_ != nullptr)
            VIDDEC2_delete(decoder_);
        if (engine_ != nullptr)
            Engine_close(engine_);
        board::set_encoder_kind(board::EncoderKind::mpeg4);
        codecengine::set_engine_unavailable(false);
    }

    // Overwrites the handles, so a test that calls it twice must first delete the encoder and
    // close the engine. A failed ASSERT here leaves only this function, not the calling test.
    void open(int width, int height, int rate = 4000000, int intra = 30) {
        CERuntime_init();
        // Starts at -1 so that the check for Engine_EOK shows the call really stored a value.
        Engine_Error ec = -1;
        engine_ = Engine_open("encode", nullptr, &ec);
        ASSERT_NE(engine_, nullptr);
        EXPECT_EQ(ec, Engine_EOK);
        const VIDENC1_Params p = encoder_params(width, height, rate);
        encoder_ = VIDENC1_create(engine_, "mpeg4enc", &p);
        ASSERT_NE(encoder_, nullptr);
        const VIDENC1_DynamicParams d = run_params(width, height, rate, intra);
        VIDENC1_Status status{};
        status.size = sizeof status;
        ASSERT_EQ(VIDENC1_control(encoder_, XDM_SETPARAMS, &d, &status), VIDENC1_EOK);
        width_ = width;
        height_ = height;
    }

    // Encodes one picture with the size given to open(), which must come first. A small out_size
    // lets a test provoke a full output buffer.
    Encoded encode(const std::vector<uint8_t> &in, int32_t out_size = kEncoderMinOutputBytes) {
        std::vector<uint8_t> out(static_cast<size_t>(out_size));
        IVIDEO1_BufDescIn in_desc{};
        in_desc.numBufs = 1;
        in_desc.frameWidth = width_;
        in_desc.frameHeight = height_;
        in_desc.framePitch = width_ * 2;
        // The descriptor wants a non-const pointer, though the picture is only input here.
        in_desc.bufDesc[0].buf = const_cast<uint8_t *>(in.data());
        // The real length is passed, not the one computed from the size, so a picture that is too
        // short can be detected.
        in_desc.bufDesc[0].bufSize = static_cast<int32_t>(in.size());
        uint8_t *bufs[1] = {out.data()};
        int32_t sizes[1] = {out_size};
        XDM_BufDesc out_desc{bufs, 1, sizes};
        VIDENC1_InArgs in_args{sizeof(VIDENC1_InArgs), 7, 0};
        VIDENC1_OutArgs out_args{};
        out_args.size = sizeof out_args;
        const int32_t result = VIDENC1_process(encoder_, &in_desc, &out_desc, &in_args, &out_args);
        // After a failure nothing is kept, so a test cannot mistake the untouched buffer for a
        // frame.
        out.resize(result == VIDENC1_EOK ? static_cast<size_t>(out_args.bytesGenerated) : 0);
        return {result, out_args.encodedFrameType, out, out_args.extendedError};
    }

    // Needs the engine from open(), since the decoder is created on the same one.
    void open_decoder(int width, int height) {
        // Positional initialisers: the height comes before the width.
        VIDDEC2_Params p{sizeof(VIDDEC2_Params), height, width, 30000, 0, XDM_BYTE, XDM_YUV_422ILE};
        decoder_ = VIDDEC2_create(engine_, "mpeg4dec", &p);
        ASSERT_NE(decoder_, nullptr);
    }

    // Decodes a frame into a 4:2:2 picture; the result and the picture size.
    int32_t decode(std::vector<uint8_t> frame, std::vector<uint8_t> &out, int &w, int &h) {
        // The output buffer is sized from open(), not from the frame. The frame itself is taken by
        // value because the descriptor needs writable bytes.
        out.assign(static_cast<size_t>(width_) * height_ * 2, 0);
        uint8_t *in_bufs[1] = {frame.data()};
        int32_t in_sizes[1] = {static_cast<int32_t>(frame.size())};
        XDM_BufDesc in_desc{in_bufs, 1, in_sizes};
        uint8_t *out_bufs[1] = {out.data()};
        int32_t out_sizes[1] = {static_cast<int32_t>(out.size())};
        XDM_BufDesc out_desc{out_bufs, 1, out_sizes};
        VIDDEC2_InArgs in_args{sizeof(VIDDEC2_InArgs), static_cast<int32_t>(frame.size()), 1};
        VIDDEC2_OutArgs out_args{};
        out_args.size = sizeof out_args;
        const int32_t r = VIDDEC2_process(decoder_, &in_desc, &out_desc, &in_args, &out_args);
        w = out_args.displayWidth;
        h = out_args.displayHeight;
        return r;
    }

    Engine_Handle engine_ = nullptr;
    VIDENC1_Handle encoder_ = nullptr;
    VIDDEC2_Handle decoder_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// The length is compared first, so a short or empty buffer gives false without being read past its
// end.
bool starts_with(const std::vector<uint8_t> &b, std::initializer_list<uint8_t> prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

// Averages over luma only, which sits at the odd bytes. A 640x480 picture has 614400 bytes and so
// 307200 samples. b must be at least as long as a, and a must not be empty.
double mean_luma_error(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double sum = 0;
    for (size_t i = 1; i < a.size(); i += 2) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size() / 2);
}

TEST_F(Encoding, KeyFramesBeginWithTheSequenceStartOthersWithAnInterVop) {
    open(640, 480, 4000000, 10);
    open_decoder(640, 480);
    for (int n = 0; n < 21; ++n) {
        const auto in = picture(640, 480, n);
        const Encoded e = encode(in);
        ASSERT_EQ(e.result, VIDENC1_EOK) << n;
        const bool key = n % 10 == 0;
        EXPECT_EQ(e.type, key ? IVIDEO_I_FRAME : IVIDEO_P_FRAME) << n;
        if (key) {
            // 0xB0 is the MPEG-4 start code of a visual object sequence and 0xB6 that of a single
            // picture (VOP).
            EXPECT_TRUE(starts_with(e.bytes, {0, 0, 1, 0xB0})) << n;
        } else {
            ASSERT_TRUE(starts_with(e.bytes, {0, 0, 1, 0xB6})) << n;
            // The two bits after the VOP start code give the coding type: 0 is intra, 1 is
            // predicted.
            EXPECT_EQ(e.bytes[4] >> 6, 1) << "P-VOP coding type, picture " << n;
        }
        std::vector<uint8_t> out;
        int w = 0, h = 0;
        // Each picture is decoded at once and in order, because a P-frame builds on the picture
        // decoded before it.
        ASSERT_EQ(decode(e.bytes, out, w, h), VIDDEC2_EOK) << n;
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        // The coding is lossy, so the picture only has to stay close to its source.
        EXPECT_LT(mean_luma_error(in, out), 12.0) << "picture " << n;
        EXPECT_NEAR(out[0], 90, 12) << "left chroma";
        // The last pair of pixels takes four bytes and begins with chroma, so this reads the right
        // edge.
        EXPECT_NEAR(out[out.size() - 4], 170, 12) << "right chroma";
    }
}

TEST_F(Encoding, BitRateIsHonoured) {
    size_t totals[2] = {};
    const int rates[2] = {2000000, 8000000};
    for (int k = 0; k < 2; ++k) {
        open(1280, 960, rates[k], 30);
        for (int n = 0; n < 60; ++n) {
            const Encoded e = encode(picture(1280, 960, n));
            ASSERT_EQ(e.result, VIDENC1_EOK);
            totals[k] += e.bytes.size();
        }
        // Handles are cleared after release, because the next open() overwrites them and
        // TearDown() would otherwise free them again.
        VIDENC1_delete(encoder_);
        encoder_ = nullptr;
        Engine_close(engine_);
        engine_ = nullptr;
        // Two seconds of pictures; rate control may overshoot a little at the start.
        EXPECT_LT(static_cast<double>(totals[k]) * 8 / 2, rates[k] * 1.5) << rates[k];
    }
    // Four times the rate must give more than twice the bytes; an encoder that ignored the rate
    // would give equal totals.
    EXPECT_GT(totals[1], totals[0] * 2);
}

TEST_F(Encoding, BufferInfoAndRefusedCalls) {
    open(640, 480);
    VIDENC1_Status status{};
    status.size = sizeof status;
    ASSERT_EQ(VIDENC1_control(encoder_, XDM_GETBUFINFO, nullptr, &status), VIDENC1_EOK);
    EXPECT_EQ(status.bufInfo.minInBufSize[0], 640 * 480 * 2);
    EXPECT_EQ(status.bufInfo.minOutBufSize[0], 0xA0000);

    // The encoder was created for at most 640x480, so a larger run size is refused.
    VIDENC1_DynamicParams too_big = run_params(1280, 960, 4000000, 30);
    EXPECT_EQ(VIDENC1_control(encoder_, XDM_SETPARAMS, &too_big, &status), VIDENC1_EFAIL);
    VIDENC1_Status wrong_size{};
    // The size field must match the record, even for a plain query.
    wrong_size.size = 100;
    EXPECT_EQ(VIDENC1_control(encoder_, XDM_GETBUFINFO, nullptr, &wrong_size), VIDENC1_EFAIL);

    const Encoded tiny = encode(picture(640, 480, 0), 16);
    EXPECT_EQ(tiny.result, VIDENC1_EFAIL);
    EXPECT_EQ(tiny.error, CE_ERR_OUTPUT_FULL);
    const Encoded short_input = encode(std::vector<uint8_t>(1000));
    EXPECT_EQ(short_input.result, VIDENC1_EFAIL);
    EXPECT_EQ(short_input.error, CE_ERR_BAD_PARAM);

    VIDENC1_Params p = encoder_params(640, 480, 0);
    EXPECT_EQ(VIDENC1_create(engine_, "h264enc", &p), nullptr);
    p.inputChromaFormat = 1;
    EXPECT_EQ(VIDENC1_create(engine_, "mpeg4enc", &p), nullptr);
    // Fresh parameters undo the chroma change above, so the odd width is the only reason left to
    // refuse.
    p = encoder_params(641, 480, 0);
    EXPECT_EQ(VIDENC1_create(engine_, "mpeg4enc", &p), nullptr);
}

TEST_F(Encoding, EngineOpeningFailures) {
    Engine_Error ec = 0;
    EXPECT_EQ(Engine_open("decode", nullptr, &ec), nullptr);
    EXPECT_EQ(ec, Engine_ENOTFOUND);
    codecengine::set_engine_unavailable(true);
    EXPECT_EQ(Engine_open("encode", nullptr, &ec), nullptr);
    EXPECT_EQ(ec, Engine_EUNAVAIL);
    codecengine::set_engine_unavailable(false);
    // The error pointer is optional. Keeping the handle in engine_ lets TearDown() close it.
    engine_ = Engine_open("encode", nullptr, nullptr);
    EXPECT_NE(engine_, nullptr);
}

TEST_F(Encoding, DecoderRefusesDamagedFrames) {
    open(640, 480);
    open_decoder(640, 480);
    std::vector<uint8_t> out;
    int w = 0, h = 0;
    EXPECT_EQ(decode(std::vector<uint8_t>(64, 0x5A), out, w, h), VIDDEC2_EFAIL);
    const Encoded key = encode(picture(640, 480, 0));
    ASSERT_EQ(key.result, VIDENC1_EOK);
    // A refused frame must not spoil the decoder: the next key frame still decodes.
    EXPECT_EQ(decode(key.bytes, out, w, h), VIDDEC2_EOK);
}

TEST_F(Encoding, NullEncoderMakesTinyPayloadsInTheSameForm) {
    // Chosen before open(), so that the encoder is created as the null kind.
    board::set_encoder_kind(board::EncoderKind::null);
    open(1280, 960, 8000000, 30);
    open_decoder(1280, 960);
    const std::vector<uint8_t> in(1280 * 960 * 2, 0);
    for (int n = 0; n < 61; ++n) {
        const Encoded e = encode(in);
        ASSERT_EQ(e.result, VIDENC1_EOK);
        ASSERT_EQ(e.bytes.size(), 12u);
        EXPECT_TRUE(codecengine::is_null_payload(e.bytes.data(), e.bytes.size()));
        const bool key = n % 30 == 0;
        EXPECT_EQ(e.type, key ? IVIDEO_I_FRAME : IVIDEO_P_FRAME);
        EXPECT_TRUE(starts_with(e.bytes, {0, 0, 1, static_cast<uint8_t>(key ? 0xB0 : 0xB6)}));
        // The last byte of the payload carries the picture number, here 0 to 60.
        EXPECT_EQ(e.bytes[11], n);
        // Picture 1 is an inter frame and the first one this decoder sees: a null payload decodes
        // without a key frame before it.
        if (n == 1) {
            std::vector<uint8_t> out;
            int w = 0, h = 0;
            ASSERT_EQ(decode(e.bytes, out, w, h), VIDDEC2_EOK);
            EXPECT_EQ(w, 1280);
            EXPECT_EQ(out[1], 128) << "a mid-grey picture";
        }
    }
}

TEST(ContigMemory, AlignedAndFreed) {
    for (size_t align : {size_t{16}, size_t{128}, size_t{4096}}) {
        void *p = Memory_contigAlloc(0xA0000, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        // Filling the block shows that its whole length can be written, not just its start.
        std::memset(p, 0xAB, 0xA0000);
        Memory_contigFree(p, 0xA0000);
    }
    // A request for no bytes yields null, not a block of length zero.
    EXPECT_EQ(Memory_contigAlloc(0, 16), nullptr);
}

}  // namespace
