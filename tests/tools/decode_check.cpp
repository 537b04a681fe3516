/*
 * Walks a recording frame by frame, decodes its video with libavcodec and counts what worked and
 * what did not. Each header gives the payload's size and so the place of the next header; video
 * payloads go to one MPEG-4 decoder in file order, since a predicted picture builds on those
 * before it. Sound pictures are passed to the caller's function. A header that cannot be read or
 * trusted ends the walk, while a frame that fails to decode is counted and passed over.
 */
#include "tests/tools/decode_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "cardformat/byte_reader.h"
#include "cardformat/cardformat.h"

namespace kxcheck {

namespace {

// Owns the codec context and the one frame and one packet reused for the whole walk. ready() must
// be checked before use, as the constructor reports failure only through null pointers; the free
// functions accept those.
struct Decoder {
    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    Decoder() {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        // avcodec_free_context also sets the pointer to null, so a codec that did not open makes
        // ready() false.
        if (context != nullptr && avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
        }
    }
    ~Decoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    bool ready() const { return context != nullptr && frame != nullptr && packet != nullptr; }
};

void error(DecodeReport &r, const char *what, uint32_t at) {
    char line[128];
    std::snprintf(line, sizeof line, "frame at %u: %s", at, what);
    r.errors.emplace_back(line);
}

}  // namespace

DecodeReport decode_video(RecordingSource &source, bool trailer,
                          const std::function<void(const DecodedPicture &)> &on_picture) {
    DecodeReport r;
    Decoder d;
    if (!d.ready()) {
        r.errors.emplace_back("no MPEG-4 decoder");
        return r;
    }
    const uint64_t size = source.size();
    // The trailer is kept out of the walk, or its bytes would be taken for a frame header. A file
    // too short to hold one is walked whole.
    const uint64_t end = trailer && size >= sizeof(FILEINFO) ? size - sizeof(FILEINFO) : size;
    std::array<uint8_t, sizeof(FRAMEINFO)> header{};
    // at never passes end, because a payload is accepted only if it fits, so the unsigned
    // difference does not wrap. Fewer bytes left than a header end the walk without an error.
    for (uint64_t at = 0; end - at >= sizeof(FRAMEINFO);) {
        // Offsets are reported in 32 bits, so the walk stops at a frame that starts beyond them.
        if (at > UINT32_MAX || !source.read(at, header)) {
            error(r, "unreadable header", static_cast<uint32_t>(at));
            break;
        }
        FRAMEINFO h{};
        cardformat::ByteReader(header).record(h);
        const uint64_t payload_at = at + sizeof(FRAMEINFO);
        if (!cardformat::has_tag(h.checksum) || h.size > end - payload_at) {
            error(r, "damaged header", static_cast<uint32_t>(at));
            break;
        }
        const auto offset = static_cast<uint32_t>(at);
        // Moving on before the payload is handled lets every continue below go to the next frame;
        // offset keeps this frame's place for the messages.
        at = payload_at + h.size;
        if (h.type != FRAME_TYPE_I && h.type != FRAME_TYPE_P) {
            continue;
        }
        ++r.frames;
        // The sum stays 0 until a key frame has been tried. In the order P, P, I, P the first two
        // are counted in before_key and skipped; if the others decode, frames is 4 and decoded 2.
        // A key frame that fails also ends this skipping.
        if (r.decoded + r.failures == 0 && h.type != FRAME_TYPE_I) {
            ++r.before_key;
            continue;
        }
        if (av_new_packet(d.packet, static_cast<int>(h.size)) < 0) {
            ++r.failures;
            error(r, "out of memory", offset);
            continue;
        }
        if (!source.read(payload_at, std::span(d.packet->data, h.size))) {
            av_packet_unref(d.packet);
            error(r, "unreadable payload", offset);
            break;
        }
        const int sent = avcodec_send_packet(d.context, d.packet);
        // Sending does not take over the caller's reference, so it is dropped here whether or not
        // the decoder accepted the packet.
        av_packet_unref(d.packet);
        // Each packet must yield its picture at once; a decoder that asks for more input first is
        // counted as a failure too.
        if (sent < 0 || avcodec_receive_frame(d.context, d.frame) < 0) {
            ++r.failures;
            error(r, "not decoded", offset);
            continue;
        }
        const AVFrame *f = d.frame;
        if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
            // A picture the decoder had to patch up: the frame's bytes are damaged.
            av_frame_unref(d.frame);
            ++r.failures;
            error(r, "damaged, concealed by the decoder", offset);
            continue;
        }
        // The first decoded picture sets the size the others are held to. One of another size is
        // reported but still counted and passed on.
        if (r.decoded == 0) {
            r.width = f->width;
            r.height = f->height;
        } else if (f->width != r.width || f->height != r.height) {
            r.one_size = false;
            error(r, "picture size changed", offset);
        }
        ++r.decoded;
        // The planes belong to the decoder's frame, which is released right after the call, so the
        // function must copy whatever it wants to keep. Pictures in another pixel format are
        // counted but not passed on.
        if (on_picture && f->format == AV_PIX_FMT_YUV420P) {
            on_picture({offset, h.type, f->width, f->height, f->data[0], f->data[1], f->data[2],
                        f->linesize[0], f->linesize[1], f->linesize[2]});
        }
        av_frame_unref(d.frame);
    }
    return r;
}

DecodeReport decode_video(std::span<const uint8_t> file, bool trailer,
                          const std::function<void(const DecodedPicture &)> &on_picture) {
    MemorySource source(file);
    return decode_video(source, trailer, on_picture);
}

std::string decode_summary(const DecodeReport &r) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "video frames %u, decoded %u (%dx%d%s), before the first key frame %u, "
                  "failures %u",
                  r.frames, r.decoded, r.width, r.height, r.one_size ? "" : ", sizes differ",
                  r.before_key, r.failures);
    return text;
}

void quiet_decoder_log() {
    // The level holds for the whole process, not for one decoder.
    av_log_set_level(AV_LOG_QUIET);
}

}  // namespace kxcheck
