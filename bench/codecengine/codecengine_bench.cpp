// Pictures encoded per second through the codec engine (VIDENC1_process from 4:2:2
// interleaved input) next to libswscale and libavcodec called directly with the same
// settings on the same pictures, at 640x480, 1280x720 and 1280x960; and pictures decoded per
// second through VIDDEC2_process into 4:2:2 interleaved output next to libavcodec and
// libswscale called directly on the same stream, at 640x480 and 1280x960. Prints both
// figures and their ratio (engine / direct; 1.0 means the engine adds nothing).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/reference_encoder.h"
#include "platform/codecengine/codecengine.h"

namespace {

// Each benchmark iteration encodes this whole set, and set_throughput multiplies by the same
// constant. At 60 it is twice kIntraInterval, so every pass covers two full intra intervals and
// carries the same mix of work; a count that is not a multiple of 30 would let that mix drift
// between passes.
constexpr int kPictures = 60;
constexpr int kBitRate = 4000000;
constexpr int kIntraInterval = 30;
// The benchmark argument is an index into this list, and print_ratios rebuilds the benchmark names
// from the same index. Adding or removing a size means changing the DenseRange of both encode
// benchmarks as well.
const std::vector<std::pair<int, int>> kSizes = {{640, 480}, {1280, 720}, {1280, 960}};

// A second of moving pictures of one size, made once.
const std::vector<std::vector<uint8_t>> &pictures(int width, int height) {
    static std::vector<std::vector<uint8_t>> made;
    static int made_width = 0;
    // Width alone does not identify a size, since 1280 x 720 and 1280 x 960 share it. The length
    // of the first picture tells them apart: 1,843,200 bytes against 2,457,600. Only one size is
    // held at a time, so a reference returned earlier sees the new pictures after a call with
    // another size.
    if (made_width != width || made.empty() || made[0].size() != size_t(width) * height * 2) {
        made.clear();
        for (int n = 0; n < kPictures; ++n) {
            std::vector<uint8_t> p(size_t(width) * height * 2);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint8_t *px = &p[(size_t(y) * width + x) * 2];
                    // Byte 0 of each pixel pair of bytes is chroma and byte 1 is luma, the UYVY
                    // order. The left half gets 160 and the right half 100, for both chroma
                    // components.
                    px[0] = static_cast<uint8_t>(x < width / 2 ? 160 : 100);
                    // Diagonal stripes 16 pixels wide shift by 8 a picture, and a bright bar 48
                    // pixels wide in every 336 shifts by 4, so prediction between pictures has
                    // motion to follow. Pixel (0, 0) is 40 + 0 + 100 = 140 in picture 0 and 40 +
                    // 70 + 100 = 210 in picture 2. 210 is also the largest sum, so the cast never
                    // wraps.
                    px[1] = static_cast<uint8_t>(40 + ((x + y + 8 * n) / 16 % 2) * 70 +
                                                 ((x + 4 * n) / 48 % 7 == 0 ? 100 : 0));
                }
            }
            made.push_back(std::move(p));
        }
        made_width = width;
    }
    return made;
}

// One iteration is a pass over all kPictures pictures. The bytes counted are the uncompressed
// 4:2:2 input, two a pixel, not the encoder's output; print_ratios divides by the same width *
// height * 2 to get back to pictures.
void set_throughput(benchmark::State &state, int width, int height) {
    const auto pictures_done = static_cast<int64_t>(state.iterations()) * kPictures;
    state.SetItemsProcessed(pictures_done);
    state.SetBytesProcessed(pictures_done * width * height * 2);
}

