// The reference run of the encoding benches: libavcodec's MPEG-4 encoder opened directly with
// the settings the codec engine stand-in uses, so the ratio measures only what the engine and
// the recorder add around it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

namespace kxbench {

// nullptr when the encoder cannot be opened; the caller frees it with avcodec_free_context.
inline AVCodecContext *open_reference_encoder(int width, int height, int intra_interval,
                                              int64_t bit_rate) {
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext *c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (c == nullptr) {
        return nullptr;
    }
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 30};
    c->framerate = AVRational{30, 1};
    c->gop_size = intra_interval;
    c->max_b_frames = 0;
    c->thread_count = 1;
    c->bit_rate = bit_rate;
    c->rc_buffer_size = static_cast<int>(bit_rate);
    c->rc_max_rate = bit_rate + bit_rate / 2;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
    }
    return c;
}

}  // namespace kxbench
