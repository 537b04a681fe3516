// Frames per second of the player's whole chain (read a chunk, decode, post-process, filters,
// scale, convert to BGRA) next to the same libraries called directly (libavcodec's decoding,
// libpostproc's deblocking and deringing, one libswscale call to a bottom-up BGRA bitmap) and
// next to plain libavcodec decoding of the same stream, for 640x480 and 1280x960 recordings
// made at start-up. Prints the figures, the ratios and the chain's time per frame (a
// 30-frame-per-second recording leaves 33 ms a frame). Also times the conversion to BGRA
// alone, xvidcore's routine against ours, on the same planes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/playback/player_chain.h"
#include "bench/ratio_reporter.h"

namespace {

using kxbench::recording;
using kxbench::Recording;

void set_frames(benchmark::State &state, int width) {
    const int height = width == 640 ? 480 : 960;
    state.SetItemsProcessed(state.iterations());
    // Every run counts the same bitmap bytes a frame, so the ratio of two rates is the ratio
    // of their times.
    state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
}

void BM_PlayerChain(benchmark::State &state) {
    const int width = static_cast<int>(state.range(0));
    kxbench::RunPlayerChain(state, width);
    set_frames(state, width);
}

// The recording's video payloads in memory, padded for the decoder, and a decoder for them:
// with the library's defaults, or set as the player's decoder is.
class PlainDecoder {
  public:
    explicit PlainDecoder(const Recording &rec, bool as_the_player = false) {
        for (const auto &v : rec.fixture.video_frames()) {
            const auto *p = rec.fixture.bytes.data() + v.offset + sizeof(FRAMEINFO);
            std::vector<uint8_t> packet(p, p + v.header.size);
            packet.resize(v.header.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            packets_.push_back(std::move(packet));
        }
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->thread_count = 1;
        if (as_the_player) {
            ctx_->error_concealment = FF_EC_DEBLOCK;
            ctx_->err_recognition = 0;
            ctx_->workaround_bugs = FF_BUG_AUTODETECT;
            ctx_->idct_algo = FF_IDCT_SIMPLEMMX;
        }
        avcodec_open2(ctx_, codec, nullptr);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~PlainDecoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    PlainDecoder(const PlainDecoder &) = delete;
    PlainDecoder &operator=(const PlainDecoder &) = delete;

    // Decodes the next payload (round the recording) and hands each picture to use.
    template <typename Use>
    void DecodeNext(Use &&use) {
        auto &packet = packets_[next_];
        next_ = (next_ + 1) % packets_.size();
        packet_->data = packet.data();
        packet_->size = static_cast<int>(packet.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        avcodec_send_packet(ctx_, packet_);
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            use(*frame_);
            av_frame_unref(frame_);
        }
    }

  private:
    std::vector<std::vector<uint8_t>> packets_;
    size_t next_ = 0;
    AVCodecContext *ctx_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
};

void BM_PlainLibavcodec(benchmark::State &state) {
    PlainDecoder decoder(recording(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        decoder.DecodeNext([](const AVFrame &frame) { benchmark::DoNotOptimize(frame.data[0]); });
    }
    set_frames(state, static_cast<int>(state.range(0)));
}

// The libraries the chain is made of, each called once a frame at the chain's settings:
// decoding, deblocking and deringing into planes of the picture's size, and one conversion
// to a bottom-up BGRA bitmap.
void BM_LibrariesDirect(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w == 640 ? 480 : 960;
    PlainDecoder decoder(recording(w), true);
    const auto caps = playback::CapabilityWord(playback::GetCpuFlags()) | PP_FORMAT_420;
    pp_context *pp = pp_get_context(w, h, static_cast<int>(caps));
    pp_mode *mode = pp_get_mode_by_name_and_quality("vb:c,hb:c,dr:c", PP_QUALITY_MAX);
    std::vector<int8_t> quant(128 * 96, 10);
    std::vector<uint8_t> y(size_t(w) * h);
    std::vector<uint8_t> cb(size_t(w / 2) * (h / 2));
    std::vector<uint8_t> cr(size_t(w / 2) * (h / 2));
    uint8_t *planes[3] = {y.data(), cb.data(), cr.data()};
    const int plane_strides[3] = {w, w / 2, w / 2};
    SwsContext *convert = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA,
                                         SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> bitmap(size_t(w) * h * 4);
    uint8_t *const bottom_row[1] = {bitmap.data() + size_t(h - 1) * w * 4};
    const int up[1] = {-w * 4};
    for (auto _ : state) {
        decoder.DecodeNext([&](const AVFrame &frame) {
            pp_postprocess(const_cast<const uint8_t **>(frame.data), frame.linesize, planes,
                           plane_strides, w, h, quant.data(), 128, mode, pp, 0);
            sws_scale(convert, planes, plane_strides, 0, h, bottom_row, up);
        });
        benchmark::DoNotOptimize(bitmap.data());
    }
    set_frames(state, w);
    sws_freeContext(convert);
    pp_free_mode(mode);
    pp_free_context(pp);
}

// One conversion of random 640 x 480 or 1280 x 960 planes to a bottom-up BGRA bitmap.
template <auto Convert>
void BM_Conversion(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w == 640 ? 480 : 960;
    playback::InitColourConverter();
    std::vector<uint8_t> planes(size_t(w) * h * 3 / 2);
    std::mt19937 rng(1);
    std::generate(planes.begin(), planes.end(), [&rng] { return static_cast<uint8_t>(rng()); });
    const uint8_t *y = planes.data();
    const uint8_t *cb = y + size_t(w) * h;
    const uint8_t *cr = cb + size_t(w) * h / 4;
    std::vector<uint8_t> bitmap(size_t(w) * h * 4);
    for (auto _ : state) {
        Convert(y, cb, cr, w, w, h, bitmap.data(), w * 4);
        benchmark::DoNotOptimize(bitmap.data());
    }
    set_frames(state, w);
}

BENCHMARK(BM_PlayerChain)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrariesDirect)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibavcodec)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conversion<playback::XvidConvertYV12ToBGRA>)
    ->Name("BM_ConversionXvidcore")
    ->Arg(640)
    ->Arg(1280)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conversion<playback::ConvertYV12ToBGRA>)
    ->Name("BM_ConversionOurs")
    ->Arg(640)
    ->Arg(1280)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    // The rates count bitmap bytes: a frame's time is its bytes over the rate.
    const auto ms_a_frame = [&reporter](const std::string &name, int width) {
        const auto rate = reporter.rates.find(name);
        const double bytes = double(width) * (width == 640 ? 480 : 960) * 4;
        return rate == reporter.rates.end() ? 0.0 : 1000.0 * bytes / rate->second;
    };
    std::printf("\n");
    for (const int width : {640, 1280}) {
        const std::string arg = "/" + std::to_string(width);
        const double chain = ms_a_frame("BM_PlayerChain" + arg, width);
        const double direct = ms_a_frame("BM_LibrariesDirect" + arg, width);
        const double plain = ms_a_frame("BM_PlainLibavcodec" + arg, width);
        if (chain <= 0) {
            continue;
        }
        std::printf("%4d wide: player chain %.3f ms a frame", width, chain);
        if (direct > 0) {
            std::printf(", libraries directly %.3f ms (chain %.2fx)", direct, chain / direct);
        }
        if (plain > 0) {
            std::printf(", plain libavcodec %.3f ms (chain %.2fx)", plain, chain / plain);
        }
        std::printf("\n");
    }
    for (const int width : {640, 1280}) {
        const std::string arg = "/" + std::to_string(width);
        const double xvidcore = ms_a_frame("BM_ConversionXvidcore" + arg, width);
        const double ours = ms_a_frame("BM_ConversionOurs" + arg, width);
        if (xvidcore > 0 && ours > 0) {
            std::printf("%4d wide: conversion by xvidcore %.3f ms, ours %.3f ms (xvidcore %.2fx)\n",
                        width, xvidcore, ours, xvidcore / ours);
        }
    }
    return 0;
}