void BM_Engine(benchmark::State &state) {
    const auto [width, height] = kSizes[static_cast<size_t>(state.range(0))];
    const auto &in = pictures(width, height);
    Engine_Handle engine = Engine_open("encode", nullptr, nullptr);
    // The initialisers are positional, and height comes before width here and in the dynamic
    // parameters, while the input descriptor further down takes width first. Rates are in frames
    // per 1000 seconds, so 30000 is 30 pictures a second.
    VIDENC1_Params p{
        sizeof(VIDENC1_Params), 1, 2, height, width, 30000, kBitRate, XDM_BYTE, 1, XDM_YUV_422ILE,
        IVIDEO_PROGRESSIVE,     0};
    VIDENC1_Handle encoder = VIDENC1_create(engine, "mpeg4enc", &p);
    VIDENC1_DynamicParams d{sizeof d,       height, width, 30000, 30000, kBitRate,
                            kIntraInterval, 0,      0,     0,     1,     0};
    VIDENC1_Status status{};
    // XDM structures carry their own size in the first field, which tells the codec which layout
    // it was handed. The braces zero everything, so the size has to be filled in afterwards.
    status.size = sizeof status;
    if (encoder == nullptr || VIDENC1_control(encoder, XDM_SETPARAMS, &d, &status) != 0) {
        state.SkipWithError("encoder set-up failed");
        return;
    }
    // One output buffer serves every picture, each overwriting the last; only the speed matters
    // here, so nothing is kept.
    std::vector<uint8_t> out(kEncoderMinOutputBytes);
    uint8_t *out_bufs[1] = {out.data()};
    int32_t out_sizes[1] = {kEncoderMinOutputBytes};
    XDM_BufDesc out_desc{out_bufs, 1, out_sizes};
    VIDENC1_InArgs in_args{sizeof(VIDENC1_InArgs), 0, 0};
    VIDENC1_OutArgs out_args{};
    out_args.size = sizeof out_args;
    for (auto _ : state) {
        for (const auto &picture : in) {
            IVIDEO1_BufDescIn in_desc{1, width, height, width * 2, {}};
            // The descriptor wants a pointer to non-const bytes, hence the cast. These pictures
            // are cached and shared with the other benchmarks, so nothing may write through it.
            in_desc.bufDesc[0] = {const_cast<uint8_t *>(picture.data()),
                                  static_cast<int32_t>(picture.size()), 0};
            VIDENC1_process(encoder, &in_desc, &out_desc, &in_args, &out_args);
            benchmark::DoNotOptimize(out_args.bytesGenerated);
        }
    }
    set_throughput(state, width, height);
    // The encoder was created on this engine, so it goes first and the engine is closed after it.
    VIDENC1_delete(encoder);
    Engine_close(engine);
}

