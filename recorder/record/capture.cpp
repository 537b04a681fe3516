/*
 * Maps the video memory, sets up the MPEG-4 encoder and the audio buffers, and turns single
 * pictures and audio blocks into frames with a size and a type. For video, getFrameStatus tells
 * that the driver's counter moved, and encode writes the compressed picture to outBuf and
 * describes it in stVFramedata. For audio, getAudioData fills ainBuf and aencode copies that block
 * to aoutBuf and describes it in stAFramedata. VCodecInit has to make the encoder before encode
 * can run, and ACodecInit the buffers before aencode.
 */
#include "recorder/record/capture.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstring>

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "recorder/board/driver.h"

FRAMEDATA stVFramedata;
FRAMEDATA stAFramedata;
Engine_Handle hEngine = nullptr;
VIDENC1_Handle hEncoder = nullptr;
uint8_t *outBuf = nullptr;
int outBufSize = 0;
int inBufSize = 0;
uint8_t *ainBuf = nullptr;
uint8_t *aoutBuf = nullptr;
int ainBufSize = 0;

namespace {

constexpr const char *kProgramName = "vesk";
constexpr const char *kEngineName = "encode";
constexpr const char *kEncoderName = "mpeg4enc";
constexpr int32_t kFrameRate = 30000;  // frames per 1000 s
// At 30 frames a second this asks for one key frame per second.
constexpr int32_t kIntraInterval = 30;
constexpr size_t kBufferAlign = 128;
// A push copies a payload rounded up to a multiple of 4: the buffers reach that far.
constexpr size_t kPadBytes = 4;
constexpr uint32_t kVopStartCode = 0x000001B6;
constexpr uint32_t kSequenceStartCode = 0x000001B0;
constexpr uint32_t kObjectStartCode = 0x00000101;

int gMemFd = -1;
int gFrameCounter = 0;  // the counter as getFrameStatus last saw it
unsigned gCamMode = VESK_CAMERA_DAY;

// Built byte by byte, so the data needs no alignment and the host's byte order does not matter: 00
// 00 01 B6 gives 0x000001B6.
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Clearing the handle makes a repeated call do nothing; VCodecInit calls this twice when an engine
// was already open.
void close_encoder() {
    if (hEncoder != nullptr) {
        VIDENC1_delete(hEncoder);
        hEncoder = nullptr;
    }
}

VIDENC1_Params creation_params() {
    VIDENC1_Params p{};
    // The codec interface tells the layout of a structure by its size field, so it must be set;
    // what is not assigned stays zero.
    p.size = sizeof p;
    p.encodingPreset = 1;
    p.rateControlPreset = rateControlMode;
    p.maxHeight = DEFHEIGHT;
    p.maxWidth = DEFWIDTH;
    p.maxFrameRate = kFrameRate;
    p.maxBitRate = nBitRate;
    p.dataEndianness = XDM_BYTE;
    p.maxInterFrameInterval = 1;
    p.inputChromaFormat = XDM_YUV_422ILE;
    p.inputContentType = IVIDEO_PROGRESSIVE;
    p.reconChromaFormat = 0;
    return p;
}

// Size and rates repeat the ceilings of creation_params, and the size is also the one encode gives
// for its input picture.
VIDENC1_DynamicParams run_params() {
    VIDENC1_DynamicParams d{};
    d.size = sizeof d;
    d.inputHeight = DEFHEIGHT;
    d.inputWidth = DEFWIDTH;
    d.refFrameRate = kFrameRate;
    d.targetFrameRate = kFrameRate;
    d.targetBitRate = nBitRate;
    d.intraFrameInterval = kIntraInterval;
    d.generateHeader = 0;
    d.captureWidth = 0;
    d.forceFrame = 0;
    d.interFrameInterval = 1;
    d.mbDataFlag = 0;
    return d;
}

VIDENC1_Status empty_status() {
    VIDENC1_Status s{};
    s.size = sizeof s;
    return s;
}

uint8_t *allocate_audio(const char *message) {
    auto *p =
        static_cast<uint8_t *>(Memory_contigAlloc(kAudioBlockBytes + kPadBytes, kBufferAlign));
    if (p == nullptr) {
        board::console_printf("%s", message);
    }
    return p;
}

// Takes the pointer by reference to clear it, so that a second release does nothing.
void free_audio(uint8_t *&p) {
    if (p != nullptr) {
        // The same size as in allocate_audio, because the free call is given the size too.
        Memory_contigFree(p, kAudioBlockBytes + kPadBytes);
        p = nullptr;
    }
}

}  // namespace

