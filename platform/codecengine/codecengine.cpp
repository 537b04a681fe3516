/*
 * Provides engine, memory, video encoder and video decoder calls on top of FFmpeg's MPEG-4 codec.
 * A caller opens an engine, creates codecs on it by name and passes one picture per process call.
 * Encoding converts interleaved 4:2:2 to planar 4:2:0 and compresses it, and decoding goes the
 * opposite way. An engine opened with the null encoder kind instead writes tiny payloads holding
 * start codes and a counter, which the decoder recognises by their form and answers with a grey
 * picture. Failures give a return code and mostly an extendedError too. An engine must outlive its
 * codecs, because deleting a codec updates the engine's count.
 */
#include "platform/codecengine/codecengine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/board/board.h"

namespace {

constexpr std::string_view kEngineName = "encode";
constexpr std::string_view kEncoderName = "mpeg4enc";
constexpr std::string_view kDecoderName = "mpeg4dec";
constexpr int kTimeBase = 30;  // pictures per second
constexpr int32_t kDefaultIntraInterval = 30;
// A bit rate of 0 (a settings file without one) records at this rate.
constexpr int64_t kDefaultBitRate = 4000000;
constexpr uint8_t kSequenceStart = 0xB0;
constexpr uint8_t kVopStart = 0xB6;
constexpr uint8_t kInterVopCoding = 0x40;  // the top two bits 01: a P-VOP
constexpr uint8_t kNeutralChroma = 128;
constexpr uint8_t kMidGrey = 128;

// These two are shared by all engines of the process, and atomic so that one thread may set or
// read them while another is opening or encoding.
std::atomic<bool> g_unavailable{false};
// Holds only an address for comparison. It does not keep the buffer alive, so the memory behind it
// may be gone.
std::atomic<const uint8_t *> g_last_input{nullptr};

// FFmpeg's free functions take the address of a pointer and set it to null. Here that is the
// by-value parameter, so the unique_ptr's own pointer is not touched.
struct CodecContextFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

// Both sides must be even because 4:2:2 shares chroma between two neighbouring pixels, and 4:2:0
// between two rows as well. The upper limit also bounds the products computed from the sides
// later.
bool valid_size(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width % 2 == 0 && height % 2 == 0;
}

// Interleaved 4:2:2 takes two bytes per pixel, so 640 x 480 needs 614,400. The product is 32-bit,
// so the sides have to pass valid_size() first.
int32_t picture_bytes(int32_t width, int32_t height) {
    return width * height * 2;
}

void fill_buf_info(XDM_AlgBufInfo &info, int32_t in_bytes, int32_t out_bytes) {
    info = {};
    info.minNumInBufs = 1;
    info.minNumOutBufs = 1;
    info.minInBufSize[0] = in_bytes;
    info.minOutBufSize[0] = out_bytes;
}

// The most significant byte goes first whatever the host's byte order: 258 is written as 0, 0, 1,
// 2.
void write_be32(uint8_t *at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

// The converter between the interleaved 4:2:2 pictures and the codec's planar 4:2:0 ones,
// kept while the size stays the same.
class Converter {
  public:
    // The target format is not part of the comparison, so one Converter must be used with a single
    // target format, as each codec object does with its own. After a failed creation the pointer
    // is null, which makes the next call try again. The returned pointer stays owned by the
    // Converter and is valid until a call with another size or source format.
    SwsContext *get(int width, int height, AVPixelFormat from, AVPixelFormat to) {
        if (!scaler_ || width != width_ || height != height_ || from != from_) {
            scaler_.reset(sws_getContext(width, height, from, width, height, to, SWS_POINT, nullptr,
                                         nullptr, nullptr));
            width_ = width;
            height_ = height;
            from_ = from;
        }
        return scaler_.get();
    }

  private:
    ScalerPtr scaler_;
    int width_ = 0;
    int height_ = 0;
    AVPixelFormat from_ = AV_PIX_FMT_NONE;
};

}  // namespace

struct Engine_Obj {
    bool null_encoder = false;
    int codecs = 0;
};

// params holds the limits given at creation, and dynamic the settings in force, which
// XDM_SETPARAMS may replace within those limits. With the null encoder, context, frame and packet
// stay empty.
struct VIDENC1_Obj {
    Engine_Handle engine = nullptr;
    bool null_encoder = false;
    VIDENC1_Params params{};
    VIDENC1_DynamicParams dynamic{};
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    Converter converter;
    // Serves as the FFmpeg timestamp, or in the null encoder as the payload's counter and the
    // choice of key pictures. It returns to 0 when new settings are accepted.
    int64_t pictures = 0;

