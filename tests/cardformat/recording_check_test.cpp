// The recording checker must catch each kind of damage it is used to find.
#include "tests/tools/recording_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cardformat/byte_reader.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using cardformat::kAudioPayloadBytes;
using cardformat::kMaxStoredPayload;
using cardformat::kRecordingSizeLimit;
using cardformat::pack_video_res;

// Builds six frames at known places: the first I-frame fills bytes 0 to 427 (a 28-byte header and
// 400 bytes of payload), the audio starts at 428 and the first GPS frame at 428 + 28 + 8192 =
// 8648. The second I-frame gives the trailer a last I-frame away from offset 0, which the trailer
// and cycle tests depend on. With close false the bytes stop after the last frame, without a
// trailer.
std::vector<uint8_t> sample(bool close = true) {
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    b.add(FRAME_TYPE_I, 100, 0, 400);
    b.add(FRAME_TYPE_AUDIO, 100, 0, 8192);
    b.add_gps(99, 0, GPS{});
    b.add(FRAME_TYPE_P, 100, 33333, 120);
    b.add(FRAME_TYPE_I, 101, 0, 400);
    b.add_gps(100, 0, GPS{});
    return close ? b.close() : b.bytes();
}

// Writes in the host's byte order, with memcpy because the offset need not be aligned. The range
// is not checked, so at + 4 must not exceed the size of the file.
void put32(std::vector<uint8_t> &f, size_t at, uint32_t v) {
    std::memcpy(f.data() + at, &v, 4);
}

// One violation per line, for the message of a failing expectation.
std::string all(const kxcheck::Report &r) {
    std::string text;
    for (const auto &v : r.violations) {
        text += v + "\n";
    }
    return text;
}

TEST(RecordingCheck, IntactRecordingPasses) {
    auto r = kxcheck::check_recording(sample(), true);
    EXPECT_TRUE(r.ok()) << all(r);
    EXPECT_EQ(r.frames, 6u);
    EXPECT_EQ(r.i_chain, 1u);  // the I-frame at offset 0 is never reached through a link
    // Both GPS frames lie beyond offset 0, so links can reach both.
    EXPECT_EQ(r.gps_chain, 2u);
}

// One way to spoil an intact file; apply edits the bytes in place and may also change their
// number.
struct Damage {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> apply;
};

TEST(RecordingCheck, FindsDamage) {
    const size_t second = 28 + 400;  // the audio frame
    // Offsets count from the start of a frame: size at 0, event word at 6, sequence at 16,
    // back-link at 20, tag from 24 with the kind at 27. The trailer is the last 112 bytes, so its
    // fields are reached from the end. The cut-off case takes 4 bytes out of the first payload:
    // the audio header slides from 428 to 424, while the first frame's size still leads to 428.
    const Damage cases[] = {
        {"bad tag", [](auto &f) { f[24] = 'X'; }},
        {"wrong kind", [&](auto &f) { f[second + 27] = 1; }},
        {"size not multiple of 4", [&](auto &f) { put32(f, second, 8190); }},
        {"sequence repeated", [&](auto &f) { put32(f, second + 16, 1); }},
        {"back-link off", [&](auto &f) { put32(f, second + 20, 7); }},
        {"trailer size", [](auto &f) { put32(f, f.size() - 112 + 36, 5); }},
        {"trailer stime", [](auto &f) { put32(f, f.size() - 112 + 28, 1); }},
        {"trailer last I-frame", [](auto &f) { put32(f, f.size() - 112 + 48, 0); }},
        {"signature", [](auto &f) { f[f.size() - 112] = 'q'; }},
        {"event word", [&](auto &f) { f[second + 6] = 1; }},
        {"cut off", [](auto &f) { f.erase(f.begin() + 100, f.begin() + 104); }},
    };
    for (const auto &c : cases) {
        // A fresh file for each case, so that damage does not add up. Only the verdict is asked
        // here; the wording of violations is tested further down.
        auto file = sample();
        c.apply(file);
        EXPECT_FALSE(kxcheck::check_recording(file, true).ok()) << c.name;
    }
}

// A short recording with every frame type; a case changes one thing in it.
struct Recipe {
    // Handed to the builder before the first frame, whereas the trailer hook edits the record
    // after the last one.
    FILEINFO known = fixtures::one_camera_trailer();
    uint32_t audio_size = kAudioPayloadBytes;
    GPS gps{};
    GDATA gdata{};
    // Passed to close, which puts it in the trailer's checksum field.
    int32_t temperature = 25;
    std::function<void(FILEINFO &)> trailer = [](FILEINFO &) {};
};

