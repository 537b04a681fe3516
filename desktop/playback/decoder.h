// CDecoder turns the MPEG-4 frames of a recording into pictures: libavcodec's MPEG-4 decoder,
// deblocking and deringing with libpostproc (LibYV12Image), scaling with libswscale
// (LibSWScale) and the YV12 to bottom-up 32-bit BGRA conversion of xvidcore.
//
// Ownership and threads: one CDecoder per display object. DecodeFrame, ConvertFrame,
// SetDecoderMode and the filters' use of the luma planes run under the owning display's mutex;
// the decoder itself takes no lock. A failed decode is returned, not shown: the caller reports
// it after it has released the display mutex (DecodeFrameLocked does both).
//
// Every buffer is sized once for the largest picture (1920 x 1080), so no frame allocates
// (the packet buffer grows only when a larger payload arrives) and no stream size, whatever
// its headers say, can make the decoder read or write outside its planes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/desktop/notifier.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
typedef void pp_context;
typedef void pp_mode;

namespace playback {

inline constexpr int kMaxPictureWidth = 1920;
inline constexpr int kMaxPictureHeight = 1080;
inline constexpr char kDecodeError[] = "Decode Error";

// Processor flags: bit 0 MMX, 1 MMX2, 2 SSE, 3 SSE2, 4 3DNow, 5 extended 3DNow.
int GetCpuFlags();
// The capability word of libpostproc built from the processor flags.
uint32_t CapabilityWord(int cpu_flags);
// One-time set-up of xvidcore's colour conversion tables and routine.
void InitColourConverter();
// Converts a YV12 picture in three planes (luma rows luma_stride bytes apart, chroma rows half
// that) into a bottom-up BGRA bitmap with a zero fourth byte. Width and height must be even.
// Returns 0, or a negative value when the conversion refused its input.
int ConvertYV12ToBGRA(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int luma_stride,
                      int width, int height, uint8_t *output, int output_stride);
// The same conversion always by xvidcore's own routine, which ConvertYV12ToBGRA matches byte
// for byte.
int XvidConvertYV12ToBGRA(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int luma_stride,
                          int width, int height, uint8_t *output, int output_stride);

// Deblocking and deringing in up to 16 slots; the decoder uses slot 0.
class LibYV12Image {
  public:
    static constexpr int kSlots = 16;
    static constexpr int kQuantWidth = 128;
    static constexpr int kQuantHeight = 96;

    LibYV12Image();
    virtual ~LibYV12Image();
    LibYV12Image(const LibYV12Image &) = delete;
    LibYV12Image &operator=(const LibYV12Image &) = delete;

    void SetSource(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int luma_stride,
                   int height);
    void Postprocess(int x, int y, int width, int dest_stride, int src_chroma_stride, int height,
                     int slot, int quality, uint8_t *dest_y, uint8_t *dest_cb, uint8_t *dest_cr);

  private:
    struct Slot {
        pp_context *context = nullptr;
        pp_mode *mode = nullptr;
        std::unique_ptr<int8_t[]> quant;
    };
    std::array<Slot, kSlots> slots_;
    int made_width_ = 0;
    int made_height_ = 0;
    uint32_t caps_;
    const uint8_t *src_[3] = {};
    int src_stride_ = 0;
    int src_height_ = 0;
};

// One libswscale context, re-created only when its six parameters change.
class LibSWScale {
  public:
    LibSWScale();
    virtual ~LibSWScale();
    LibSWScale(const LibSWScale &) = delete;
    LibSWScale &operator=(const LibSWScale &) = delete;

    // Formats are four-character codes; "YV12" is the one in use.
    bool Configure(int src_width, int src_height, uint32_t src_format, int dst_width,
                   int dst_height, uint32_t dst_format);
    void Scale(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int src_stride,
               int slice_height, uint8_t *dy, uint8_t *dcb, uint8_t *dcr, int dst_stride);
    // How many contexts were created so far (the reuse is visible to tests).
    int contexts_made() const { return made_; }

  private:
    std::array<int, 6> params_{};
    SwsContext *ctx_ = nullptr;
    int made_ = 0;
};

inline constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t kYV12 = FourCC('Y', 'V', '1', '2');

// Decoded picture size of a display mode; false for a mode outside 0..6.
bool DecodedSizeFor(int display_mode, int &width, int &height);

class CDecoder {
  public:
    CDecoder();
    virtual ~CDecoder();
    CDecoder(const CDecoder &) = delete;
    CDecoder &operator=(const CDecoder &) = delete;

    // (Re)opens the decoder for a picture size and primes it with the stream header for that
    // size. Returns the priming decode's result (no caller needs it); -1 for a size beyond the
    // largest picture.
    int OpenDecoder(int width, int height);
    // Opens for a display mode's size; a mode outside 0..6 leaves the decoder unchanged.
    void SetDecoderMode(int display_mode);
    // Decodes one frame (28-byte header then payload), post-processes the picture it gave and
    // refreshes the unfiltered luma copy. Negative when the decoder refused the frame.
    int DecodeFrame(std::span<const uint8_t> frame);
    // Scales the current picture to width x height and writes it as a bottom-up BGRA bitmap
    // (rows width x 4 bytes) into output. Any size up to the largest picture, odd ones too.
    // -1 when unopened, for an empty or oversized size, or an output too small.
    int ConvertFrame(int width, int height, std::span<uint8_t> output);

    // For the picture filters: the current luma plane (rows width() bytes apart), the
    // unfiltered copy of the last decoded luma, and the decoded size.
    uint8_t *luma() { return cur_[0]; }
    // The current Y, Cb and Cr planes, rows width() and width() / 2 bytes apart.
    std::array<const uint8_t *, 3> planes() const { return {cur_[0], cur_[1], cur_[2]}; }
    const uint8_t *unfiltered_luma() const { return unfiltered_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    bool is_open() const { return ctx_ != nullptr && width_ > 0; }
    // Whether the last DecodeFrame gave a picture.
    bool got_picture() const { return got_picture_; }
    // The scaler in use (null before the first conversion).
    const LibSWScale *scaler() const { return scaler_ ? &scaler_->scale : nullptr; }

  private:
    struct Scaler {
        int decoded_width = 0;
        int decoded_height = 0;
        int width = 0;
        int height = 0;
        LibSWScale scale;
    };
    void release();
    void PrepareScaler(int width, int height);

    std::unique_ptr<uint8_t[]> picture_;  // the internal Y, Cb and Cr planes
    uint8_t *cur_[3] = {};
    uint8_t *home_[3] = {};
    std::unique_ptr<uint8_t[]> dest_;  // the scaler's destination planes
    uint8_t *dest_planes_[3] = {};
    int dest_stride_ = 0;
    std::unique_ptr<uint8_t[]> unfiltered_;
    std::unique_ptr<uint8_t[]> odd_output_;  // the even-sized conversion of an odd size
    int luma_stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool got_picture_ = false;
    std::unique_ptr<Scaler> scaler_;
    AVCodecContext *ctx_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    std::unique_ptr<uint8_t[]> packet_buffer_;
    size_t packet_capacity_ = 0;
    const AVCodec *codec_ = nullptr;
    LibYV12Image image_;
};

// Decodes a frame while holding the display mutex and, once it is released, shows
// "Decode Error" through the notifier when the decoder refused the frame.
int DecodeFrameLocked(std::mutex &display_lock, CDecoder &decoder, std::span<const uint8_t> frame,
                      desktop::Notifier &notifier);

}  // namespace playback