    // Builds a codec from dynamic and returns 0 or -1. It must run again after each change of
    // dynamic, because size, rate and key interval are fixed when FFmpeg opens the codec here.
    int open_codec();
    int32_t encode(const uint8_t *picture, int32_t pitch, uint8_t *out, int32_t out_size,
                   VIDENC1_OutArgs &args);
    int32_t encode_null(uint8_t *out, int32_t out_size, VIDENC1_OutArgs &args);
};

// The maximum size in params limits what is written to the output, and is also the size of the
// grey picture for a null payload.
struct VIDDEC2_Obj {
    Engine_Handle engine = nullptr;
    VIDDEC2_Params params{};
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    Converter converter;
};

namespace codecengine {

// The length is compared first, so bytes are read only when the size is right. A key payload
// starts 00 00 01 B0 00 00 01 B6, any other 00 00 01 B6 40. The counter that follows is not
// examined.
bool is_null_payload(const uint8_t *data, size_t size) {
    if (size != kNullPayloadBytes || data[0] != 0 || data[1] != 0 || data[2] != 1) {
        return false;
    }
    if (data[3] == kSequenceStart) {
        return data[4] == 0 && data[5] == 0 && data[6] == 1 && data[7] == kVopStart;
    }
    return data[3] == kVopStart && data[4] == kInterVopCoding;
}

// Takes effect at the next Engine_open(); engines already open keep working.
void set_engine_unavailable(bool unavailable) {
    g_unavailable.store(unavailable);
}

const uint8_t *last_encoder_input() {
    return g_last_input.load();
}

}  // namespace codecengine

// ---- Engine and memory -------------------------------------------------------------------

void CERuntime_init() {}

// The null test must come before the comparison, since comparing with a string_view reads the
// characters of name. The comparison is by content, not by address. The reason for a null result
// goes to ec if the caller gave one.
Engine_Handle Engine_open(const char *name, Engine_Attrs *, Engine_Error *ec) {
    Engine_Error error = Engine_EOK;
    Engine_Handle engine = nullptr;
    if (name == nullptr || name != kEngineName) {
        error = Engine_ENOTFOUND;
    } else if (g_unavailable.load()) {
        error = Engine_EUNAVAIL;
    } else {
        auto opened = std::make_unique<Engine_Obj>();
        // The encoder kind is read once here and copied into each encoder at creation, so a later
        // change of the setting affects only engines opened afterwards.
        opened->null_encoder = board::encoder_kind() == board::EncoderKind::null;
        engine = opened.release();
    }
    if (ec != nullptr) {
        *ec = error;
    }
    return engine;
}

// A null handle does nothing. Codecs are not deleted along with the engine, so they have to be
// deleted before it.
void Engine_close(Engine_Handle engine) {
    std::unique_ptr<Engine_Obj> closing(engine);
}

// Returns ordinary heap memory, or null for size 0 or an alignment that is not a power of two. The
// caller releases it with Memory_contigFree().
void *Memory_contigAlloc(size_t size, size_t align) {
    if (size == 0) {
        return nullptr;
    }
    // Small alignments, 0 included, are raised to what the platform needs for its basic types.
    const size_t a = align < alignof(std::max_align_t) ? alignof(std::max_align_t) : align;
    // A power of two has a single bit set, so ANDing it with itself minus one gives 0. For 48 the
    // result is 32, and the request is refused.
    if ((a & (a - 1)) != 0) {
        return nullptr;
    }
    // The size is rounded up because aligned_alloc() expects a multiple of the alignment: 100
    // bytes at 64 become 128.
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

void Memory_contigFree(void *address, size_t) {
    std::free(address);
}

// ---- Encoder -----------------------------------------------------------------------------

int VIDENC1_Obj::open_codec() {
    // The old codec goes first, so after any failure below the context is null and encode()
    // reports CE_ERR_FATAL rather than using outdated settings.
    context.reset();
    if (null_encoder) {
        return 0;
    }
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) {
        return -1;
    }
    CodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) {
        return -1;
    }
    c->width = dynamic.inputWidth;
    c->height = dynamic.inputHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kTimeBase};
    c->framerate = AVRational{kTimeBase, 1};
    // An interval of 0 or less becomes 1, which makes each picture a key picture. encode_null()
    // applies the same rule.
    c->gop_size = dynamic.intraFrameInterval > 0 ? dynamic.intraFrameInterval : 1;
    // B-frames would make the encoder hold pictures back for reordering, whereas encode() expects
    // a packet right after each picture.
    c->max_b_frames = 0;
    c->thread_count = 1;  // one picture in, one frame out: no codec delay
    const int64_t rate = dynamic.targetBitRate > 0 ? dynamic.targetBitRate : kDefaultBitRate;
    c->bit_rate = rate;
    // The rate control buffer holds one second at the target rate, and peaks may reach one and a
    // half times that rate: 4,000,000 bits per second allows 6,000,000.
    c->rc_buffer_size = static_cast<int>(rate);
    c->rc_max_rate = rate + rate / 2;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) {
        return -1;
    }
    FramePtr f(av_frame_alloc());
    PacketPtr p(av_packet_alloc());
    if (!f || !p) {
        return -1;
    }
    // Format and size must be set before av_frame_get_buffer(), which works out the planes from
    // them.
    f->format = AV_PIX_FMT_YUV420P;
    f->width = c->width;
    f->height = c->height;
    if (av_frame_get_buffer(f.get(), 0) < 0) {
        return -1;
    }
    // Members are assigned only once everything has succeeded, so a context that is set always
    // comes with a matching frame and packet.
    context = std::move(c);
    frame = std::move(f);
    packet = std::move(p);
    return 0;
}

