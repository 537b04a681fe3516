#include "desktop/playback/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
}
#include <xvid.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "cardformat/cardformat.h"
#include "desktop/playback/stream_headers.h"

namespace playback {

namespace {

constexpr size_t kAlign = 32;
constexpr size_t kLumaBytes = size_t{kMaxPictureWidth} * kMaxPictureHeight;
constexpr size_t kChromaBytes = kLumaBytes / 4;
// The scaler writes rows of the width rounded up to 8; its planes are one such row wider.
constexpr int kDestStrideMax = kMaxPictureWidth + 32;
constexpr size_t kDestLumaBytes = size_t{kDestStrideMax} * kMaxPictureHeight;
constexpr size_t kDestChromaBytes = kDestLumaBytes / 4;

constexpr uint8_t kBlankY = 73;
constexpr uint8_t kBlankCb = 148;
constexpr uint8_t kBlankCr = 115;

// Below this width xvidcore's optimised conversion still writes 8 pixels a row, past the end
// of a bitmap that narrow.
constexpr int kNarrowestDirect = 8;

constexpr int kQuantiser = 10;
constexpr int kQuality = 6;

// Filter bits per quality: low nibble luma, high nibble chroma; bit 0 vertical deblocking,
// bit 1 horizontal deblocking, bit 2 deringing.
constexpr uint8_t kQualityFilters[] = {0x00, 0x02, 0x03, 0x23, 0x33, 0x37, 0x77};

size_t align_up(size_t n, size_t a) {
    return (n + a - 1) / a * a;
}

uint8_t *aligned(uint8_t *p) {
    return reinterpret_cast<uint8_t *>(align_up(reinterpret_cast<uintptr_t>(p), kAlign));
}

// Carves three 32-byte aligned planes out of one allocation.
std::unique_ptr<uint8_t[]> make_planes(size_t luma, size_t chroma, uint8_t *planes[3]) {
    auto memory = std::make_unique<uint8_t[]>(luma + 2 * chroma + 3 * kAlign);
    planes[0] = aligned(memory.get());
    planes[1] = aligned(planes[0] + luma);
    planes[2] = aligned(planes[1] + chroma);
    return memory;
}

// libpostproc's filter names for a quality's bits.
std::string filter_names(int quality) {
    const uint8_t bits = kQualityFilters[std::clamp(quality, 0, 6)];
    static constexpr const char *kNames[] = {"vb", "hb", "dr"};
    std::string out;
    for (int f = 0; f < 3; ++f) {
        const bool luma = (bits >> f) & 1;
        const bool chroma = (bits >> (f + 4)) & 1;
        if (!luma && !chroma) {
            continue;
        }
        out += out.empty() ? "" : ",";
        out += kNames[f];
        out += luma && chroma ? ":c" : luma ? ":y" : ":c:n";
    }
    return out;
}

AVPixelFormat pixel_format(uint32_t fourcc) {
    return fourcc == kYV12 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NONE;
}

std::once_flag g_library_once;

}  // namespace

int GetCpuFlags() {
    const int av = av_get_cpu_flags();
    int flags = 0;
    flags |= (av & AV_CPU_FLAG_MMX) ? 1 : 0;
    flags |= (av & AV_CPU_FLAG_MMXEXT) ? 2 : 0;
    flags |= (av & AV_CPU_FLAG_SSE) ? 4 : 0;
    flags |= (av & AV_CPU_FLAG_SSE2) ? 8 : 0;
    flags |= (av & AV_CPU_FLAG_3DNOW) ? 16 : 0;
    flags |= (av & AV_CPU_FLAG_3DNOWEXT) ? 32 : 0;
    return flags;
}

uint32_t CapabilityWord(int cpu_flags) {
    uint32_t caps = 0;
    caps |= (cpu_flags & 1) ? PP_CPU_CAPS_MMX : 0;
    caps |= (cpu_flags & 2) ? PP_CPU_CAPS_MMX2 : 0;
    caps |= (cpu_flags & 16) ? PP_CPU_CAPS_3DNOW : 0;
    return caps;
}

void InitColourConverter() {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    init.cpu_flags = 0;  // xvidcore detects the processor and picks its fastest routine
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
}

#if defined(__x86_64__)
namespace {

// xvidcore's MMX conversion redone 16 pixels at a time: its 6-bit fixed-point factors
// ((Y - 16) * 74, (U - 128) * 129 and 25, (V - 128) * 102 and 52), its 16-bit products,
// saturating adds and subtractions, arithmetic shifts by 6 and unsigned saturation, in its
// order, one chroma sample for each 2 x 2 block, a zero fourth byte and rows bottom-up.
// Exported pictures and their comparisons depend on these bytes, so a rounding of our own
// would not do. Width a multiple of 16, height even.
void convert_16_wide(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int luma_stride,
                     int width, int height, uint8_t *output, int output_stride) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y_offset = _mm_set1_epi16(16);
    const __m128i uv_offset = _mm_set1_epi16(128);
    const __m128i y_factor = _mm_set1_epi16(74);
    const __m128i b_u = _mm_set1_epi16(129);
    const __m128i g_u = _mm_set1_epi16(25);
    const __m128i g_v = _mm_set1_epi16(52);
    const __m128i r_v = _mm_set1_epi16(102);
    const ptrdiff_t chroma_stride = luma_stride / 2;
    for (int row = 0; row < height; row += 2) {
        const uint8_t *luma[2] = {y + ptrdiff_t{row} * luma_stride,
                                  y + ptrdiff_t{row + 1} * luma_stride};
        const uint8_t *u_row = cb + row / 2 * chroma_stride;
        const uint8_t *v_row = cr + row / 2 * chroma_stride;
        uint8_t *out[2] = {output + ptrdiff_t{height - 1 - row} * output_stride,
                           output + ptrdiff_t{height - 2 - row} * output_stride};
        for (int x = 0; x < width; x += 16) {
            const auto chroma = [&](const uint8_t *plane) {
                const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(plane));
                return _mm_subs_epi16(_mm_unpacklo_epi8(bytes, zero), uv_offset);
            };
            const __m128i u = chroma(u_row + x / 2);
            const __m128i v = chroma(v_row + x / 2);
            const __m128i b = _mm_mullo_epi16(u, b_u);
            const __m128i g = _mm_adds_epi16(_mm_mullo_epi16(u, g_u), _mm_mullo_epi16(v, g_v));
            const __m128i r = _mm_mullo_epi16(v, r_v);
            // Each chroma term twice, for the two pixels of a row that share it.
            const __m128i b2[2] = {_mm_unpacklo_epi16(b, b), _mm_unpackhi_epi16(b, b)};
            const __m128i g2[2] = {_mm_unpacklo_epi16(g, g), _mm_unpackhi_epi16(g, g)};
            const __m128i r2[2] = {_mm_unpacklo_epi16(r, r), _mm_unpackhi_epi16(r, r)};
            for (int i = 0; i < 2; ++i) {
                const __m128i bytes =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma[i] + x));
                const __m128i lum[2] = {
                    _mm_mullo_epi16(_mm_subs_epi16(_mm_unpacklo_epi8(bytes, zero), y_offset),
                                    y_factor),
                    _mm_mullo_epi16(_mm_subs_epi16(_mm_unpackhi_epi8(bytes, zero), y_offset),
                                    y_factor)};
                const auto channel = [&](__m128i lo, __m128i hi) {
                    return _mm_packus_epi16(_mm_srai_epi16(lo, 6), _mm_srai_epi16(hi, 6));
                };
                const __m128i blue =
                    channel(_mm_adds_epi16(lum[0], b2[0]), _mm_adds_epi16(lum[1], b2[1]));
                const __m128i green =
                    channel(_mm_subs_epi16(lum[0], g2[0]), _mm_subs_epi16(lum[1], g2[1]));
                const __m128i red =
                    channel(_mm_adds_epi16(lum[0], r2[0]), _mm_adds_epi16(lum[1], r2[1]));
                const __m128i blue_red[2] = {_mm_unpacklo_epi8(blue, red),
                                             _mm_unpackhi_epi8(blue, red)};
                const __m128i green_zero[2] = {_mm_unpacklo_epi8(green, zero),
                                               _mm_unpackhi_epi8(green, zero)};
                auto *to = reinterpret_cast<__m128i *>(out[i] + ptrdiff_t{x} * 4);
                _mm_storeu_si128(to, _mm_unpacklo_epi8(blue_red[0], green_zero[0]));
                _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(blue_red[0], green_zero[0]));
                _mm_storeu_si128(to + 2, _mm_unpacklo_epi8(blue_red[1], green_zero[1]));
                _mm_storeu_si128(to + 3, _mm_unpackhi_epi8(blue_red[1], green_zero[1]));
            }
        }
    }
}

}  // namespace
#endif