void BM_Direct(benchmark::State &state) {
    const auto [width, height] = kSizes[static_cast<size_t>(state.range(0))];
    const auto &in = pictures(width, height);
    // Takes the same picture size, intra interval and bit rate as BM_Engine. A setting changed in
    // only one of the two would make the ratio compare different work.
    kxbench::ReferenceEncoder encoder(width, height, kIntraInterval, kBitRate);
    if (!encoder.ok()) {
        state.SkipWithError("libavcodec set-up failed");
        return;
    }
    std::vector<uint8_t> out(kEncoderMinOutputBytes);
    for (auto _ : state) {
        for (const auto &picture : in) {
            encoder.encode(picture.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_throughput(state, width, height);
}

const std::vector<std::pair<int, int>> kDecodeSizes = {{640, 480}, {1280, 960}};

// The pictures of a size encoded once by the reference encoder: the stream both decode
// runs read.
const std::vector<std::vector<uint8_t>> &stream(int width, int height) {
    static std::vector<std::vector<uint8_t>> made;
    static int made_width = 0;
    // The width is enough as a key only while kDecodeSizes has one height for each width. An empty
    // result is not treated as cached, so a later call tries the encoding again.
    if (made_width == width && !made.empty()) {
        return made;
    }
    made.clear();
    made_width = width;
    kxbench::ReferenceEncoder encoder(width, height, kIntraInterval, kBitRate);
    std::vector<uint8_t> packet(kEncoderMinOutputBytes);
    for (const auto &picture : pictures(width, height)) {
        const int size = encoder.encode(picture.data(), packet.data());
        // Encoder calls that yield no bytes add no entry, so the stream can be shorter than
        // kPictures. It also keeps empty inputs away from the decoders; libavcodec takes an empty
        // packet as the end of the stream.
        if (size > 0) {
            made.emplace_back(packet.begin(), packet.begin() + size);
        }
    }
    return made;
}

// Takes the number of coded pictures from the caller, because stream() may hold fewer than
// kPictures. Bytes are those of the decoded 4:2:2 picture, not of the compressed input, to match
// the division in print_ratios.
void set_decode_throughput(benchmark::State &state, int width, int height, size_t pictures) {
    const auto done = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pictures);
    state.SetItemsProcessed(done);
    state.SetBytesProcessed(done * width * height * 2);
}

void BM_EngineDecode(benchmark::State &state) {
    const auto [width, height] = kDecodeSizes[static_cast<size_t>(state.range(0))];
    const auto &in = stream(width, height);
    Engine_Handle engine = Engine_open("encode", nullptr, nullptr);
    // Height comes before width again. The 12000000 is an upper limit on the bit rate, well above
    // the kBitRate of 4000000 the stream was encoded for.
    VIDDEC2_Params p{sizeof(VIDDEC2_Params), height, width, 30000, 12000000, XDM_BYTE,
                     XDM_YUV_422ILE};
    VIDDEC2_Handle decoder = VIDDEC2_create(engine, "mpeg4dec", &p);
    if (decoder == nullptr || in.empty()) {
        state.SkipWithError("decoder set-up failed");
        Engine_close(engine);
        return;
    }
    std::vector<uint8_t> out(size_t(width) * height * 2);
    uint8_t *out_bufs[1] = {out.data()};
    int32_t out_sizes[1] = {static_cast<int32_t>(out.size())};
    XDM_BufDesc out_desc{out_bufs, 1, out_sizes};
    VIDDEC2_OutArgs out_args{};
    out_args.size = sizeof out_args;
    for (auto _ : state) {
        for (const auto &frame : in) {
            uint8_t *in_bufs[1] = {const_cast<uint8_t *>(frame.data())};
            int32_t in_sizes[1] = {static_cast<int32_t>(frame.size())};
            XDM_BufDesc in_desc{in_bufs, 1, in_sizes};
            // The input length is given twice, as the size of the buffer in the descriptor and as
            // the number of valid bytes here; both come from in_sizes[0].
            VIDDEC2_InArgs in_args{sizeof(VIDDEC2_InArgs), in_sizes[0], 1};
            VIDDEC2_process(decoder, &in_desc, &out_desc, &in_args, &out_args);
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_decode_throughput(state, width, height, in.size());
    VIDDEC2_delete(decoder);
    Engine_close(engine);
}

void BM_DirectDecode(benchmark::State &state) {
    const auto [width, height] = kDecodeSizes[static_cast<size_t>(state.range(0))];
    const auto &in = stream(width, height);
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext *c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (c == nullptr || in.empty()) {
        state.SkipWithError("libavcodec set-up failed");
        return;
    }
    // Has to be set before avcodec_open2, which sets up the threading. One thread keeps the
    // decoder from spreading over cores, and from the delay in output that frame threading brings.
    c->thread_count = 1;
    avcodec_open2(c, codec, nullptr);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *sws = nullptr;
    std::vector<uint8_t> out(size_t(width) * height * 2);
    for (auto _ : state) {
        for (const auto &bytes : in) {
            // av_new_packet allocates the payload together with the zeroed padding libavcodec's
            // bitstream readers may run into, which the vectors in the stream do not have. The
            // allocation and the copy are therefore part of the time measured.
            av_new_packet(packet, static_cast<int>(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), packet->data);
            avcodec_send_packet(c, packet);
            // The decoder keeps its own reference to what it was sent. Without this release, the
            // next av_new_packet would overwrite the packet's fields and leak the buffer.
            av_packet_unref(packet);
            if (avcodec_receive_frame(c, frame) != 0) {
                continue;
            }
            // Builds the scaler on the first decoded picture, whose pixel format is known only
            // then, and hands the same one back while the parameters stay the same. Source and
            // target sizes match, so this converts the format without resizing.
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), width, height,
                                       AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t *dst[1] = {out.data()};
            const int pitch[1] = {width * 2};
            sws_scale(sws, frame->data, frame->linesize, 0, height, dst, pitch);
            av_frame_unref(frame);
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_decode_throughput(state, width, height, in.size());
    // sws is still null if no picture came out; sws_freeContext accepts that.
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
}

// The range must cover exactly the indices of kSizes, here 0 to 2. UseRealTime measures wall time
// and also appends "/real_time" to the reported name, which print_ratios relies on.
BENCHMARK(BM_Engine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Direct)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineDecode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectDecode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_ratios(const kxbench::RatioReporter &reporter, const char *title, const char *engine_bm,
                  const char *direct_bm, const std::vector<std::pair<int, int>> &sizes) {
    std::printf("\n%s\n", title);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto [width, height] = sizes[i];
        // Rebuilds the name the library reports, such as "BM_Engine/1/real_time" for 1280 x 720.
        const std::string suffix = "/" + std::to_string(i) + "/real_time";
        const auto engine = reporter.rates.find(engine_bm + suffix);
        const auto direct = reporter.rates.find(direct_bm + suffix);
        // A size is left out of the table unless both rates are there, for instance when a filter
        // on the command line ran only one side.
        if (engine == reporter.rates.end() || direct == reporter.rates.end()) {
            continue;
        }
        // Turns bytes a second into pictures a second: at 1280 x 720 a picture is 1,843,200 bytes,
        // so a rate of 184,320,000 prints as 100.0. The ratio needs no conversion, as both rates
        // count the same bytes a picture.
        const double bytes = double(width) * height * 2;
        std::printf("%4dx%-4d: engine %7.1f pictures/s, direct %7.1f pictures/s, ratio %.2f\n",
                    width, height, engine->second / bytes, direct->second / bytes,
                    engine->second / direct->second);
    }
}

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    print_ratios(reporter, "pictures encoded per second: engine / libswscale + libavcodec direct",
                 "BM_Engine", "BM_Direct", kSizes);
    print_ratios(reporter,
                 "pictures decoded per second into 4:2:2: engine / libavcodec + libswscale direct",
                 "BM_EngineDecode", "BM_DirectDecode", kDecodeSizes);
    return 0;
}