int32_t VIDENC1_Obj::encode_null(uint8_t *out, int32_t out_size, VIDENC1_OutArgs &args) {
    // Checked before anything is written or counted, so a retry with a larger buffer produces the
    // same payload.
    if (out_size < codecengine::kNullPayloadBytes) {
        args.extendedError = CE_ERR_OUTPUT_FULL;
        return VIDENC1_EFAIL;
    }
    const int32_t interval = dynamic.intraFrameInterval > 0 ? dynamic.intraFrameInterval : 1;
    // With an interval of 30, pictures 0, 30, 60 and so on are key pictures. The interval is at
    // least 1 here, so the remainder never divides by zero.
    const bool key = pictures % interval == 0;
    // The eight bytes have to agree with the patterns in is_null_payload(), or the decoder would
    // hand the payload to FFmpeg.
    const uint8_t start[8] = {0,
                              0,
                              1,
                              key ? kSequenceStart : kVopStart,
                              key ? uint8_t{0} : kInterVopCoding,
                              0,
                              key ? uint8_t{1} : uint8_t{0},
                              key ? kVopStart : uint8_t{0}};
    std::memcpy(out, start, sizeof start);
    // The counter's low 32 bits follow the start codes, so successive payloads differ although
    // they hold no picture.
    write_be32(out + 8, static_cast<uint32_t>(pictures));
    ++pictures;
    args.bytesGenerated = codecengine::kNullPayloadBytes;
    args.encodedFrameType = key ? IVIDEO_I_FRAME : IVIDEO_P_FRAME;
    return VIDENC1_EOK;
}