// A coordinate is degrees times 1000000 plus minutes times 10000, with one sign for the whole:
// 37311250 is 37 degrees 31.1250 minutes. So 37599999 is the last value of degree 37, and 37600000
// would mean 60 minutes.
Recipe fix_at(int32_t latitude, int32_t longitude) {
    Recipe r;
    r.gps.time = 1331845200;
    r.gps.latitude = latitude;
    r.gps.longitude = longitude;
    r.gps.valid = 1;
    return r;
}

// Channels is 2 for the secondary camera and 3 for both. The checker wants sys_lang 0x20 with both
// and accepts 0 with one, so it is derived here; the result is sound unless the mode or a later
// change breaks a rule.
Recipe two_cameras(uint16_t channels, unsigned mode, unsigned quality = 0) {
    Recipe r;
    r.known.model_id = 9;
    r.known.reserved_1 = channels;
    r.known.sys_lang = channels > 2 ? 0x20 : 0;
    r.known.video_res = pack_video_res(mode, quality);
    return r;
}

// Replaces the recipe's trailer hook and does not chain to an earlier one. What the recipe set in
// known stays in force until the hook overwrites it.
Recipe changed(Recipe r, std::function<void(FILEINFO &)> change) {
    r.trailer = std::move(change);
    return r;
}

Recipe with_trailer(std::function<void(FILEINFO &)> change) {
    return changed(Recipe{}, change);
}

Recipe with_audio(uint32_t size) {
    Recipe r;
    r.audio_size = size;
    return r;
}

// Sets one sample of an axis (0 is X, 1 is Y, 2 is Z) and, separately, its average. The two need
// not agree: a sound case below pairs a sample of -4096 with an average of 4088.
Recipe with_gdata(int axis, int32_t sample, int32_t average) {
    Recipe r;
    r.gdata.data[axis][7] = sample;
    r.gdata.sum[axis] = average;
    return r;
}

// The order matters: the hook runs once the frames are in and before close, because close returns
// the finished bytes and a later edit of the trailer would not reach them.
std::vector<uint8_t> make(const Recipe &recipe) {
    fixtures::RecordingBuilder b(recipe.known);
    b.add(FRAME_TYPE_I, 1331845200, 0, 400);
    b.add(FRAME_TYPE_AUDIO, 1331845200, 0, recipe.audio_size);
    // Stamped half a second before the frames around it, so a sound file does not have frame times
    // that only rise.
    b.add_gps(1331845199, 500000, recipe.gps, recipe.gdata);
    b.add(FRAME_TYPE_P, 1331845200, 33333, 120);
    recipe.trailer(b.links().trailer());
    return b.close(recipe.temperature);
}

struct Rule {
    const char *name;
    Recipe recipe;
    const char *reported;  // the one violation names this
};

