// The recorder's video codec engine: an engine that is opened by name, an MPEG-4 Part 2
// encoder ("mpeg4enc", VIDENC1 calls) and decoder ("mpeg4dec", VIDDEC2 calls) on it, and
// contiguous memory for their buffers. Pictures are YUV 4:2:2 interleaved, two bytes a pixel,
// the chroma byte first (U Y V Y).
//
// The encoder runs libavcodec's MPEG-4 encoder through libswscale: time base 1/30, no
// B-frames, a key frame every intra interval, no global header, so every key frame begins
// with the sequence start code 00 00 01 B0 and every other picture with a VOP start code
// 00 00 01 B6. The engine may instead run the null encoder (board::encoder_kind(), read at
// Engine_open): twelve-byte payloads in the same start-code form, for long timelines where
// the pictures do not matter.
//
// Records carry their own size in their first word; a call with a record of another size is
// refused. Handles belong to the thread that created them; one handle is used by one thread
// at a time, different handles may run in parallel.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Results, commands and formats -----------------------------------------------------

inline constexpr int32_t VIDENC1_EOK = 0;
inline constexpr int32_t VIDENC1_EFAIL = -1;
inline constexpr int32_t VIDENC1_EUNSUPPORTED = -3;
inline constexpr int32_t VIDDEC2_EOK = 0;
inline constexpr int32_t VIDDEC2_EFAIL = -1;
inline constexpr int32_t VIDDEC2_EUNSUPPORTED = -3;

// Control commands.
inline constexpr int32_t XDM_GETSTATUS = 0;
inline constexpr int32_t XDM_SETPARAMS = 1;
inline constexpr int32_t XDM_GETBUFINFO = 5;

inline constexpr int32_t XDM_BYTE = 1;        // data endianness: a byte stream
inline constexpr int32_t XDM_YUV_422ILE = 4;  // chroma format: 4:2:2 interleaved
inline constexpr int32_t IVIDEO_PROGRESSIVE = 0;
inline constexpr int32_t IVIDEO_I_FRAME = 0;  // encoded and decoded frame types
inline constexpr int32_t IVIDEO_P_FRAME = 1;

// Extended error bits (the status's and the output arguments' extendedError).
inline constexpr int32_t CE_ERR_BAD_PARAM = 0x2000;    // a record, size or buffer refused
inline constexpr int32_t CE_ERR_BAD_INPUT = 0x4000;    // a stream the decoder cannot read
inline constexpr int32_t CE_ERR_OUTPUT_FULL = 0x0800;  // the output does not fit its buffer
inline constexpr int32_t CE_ERR_FATAL = 0x8000;        // the codec itself failed

// The smallest output buffer the encoder asks for: one stored frame's worth.
inline constexpr int32_t kEncoderMinOutputBytes = 0xA0000;
inline constexpr int kMaxIoBuffers = 16;
inline constexpr int32_t kMaxPictureSide = 4096;

// ---- Engine ------------------------------------------------------------------------------

struct Engine_Obj;
using Engine_Handle = Engine_Obj *;
using Engine_Error = int32_t;
inline constexpr Engine_Error Engine_EOK = 0;
inline constexpr Engine_Error Engine_ENOTFOUND = 2;  // no engine of that name
inline constexpr Engine_Error Engine_EUNAVAIL = 4;   // the engine cannot start (test hook)

struct Engine_Attrs {
    const char *procId;  // unused; may be null
};

void CERuntime_init();
// The engine "encode"; nullptr with *ec set on failure (ec may be null).
Engine_Handle Engine_open(const char *name, Engine_Attrs *attrs, Engine_Error *ec);
// Closes the engine; its codecs must have been deleted. Null is ignored.
void Engine_close(Engine_Handle engine);

// ---- Contiguous memory -------------------------------------------------------------------

void *Memory_contigAlloc(size_t size, size_t align);
void Memory_contigFree(void *address, size_t size);

// ---- Buffer descriptors ------------------------------------------------------------------

struct XDM1_SingleBufDesc {
    uint8_t *buf;
    int32_t bufSize;
    int32_t accessMask;
};

// An input picture: one buffer of framePitch bytes a row (0: two bytes per pixel).
struct IVIDEO1_BufDescIn {
    int32_t numBufs;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t framePitch;
    XDM1_SingleBufDesc bufDesc[3];
};

struct XDM_BufDesc {
    uint8_t **bufs;
    int32_t numBufs;
    int32_t *bufSizes;
};

struct XDM_AlgBufInfo {
    int32_t minNumInBufs;
    int32_t minNumOutBufs;
    int32_t minInBufSize[kMaxIoBuffers];
    int32_t minOutBufSize[kMaxIoBuffers];
};

// ---- Encoder (VIDENC1) -------------------------------------------------------------------

struct VIDENC1_Obj;
using VIDENC1_Handle = VIDENC1_Obj *;

struct VIDENC1_Params {
    int32_t size;
    int32_t encodingPreset;
    int32_t rateControlPreset;
    int32_t maxHeight;
    int32_t maxWidth;
    int32_t maxFrameRate;  // frames per 1000 seconds
    int32_t maxBitRate;
    int32_t dataEndianness;
    int32_t maxInterFrameInterval;
    int32_t inputChromaFormat;
    int32_t inputContentType;
    int32_t reconChromaFormat;
};
static_assert(sizeof(VIDENC1_Params) == 48);