int32_t VIDENC1_Obj::encode(const uint8_t *picture, int32_t pitch, uint8_t *out, int32_t out_size,
                            VIDENC1_OutArgs &args) {
    if (!context) {
        args.extendedError = CE_ERR_FATAL;
        return VIDENC1_EFAIL;
    }
    SwsContext *sws =
        converter.get(context->width, context->height, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV420P);
    // The encoder may still hold a reference to the previous picture's buffers. Making the frame
    // writable gives it fresh ones in that case, so the conversion below does not overwrite data
    // in use.
    if (sws == nullptr || av_frame_make_writable(frame.get()) < 0) {
        args.extendedError = CE_ERR_FATAL;
        return VIDENC1_EFAIL;
    }
    // UYVY is a single interleaved plane, so one pointer and one pitch are enough.
    const uint8_t *src[1] = {picture};
    const int src_pitch[1] = {pitch};
    sws_scale(sws, src, src_pitch, 0, context->height, frame->data, frame->linesize);
    // Timestamps count in units of 1/30 second, so picture 45 lies at 1.5 s.
    frame->pts = pictures;
    // The packet is fetched at once. An encoder that wants more input first would also end here as
    // an error, which is why open_codec() rules out delay.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0) {
        args.extendedError = CE_ERR_FATAL;
        return VIDENC1_EFAIL;
    }
    // Counted before the size check, because the encoder has already taken the picture and the
    // next one needs a higher timestamp even if this packet is dropped.
    ++pictures;
    const int32_t size = packet->size;
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (size > out_size) {
        av_packet_unref(packet.get());
        args.extendedError = CE_ERR_OUTPUT_FULL;
        return VIDENC1_EFAIL;
    }
    std::memcpy(out, packet->data, static_cast<size_t>(size));
    av_packet_unref(packet.get());
    args.bytesGenerated = size;
    args.encodedFrameType = key ? IVIDEO_I_FRAME : IVIDEO_P_FRAME;
    return VIDENC1_EOK;
}

// The size fields must match the structures exactly, which rejects callers with another layout.
// Returns null on any mismatch. On success the caller owns the encoder and must pass it to
// VIDENC1_delete().
VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char *name,
                              const VIDENC1_Params *params) {
    if (engine == nullptr || name == nullptr || name != kEncoderName || params == nullptr ||
        params->size != sizeof(VIDENC1_Params) || params->inputChromaFormat != XDM_YUV_422ILE ||
        params->inputContentType != IVIDEO_PROGRESSIVE ||
        !valid_size(params->maxWidth, params->maxHeight)) {
        return nullptr;
    }
    auto encoder = std::make_unique<VIDENC1_Obj>();
    encoder->engine = engine;
    encoder->null_encoder = engine->null_encoder;
    encoder->params = *params;
    // The creation limits also serve as the first settings, so the encoder can be used without an
    // XDM_SETPARAMS call.
    VIDENC1_DynamicParams &d = encoder->dynamic;
    d.size = sizeof d;
    d.inputWidth = params->maxWidth;
    d.inputHeight = params->maxHeight;
    d.refFrameRate = d.targetFrameRate = params->maxFrameRate;
    d.targetBitRate = params->maxBitRate;
    d.intraFrameInterval = kDefaultIntraInterval;
    d.interFrameInterval = 1;
    if (encoder->open_codec() != 0) {
        return nullptr;
    }
    // Counted only once the codec has opened, so a failed creation leaves the engine's count
    // unchanged.
    ++engine->codecs;
    return encoder.release();
}

int32_t VIDENC1_control(VIDENC1_Handle encoder, int32_t cmd, const VIDENC1_DynamicParams *params,
                        VIDENC1_Status *status) {
    // The status record is needed for every command, since errors are reported through its
    // extendedError.
    if (encoder == nullptr || status == nullptr || status->size != sizeof(VIDENC1_Status)) {
        return VIDENC1_EFAIL;
    }
    status->extendedError = 0;
    switch (cmd) {
        // The picture may shrink below the creation size but not exceed it. A bit rate of 0 is
        // accepted and selects the default rate in open_codec().
        case XDM_SETPARAMS: {
            if (params == nullptr || params->size != sizeof(VIDENC1_DynamicParams) ||
                !valid_size(params->inputWidth, params->inputHeight) ||
                params->inputWidth > encoder->params.maxWidth ||
                params->inputHeight > encoder->params.maxHeight || params->targetBitRate < 0) {
                status->extendedError = CE_ERR_BAD_PARAM;
                return VIDENC1_EFAIL;
            }
            // A failed open has already discarded the old codec, so going back means restoring the
            // old settings and opening the codec again, not just keeping it.
            const VIDENC1_DynamicParams old = encoder->dynamic;
            encoder->dynamic = *params;
            if (encoder->open_codec() != 0) {
                encoder->dynamic = old;
                encoder->open_codec();
                status->extendedError = CE_ERR_FATAL;
                return VIDENC1_EFAIL;
            }
            // The new codec has its own timeline starting at 0, and the null encoder begins with a
            // key picture again.
            encoder->pictures = 0;
            return VIDENC1_EOK;
        }
        case XDM_GETSTATUS:
        case XDM_GETBUFINFO: {
            // Sizes come from the creation limits rather than the current settings, so an input
            // buffer allocated from them still fits after a later XDM_SETPARAMS.
            const VIDENC1_Params &p = encoder->params;
            fill_buf_info(status->bufInfo, picture_bytes(p.maxWidth, p.maxHeight),
                          kEncoderMinOutputBytes);
            status->encodingPreset = p.encodingPreset;
            status->rateControlPreset = p.rateControlPreset;
            status->inputChromaFormat = p.inputChromaFormat;
            return VIDENC1_EOK;
        }
        default:
            status->extendedError = CE_ERR_BAD_PARAM;
            return VIDENC1_EUNSUPPORTED;
    }
}

