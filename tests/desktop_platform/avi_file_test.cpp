// The AVI file read back by ffprobe and ffmpeg: plain files, files split into OpenDML parts,
// and files whose writing failed part way.
#include "platform/desktop/avi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/media_probe.h"
#include "tests/support/temp_dir.h"

namespace {

// Small pictures keep the sizes easy to count: 16 * 16 * 4 = 1024 bytes each.
constexpr int kSide = 16;

// Uncompressed 32-bit frames keep the test free of a codec: ffmpeg decodes them as they are.
std::vector<uint8_t> Frame(int n) {
    // The fill value tells neighbouring pictures apart; it wraps after picture 85, which gives
    // 255.
    std::vector<uint8_t> f(size_t(kSide * kSide * 4), uint8_t(n * 3));
    return f;
}

// A 40-byte BITMAPINFOHEADER in little-endian order. The compression field stays 0, which means
// uncompressed RGB.
std::vector<uint8_t> BitmapFormat() {
    std::vector<uint8_t> f(40, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            f[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
    };
    put32(0, 40);
    put32(4, kSide);
    put32(8, kSide);
    f[12] = 1;   // planes
    f[14] = 32;  // bits per pixel
    put32(20, kSide * kSide * 4);
    return f;
}

std::vector<uint8_t> PcmFormat() {
    // Must agree with the sound stream in WriteHeaders(): 88200 / 2 = 44100 samples a second, two
    // bytes each.
    return {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 0, 0};
}

// Writes the headers of a 30-per-second picture stream and a 44,100 Hz PCM stream.
bool WriteHeaders(desktop::AviFile &avi) {
    desktop::AviStreamHeader v;
    v.type = desktop::FourCC("vids");
    v.scale = 1000;
    v.rate = 30000;
    v.width = kSide;
    v.height = kSide;
    desktop::AviStreamHeader a;
    a.type = desktop::FourCC("auds");
    a.scale = 2;
    a.rate = 88200;
    a.sample_size = 2;
    a.quality = -1;
    // SetFormat() takes no stream number, so each format directly follows the AddStream() it
    // belongs to. The order also makes pictures stream 0 and sound stream 1, the numbers
    // WriteChunks() uses.
    return avi.AddStream(v) && avi.SetFormat(BitmapFormat()) && avi.AddStream(a) &&
           avi.SetFormat(PcmFormat());
}

// Every third chunk is sound.
int WriteChunks(desktop::AviFile &avi, int pictures) {
    const std::vector<uint8_t> sound(8192, 0x11);
    int written = 0;
    for (int i = 0; i < pictures; ++i) {
        if (!avi.WriteChunk(0, Frame(i), true)) {
            break;
        }
        // Counted before the sound is tried, so a picture still counts when the sound chunk after
        // it fails. The result can then be compared with chunks(0).
        ++written;
        // Sound follows pictures 0, 3, 6 and so on, so 90 pictures bring 30 sound chunks.
        if (i % 3 == 0 && !avi.WriteChunk(1, sound, true)) {
            break;
        }
    }
    return written;
}

TEST(AviFile, EveryPictureAndSoundChunkReadsBackWithAndWithoutParts) {
    struct Case {
        uint64_t riff_limit;
        bool split;
    };
    // The chunks alone come to 90 * 1024 + 30 * 8192 = 337920 bytes, far beyond the 48 KiB limit
    // of the second case, which therefore has to split.
    for (const Case c : {Case{desktop::AviFile::kRiffLimit, false}, Case{48 * 1024, true}}) {
        SCOPED_TRACE(c.riff_limit);
        kxtest::TempDir dir;
        const std::string path = dir / "a.avi";
        {
            // The writer lives in its own scope, so it is closed and destroyed before the file is
            // read back.
            desktop::AviFile avi(desktop::CreateFileSink(path, nullptr), kSide, kSide, 33333,
                                 c.riff_limit);
            ASSERT_TRUE(WriteHeaders(avi));
            EXPECT_EQ(WriteChunks(avi, 90), 90);
            EXPECT_TRUE(avi.Close());
        }
        // AVIX is the type of the additional RIFF parts in OpenDML, so it appears exactly when the
        // file was split.
        EXPECT_EQ(kxtest::read_file(path).find("AVIX") != std::string::npos, c.split);
        EXPECT_EQ(kxtest::ProbeStream(path, 0), "video,rawvideo,[0][0][0][0],16,16,30/1,90");
        EXPECT_EQ(kxtest::ProbeStream(path, 1), "audio,pcm_s16le,[1][0][0][0],0/0,44100,1,s16,120");
        EXPECT_EQ(kxtest::AudioBytes(path), 30u * 8192u);
        const kxtest::DecodeResult d = kxtest::DecodeAll(path);
        EXPECT_EQ(d.errors, "");
        EXPECT_EQ(d.video_frames, 90);
    }
}

TEST(AviFile, AFailedWriteLeavesAPlayableFileOfTheChunksBeforeIt) {
    struct Case {
        uint64_t riff_limit;
        uint64_t disk_bytes;
    };
    // 200 pictures with their sound need over 750000 bytes, so both sinks run full on the way. The
    // second case, with its 16 KiB limit, fails after parts have been started.
    for (const Case c : {Case{desktop::AviFile::kRiffLimit, 40000}, Case{16 * 1024, 70000}}) {
        SCOPED_TRACE(c.disk_bytes);
        kxtest::TempDir dir;
        const std::string path = dir / "a.avi";
        int written = 0;
        {
            desktop::AviFile avi(kxtest::LimitedFileSink(path, c.disk_bytes), kSide, kSide, 33333,
                                 c.riff_limit);
            ASSERT_TRUE(WriteHeaders(avi));
            written = WriteChunks(avi, 200);
            EXPECT_LT(written, 200);
            EXPECT_FALSE(avi.ok());
            // Closing still matters after the failure: the file must be readable afterwards. Its
            // result is left unchecked.
            avi.Close();
            EXPECT_EQ(avi.chunks(0), written);
        }
        EXPECT_NE(kxtest::ProbeStream(path, 0).find("video,rawvideo"), std::string::npos);
        const kxtest::DecodeResult d = kxtest::DecodeAll(path);
        EXPECT_EQ(d.errors, "");
        // Each picture counted as written must decode, and nothing of the chunk that failed may
        // appear as an extra one.
        EXPECT_EQ(d.video_frames, written);
    }
}

TEST(AviFile, HeaderWritesThatFailAreReported) {
    kxtest::TempDir dir;
    desktop::AviFile avi(kxtest::LimitedFileSink(dir / "a.avi", 100), kSide, kSide, 33333);
    // Creating the writer succeeds even with room for only 100 bytes; the failure surfaces at the
    // first stream header.
    EXPECT_TRUE(avi.ok());
    desktop::AviStreamHeader v;
    v.type = desktop::FourCC("vids");
    EXPECT_FALSE(avi.AddStream(v));
}

}  // namespace
