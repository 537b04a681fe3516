// An AVI export ended at random moments while the recording plays, by each of its ends: the
// dialogs clearing the export flag (the next picture shown closes the file), the end of the
// data, and the player's destructor, also right after the flag was cleared on a paused player.
// No end may deadlock or race with the playback thread's appending, and every file left
// behind must carry its sizes and indexes. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/playback/avi_export.h"
#include "tests/playback/engine_harness.h"
#include "tests/support/media_probe.h"

namespace {

using enginetest::eventually;

// Each round encodes real pictures: a few seconds in all, longer under ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 40;
#else
constexpr int kRounds = 80;
#endif

// Board time at a hundred times real time: play, its waits and the 200 ms wait before a cleared
// export closes all run fast, while the threads still give way to each other.
class RushClock final : public desktop::Clock {
  public:
    uint32_t tick_count() override { return now_.load(); }
    void sleep_ms(uint32_t ms) override {
        now_.fetch_add(ms);
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 10));
    }

  private:
    std::atomic<uint32_t> now_{1000};
};

uint32_t Word(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

bool Tag(const std::vector<uint8_t> &b, size_t at, const char (&tag)[5]) {
    return at + 4 <= b.size() && std::memcmp(&b[at], tag, 4) == 0;
}

// What a closed file must hold: the RIFF length patched to the file's, a 'movi' list, and an
// 'idx1' index whose every entry names a chunk of its tag and length inside 'movi'. The fault
// is empty when the file is sound.
struct ClosedFile {
    std::string fault;
    int pictures = 0;  // video chunks with a picture (index 0's is empty)
};
ClosedFile ReadClosedFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (b.size() < 12 || !Tag(b, 0, "RIFF") || !Tag(b, 8, "AVI ")) {
        return {"no RIFF header"};
    }
    if (Word(b, 4) != b.size() - 8) {
        return {"RIFF length " + std::to_string(Word(b, 4)) + " for " + std::to_string(b.size())};
    }
    size_t movi = 0, idx1 = 0;
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((Word(b, at + 4) + 1) & ~1u)) {
        if (Tag(b, at, "LIST") && Tag(b, at + 8, "movi")) {
            movi = at + 8;
        } else if (Tag(b, at, "idx1")) {
            idx1 = at;
        }
    }
    if (movi == 0 || idx1 == 0) {
        return {"no movi list or no idx1 index"};
    }
    const uint32_t entries = Word(b, idx1 + 4) / 16;
    ClosedFile file;
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t e = idx1 + 8 + size_t(i) * 16;
        const size_t chunk = movi + Word(b, e + 8);
        if (chunk + 8 > idx1 || std::memcmp(&b[chunk], &b[e], 4) != 0 ||
            Word(b, chunk + 4) != Word(b, e + 12)) {
            return {"index entry " + std::to_string(i) + " names no chunk"};
        }
        file.pictures += Tag(b, e, "00dc") && Word(b, e + 12) > 0 ? 1 : 0;
    }
    return file;
}

// A player and the export attached to it; the player goes first, as its destructor closes a
// running export.
struct ExportedPlayer {
    ExportedPlayer()
        : rig(playback::kDriveReplayRules, false),
          avi(playback::AviExport::Options{&rig.notifier, playback::kStandardDpi, {}}) {}
    ~ExportedPlayer() { rig.player.reset(); }
    ExportedPlayer(const ExportedPlayer &) = delete;
    ExportedPlayer &operator=(const ExportedPlayer &) = delete;
    enginetest::Rig rig;
    playback::AviExport avi;
};

enum class End { ClearedFlag, EndOfData, Destructor, ClearedWhilePaused };

TEST(AviExportStressTest, AnExportEndedAtRandomMomentsLeavesAPlayableFile) {
    fixtures::FixturePlan plan;
    plan.seconds = 3;
    const fixtures::Fixture f = fixtures::make_recording(plan);
    RushClock clock;
    desktop::ScopedClock use_clock(clock);
    kxtest::TempDir out;
    std::mt19937 random(33);
    std::uniform_int_distribution<uint32_t> start_at(0, 2900);
    std::uniform_int_distribution<uint32_t> near_the_end(2600, 2900);
    std::uniform_int_distribution<int> run_us(0, 10000);

    std::unique_ptr<ExportedPlayer> p;
    int decoded_checks = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const bool fresh = p == nullptr;
        if (fresh) {
            p = std::make_unique<ExportedPlayer>();
            ASSERT_TRUE(p->rig.open(f));
            p->avi.Attach(*p->rig.player);
        }
        const End end = End(random() % 4);
        if (!fresh) {
            p->rig.player->Pause();
            enginetest::post_seek(*p->rig.player,
                                  end == End::EndOfData ? near_the_end(random) : start_at(random));
            ASSERT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
        }
        enginetest::Rig *rig = &p->rig;
        playback::AviExport *avi = &p->avi;
        const std::string path = out / ("round" + std::to_string(round) + ".avi");
        ASSERT_EQ(avi->StartAviExport(path), 0);
        playback::ExportOptions options;
        options.audio = round % 2 == 0;
        avi->SetOptions(options);
        rig->player->Play();
        std::this_thread::sleep_for(std::chrono::microseconds(run_us(random)));

        switch (end) {
            case End::ClearedFlag:
                avi->ClearExportFlag();
                // The next picture closes the file; past the end of the data, that end did.
                EXPECT_TRUE(eventually([&] { return !avi->HasWriter(); }));
                break;
            case End::EndOfData:
                EXPECT_TRUE(eventually([&] { return !avi->HasWriter(); }));
                break;
            case End::ClearedWhilePaused:
                rig->player->Pause();
                avi->ClearExportFlag();
                [[fallthrough]];
            case End::Destructor:
                rig->player.reset();
                EXPECT_FALSE(avi->HasWriter());
                EXPECT_TRUE(rig->notifier.shown().empty());
                p.reset();
                break;
        }
        if (p != nullptr) {
            EXPECT_FALSE(avi->ExportFlag());
            EXPECT_TRUE(rig->notifier.shown().empty());
        }
        const ClosedFile file = ReadClosedFile(path);
        EXPECT_EQ(file.fault, "");
        // ffmpeg reads some of the files with pictures too.
        if (file.pictures > 0 && (decoded_checks < 4 || round % 40 == 0)) {
            ++decoded_checks;
            EXPECT_EQ(kxtest::DecodeAll(path).errors, "") << path;
        }
    }
    EXPECT_GT(decoded_checks, 0);
}

}  // namespace