int32_t VIDENC1_process(VIDENC1_Handle encoder, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs,
                        VIDENC1_InArgs *inArgs, VIDENC1_OutArgs *outArgs) {
    if (encoder == nullptr || outArgs == nullptr || outArgs->size != sizeof(VIDENC1_OutArgs)) {
        return VIDENC1_EFAIL;
    }
    // Cleared before the buffers are checked, so a failed call does not leave the previous
    // picture's byte count behind.
    outArgs->extendedError = 0;
    outArgs->bytesGenerated = 0;
    const VIDENC1_DynamicParams &d = encoder->dynamic;
    // A pitch of 0 or less means packed rows, so a width of 640 gives 1280 bytes.
    const int32_t pitch =
        inBufs != nullptr && inBufs->framePitch > 0 ? inBufs->framePitch : d.inputWidth * 2;
    // The last row needs no padding after its pixels: 640 x 480 with a pitch of 1344 needs 1344 *
    // 479 + 1280 = 645,056 bytes. The product is computed in 64 bits, because the pitch comes from
    // the caller and could overflow 32.
    const bool inputs_ok = inBufs != nullptr && inArgs != nullptr &&
                           inArgs->size == sizeof(VIDENC1_InArgs) && inBufs->numBufs >= 1 &&
                           inBufs->bufDesc[0].buf != nullptr && pitch >= d.inputWidth * 2 &&
                           static_cast<int64_t>(inBufs->bufDesc[0].bufSize) >=
                               static_cast<int64_t>(pitch) * (d.inputHeight - 1) + d.inputWidth * 2;
    const bool outputs_ok = outBufs != nullptr && outBufs->numBufs >= 1 &&
                            outBufs->bufs != nullptr && outBufs->bufs[0] != nullptr &&
                            outBufs->bufSizes != nullptr && outBufs->bufSizes[0] > 0;
    if (!inputs_ok || !outputs_ok) {
        outArgs->extendedError = CE_ERR_BAD_PARAM;
        return VIDENC1_EFAIL;
    }
    outArgs->outputID = inArgs->inputID;
    outArgs->inputFrameSkip = 0;
    // Recorded before encoding, so last_encoder_input() also reflects a picture whose encoding
    // then fails, but not one rejected by the checks above.
    g_last_input.store(inBufs->bufDesc[0].buf);
    if (encoder->null_encoder) {
        return encoder->encode_null(outBufs->bufs[0], outBufs->bufSizes[0], *outArgs);
    }
    return encoder->encode(inBufs->bufDesc[0].buf, pitch, outBufs->bufs[0], outBufs->bufSizes[0],
                           *outArgs);
}

// The engine has to be open still, as its count is lowered through the encoder's pointer.
void VIDENC1_delete(VIDENC1_Handle encoder) {
    if (encoder != nullptr) {
        --encoder->engine->codecs;
        std::unique_ptr<VIDENC1_Obj> deleting(encoder);
    }
}

// ---- Decoder -----------------------------------------------------------------------------

namespace {

// Returns 0 or -1, and fills the decoder object only after everything has succeeded. No picture
// size is set, since it comes from the stream.
int open_decoder(VIDDEC2_Obj &d) {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) {
        return -1;
    }
    CodecContextPtr c(avcodec_alloc_context3(codec));
    FramePtr f(av_frame_alloc());
    PacketPtr p(av_packet_alloc());
    if (!c || !f || !p) {
        return -1;
    }
    // Frame threading would delay pictures by some calls, while VIDDEC2_process() expects each
    // packet's picture at once.
    c->thread_count = 1;
    // With no extra error detection and with concealment on, damaged data can still yield a
    // picture instead of an error.
    c->err_recognition = 0;
    c->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) {
        return -1;
    }
    d.context = std::move(c);
    d.frame = std::move(f);
    d.packet = std::move(p);
    return 0;
}