// Exactly one violation is accepted for a recipe, so a case that trips a second rule fails too.
// After adding a rule to the checker, recipes here may need more fields set to stay within it.
TEST(RecordingCheck, EachBrokenRuleIsReportedByName) {
    const Rule rules[] = {
        {"audio of 0 bytes", with_audio(0), "audio payload of 0 bytes"},
        {"audio of 4 bytes", with_audio(4), "audio payload of 4 bytes"},
        {"audio of 4096 bytes", with_audio(4096), "audio payload of 4096 bytes"},
        {"audio of 8188 bytes", with_audio(8188), "audio payload of 8188 bytes"},
        {"audio of 8196 bytes", with_audio(8196), "audio payload of 8196 bytes"},
        {"audio of 16384 bytes", with_audio(16384), "audio payload of 16384 bytes"},
        {"GPS valid flag 2",
         [] {
             // The position itself is sound, which leaves the flag as the only fault.
             Recipe r = fix_at(37311250, 126585625);
             r.gps.valid = 2;
             return r;
         }(),
         "GPS valid flag 2"},
        {"GPS system byte",
         [] {
             Recipe r = fix_at(37311250, 126585625);
             r.gps.system = 1;
             return r;
         }(),
         "GPS system byte 1"},
        {"latitude beyond 90 degrees", fix_at(90000001, 0), "GPS latitude 90000001"},
        {"latitude beyond 90 degrees south", fix_at(-91000000, 0), "GPS latitude -91000000"},
        {"latitude with 60 minutes", fix_at(37600000, 0), "GPS latitude 37600000"},
        {"longitude beyond 180 degrees", fix_at(0, 180000001), "GPS longitude 180000001"},
        {"longitude with 60 minutes west", fix_at(0, -126600000), "GPS longitude -126600000"},
        {"G-sensor sample off the 8-step grid", with_gdata(0, 12, 0), "G-sensor X sample 12"},
        {"G-sensor sample above the range", with_gdata(1, 4096, 0), "G-sensor Y sample 4096"},
        {"G-sensor average below the range", with_gdata(2, 0, -4097), "G-sensor Z average"},
        {"model_id 0", with_trailer([](FILEINFO &f) { f.model_id = 0; }), "trailer model_id 0"},
        {"model_id 10", with_trailer([](FILEINFO &f) { f.model_id = 10; }), "trailer model_id 10"},
        {"channels 0", with_trailer([](FILEINFO &f) { f.reserved_1 = 0; }),
         "trailer reserved_1 (channels) 0"},
        {"channels 4", with_trailer([](FILEINFO &f) { f.reserved_1 = 4; }),
         "trailer reserved_1 (channels) 4"},
        {"secondary camera on a one-camera model",
         changed(two_cameras(2, VIDEO_MODE_640X480), [](FILEINFO &f) { f.model_id = 5; }),
         "one-camera model_id 5"},
        {"both cameras on a one-channel build",
         changed(two_cameras(3, VIDEO_MODE_DUAL_1280X960),
                 [](FILEINFO &f) { f.sw_version = SW_VARIANT_A; }),
         "one-channel build"},
        {"sys_lang with one channel", with_trailer([](FILEINFO &f) { f.sys_lang = 0x20; }),
         "trailer sys_lang 0x20"},
        {"sys_lang missing with both channels",
         changed(two_cameras(3, VIDEO_MODE_DUAL_1280X480), [](FILEINFO &f) { f.sys_lang = 0; }),
         "trailer sys_lang 0x00"},
        {"single-picture mode with both channels", two_cameras(3, VIDEO_MODE_1280X960),
         "video mode 1 with both channels"},
        {"other mode for the secondary camera", two_cameras(2, VIDEO_MODE_1280X720),
         "video mode 2 with the secondary channel"},
        {"video_res beyond the old settings index", with_trailer([](FILEINFO &f) {
             // This model's video_res is judged as an index and not as a mode with a quality.
             // Index 5 still passes in the sound cases below, so 6 is the first one out.
             f.model_id = 3;
             f.video_res = 6;
         }),
         "trailer video_res 6"},
        {"time_zone 34", with_trailer([](FILEINFO &f) { f.time_zone = 34; }),
         "trailer time_zone 34"},
        {"time_zone -1", with_trailer([](FILEINFO &f) { f.time_zone = 0xFFFF; }),
         "trailer time_zone 65535"},
        {"speed unit 2", with_trailer([](FILEINFO &f) { f.sys_speedType = 2; }),
         "trailer sys_speedType 2"},
        {"reserved_2", with_trailer([](FILEINFO &f) { f.reserved_2 = 1; }), "trailer reserved_2"},
        {"reserved_3", with_trailer([](FILEINFO &f) { f.reserved_3 = 0x100; }),
         "trailer reserved_3"},
        {"event 2", with_trailer([](FILEINFO &f) {
             // The event time is filled in as in the sound event recording below, so that the
             // event value alone is off.
             f.event = 2;
             f.eventTime = 1331845200;
         }),
         "trailer event 2"},
        {"eventTime in a normal recording",
         with_trailer([](FILEINFO &f) { f.eventTime = 1331845200; }), "trailer eventTime"},
        {"pass first byte", with_trailer([](FILEINFO &f) { f.pass[0] = 'a'; }), "trailer pass"},
        {"pass last byte", with_trailer([](FILEINFO &f) { f.pass[19] = 0xFF; }), "trailer pass"},
        {"sys_serial", with_trailer([](FILEINFO &f) { f.sys_serial = 20826; }),
         "trailer sys_serial 20826"},
        {"temperature below the sensor",
         [] {
             // One below the coldest reading that passes, -16414.
             Recipe r;
             r.temperature = -16415;
             return r;
         }(),
         "trailer checksum (temperature) -16415"},
    };
    for (const auto &rule : rules) {
        const auto r = kxcheck::check_recording(make(rule.recipe), true);
        // An assertion and not an expectation, because the next line reads the first element. The
        // first recipe with another count therefore ends the whole loop.
        ASSERT_EQ(r.violations.size(), 1u) << rule.name << ":\n" << all(r);
        EXPECT_NE(r.violations[0].find(rule.reported), std::string::npos)
            << rule.name << ": " << r.violations[0];
    }
}

