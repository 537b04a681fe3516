// The recording checker must catch each kind of damage it is used to find.
#include "tests/tools/recording_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cardformat/byte_reader.h"
#include "tests/fixtures/recording_builder.h"

namespace {

std::vector<uint8_t> sample(bool close = true) {
    fixtures::RecordingBuilder b;
    b.add(FRAME_TYPE_I, 100, 0, 400);
    b.add(FRAME_TYPE_AUDIO, 100, 0, 8192);
    b.add_gps(99, 0, GPS{});
    b.add(FRAME_TYPE_P, 100, 33333, 120);
    b.add(FRAME_TYPE_I, 101, 0, 400);
    b.add_gps(100, 0, GPS{});
    return close ? b.close() : b.bytes();
}

void put32(std::vector<uint8_t> &f, size_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); }

TEST(RecordingCheck, IntactRecordingPasses) {
    auto r = kxcheck::check_recording(sample(), true);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.frames, 6u);
    EXPECT_EQ(r.i_chain, 1u);  // the I-frame at offset 0 is never reached through a link
    EXPECT_EQ(r.gps_chain, 2u);
}

struct Damage {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> apply;
};

TEST(RecordingCheck, FindsDamage) {
    const size_t second = 28 + 400;  // the audio frame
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
        auto file = sample();
        c.apply(file);
        EXPECT_FALSE(kxcheck::check_recording(file, true).ok()) << c.name;
    }
}

TEST(RecordingCheck, BackLinkCycleEndsTheWalk) {
    auto file = sample();
    // Make the last I-frame link to itself; the checker reports and stops.
    FILEINFO fi{};
    cardformat::read_record(std::span<const uint8_t>(file).subspan(file.size() - 112), fi);
    put32(file, fi.pPrevVFrame + 20, fi.pPrevVFrame);
    auto r = kxcheck::check_recording(file, true);
    EXPECT_FALSE(r.ok());
}

TEST(RecordingCheck, CutOffRecordingWithoutTrailer) {
    auto data = sample(false);
    for (size_t cut : {size_t{0}, size_t{10}, size_t{200}}) {
        std::vector<uint8_t> partial(data.begin(), data.end() - static_cast<std::ptrdiff_t>(cut));
        auto r = kxcheck::check_recording(partial, false);
        EXPECT_TRUE(r.ok()) << cut;
        EXPECT_EQ(r.partial_tail == 0, cut == 0) << cut;
    }
    EXPECT_FALSE(kxcheck::check_recording(data, true).ok());  // a trailer was expected
}

}  // namespace
