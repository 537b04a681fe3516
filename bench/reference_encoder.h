// The reference run of the encoding benches: libavcodec's MPEG-4 encoder opened directly with
// the settings the codec engine stand-in uses, so the ratio measures only what the engine and
// the recorder add around it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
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

// The reference encoder with what a camera picture needs on its way in: UYVY pictures turned
// into the encoder's planes by libswscale, each packet copied out as the engine copies its own.
class ReferenceEncoder {
  public:
    ReferenceEncoder(int width, int height, int intra_interval, int64_t bit_rate)
        : width_(width),
          height_(height),
          context_(open_reference_encoder(width, height, intra_interval, bit_rate)),
          frame_(av_frame_alloc()),
          packet_(av_packet_alloc()),
          sws_(sws_getContext(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_YUV420P,
                              SWS_POINT, nullptr, nullptr, nullptr)) {
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = width;
        frame_->height = height;
        av_frame_get_buffer(frame_, 0);
    }
    ~ReferenceEncoder() {
        sws_freeContext(sws_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    ReferenceEncoder(const ReferenceEncoder &) = delete;
    ReferenceEncoder &operator=(const ReferenceEncoder &) = delete;

    bool ok() const { return context_ != nullptr; }

    // Encodes one UYVY picture; a packet it gives back goes to `out`, which holds the largest.
    // Returns the packet's size, 0 when the encoder gave none.
    int encode(const uint8_t *picture, uint8_t *out) {
        av_frame_make_writable(frame_);
        const uint8_t *src[1] = {picture};
        const int pitch[1] = {width_ * 2};
        sws_scale(sws_, src, pitch, 0, height_, frame_->data, frame_->linesize);
        frame_->pts = pts_++;
        avcodec_send_frame(context_, frame_);
        int size = 0;
        if (avcodec_receive_packet(context_, packet_) == 0) {
            std::copy(packet_->data, packet_->data + packet_->size, out);
            size = packet_->size;
            av_packet_unref(packet_);
        }
        return size;
    }

  private:
    int width_;
    int height_;
    AVCodecContext *context_;
    AVFrame *frame_;
    AVPacket *packet_;
    SwsContext *sws_;
    int64_t pts_ = 0;
};

}  // namespace kxbench