int ConvertYV12ToBGRA(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int luma_stride,
                      int width, int height, uint8_t *output, int output_stride) {
#if defined(__x86_64__)
    // xvidcore hands the columns beyond the last multiple of 16 to its C routine, whose
    // rounding differs; those sizes stay with xvidcore.
    if (width > 0 && width % 16 == 0 && height > 0 && height % 2 == 0) {
        convert_16_wide(y, cb, cr, luma_stride, width, height, output, output_stride);
        return 0;
    }
#endif
    return XvidConvertYV12ToBGRA(y, cb, cr, luma_stride, width, height, output, output_stride);
}

int XvidConvertYV12ToBGRA(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int luma_stride,
                          int width, int height, uint8_t *output, int output_stride) {
    xvid_gbl_convert_t convert{};
    convert.version = XVID_VERSION;
    // xvidcore's planar input with pointers of its own: luma rows luma_stride apart, chroma
    // rows half that.
    convert.input.csp = XVID_CSP_INTERNAL;
    convert.input.plane[0] = const_cast<uint8_t *>(y);
    convert.input.plane[1] = const_cast<uint8_t *>(cb);
    convert.input.plane[2] = const_cast<uint8_t *>(cr);
    convert.input.stride[0] = luma_stride;
    convert.output.csp = XVID_CSP_BGRA | XVID_CSP_VFLIP;
    convert.output.plane[0] = output;
    convert.output.stride[0] = output_stride;
    convert.width = width;
    convert.height = height;
    return xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr);
}