// In UYVY order the even bytes are chroma and the odd ones luma. Neutral chroma with middle luma
// gives a plain grey.
void fill_grey(uint8_t *out, int32_t width, int32_t height) {
    for (int32_t i = 0; i < width * height; ++i) {
        out[2 * i] = kNeutralChroma;
        out[2 * i + 1] = kMidGrey;
    }
}

}  // namespace

// The maximum size has to be valid here, because VIDDEC2_process() uses it for buffer checks and
// grey pictures without testing it again.
VIDDEC2_Handle VIDDEC2_create(Engine_Handle engine, const char *name,
                              const VIDDEC2_Params *params) {
    if (engine == nullptr || name == nullptr || name != kDecoderName || params == nullptr ||
        params->size != sizeof(VIDDEC2_Params) || params->forceChromaFormat != XDM_YUV_422ILE ||
        !valid_size(params->maxWidth, params->maxHeight)) {
        return nullptr;
    }
    auto decoder = std::make_unique<VIDDEC2_Obj>();
    decoder->engine = engine;
    decoder->params = *params;
    if (open_decoder(*decoder) != 0) {
        return nullptr;
    }
    ++engine->codecs;
    return decoder.release();
}

int32_t VIDDEC2_control(VIDDEC2_Handle decoder, int32_t cmd, const VIDDEC2_DynamicParams *params,
                        VIDDEC2_Status *status) {
    if (decoder == nullptr || status == nullptr || status->size != sizeof(VIDDEC2_Status)) {
        return VIDDEC2_EFAIL;
    }
    status->extendedError = 0;
    const VIDDEC2_Params &p = decoder->params;
    switch (cmd) {
        // The record is only checked for its size; none of its values are applied to the decoder.
        case XDM_SETPARAMS:
            if (params == nullptr || params->size != sizeof(VIDDEC2_DynamicParams)) {
                status->extendedError = CE_ERR_BAD_PARAM;
                return VIDDEC2_EFAIL;
            }
            return VIDDEC2_EOK;
        case XDM_GETSTATUS:
        case XDM_GETBUFINFO:
            fill_buf_info(status->bufInfo, kEncoderMinOutputBytes,
                          picture_bytes(p.maxWidth, p.maxHeight));
            // These are the dimensions FFmpeg knows from the stream. Null payloads bypass FFmpeg
            // and so do not change them.
            status->outputWidth = decoder->context->width;
            status->outputHeight = decoder->context->height;
            status->outputChromaFormat = XDM_YUV_422ILE;
            return VIDDEC2_EOK;
        default:
            status->extendedError = CE_ERR_BAD_PARAM;
            return VIDDEC2_EUNSUPPORTED;
    }
}