// What the recorder can write must pass, up to the edges of every bound.
TEST(RecordingCheck, SoundEdgesPass) {
    // Several of these sit one step inside a bound whose outer side is tested above: 37599999
    // against 37600000 for minutes, zone 33 against 34, temperature -16414 against -16415. Moving
    // such a bound by one in either direction fails one of the two tests.
    const std::pair<const char *, Recipe> recipes[] = {
        {"one camera", Recipe{}},
        {"north pole", fix_at(90000000, 0)},
        {"south-west corner", fix_at(-90000000, -180000000)},
        {"59.9999 minutes", fix_at(37599999, 179599999)},
        {"G-sensor extremes", with_gdata(0, -4096, 4088)},
        {"both cameras, dual 1280x480", two_cameras(3, VIDEO_MODE_DUAL_1280X480)},
        {"both cameras, dual 1280x960 at quality 4", two_cameras(3, VIDEO_MODE_DUAL_1280X960, 4)},
        {"secondary camera at quality 7", two_cameras(2, VIDEO_MODE_640X480, 7)},
        {"old settings model, index 5", with_trailer([](FILEINFO &f) {
             f.model_id = 1;
             f.video_res = 5;
         })},
        {"zone 33, miles", with_trailer([](FILEINFO &f) {
             f.time_zone = 33;
             f.sys_speedType = 1;
         })},
        {"event recording", with_trailer([](FILEINFO &f) {
             // Later than the last frame, which is at second 1331845200; the checker accepts that.
             f.event = 1;
             f.eventTime = 1331845210;
         })},
        {"coldest reading",
         [] {
             Recipe r;
             r.temperature = -16414;
             return r;
         }()},
        {"hottest reading",
         [] {
             Recipe r;
             r.temperature = 16353;
             return r;
         }()},
    };
    for (const auto &[name, recipe] : recipes) {
        const auto r = kxcheck::check_recording(make(recipe), true);
        EXPECT_TRUE(r.ok()) << name << ":\n" << all(r);
    }
}

// Frames of the largest size one write holds: 800 of them end exactly at the size limit, so
// the writer may still put one frame there; a frame after that one starts beyond the limit.
// The payloads are holes of a sparse file.
TEST(RecordingCheck, NoFrameStartsBeyondTheSizeLimit) {
    kxtest::TempDir dir;
    for (const bool beyond : {false, true}) {
        const std::string path = dir / (beyond ? "beyond.kx" : "at.kx");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        fixtures::RecordingBuilder b(fd, fixtures::one_camera_trailer());
        b.add(FRAME_TYPE_I, 1331845200, 0, kMaxStoredPayload);
        // A 28-byte header and the largest payload make 655360 bytes, and 800 times that is
        // 524288000. Both cases rest on the next offset being exactly the limit, which the
        // assertion after the loop confirms.
        while (b.links().offset() < kRecordingSizeLimit) {
            b.add(FRAME_TYPE_P, 1331845200, 0, kMaxStoredPayload);
        }
        ASSERT_EQ(b.links().offset(), kRecordingSizeLimit);
        // Starts on the limit, which is allowed, and ends at 524288000 + 28 + 8192 = 524296220,
        // where the extra frame of the other case starts.
        b.add(FRAME_TYPE_AUDIO, 1331845200, 0, kAudioPayloadBytes);
        if (beyond) {
            b.add(FRAME_TYPE_AUDIO, 1331845200, 0, kAudioPayloadBytes);
        }
        // The builder writes through fd, so it has to finish before the descriptor is closed.
        b.close();
        ASSERT_TRUE(b.file_ok());
        ::close(fd);

        std::string error;
        // Checked through a file source, as the file is over 500 million bytes long and mostly
        // holes.
        const auto source = kxcheck::FileSource::open(path, error);
        ASSERT_TRUE(source) << error;
        const auto r = kxcheck::check_recording(*source, true);
        if (!beyond) {
            EXPECT_TRUE(r.ok()) << all(r);
            EXPECT_EQ(r.frames, 801u);  // the I-frame, 799 P-frames, audio at the limit
        } else {
            ASSERT_EQ(r.violations.size(), 1u) << all(r);
            EXPECT_NE(r.violations[0].find("frame at 524296220 starts beyond the 524288000-byte"),
                      std::string::npos)
                << r.violations[0];
        }
    }
}