// ---- LibYV12Image

LibYV12Image::LibYV12Image() : caps_(CapabilityWord(GetCpuFlags()) | PP_FORMAT_420) {}

LibYV12Image::~LibYV12Image() {
    for (auto &s : slots_) {
        if (s.context != nullptr) {
            pp_free_context(s.context);
        }
        if (s.mode != nullptr) {
            pp_free_mode(s.mode);
        }
    }
}

void LibYV12Image::SetSource(const uint8_t *y, const uint8_t *cb, const uint8_t *cr,
                             int luma_stride, int height) {
    src_[0] = y;
    src_[1] = cb;
    src_[2] = cr;
    src_stride_ = luma_stride;
    src_height_ = height;
}

void LibYV12Image::Postprocess(int x, int y, int width, int dest_stride, int src_chroma_stride,
                               int height, int slot, int quality, uint8_t *dest_y, uint8_t *dest_cb,
                               uint8_t *dest_cr) {
    if (slot < 0 || slot >= kSlots || src_[0] == nullptr) {
        return;
    }
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    width = std::min(width, src_stride_ - x);
    height = std::min(height, src_height_ - y);
    if (width <= 0 || height <= 0) {
        return;
    }
    Slot &s = slots_[static_cast<size_t>(slot)];
    if (s.context == nullptr || width != made_width_ || height != made_height_) {
        made_width_ = width;
        made_height_ = height;
        if (s.context != nullptr) {
            pp_free_context(s.context);
        }
        s.context = pp_get_context(width, height, static_cast<int>(caps_));
    }
    if (!s.quant) {
        s.mode = pp_get_mode_by_name_and_quality(filter_names(quality).c_str(), PP_QUALITY_MAX);
        s.quant = std::make_unique<int8_t[]>(kQuantWidth * kQuantHeight);
        std::fill_n(s.quant.get(), kQuantWidth * kQuantHeight, static_cast<int8_t>(kQuantiser));
    }
    if (s.context == nullptr || s.mode == nullptr) {
        return;
    }
    const int cx = x / 2;
    const int cy = y / 2;
    const uint8_t *src[3] = {src_[0] + y * src_stride_ + x, src_[1] + cy * src_chroma_stride + cx,
                             src_[2] + cy * src_chroma_stride + cx};
    const int src_strides[3] = {src_stride_, src_chroma_stride, src_chroma_stride};
    const int dc = dest_stride / 2;
    uint8_t *dst[3] = {dest_y + y * dest_stride + x, dest_cb + cy * dc + cx,
                       dest_cr + cy * dc + cx};
    const int dst_strides[3] = {dest_stride, dc, dc};
    pp_postprocess(src, src_strides, dst, dst_strides, width, height, s.quant.get(), kQuantWidth,
                   s.mode, s.context, 0);
}

// ---- LibSWScale

LibSWScale::LibSWScale() = default;

LibSWScale::~LibSWScale() {
    sws_freeContext(ctx_);
}