int32_t VIDDEC2_process(VIDDEC2_Handle decoder, XDM_BufDesc *inBufs, XDM_BufDesc *outBufs,
                        VIDDEC2_InArgs *inArgs, VIDDEC2_OutArgs *outArgs) {
    if (decoder == nullptr || outArgs == nullptr || outArgs->size != sizeof(VIDDEC2_OutArgs)) {
        return VIDDEC2_EFAIL;
    }
    *outArgs = VIDDEC2_OutArgs{outArgs->size, 0, 0, 0, 0, 0, 0};
    // numBytes must lie within the buffer, as that many bytes are read from it below.
    const bool inputs_ok = inBufs != nullptr && inBufs->numBufs >= 1 && inBufs->bufs != nullptr &&
                           inBufs->bufs[0] != nullptr && inBufs->bufSizes != nullptr &&
                           inArgs != nullptr && inArgs->size == sizeof(VIDDEC2_InArgs) &&
                           inArgs->numBytes > 0 && inArgs->numBytes <= inBufs->bufSizes[0];
    const bool outputs_ok = outBufs != nullptr && outBufs->numBufs >= 1 &&
                            outBufs->bufs != nullptr && outBufs->bufs[0] != nullptr &&
                            outBufs->bufSizes != nullptr;
    if (!inputs_ok || !outputs_ok) {
        outArgs->extendedError = CE_ERR_BAD_PARAM;
        return VIDDEC2_EFAIL;
    }
    outArgs->outputID = inArgs->inputID;
    const uint8_t *data = inBufs->bufs[0];
    const auto size = static_cast<size_t>(inArgs->numBytes);
    const VIDDEC2_Params &p = decoder->params;
    // Tested before FFmpeg sees the data, because a null payload has no picture that could be
    // decoded.
    if (codecengine::is_null_payload(data, size)) {
        // The payload carries no dimensions, so the grey picture has the maximum size and the
        // output must hold all of it.
        if (outBufs->bufSizes[0] < picture_bytes(p.maxWidth, p.maxHeight)) {
            outArgs->extendedError = CE_ERR_OUTPUT_FULL;
            return VIDDEC2_EFAIL;
        }
        fill_grey(outBufs->bufs[0], p.maxWidth, p.maxHeight);
        outArgs->bytesConsumed = inArgs->numBytes;
        outArgs->decodedFrameType = data[3] == kSequenceStart ? IVIDEO_I_FRAME : IVIDEO_P_FRAME;
        outArgs->displayWidth = p.maxWidth;
        outArgs->displayHeight = p.maxHeight;
        return VIDDEC2_EOK;
    }
    AVPacket *packet = decoder->packet.get();
    // The input is copied because FFmpeg requires zeroed padding after the data, which its bit
    // readers may run into. av_new_packet() provides it, while the caller's buffer need not.
    if (av_new_packet(packet, inArgs->numBytes) < 0) {
        outArgs->extendedError = CE_ERR_FATAL;
        return VIDDEC2_EFAIL;
    }
    std::memcpy(packet->data, data, size);
    const int sent = avcodec_send_packet(decoder->context.get(), packet);
    // Released whether or not sending worked, so the packet is empty for the next call; the
    // decoder holds its own reference to what it still needs.
    av_packet_unref(packet);
    AVFrame *f = decoder->frame.get();
    // Data that is accepted but yields no picture, such as headers alone, is reported as
    // CE_ERR_BAD_INPUT as well.
    if (sent < 0 || avcodec_receive_frame(decoder->context.get(), f) < 0) {
        outArgs->extendedError = CE_ERR_BAD_INPUT;
        return VIDDEC2_EFAIL;
    }
    const int32_t width = f->width;
    const int32_t height = f->height;
    // The size comes from the stream and may differ from the one expected at creation.
    // valid_size() stands first so that picture_bytes() is computed only for sides within the
    // limit.
    const bool fits = valid_size(width, height) && width <= p.maxWidth && height <= p.maxHeight &&
                      outBufs->bufSizes[0] >= picture_bytes(width, height);
    SwsContext *sws =
        fits ? decoder->converter.get(width, height, static_cast<AVPixelFormat>(f->format),
                                      AV_PIX_FMT_UYVY422)
             : nullptr;
    if (sws == nullptr) {
        av_frame_unref(f);
        // A picture that fits but has no converter is a fatal error; one with an unsuitable size,
        // or too large for the buffer, counts as output full.
        outArgs->extendedError = fits ? CE_ERR_FATAL : CE_ERR_OUTPUT_FULL;
        return VIDDEC2_EFAIL;
    }
    uint8_t *dst[1] = {outBufs->bufs[0]};
    // Output rows are packed at the decoded width, not the maximum: a 640 pixel picture has a
    // pitch of 1280 even if the decoder allows more.
    const int dst_pitch[1] = {width * 2};
    sws_scale(sws, f->data, f->linesize, 0, height, dst, dst_pitch);
    outArgs->bytesConsumed = inArgs->numBytes;
    outArgs->decodedFrameType = f->pict_type == AV_PICTURE_TYPE_I ? IVIDEO_I_FRAME : IVIDEO_P_FRAME;
    outArgs->displayWidth = width;
    outArgs->displayHeight = height;
    av_frame_unref(f);
    return VIDDEC2_EOK;
}

void VIDDEC2_delete(VIDDEC2_Handle decoder) {
    if (decoder != nullptr) {
        // The count is lowered first because the engine pointer is stored in the object about to
        // be destroyed.
        --decoder->engine->codecs;
        std::unique_ptr<VIDDEC2_Obj> deleting(decoder);
    }
}