TEST(RecordingCheck, BackLinkCycleEndsTheWalk) {
    auto file = sample();
    // Make the last I-frame link to itself; the checker reports and stops.
    FILEINFO fi{};
    // The trailer tells where the last I-frame is, which saves adding up the frame sizes before
    // it.
    cardformat::read_record(std::span<const uint8_t>(file).subspan(file.size() - 112), fi);
    // The back-link is at byte 20 of the frame header. A walk that did not notice the repeat would
    // never end, and the test would hang.
    put32(file, fi.pPrevVFrame + 20, fi.pPrevVFrame);
    auto r = kxcheck::check_recording(file, true);
    EXPECT_FALSE(r.ok());
}

TEST(RecordingCheck, CutOffRecordingWithoutTrailer) {
    auto data = sample(false);
    // Cuts of 10 and 200 bytes both end inside a frame. That is no violation when no trailer is
    // expected, but the incomplete rest must show up in partial_tail, which stays 0 only for the
    // uncut data.
    for (size_t cut : {size_t{0}, size_t{10}, size_t{200}}) {
        std::vector<uint8_t> partial(data.begin(), data.end() - static_cast<std::ptrdiff_t>(cut));
        auto r = kxcheck::check_recording(partial, false);
        EXPECT_TRUE(r.ok()) << cut;
        EXPECT_EQ(r.partial_tail == 0, cut == 0) << cut;
    }
    EXPECT_FALSE(kxcheck::check_recording(data, true).ok());  // a trailer was expected
}

TEST(RecordingCheck, TrailerSummaryIsReadable) {
    FILEINFO known = fixtures::one_camera_trailer();
    known.sys_speedType = 1;
    known.event = 1;
    known.eventTime = 1331845210;
    fixtures::RecordingBuilder b(known);
    b.add(FRAME_TYPE_I, 1331845200, 0, 400);
    // 61 seconds after the first frame, so that etime reads 21:01:01 and cannot be confused with
    // stime.
    b.add(FRAME_TYPE_P, 1331845261, 0, 400);
    const auto r = kxcheck::check_recording(b.close(-3), true);
    ASSERT_TRUE(r.ok()) << all(r);
    const std::string text = kxcheck::trailer_summary(r.trailer);
    // In sw_version the low byte is a letter: 0x01020341 splits into 1, 2, 3 and 0x41, which is A.
    // The last I-frame is at 0 because the only one opens the file. The line ends are part of the
    // search, so extra text after a value fails too.
    for (const char *line : {
             "model_id: 5\n",
             "reserved_1 (channels): 1 (main)\n",
             "sw_version: 0x01020341 (1.2.3A)\n",
             "video_res: 0x01 (video mode 1 1280x960, quality 0)\n",
             "time_zone: 21 (UTC+09:00)\n",
             "sys_speedType: 1 (mile/h)\n",
             "stime: 1331845200 (2012-03-15 21:00:00 UTC)\n",
             "etime: 1331845261 (2012-03-15 21:01:01 UTC)\n",
             "event: 1 (event)\n",
             "eventTime: 1331845210 (2012-03-15 21:00:10 UTC)\n",
             "pPrevVFrame: 0\n",
             "pass: all zero\n",
             "memo: \"TEST CAR\"\n",
             "checksum (temperature): -3 C\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    }
    // A copy of the parsed trailer, changed and given straight to the summary; the checker does
    // not see these values.
    FILEINFO odd = r.trailer;
    // Zone numbers do not follow the hours: 21 is UTC+09:00, while 26 is behind UTC and has a half
    // hour.
    odd.time_zone = 26;
    // Offset 0 is a real place for an I-frame, so having none needs a value of its own.
    odd.pPrevVFrame = cardformat::kNoFrame;
    // Four bytes: a letter, a quote, the byte 1 and the literal's closing zero, which ends the
    // text before what is left of TEST CAR. The quote and the control byte must come out escaped.
    std::memcpy(odd.memo, "A\"\x01", 4);
    const std::string odd_text = kxcheck::trailer_summary(odd);
    EXPECT_NE(odd_text.find("time_zone: 26 (UTC-04:30)\n"), std::string::npos) << odd_text;
    EXPECT_NE(odd_text.find("pPrevVFrame: 0xFFFFFFFF (no I-frame)\n"), std::string::npos);
    EXPECT_NE(odd_text.find("memo: \"A\\\"\\x01\"\n"), std::string::npos) << odd_text;
}

}  // namespace