bool LibSWScale::Configure(int src_width, int src_height, uint32_t src_format, int dst_width,
                           int dst_height, uint32_t dst_format) {
    const std::array<int, 6> p = {src_width, src_height, static_cast<int>(src_format),
                                  dst_width, dst_height, static_cast<int>(dst_format)};
    if (ctx_ != nullptr && p == params_) {
        return true;
    }
    params_ = p;
    sws_freeContext(ctx_);
    // libswscale picks the processor's routines itself; the capability bits it once took
    // are gone from its flags.
    ctx_ = sws_getContext(src_width, src_height, pixel_format(src_format), dst_width, dst_height,
                          pixel_format(dst_format), SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    ++made_;
    return ctx_ != nullptr;
}

void LibSWScale::Scale(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int src_stride,
                       int slice_height, uint8_t *dy, uint8_t *dcb, uint8_t *dcr, int dst_stride) {
    if (ctx_ == nullptr) {
        return;
    }
    const uint8_t *const src[3] = {y, cb, cr};
    const int src_strides[3] = {src_stride, src_stride / 2, src_stride / 2};
    uint8_t *const dst[3] = {dy, dcb, dcr};
    const int dst_strides[3] = {dst_stride, dst_stride / 2, dst_stride / 2};
    sws_scale(ctx_, src, src_strides, 0, slice_height, dst, dst_strides);
}

// ---- CDecoder

bool DecodedSizeFor(int display_mode, int &width, int &height) {
    static constexpr int kSizes[7][2] = {{640, 480}, {1280, 480},  {1280, 960}, {1280, 720},
                                         {720, 480}, {1920, 1080}, {1280, 960}};
    if (display_mode < 0 || display_mode > 6) {
        return false;
    }
    width = kSizes[display_mode][0];
    height = kSizes[display_mode][1];
    return true;
}

CDecoder::CDecoder() {
    std::call_once(g_library_once, InitColourConverter);
    picture_ = make_planes(kLumaBytes, kChromaBytes, home_);
    std::memset(home_[0], kBlankY, kLumaBytes);
    std::memset(home_[1], kBlankCb, kChromaBytes);
    std::memset(home_[2], kBlankCr, kChromaBytes);
    std::copy(home_, home_ + 3, cur_);
    dest_ = make_planes(kDestLumaBytes, kDestChromaBytes, dest_planes_);
    unfiltered_ = std::make_unique<uint8_t[]>(kLumaBytes);
    std::memset(unfiltered_.get(), kBlankY, kLumaBytes);
    codec_ = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
}

CDecoder::~CDecoder() {
    release();
}

void CDecoder::release() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
}

int CDecoder::OpenDecoder(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureWidth || height > kMaxPictureHeight ||
        codec_ == nullptr) {
        return -1;
    }
    release();
    ctx_ = avcodec_alloc_context3(codec_);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (ctx_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        release();
        return -1;
    }
    ctx_->width = width;
    ctx_->height = height;
    ctx_->error_concealment = FF_EC_DEBLOCK;
    ctx_->err_recognition = 0;
    ctx_->debug = 0;
    ctx_->workaround_bugs = FF_BUG_AUTODETECT;
    ctx_->idct_algo = FF_IDCT_SIMPLEMMX;
    ctx_->thread_count = 1;
    avcodec_open2(ctx_, codec_, nullptr);
    width_ = width;
    height_ = height;
    luma_stride_ = width;

    // The header holds no picture, so the decoder calls it invalid data; it only needs the
    // video object layer it carries.
    const StreamHeader &header = stream_header_for(width, height);
    std::vector<uint8_t> priming(header.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(header.begin(), header.end(), priming.begin());
    packet_->data = priming.data();
    packet_->size = static_cast<int>(header.size());
    const int result = avcodec_send_packet(ctx_, packet_);
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
        av_frame_unref(frame_);
    }
    av_packet_unref(packet_);
    return result;
}

void CDecoder::SetDecoderMode(int display_mode) {
    int w = 0;
    int h = 0;
    if (DecodedSizeFor(display_mode, w, h)) {
        OpenDecoder(w, h);
    }
}