int videoInit() {
    // On Linux, O_SYNC asks /dev/mem for an uncached mapping, so that the CPU does not read stale
    // picture data.
    gMemFd = board::open("/dev/mem", O_RDWR | O_SYNC);
    if (gMemFd < 0) {
        board::console_printf("!!!!  dev/mem open error.  !!!!\n");
        return -1;
    }
    void *map = board::mmap(nullptr, kVideoMemoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, gMemFd,
                            kVideoMemoryAddress);
    // A failed mmap returns MAP_FAILED, not null. The descriptor is closed here so that a failed
    // set-up leaves nothing open.
    if (map == MAP_FAILED) {
        board::console_printf("!!!!  dev/mem open error.  !!!!\n");
        board::close(gMemFd);
        gMemFd = -1;
        return -1;
    }
    pOrgMMData = static_cast<uint8_t *>(map);
    // Both pointers lie inside the one mapping, so videoRelease unmaps through pOrgMMData alone
    // and clears all three.
    pOrgVData = pOrgMMData + kCaptureOffset;
    pFBuffer = pOrgMMData + kPlayFrameOffset;
    return 0;
}

// Tests each resource by itself, so it may follow a failed videoInit or an earlier release.
void videoRelease() {
    if (pOrgMMData != nullptr) {
        board::munmap(pOrgMMData, kVideoMemoryBytes);
    }
    pOrgMMData = pOrgVData = pFBuffer = nullptr;
    if (gMemFd >= 0) {
        board::close(gMemFd);
        gMemFd = -1;
    }
}

// Can be called again: the old encoder and engine are closed and made anew, while an existing
// outBuf is kept.
void VCodecInit() {
    board::console_printf("VCodecInit DEFWIDTH=%d, DEFHEIGHT=%d\r\n", DEFWIDTH, DEFHEIGHT);
    CERuntime_init();
    if (hEngine != nullptr) {
        close_encoder();  // an encoder never outlives its engine
        Engine_close(hEngine);
        hEngine = nullptr;
    }
    Engine_Error ec = Engine_EOK;
    hEngine = Engine_open(kEngineName, nullptr, &ec);
    if (hEngine == nullptr) {
        board::console_printf("!!!!  %s: can't open engine %s: 0x%x  !!!!\n", kProgramName,
                              kEngineName, static_cast<unsigned>(ec));
        return;
    }
    close_encoder();
    const VIDENC1_Params params = creation_params();
    hEncoder = VIDENC1_create(hEngine, kEncoderName, &params);
    if (hEncoder == nullptr) {
        board::console_printf("!!!!  ERROR: can't open encoder [%s]  !!!!\n", kEncoderName);
        return;
    }
    const VIDENC1_DynamicParams dynamic = run_params();
    VIDENC1_Status status = empty_status();
    // The settings go in before the buffer query, so that the sizes reported belong to them.
    if (VIDENC1_control(hEncoder, XDM_SETPARAMS, &dynamic, &status) != VIDENC1_EOK) {
        board::console_printf("!!!!  App-> ERROR: VIDENC1_control.  !!!!\n");
        return;
    }
    if (VIDENC1_control(hEncoder, XDM_GETBUFINFO, &dynamic, &status) != VIDENC1_EOK) {
        board::console_printf("!!!!  App-> ERROR: can't get BUFINFO.  !!!!\n");
        return;
    }
    inBufSize = status.bufInfo.minInBufSize[0];
    board::console_printf("minIn: %d\tminOut: %d\n", inBufSize, status.bufInfo.minOutBufSize[0]);
    if (outBuf == nullptr) {
        // Leaves out the pad bytes, so the size that encode offers to the encoder ends before
        // them.
        outBufSize = status.bufInfo.minOutBufSize[0];
        outBuf = static_cast<uint8_t *>(
            Memory_contigAlloc(static_cast<size_t>(outBufSize) + kPadBytes, kBufferAlign));
        if (outBuf == nullptr) {
            board::console_printf("!!!!  Could not allocate output buffer.  !!!!\n");
        }
    }
}

// Releases earlier buffers first, so a repeated call leaks nothing. If only the input buffer
// fails, aoutBuf stays allocated until ACodecRelease or the next call.
int ACodecInit() {
    ACodecRelease();
    aoutBuf = allocate_audio("!!!!  Could not allocate audio output buffer.  !!!!\n");
    if (aoutBuf == nullptr) {
        return -1;
    }
    ainBuf = allocate_audio("!!!!  Could not allocate audio input buffer.  !!!!\n");
    return ainBuf == nullptr ? -1 : 0;
}

void ACodecRelease() {
    free_audio(ainBuf);
    free_audio(aoutBuf);
}