struct VIDENC1_DynamicParams {
    int32_t size;
    int32_t inputHeight;
    int32_t inputWidth;
    int32_t refFrameRate;     // frames per 1000 seconds
    int32_t targetFrameRate;  // frames per 1000 seconds
    int32_t targetBitRate;    // bits per second
    int32_t intraFrameInterval;
    int32_t generateHeader;
    int32_t captureWidth;
    int32_t forceFrame;
    int32_t interFrameInterval;
    int32_t mbDataFlag;
};
static_assert(sizeof(VIDENC1_DynamicParams) == 48);

struct VIDENC1_Status {
    int32_t size;
    int32_t extendedError;
    XDM_AlgBufInfo bufInfo;
    int32_t encodingPreset;
    int32_t rateControlPreset;
    int32_t inputChromaFormat;
};
static_assert(sizeof(VIDENC1_Status) == 156);

struct VIDENC1_InArgs {
    int32_t size;
    int32_t inputID;
    int32_t topFieldFirstFlag;
};
static_assert(sizeof(VIDENC1_InArgs) == 12);

struct VIDENC1_OutArgs {
    int32_t size;
    int32_t extendedError;
    int32_t bytesGenerated;
    int32_t encodedFrameType;  // IVIDEO_I_FRAME or IVIDEO_P_FRAME
    int32_t inputFrameSkip;
    int32_t outputID;
    int32_t reserved[24];
};
static_assert(sizeof(VIDENC1_OutArgs) == 120);

// nullptr for an unknown codec name, a refused record or a codec that cannot open.
VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char *name, const VIDENC1_Params *params);
// XDM_SETPARAMS takes the run-time parameters (input size within the creation maxima);
// XDM_GETSTATUS and XDM_GETBUFINFO fill the status. VIDENC1_EOK or VIDENC1_EFAIL.
int32_t VIDENC1_control(VIDENC1_Handle encoder, int32_t cmd, const VIDENC1_DynamicParams *params,
                        VIDENC1_Status *status);
// Encodes one picture into outBufs->bufs[0]; bytesGenerated is the frame's size.
int32_t VIDENC1_process(VIDENC1_Handle encoder, IVIDEO1_BufDescIn *inBufs, XDM_BufDesc *outBufs,
                        VIDENC1_InArgs *inArgs, VIDENC1_OutArgs *outArgs);
void VIDENC1_delete(VIDENC1_Handle encoder);

// ---- Decoder (VIDDEC2) -------------------------------------------------------------------

struct VIDDEC2_Obj;
using VIDDEC2_Handle = VIDDEC2_Obj *;

struct VIDDEC2_Params {
    int32_t size;
    int32_t maxHeight;
    int32_t maxWidth;
    int32_t maxFrameRate;
    int32_t maxBitRate;
    int32_t dataEndianness;
    int32_t forceChromaFormat;  // XDM_YUV_422ILE
};

struct VIDDEC2_DynamicParams {
    int32_t size;
    int32_t decodeHeader;
    int32_t displayWidth;
    int32_t frameSkipMode;
    int32_t frameOrder;
    int32_t newFrameFlag;
    int32_t mbDataFlag;
};

struct VIDDEC2_Status {
    int32_t size;
    int32_t extendedError;
    XDM_AlgBufInfo bufInfo;
    int32_t outputHeight;
    int32_t outputWidth;
    int32_t outputChromaFormat;
};

struct VIDDEC2_InArgs {
    int32_t size;
    int32_t numBytes;
    int32_t inputID;
};

struct VIDDEC2_OutArgs {
    int32_t size;
    int32_t extendedError;
    int32_t bytesConsumed;
    int32_t outputID;
    int32_t decodedFrameType;  // IVIDEO_I_FRAME or IVIDEO_P_FRAME
    int32_t displayWidth;      // of the picture written, in pixels
    int32_t displayHeight;
};

VIDDEC2_Handle VIDDEC2_create(Engine_Handle engine, const char *name, const VIDDEC2_Params *params);
// XDM_SETPARAMS, XDM_GETSTATUS and XDM_GETBUFINFO as for the encoder.
int32_t VIDDEC2_control(VIDDEC2_Handle decoder, int32_t cmd, const VIDDEC2_DynamicParams *params,
                        VIDDEC2_Status *status);
// Decodes one frame (inBufs->bufs[0], inArgs->numBytes) into a 4:2:2 interleaved picture in
// outBufs->bufs[0], rows of displayWidth pixels. A null encoder's payload gives a mid-grey
// picture of the maximum size.
int32_t VIDDEC2_process(VIDDEC2_Handle decoder, XDM_BufDesc *inBufs, XDM_BufDesc *outBufs,
                        VIDDEC2_InArgs *inArgs, VIDDEC2_OutArgs *outArgs);
void VIDDEC2_delete(VIDDEC2_Handle decoder);

namespace codecengine {

// The null encoder's payloads: twelve bytes, a key frame's beginning 00 00 01 B0, any other
// 00 00 01 B6 with an inter VOP's coding type; the picture number in the last four bytes.
inline constexpr int32_t kNullPayloadBytes = 12;
bool is_null_payload(const uint8_t *data, size_t size);

// Test hook: while set, Engine_open fails with Engine_EUNAVAIL.
void set_engine_unavailable(bool unavailable);
// Test hook: the picture the last VIDENC1_process call was given (null before any).
const uint8_t *last_encoder_input();

}  // namespace codecengine