int CDecoder::DecodeFrame(std::span<const uint8_t> frame) {
    got_picture_ = false;
    if (!is_open() || frame.size() < sizeof(FRAMEINFO)) {
        return -1;
    }
    uint32_t size = 0;
    std::memcpy(&size, frame.data(), sizeof size);
    const size_t payload = std::min<size_t>(size, frame.size() - sizeof(FRAMEINFO));
    if (packet_capacity_ < payload + AV_INPUT_BUFFER_PADDING_SIZE) {
        packet_capacity_ = payload + AV_INPUT_BUFFER_PADDING_SIZE;
        packet_buffer_ = std::make_unique<uint8_t[]>(packet_capacity_);
    }
    std::memcpy(packet_buffer_.get(), frame.data() + sizeof(FRAMEINFO), payload);
    std::memset(packet_buffer_.get() + payload, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = packet_buffer_.get();
    packet_->size = static_cast<int>(payload);

    int result = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    for (;;) {
        const int r = avcodec_receive_frame(ctx_, frame_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            break;
        }
        if (r < 0) {
            result = r;
            break;
        }
        got_picture_ = frame_->format == AV_PIX_FMT_YUV420P;
        if (!got_picture_) {
            continue;
        }
        // Only the part of the picture that both the stream and the opened size hold.
        const int w = std::min(frame_->width, width_);
        const int h = std::min(frame_->height, height_);
        image_.SetSource(frame_->data[0], frame_->data[1], frame_->data[2], frame_->linesize[0],
                         frame_->height);
        std::copy(home_, home_ + 3, cur_);
        luma_stride_ = width_;
        image_.Postprocess(0, 0, w, width_, frame_->linesize[1], h, 0, kQuality, home_[0], home_[1],
                           home_[2]);
        av_frame_unref(frame_);
    }
    if (got_picture_) {
        std::memcpy(unfiltered_.get(), home_[0], size_t(width_) * height_);
    }
    std::copy(home_, home_ + 3, cur_);
    luma_stride_ = width_;
    return result < 0 ? result : 0;
}

void CDecoder::PrepareScaler(int width, int height) {
    if (scaler_ && scaler_->width == width && scaler_->height == height &&
        scaler_->decoded_width == width_ && scaler_->decoded_height == height_) {
        return;
    }
    scaler_ = std::make_unique<Scaler>();
    scaler_->decoded_width = width_;
    scaler_->decoded_height = height_;
    scaler_->width = width;
    scaler_->height = height;
    const int rounded = (width + 7) / 8 * 8;
    scaler_->scale.Configure(width_, height_, kYV12, rounded, height, kYV12);
    dest_stride_ = static_cast<int>(align_up(static_cast<size_t>(rounded), kAlign));
}

int CDecoder::ConvertFrame(int width, int height, std::span<uint8_t> output) {
    if (!is_open() || width <= 0 || height <= 0 || width > kMaxPictureWidth ||
        height > kMaxPictureHeight || output.size() < size_t(width) * height * 4) {
        return -1;
    }
    PrepareScaler(width, height);
    // When the scaler's destination (the width rounded up to 8) is the decoded size, it would
    // only copy the planes: the conversion reads the picture's own planes instead, cutting
    // the columns beyond the width as the copy's rows would have been cut.
    const uint8_t *const *planes = cur_;
    int stride = luma_stride_;
    if ((width + 7) / 8 * 8 != width_ || height != height_) {
        scaler_->scale.Scale(cur_[0], cur_[1], cur_[2], luma_stride_, height_, dest_planes_[0],
                             dest_planes_[1], dest_planes_[2], dest_stride_);
        planes = dest_planes_;
        stride = dest_stride_;
    }
    if (width % 2 == 0 && height % 2 == 0 && width >= kNarrowestDirect) {
        return ConvertYV12ToBGRA(planes[0], planes[1], planes[2], stride, width, height,
                                 output.data(), width * 4) < 0
                   ? -1
                   : 0;
    }
    // xvidcore converts even sizes only. An odd size is converted one column and one row
    // larger and cut back afterwards; each pixel comes from its own luma sample and the
    // chroma of its 2 x 2 block, so whatever the planes hold beyond the picture reaches only
    // the pixels cut. An odd height is below the largest picture's, so the extra row lies in
    // the planes, and rows rounded up to 8 hold an odd width's extra column. A narrower
    // picture goes the same way, as the converter writes whole groups of 8 pixels a row.
    const int even_width = width + width % 2;
    const int even_height = height + height % 2;
    if (!odd_output_) {
        odd_output_ = std::make_unique<uint8_t[]>(kLumaBytes * 4);
    }
    if (ConvertYV12ToBGRA(planes[0], planes[1], planes[2], stride, even_width, even_height,
                          odd_output_.get(), even_width * 4) < 0) {
        return -1;
    }
    // Bottom-up: the larger picture's first row is the extra row below the picture.
    const size_t skip_rows = size_t(even_height - height);
    for (int r = 0; r < height; ++r) {
        std::memcpy(output.data() + size_t(r) * width * 4,
                    odd_output_.get() + (r + skip_rows) * size_t(even_width) * 4,
                    size_t(width) * 4);
    }
    return 0;
}

int DecodeFrameLocked(std::mutex &display_lock, CDecoder &decoder, std::span<const uint8_t> frame,
                      desktop::Notifier &notifier) {
    int result;
    {
        std::lock_guard hold(display_lock);
        result = decoder.DecodeFrame(frame);
    }
    if (result < 0) {
        notifier.show(kDecodeError);
    }
    return result;
}

}  // namespace playback