int encode(uint8_t *picture) {
    IVIDEO1_BufDescIn in{};
    in.numBufs = 1;
    in.frameWidth = DEFWIDTH;
    in.frameHeight = DEFHEIGHT;
    // Interleaved 4:2:2 takes two bytes per pixel: a line of 640 pixels would be 1280 bytes.
    in.framePitch = DEFWIDTH * 2;
    in.bufDesc[0].buf = picture;
    in.bufDesc[0].bufSize = inBufSize;
    uint8_t *out_bufs[1] = {outBuf};
    int32_t out_sizes[1] = {outBufSize};
    XDM_BufDesc out{out_bufs, 1, out_sizes};
    VIDENC1_InArgs in_args{sizeof(VIDENC1_InArgs), 0, 0};
    VIDENC1_OutArgs out_args{};
    out_args.size = sizeof out_args;
    const int32_t result = VIDENC1_process(hEncoder, &in, &out, &in_args, &out_args);
    if (result != VIDENC1_EOK || outBuf == nullptr) {
        VIDENC1_Status status = empty_status();
        VIDENC1_control(hEncoder, XDM_GETSTATUS, nullptr, &status);
        board::console_printf("!!!!  frame encode FAILED, status = 0x%x, ext error = 0x%x  !!!!\n",
                              static_cast<unsigned>(result),
                              static_cast<unsigned>(status.extendedError));
        return -1;
    }
    stVFramedata.info.size = static_cast<uint32_t>(out_args.bytesGenerated);
    // The type is read from the start codes in outBuf, not from what the encoder reports in
    // out_args.
    stVFramedata.info.type = isIFrame(outBuf) != 0 ? FRAME_TYPE_I : FRAME_TYPE_P;
    return 0;
}

// Output that begins with a sequence header counts as a key frame outright. For a picture start
// code the top two bits of the next byte decide, 00 being an intra picture: 0x10 counts as key,
// 0x50 does not. The data must hold at least 5 bytes, or 23 when it begins with the object start
// code.
int isIFrame(const uint8_t *data) {
    uint32_t word = be32(data);
    uint8_t coding = data[4];
    if (word == kObjectStartCode) {
        // After an object start code the next start code is expected at the fixed offset 18, which
        // puts the coding byte at 22.
        word = be32(data + 18);
        coding = data[22];
    }
    return (word == kVopStartCode && (coding & 0xC0) == 0) || word == kSequenceStartCode ? 1 : 0;
}

// A reading of 0 or 1 is taken as a restarted counter: remembered, but not reported. With 5
// remembered, a reading of 7 puts 2 into *count and returns 7; another 7 returns 0 and leaves
// *count untouched.
int getFrameStatus(int *count) {
    int counter = 0;
    board::ioctl(gVeskDev.load(), VESK_GET_FRAME_COUNT, &counter);
    if (counter == 0 || counter == 1) {
        gFrameCounter = counter;
        return 0;
    }
    if (counter == gFrameCounter) {
        return 0;
    }
    *count = counter - gFrameCounter;
    gFrameCounter = counter;
    return counter;
}

void clearFrameStatus() {
    // With 0 remembered, a next reading of 7 is reported as 7 new frames.
    gFrameCounter = 0;
}

int getAFrameStatus() {
    if (g_system.audio_rec_onoff.load() == 0) {
        return 0;
    }
    uint32_t status = 0;
    board::ioctl(gVeskAudioCodecDev.load(), AUDIO_CODEC_GET_STATUS, &status);
    // Only the low byte is the block count: a status of 0x0103 gives 3.
    return static_cast<int>(status & 0xFF);
}

int getAudioData() {
    const ssize_t got =
        ainBuf != nullptr ? board::read(gVeskAudioCodecDev.load(), ainBuf, kAudioBlockBytes) : -1;
    // A missing buffer, a read error and an empty read all become 0, so aencode can use the size
    // as a copy length.
    ainBufSize = got > 0 ? static_cast<int>(got) : 0;
    return ainBufSize;
}

// Works on the block of the last getAudioData call; an empty block gives a frame of size 0.
void aencode() {
    std::memcpy(aoutBuf, ainBuf, static_cast<size_t>(ainBufSize));
    stAFramedata.info.type = FRAME_TYPE_AUDIO;
    stAFramedata.info.size = static_cast<uint32_t>(ainBufSize);
}

void set_CAM_mode(unsigned mode) {
    // gCamMode starts at day, so a first request for day sends nothing.
    if (mode != gCamMode) {
        driver_set(mode);
        gCamMode = mode;
    }
}
