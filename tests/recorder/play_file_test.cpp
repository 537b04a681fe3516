// The player's reading of recordings and its play list, on a board of their own (console,
// shell and card), without threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/board/sim_board.h"
#include "recorder/base/config.h"
#include "recorder/play/play.h"
#include "recorder/play/play_file.h"
#include "recorder/play/play_list.h"
#include "recorder/record/capture.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

// Checks the player from file bytes to decoded picture: reading frames and the trailer from
// memory, choosing picture size and routing, keeping the play list, and decoding. Failures are
// judged by return code and by the exact console lines, so the console is cleared before each case
// that compares them. The play list, its indexes and the file extension are globals shared by all
// tests here, so tests that fill the list start with ResetPlyFileName. getLastFileName fills an
// empty list from shell listings and afterwards serves names from memory.
constexpr uint32_t kTime = 1700000000;

// Resets the list and the extension both before and after each test, because the plain PlayList
// tests use the same globals without this fixture.
class PlayFile : public recordertest::RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        ResetPlyFileName();
        std::strcpy(g_StrFileExp, "kx");
    }
    void TearDown() override {
        ResetPlyFileName();
        std::strcpy(g_StrFileExp, "kx");
        RecorderTest::TearDown();
    }
    bool printed(const std::string &line) const {
        const auto all = console_lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

// A closed recording in memory: a key frame filled with 0x11, a P-frame 0.1 s later filled with
// 0x22, then the FILEINFO trailer. Each frame has a 28-byte header with the size at offset 0, the
// type at 4 and the tag at 24; the tests damage the file at these offsets.
std::vector<uint8_t> two_frames(uint32_t first_size = 92) {
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    b.add(FRAME_TYPE_I, kTime, 0, first_size, 0x11);
    b.add(FRAME_TYPE_P, kTime, 100000, 40, 0x22);
    return b.close();
}

// Takes the bytes by value, so the caller's good recording stays whole for the next case. The four
// bytes from `at` must lie inside the vector; nothing checks this.
std::vector<uint8_t> with_word(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

TEST_F(PlayFile, ReadAVFrameRefusesDamageWithItsMessage) {
    const std::vector<uint8_t> good = two_frames();
    // `highest` is the largest frame type the caller wants. A known type above it gives 256, which
    // means passed over, not failed. Type 9 gives -2 although it is above 4 as well, so the check
    // for unknown types wins over the filter. Cut or damaged data gives -1, and read=[n] tells how
    // many bytes the last read got: 50 of the 92 payload bytes in the short payload case.
    struct Case {
        const char *name;
        std::vector<uint8_t> input;
        int highest;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {"short header",
         std::vector<uint8_t>(good.begin(), good.begin() + 20),
         4,
         -1,
         {"read=[20]"}},
        {"bad tag", with_word(good, 24, 0x01515958), 4, -1, {"ReadAVFrame : invalid frame."}},
        {"size 0", with_word(good, 0, 0), 4, -1, {"!!!!  Invalid frame size.  !!!!", "read=[28]"}},
        {"size above 0xA0000",
         with_word(good, 0, 0xA0004),
         4,
         -1,
         {"!!!!  Invalid frame size.  !!!!", "read=[28]"}},
        {"type 8 above the highest",
         with_word(good, 4, 8),
         4,
         256,
         {"Filtered out. (frame type = 8)"}},
        {"type 9",
         with_word(good, 4, 9),
         4,
         -2,
         {"!!!!  Invalid frame type. (frame type = 9)  !!!!"}},
        {"P-frame above an I-frame-only read",
         with_word(good, 4, 1),
         0,
         256,
         {"Filtered out. (frame type = 1)"}},
        {"short payload",
         std::vector<uint8_t>(good.begin(), good.begin() + 28 + 50),
         4,
         -1,
         {"!!!!  frame size information mismatch.  !!!!", "read=[50]"}},
        {"a good key frame", good, 4, FRAME_TYPE_I, {}},
    };
    // One buffer of the largest payload size serves all cases; FRAMEDATA only points to it, so it
    // must outlive the reads.
    std::vector<uint8_t> payload(kPlayPayloadBytes);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        b_->console().clear();
        MemoryPlaySource file(c.input);
        FRAMEDATA frame{FRAMEINFO{}, payload.data()};
        EXPECT_EQ(ReadAVFrame(file, &frame, c.highest), c.result);
        EXPECT_EQ(console_lines(), c.lines);
    }
}

TEST_F(PlayFile, AFilteredFrameIsPassedOverAndTheNextOneRead) {
    std::vector<uint8_t> payload(kPlayPayloadBytes);
    // Type 3 goes into the first frame's header, which puts that frame above FRAME_TYPE_GPS.
    const std::vector<uint8_t> bytes = with_word(two_frames(), 4, 3);
    MemoryPlaySource file(bytes);
    FRAMEDATA frame{FRAMEINFO{}, payload.data()};
    EXPECT_EQ(ReadAVFrame(file, &frame, FRAME_TYPE_GPS), 256);
    // This works only if the filtered read also skipped the 92 payload bytes. Left just after the
    // header, the reader would take the 0x11 filling for the next header.
    ASSERT_EQ(ReadAVFrame(file, &frame, FRAME_TYPE_GPS), FRAME_TYPE_P);
    EXPECT_EQ(frame.info.size, 40u);
    EXPECT_EQ(payload[0], 0x22);
    EXPECT_EQ(payload[39], 0x22);
}

TEST_F(PlayFile, TrailerOpenTellsTooSmallFromInvalid) {
    const std::vector<uint8_t> good = two_frames();
    std::vector<uint8_t> unsigned_trailer = good;
    // The trailer is the last sizeof(FILEINFO) bytes of the file and begins with its signature, so
    // one changed byte there makes the file invalid while its size stays right.
    unsigned_trailer[good.size() - sizeof(FILEINFO)] = 'X';
    const struct {
        const char *name;
        std::vector<uint8_t> input;
        int result;
        const char *line;
    } cases[] = {
        {"100 bytes", std::vector<uint8_t>(100, 0), kTrailerTooSmall,
         "!!!!  File size is too small.  !!!!"},
        {"no signature", unsigned_trailer, kTrailerInvalid, "!!!!  Not a valid file.  !!!!"},
        {"closed recording", good, kTrailerOk, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        b_->console().clear();
        MemoryPlaySource file(c.input);
        FILEINFO info{};
        EXPECT_EQ(read_play_trailer(file, &info), c.result);
        // A null `line` stands for silence: a good trailer must print nothing.
        EXPECT_EQ(console_lines(),
                  c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        if (c.result == kTrailerOk) {
            EXPECT_EQ(info.stime, kTime);
        }
    }
}

TEST(PlayPicture, SizeAndRoutingFollowModelChannelsAndMode) {
    // Model 3 takes video_res as a plain number, here 0 or 5. The others keep the mode in the
    // upper five bits: 0x40 >> 3 is 8 and 0xF9 >> 3 is 31. On model 9 the channel count matters
    // too: mode 1 with three channels becomes 1280 x 480 in mode 6 on the dual route, with two
    // channels it stays 640 x 480 in mode 1.
    struct Case {
        uint32_t model;
        uint16_t channels;
        uint8_t video_res;
        int width, height;
        unsigned mode, capture, route;
    } cases[] = {
        {3, 1, 0, 640, 480, 0, VESK_CAPTURE_VGA, 0},
        {3, 1, 5, 1280, 960, 1, VESK_CAPTURE_1280X960, 0},
        {5, 1, cardformat::pack_video_res(0, 0), 640, 480, 0, 0, VESK_ROUTE_MAIN},
        {5, 1, cardformat::pack_video_res(1, 0), 1280, 960, 1, 0, 0},
        {5, 1, cardformat::pack_video_res(2, 0), 1280, 720, 2, 0, 0},
        {5, 1, cardformat::pack_video_res(3, 0), 720, 480, 3, 0, 0},
        {5, 1, cardformat::pack_video_res(4, 0), 1920, 1080, 4, 0, 0},
        {5, 1, cardformat::pack_video_res(5, 0), 1600, 1200, 5, 0, 0},
        {9, 3, cardformat::pack_video_res(7, 0), 1280, 960, 7, 0, VESK_ROUTE_DUAL},
        {9, 3, cardformat::pack_video_res(1, 0), 1280, 480, 6, 0, VESK_ROUTE_DUAL},
        {9, 2, cardformat::pack_video_res(1, 0), 640, 480, 1, 0, VESK_ROUTE_MAIN},
        // Modes 8..31 are no picture the recorder makes: they play as mode 0.
        {5, 1, 0x40, 640, 480, 0, 0, VESK_ROUTE_MAIN},
        {5, 1, 0xF9, 640, 480, 0, 0, VESK_ROUTE_MAIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " res " << int{c.video_res});
        FILEINFO info{};
        // The channel count travels in the trailer's reserved_1 field.
        info.reserved_1 = c.channels;
        info.video_res = c.video_res;
        const PlayPicture p = play_picture(info, c.model);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.play_video_mode, c.mode);
        EXPECT_EQ(p.capture_command, c.capture);
        EXPECT_EQ(p.route_command, c.route);
    }
}

TEST(PlayList, FileIndexOfEventAndNormalPaths) {
    // The index is the eight digits that open the file name; later number fields do not count. Too
    // few digits, a letter among them or an empty path give -1, and so does the GPS log despite
    // its eight digits.
    const struct {
        const char *path;
        int index;
    } cases[] = {
        {"/mnt/mmc/data/event/00000042_20120315_210000_2.kx", 42},
        {"/mnt/mmc/data/normal/12345678_20120315_210000_1.kx", 12345678},
        {"/mnt/mmc/data/normal/00000007_00000007_1.tq", 7},
        {"/mnt/mmc/data/gps/00000042.log", -1},
        {"/mnt/mmc/data/event/0000", -1},
        {"/mnt/mmc/data/event/0000x042_20120315_210000_2.kx", -1},
        {"", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_fileindex(c.path), c.index) << c.path;
    }
}

// Ends in a line feed, as a line of a listing does, so that inserting it also tests the cutting of
// line ends.
std::string normal_path(int index) {
    char path[kPlayPathChars];
    std::snprintf(path, sizeof path, "/mnt/mmc/data/normal/%08d_20120315_210000_1.kx\n", index);
    return path;
}

TEST(PlayList, NewestFirstAndStepsWrapBothWays) {
    ResetPlyFileName();
    for (int index : {5, 9, 1, 7}) {
        insert_filelist(normal_path(index).c_str());
    }
    // A path without an index is refused, and the return value is the unchanged number of entries.
    EXPECT_EQ(insert_filelist("/mnt/mmc/data/gps/00000003.log"), 4);
    ASSERT_EQ(nIndexTotal.load(), 4);
    const int expected[] = {9, 7, 5, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(get_fileindex(FileNameList[i]), expected[i]);
    }
    // Line ends are cut.
    EXPECT_EQ(std::string(FileNameList[0]), "/mnt/mmc/data/normal/00000009_20120315_210000_1.kx");

    // Position 0 is the newest file, so Next lowers the index and Prev raises it. Both also set
    // play_direction, 1 for newer and 0 for older.
    nIndexPlayList = 0;
    NextPlyFileName();  // newer than the newest: the oldest
    EXPECT_EQ(nIndexPlayList.load(), 3);
    EXPECT_EQ(play_direction.load(), 1);
    PrevPlyFileName();  // older than the oldest: the newest
    EXPECT_EQ(nIndexPlayList.load(), 0);
    EXPECT_EQ(play_direction.load(), 0);
    PrevPlyFileName();
    EXPECT_EQ(nIndexPlayList.load(), 1);
    // Repeats the last direction: the step before was Prev, so 1 becomes 2.
    StepPlyFileName();
    EXPECT_EQ(nIndexPlayList.load(), 2);
    ResetPlyFileName();
    EXPECT_EQ(nIndexTotal.load(), 0);
    EXPECT_EQ(nIndexPlayList.load(), -1);
    EXPECT_EQ(FileNameList[0][0], '\0');
}

TEST(PlayList, AFullListKeepsTheNewest) {
    ResetPlyFileName();
    // Rising indexes put every new entry at the top, so index v ends at position 100 +
    // kPlayListEntries - 1 - v, and 100 is last.
    for (int index = 100; index < 100 + kPlayListEntries; ++index) {
        insert_filelist(normal_path(index).c_str());
    }
    ASSERT_EQ(nIndexTotal.load(), kPlayListEntries);
    // Below everything: replaces the last entry.
    EXPECT_EQ(insert_filelist(normal_path(3).c_str()), kPlayListEntries);
    EXPECT_EQ(get_fileindex(FileNameList[kPlayListEntries - 1]), 3);
    EXPECT_EQ(get_fileindex(FileNameList[kPlayListEntries - 2]), 101);
    // In the middle: the rest moves down, the last one drops out.
    EXPECT_EQ(insert_filelist(normal_path(1000).c_str()), kPlayListEntries);
    EXPECT_EQ(get_fileindex(FileNameList[0]), 100 + kPlayListEntries - 1);
    // The position formula needs a list of at least 901 entries. Index 1000 is then listed already
    // and goes in a second time: had it been dropped as a duplicate, the last entry would still be
    // 3 and not 101.
    EXPECT_EQ(get_fileindex(FileNameList[100 + kPlayListEntries - 1 - 1000]), 1000);
    EXPECT_EQ(get_fileindex(FileNameList[kPlayListEntries - 1]), 101);
    ResetPlyFileName();
}

TEST_F(PlayFile, TheListComesFromTheCardByModel) {
    const char *event = "data/event/00000020_20120315_210000_2";
    const char *normal = "data/normal/00000010_20120315_205500_1";
    // `commands` is the number of listings: two when normal recordings are listed besides event
    // ones, otherwise one. Model id alone does not decide this, as the two models with id 3
    // differ, and SW_VARIANT_B takes the normal files away from a KX-Q113H.
    struct Case {
        const char *model;
        uint32_t model_id;
        uint32_t sw;
        const char *ext;
        std::vector<int> indexes;
        size_t commands;
    } cases[] = {
        {"KX-Q113H", 5, 0x01020341, "kx", {21, 20, 11, 10}, 2},
        {"KX-Q111Q", 3, 0x01020341, "kx", {21, 20}, 1},
        {"KX-Q113H", 5, SW_VARIANT_B, "kx", {21, 20}, 1},
        {"TQ-Q112U", 3, 0x01020341, "tq", {21, 20, 11, 10}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        // Files of both extensions lie on the card in every case, so a listing that ignored
        // g_StrFileExp would give too many entries.
        for (const char *ext : {"kx", "tq"}) {
            for (int plus : {0, 1}) {
                std::string e = event;
                std::string n = normal;
                // Character 18 of the event path and 19 of the normal path are the last index
                // digit, which makes events 20 and 21 and normals 10 and 11.
                e[18] = static_cast<char>('0' + plus);
                n[19] = static_cast<char>('0' + plus);
                write_card_file(e + "." + ext, "x", 1);
                write_card_file(n + "." + ext, "x", 1);
            }
        }
        set_model(c.model, c.model_id, 6, c.sw);
        std::strcpy(g_StrFileExp, c.ext);
        ResetPlyFileName();
        // The shell's history grows over all cases, so commands are counted from here.
        const size_t before = b_->shell().history().size();
        char name[kPlayPathChars] = {};
        ASSERT_EQ(getLastFileName(name), 1);
        const auto history = b_->shell().history();
        ASSERT_EQ(history.size() - before, c.commands);
        EXPECT_EQ(history[before].line,
                  std::string("ls -1Rr /mnt/mmc/data/event/*.") + c.ext + " > /usr/filelist.txt");
        // The event listing starts the file anew with > and the normal one appends with >>; the
        // other way round the first listing would be lost.
        if (c.commands == 2) {
            EXPECT_EQ(history[before + 1].line, std::string("ls -1Rr /mnt/mmc/data/normal/*.") +
                                                    c.ext + " >> /usr/filelist.txt");
        }
        ASSERT_EQ(nIndexTotal.load(), static_cast<int>(c.indexes.size()));
        for (size_t i = 0; i < c.indexes.size(); ++i) {
            EXPECT_EQ(get_fileindex(FileNameList[i]), c.indexes[i]);
            EXPECT_NE(std::strstr(FileNameList[i], c.ext), nullptr);
        }
        EXPECT_EQ(nIndexPlayList.load(), 0);
        EXPECT_STREQ(name, FileNameList[0]);
        // Built once: the next file comes from the list, not from the card.
        PrevPlyFileName();
        ASSERT_EQ(getLastFileName(name), 1);
        EXPECT_STREQ(name, FileNameList[1]);
        EXPECT_EQ(b_->shell().history().size() - before, c.commands);
    }
}

TEST_F(PlayFile, AnEmptyCardGivesNoFile) {
    set_model("KX-Q113H", 5);
    char name[kPlayPathChars] = {};
    EXPECT_EQ(getLastFileName(name), 0);
    EXPECT_EQ(nIndexTotal.load(), 0);
}

}  // namespace

namespace {

TEST(PlayOverlay, SpeedAndProgress) {
    // Speed comes in hundredths: 12000 gives 120, and flag 1 turns that into 74, about 0.62 of it.
    // Results stop at 999.
    EXPECT_EQ(play_speed(12000, 0), 120);
    EXPECT_EQ(play_speed(12000, 1), 74);
    EXPECT_EQ(play_speed(99999999, 0), 999);
    EXPECT_EQ(play_speed(0, 1), 0);
    // Progress is in thousandths, cut to a whole number: 5000 x 1000 / 10500 = 476.19.
    EXPECT_EQ(play_progress(5000, 10500), 476);
    // A trailer that ends at or before the first key frame: no progress, no division by 0.
    EXPECT_EQ(play_progress(5000, 0), 0);
    EXPECT_EQ(play_progress(5000, -1200), 0);
}

class PlayDecoder : public PlayFile {
  protected:
    void SetUp() override {
        PlayFile::SetUp();
        hEngine = Engine_open("encode", nullptr, nullptr);
    }
    void TearDown() override {
        // The decoder goes before the engine it was created on. The test below has already
        // released it by then, so a second release must do no harm.
        VDECCodecRelease();
        Engine_close(hEngine);
        hEngine = nullptr;
        PlayFile::TearDown();
    }
};

TEST_F(PlayDecoder, CreatesForAPictureSizeAndReportsWhatItCannotDecode) {
    ASSERT_EQ(VDECCodecInit(0, 0), -1);
    EXPECT_EQ(console_lines(), std::vector<std::string>{
                                   "!!!!  Failed to open video decode algorithm [mpeg4dec]  !!!!"});
    ASSERT_EQ(VDECCodecInit(640, 480), 1);
    ASSERT_NE(hDecode, nullptr);

    std::vector<uint8_t> picture(640 * 480 * 2, 0);
    // Laid out like the null encoder's key frame, with picture number 0 in the last four bytes.
    uint8_t key[12] = {0, 0, 1, 0xB0, 0, 0, 1, 0xB6, 0, 0, 0, 0};
    EXPECT_EQ(decodeVideoBuffer(key, sizeof key, picture.data()), 0);
    EXPECT_EQ(picture[0], 128);
    // The buffer began as zeros, so 128 in its first and last byte shows the decoder wrote the
    // picture to its end.
    EXPECT_EQ(picture[640 * 480 * 2 - 1], 128);

    b_->console().clear();
    uint8_t garbage[64];
    std::memset(garbage, 0x5A, sizeof garbage);
    EXPECT_EQ(decodeVideoBuffer(garbage, sizeof garbage, picture.data()), 1);
    const auto out = console_lines();
    ASSERT_EQ(out.size(), 1u);
    // Only the beginning is compared, because the digits of the extended error are not part of
    // what is checked.
    EXPECT_EQ(out[0].rfind("!!!!  frame decoder FAILED, status = 0xffffffff, ext error = 0x", 0),
              0u)
        << out[0];
    VDECCodecRelease();
    EXPECT_EQ(hDecode, nullptr);
}

}  // namespace
