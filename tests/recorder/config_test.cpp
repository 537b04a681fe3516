/*
 * Checks how the recorder turns the settings record on the card into its working state, and how it
 * writes that record back. A test usually puts a SYSCFG on the card, names the device model, calls
 * loadconfig() and then looks at g_system and the globals for picture size, bit rate and file
 * extension. The model has to be set before loading, because the same record gives other options,
 * modes and channels on another model. Most rules are kept as tables of cases run through one
 * fixture, so the globals of one case are still there when the next one loads.
 */
#include "recorder/base/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/recorder/recorder_fixture.h"

namespace {

using recordertest::RecorderTest;
using recordertest::valid_settings;

class Config : public RecorderTest {
  protected:
    // The file is the bare bytes of the structure, with no header or checksum added here.
    void save_settings(const SYSCFG &c) { write_card_file("_kx.cfg", &c, sizeof c); }
    SYSCFG card_settings() const {
        SYSCFG c{};
        const std::string bytes = read_card_file("_kx.cfg");
        // A file shorter than the record leaves the remaining fields zero, and bytes beyond the
        // record are ignored.
        std::memcpy(&c, bytes.data(), std::min(bytes.size(), sizeof c));
        return c;
    }
    // Loads `c` on the given model and returns what the recorder holds afterwards.
    void load(const SYSCFG &c, const char *model = "KX-Q118E", uint32_t model_id = 5,
              uint32_t sw = 0x01020341) {
        // Comes before loadconfig(), whose results depend on it. The hardware number is fixed at 6
        // here; a test that needs another one calls set_model() itself.
        set_model(model, model_id, 6, sw);
        save_settings(c);
        // A failed assertion leaves only this helper, not the calling test, so the checks after it
        // would then see the state from before.
        ASSERT_EQ(loadconfig(), 0);
    }
};

// One rule: set changes a field of an otherwise valid record, and check looks at what the recorder
// holds after loading it.
struct ClampCase {
    const char *name;
    std::function<void(SYSCFG &)> set;
    std::function<void()> check;
};

TEST_F(Config, ClampsAndDerivedValues) {
    // Values on both sides of a limit show where it lies: PostEventTime accepts 5 but turns 6 into
    // 0. A value out of range is replaced by a fixed default, not by the nearest limit, so GSX 11
    // becomes 6 and not 10.
    const ClampCase cases[] = {
        {"PostEventTime 6 gives 0", [](SYSCFG &c) { c.PostEventTime = 6; },
         [] { EXPECT_EQ(g_system.config.PostEventTime, 0); }},
        {"PostEventTime 5 stays", [](SYSCFG &c) { c.PostEventTime = 5; },
         [] { EXPECT_EQ(g_system.config.PostEventTime, 5); }},
        {"GSX 11 gives 6", [](SYSCFG &c) { c.GSX = 11; },
         [] { EXPECT_EQ(g_system.config.GSX, 6); }},
        {"GSY 10 stays", [](SYSCFG &c) { c.GSY = 10; }, [] { EXPECT_EQ(g_system.config.GSY, 10); }},
        {"GSZ 0 gives 6", [](SYSCFG &c) { c.GSZ = 0; }, [] { EXPECT_EQ(g_system.config.GSZ, 6); }},
        {"sndVolume 11 gives 5", [](SYSCFG &c) { c.sndVolume = 11; },
         [] { EXPECT_EQ(g_system.config.sndVolume, 5); }},
        {"EventVolume 9 gives 1", [](SYSCFG &c) { c.EventVolume = 9; },
         [] { EXPECT_EQ(g_system.config.EventVolume, 1); }},
        {"EventVolume 8 stays", [](SYSCFG &c) { c.EventVolume = 8; },
         [] { EXPECT_EQ(g_system.config.EventVolume, 8); }},
        {"unitType 2 gives 0", [](SYSCFG &c) { c.unitType = 2; },
         [] { EXPECT_EQ(g_system.config.unitType, 0); }},
        {"unitType 1 stays", [](SYSCFG &c) { c.unitType = 1; },
         [] { EXPECT_EQ(g_system.config.unitType, 1); }},
        {"reserved_2 4 gives 0 (only on two-camera devices)", [](SYSCFG &c) { c.reserved_2 = 4; },
         [] { EXPECT_EQ(g_system.config.reserved_2, 0); }},
        {"timezone -1 gives 21", [](SYSCFG &c) { c.timezone = -1; },
         [] {
             // The shift must come from the replaced zone, not from the bad value. Plain zones
             // count hours from -12, so 21 gives (21 - 12) * 3600 = 32400 s.
             EXPECT_EQ(g_system.config.timezone, 21);
             EXPECT_EQ(g_system.timeshift.load(), 32400);
         }},
        {"timezone 34 gives 21", [](SYSCFG &c) { c.timezone = 34; },
         [] { EXPECT_EQ(g_system.config.timezone, 21); }},
        {"timezone 33 gives +21 h", [](SYSCFG &c) { c.timezone = 33; },
         [] {
             // The highest valid zone. It follows the plain rule again, (33 - 12) * 3600 = 75600
             // s, although some zones just below it have shifts with half or quarter hours.
             EXPECT_EQ(g_system.config.timezone, 33);
             EXPECT_EQ(g_system.timeshift.load(), 75600);
         }},
        {"timezone 0 gives -12 h", [](SYSCFG &c) { c.timezone = 0; },
         [] { EXPECT_EQ(g_system.timeshift.load(), -43200); }},
        {"timezone 26 gives -4:30", [](SYSCFG &c) { c.timezone = 26; },
         [] { EXPECT_EQ(g_system.timeshift.load(), -16200); }},
        {"timezone 30 gives +5:45", [](SYSCFG &c) { c.timezone = 30; },
         [] { EXPECT_EQ(g_system.timeshift.load(), 20700); }},
        {"timezone 32 gives +9:30", [](SYSCFG &c) { c.timezone = 32; },
         [] { EXPECT_EQ(g_system.timeshift.load(), 34200); }},
        {"summer time adds an hour", [](SYSCFG &c) { c.summerTime = 1; },
         [] { EXPECT_EQ(g_system.timeshift.load(), 32400 + 3600); }},
        {"summer time 2 adds nothing", [](SYSCFG &c) { c.summerTime = 2; },
         [] { EXPECT_EQ(g_system.timeshift.load(), 32400); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        SYSCFG c = valid_settings();
        // Cleared before the case's own change, so only the reserved_2 case carries a value there.
        // Doing it after set() would wipe that case out.
        c.reserved_2 = 0;
        k.set(c);
        // Model id 9 is used for the whole table because the reserved_2 rule applies only on
        // devices with two cameras.
        load(c, "KX-Q118E", 9);
        k.check();
    }
}

// Bits in set must be on after loading and bits in cleared must be off. A bit named in neither is
// left unchecked for that row.
struct OptionCase {
    const char *model;
    uint32_t model_id, hw, sw;
    uint32_t set, cleared;
};

TEST_F(Config, ForcedOptionBitsPerModelAndBuild) {
    // The record asks for these four options, so a bit in a cleared list that is also here proves
    // that loading takes it away. A bit in a set list that is not here, such as OPT_PARKING_MODE,
    // proves that loading adds it.
    const uint32_t all_user =
        OPT_NO_PASSWORD | OPT_AUTO_PARKING | OPT_MOTION_DETECT | OPT_LANE_WARNING;
    // The rows on one model differ by model id, hardware or build. The first two show OPT_NO_LCD
    // and OPT_CLOCK_OVERLAY changing places, and the last two show the parking bit present in one
    // build and absent in the other.
    const OptionCase cases[] = {
        {"KX-Q101A", 3, 4, 0x01000041, OPT_NO_LCD | OPT_PARKING_MODE,
         OPT_AUTO_PARKING | OPT_MOTION_DETECT | OPT_LANE_WARNING | OPT_CLOCK_OVERLAY},
        {"KX-Q101A", 2, 6, 0x01000041, OPT_PARKING_MODE | OPT_CLOCK_OVERLAY,
         OPT_NO_LCD | OPT_AUTO_PARKING | OPT_MOTION_DETECT | OPT_LANE_WARNING},
        {"KX-Q118E", 5, 6, 0x01000041, OPT_CLOCK_OVERLAY | OPT_PARKING_MODE | OPT_SPEED_OVERLAY,
         OPT_LANE_WARNING | OPT_RTC_CLOCK | OPT_VARIANT_FLAG},
        {"KX-Q118E", 9, 6, SW_VARIANT_A,
         OPT_RTC_CLOCK | OPT_VARIANT_FLAG | OPT_MOTION_DETECT | OPT_CLOCK_OVERLAY |
             OPT_SPEED_OVERLAY,
         OPT_LANE_WARNING | OPT_PARKING_MODE},
        {"KX-Q118E", 9, 6, SW_VARIANT_B,
         OPT_RTC_CLOCK | OPT_VARIANT_FLAG | OPT_PARKING_MODE | OPT_CLOCK_OVERLAY |
             OPT_SPEED_OVERLAY,
         OPT_LANE_WARNING},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.model) + " id " + std::to_string(k.model_id));
        SYSCFG c = valid_settings();
        c.options = all_user;
        // Called directly instead of through load(), which would fix the hardware number at 6,
        // while the first row needs 4.
        set_model(k.model, k.model_id, k.hw, k.sw);
        save_settings(c);
        ASSERT_EQ(loadconfig(), 0);
        const uint32_t o = g_system.config.options;
        EXPECT_EQ(o & k.set, k.set);
        EXPECT_EQ(o & k.cleared, 0u);
        EXPECT_TRUE(o & OPT_NO_PASSWORD);  // bits no rule touches are kept
    }
}

// Lies outside the levels 0 and 1 a line can have, so it cannot be mixed up with a real input.
constexpr int kRearReadFails = -1;

// The first five fields are the input, the rest what loading must give. A mode of -1 means that
// mode and quality are not checked.
struct ModeCase {
    const char *model;
    uint32_t model_id;
    uint16_t videoRes, reserved_1;
    int rear_line;  // GIO 36; kRearReadFails: its reads fail
    int mode, quality, width, height, rate;
    uint16_t cur_ch;
    uint8_t cam_toggle;
};

TEST_F(Config, VideoModesAndRates) {
    // The rows fit a quality held in bits 1 to 3 of videoRes: 0x12 gives 1 and 0x24 gives 2. The
    // mode then follows from the channels as well. With model id 9 and the rear line at 0,
    // reserved_1 = 2 selects channel 2, so 0x01 records 640 x 480 in mode 0 with the toggle set.
    // With the line at 1 the same videoRes gives mode 1 at 1280 x 960.
    const ModeCase cases[] = {
        // single-channel model_id 5..9 model: videoRes 0x12 is mode 2, quality 1
        {"KX-Q118E", 5, 0x12, 1, 1, 2, 1, 1280, 720, 6000000, 1, 0},
        {"KX-Q118E", 5, 0x00, 1, 1, 0, 0, 640, 480, 5000000, 1, 0},
        {"KX-Q118E", 5, 0x24, 1, 1, 4, 2, 1920, 1080, 4000000, 1, 0},
        // KX-Q107R keeps only bits 0x0E: 0x13 becomes 0x02 (mode 0, quality 1)
        {"KX-Q107R", 5, 0x13, 1, 1, 0, 1, 640, 480, 2000000, 1, 0},
        // a dual-sensor model with videoRes 0 records mode 1
        {"TQ-Q112U", 5, 0x00, 1, 1, 1, 0, 1280, 960, 9000000, 1, 0},
        // cur_Ch 3 on a dual-sensor model gives mode 7; on others mode 6
        {"TQ-Q112U", 9, 0x01, 3, 0, 7, 0, 1280, 960, 10000000, 3, 0},
        {"TQ-Q112U", 9, 0x03, 3, 0, 7, 1, 1280, 960, 12000000, 3, 0},
        {"KX-Q118E", 9, 0x01, 3, 0, 6, 0, 1280, 480, 10500000, 3, 0},
        // cur_Ch 2 gives mode 0 and the secondary-camera toggle
        {"KX-Q118E", 9, 0x01, 2, 0, 0, 0, 640, 480, 5000000, 2, 1},
        // rear camera input at 1: one channel whatever reserved_1 says
        {"KX-Q118E", 9, 0x01, 3, 1, 1, 0, 1280, 960, 9000000, 1, 0},
        // reserved_1 0 or 7 behaves as 1 (both, since the rear camera is connected)
        {"KX-Q118E", 9, 0x01, 7, 0, 6, 0, 1280, 480, 10500000, 3, 0},
        // a rear-camera line that cannot be read at start-up counts as 0
        {"KX-Q118E", 9, 0x01, 3, kRearReadFails, 6, 0, 1280, 480, 10500000, 3, 0},
        // model_id 1..4: an index with its own rates
        {"KX-Q101A", 2, 3, 1, 1, -1, -1, 1280, 960, 4000000, 1, 0},
        {"KX-Q101A", 2, 4, 1, 1, -1, -1, 640, 480, 1600000, 1, 0},
        {"KX-Q101A", 2, 9, 1, 1, -1, -1, 640, 480, 5000000, 1, 0},
        {"PZ-Q115R", 2, 1, 1, 1, -1, -1, 1280, 720, 6000000, 1, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.model) + " videoRes " + std::to_string(k.videoRes));
        // The line is prepared before load(), since its state at that moment decides between one
        // and two channels.
        if (k.rear_line == kRearReadFails) {
            b_->gio().set_failing(36);
        } else {
            b_->gio().set_input(36, k.rear_line);
        }
        SYSCFG c = valid_settings();
        c.videoRes = k.videoRes;
        c.reserved_1 = k.reserved_1;
        load(c, k.model, k.model_id);
        // Models with ids 1 to 4 use videoRes as a plain index, so their rows give no mode and are
        // judged by size and rate alone.
        if (k.mode >= 0) {
            EXPECT_EQ(g_system.video_mode.load(), k.mode);
            EXPECT_EQ(g_system.video_quality.load(), k.quality);
        }
        EXPECT_EQ(DEFWIDTH, k.width);
        EXPECT_EQ(DEFHEIGHT, k.height);
        EXPECT_EQ(g_system.width.load(), static_cast<uint32_t>(k.width));
        EXPECT_EQ(nBitRate, k.rate);
        EXPECT_EQ(g_system.cur_Ch.load(), k.cur_ch);
        EXPECT_EQ(g_CAMToggle, k.cam_toggle);
        // 0 stands for a connected rear camera. The row with the failing read is included, so an
        // unreadable line must end up the same as a line at 0.
        if (k.rear_line != 1) {
            EXPECT_EQ(g_system.initial_rear_cam_status.load(), 0u);
        }
    }
}

TEST_F(Config, KxQ116JTakesItsChannelsFromTheSettings) {
    for (uint16_t r1 : {uint16_t{1}, uint16_t{2}, uint16_t{3}}) {
        // Emptied on each pass, so that a channel message from the pass before cannot satisfy the
        // search below.
        b_->console().clear();
        SYSCFG c = valid_settings();
        c.reserved_1 = r1;
        load(c, "KX-Q116J", 9);
        // Only reserved_1 = 1 means one channel; 2 and 3 both mean two. The status is inverted
        // against that, 0 for two channels and 1 for one. No rear line is set here, as this model
        // goes by the record.
        const bool two = r1 != 1;
        EXPECT_EQ(g_system.initial_rear_cam_status.load(), two ? 0u : 1u);
        const auto lines = console_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), two ? "KXQ116J 2Ch" : "KXQ116J 1Ch"),
                  lines.end());
        EXPECT_EQ(g_PRDType, 17);
    }
}

TEST_F(Config, ExtensionAndProductType) {
    const struct {
        const char *model;
        const char *ext;
        int prd;
    } cases[] = {{"TQ-Q112U", "tq", 0},
                 {"PZ-Q115R", "pz", 19},
                 {"PZ-Q114J", "pz", 0},
                 {"KX-Q117J", "kx", 16},
                 {"KX-Q118E", "kx", 0}};
    // The extension follows the first two letters of the model, but the product type does not: the
    // two PZ models share an extension and have types 19 and 0.
    for (const auto &k : cases) {
        load(valid_settings(), k.model, 5);
        EXPECT_STREQ(g_StrFileExp, k.ext) << k.model;
        EXPECT_EQ(g_PRDType, k.prd) << k.model;
    }
}

TEST_F(Config, RateControlByMode) {
    set_model("TQ-Q112U", 9);
    g_system.video_quality = 0;
    // No record is loaded here; the function works from the model and video_quality set just
    // above. Of the three calls only the dual mode at quality 0 gives 4.
    set_ratecontrol_mode(VIDEO_MODE_DUAL_1280X960);
    EXPECT_EQ(rateControlMode, 4);
    g_system.video_quality = 1;
    set_ratecontrol_mode(VIDEO_MODE_DUAL_1280X960);
    EXPECT_EQ(rateControlMode, 2);
    // Quality is still 1 from above, so this covers the single mode at that quality only.
    set_ratecontrol_mode(VIDEO_MODE_1280X960);
    EXPECT_EQ(rateControlMode, 2);
    const auto lines = console_lines();
    EXPECT_EQ(lines.back(), "set_ratecontrol_mode: rateControlMode = 2");
}

TEST_F(Config, MissingFileGivesMinusOneAndIsNotCreated) {
    set_model("KX-Q118E", 5);
    EXPECT_EQ(loadconfig(), -1);
    // Saving only updates a file that is already there, so a card without settings stays without
    // them.
    SaveConfig();  // silent, creates nothing
    EXPECT_FALSE(recordertest::fs::exists(card("_kx.cfg")));
}

TEST_F(Config, ShortFileIsAcceptedAndZeroThresholdsAreOutOfRange) {
    set_model("KX-Q118E", 5);
    // Little-endian values: 0x0012 is videoRes, which gives mode 2, and the 2 after it is
    // PostEventTime. The thresholds lie past the end of the file, read as 0 and are replaced by 6.
    const uint8_t few[4] = {0x12, 0x00, 0x02, 0x00};
    write_card_file("_kx.cfg", few, sizeof few);
    ASSERT_EQ(loadconfig(), 0);
    EXPECT_EQ(g_system.video_mode.load(), 2);
    EXPECT_EQ(g_system.config.PostEventTime, 2);
    EXPECT_EQ(g_system.config.GSX, 6);
    EXPECT_EQ(g_system.config.GSY, 6);
    EXPECT_EQ(g_system.config.GSZ, 6);
}

TEST_F(Config, SaveWritesTheClampedRecordBackInPlace) {
    // Mixes fields that loading corrects with fields it must leave alone, so one round trip shows
    // both.
    SYSCFG c = valid_settings();
    c.GSX = 11;
    c.timezone = 34;
    c.options = OPT_LANE_WARNING | OPT_NO_PASSWORD;
    c.reserved_1 = 7;
    c.reserved_3 = 0xBEEF;
    c.reserved_4 = 0x1234;
    std::memcpy(c.pass, "secret12", 8);
    load(c, "KX-Q118E", 9);
    SaveConfig();
    const std::string bytes = read_card_file("_kx.cfg");
    // The file must still hold exactly one record, neither cut short nor appended to.
    ASSERT_EQ(bytes.size(), sizeof(SYSCFG));
    const SYSCFG saved = card_settings();
    EXPECT_EQ(saved.GSX, 6);
    EXPECT_EQ(saved.timezone, 21);
    EXPECT_EQ(saved.options & OPT_LANE_WARNING, 0u);
    EXPECT_TRUE(saved.options & OPT_NO_PASSWORD);
    // A 7 behaves as 1 when the channels are chosen, but that choice stays in the working state
    // and does not reach the card.
    EXPECT_EQ(saved.reserved_1, 7);  // never clamped or rewritten
    EXPECT_EQ(saved.reserved_3, 0xBEEF);
    EXPECT_EQ(saved.reserved_4, 0x1234);
    // Compared by length, since the eight characters were copied without a terminating zero.
    EXPECT_EQ(std::memcmp(saved.pass, "secret12", 8), 0);
    EXPECT_EQ(std::memcmp(saved.memo, "Vehicle 12", 10), 0);
}

class WriteProtectedConfig : public Config {
  protected:
    // Protects the card through the board configuration, so loading must get by with read access
    // alone.
    void configure(board::BoardConfig &config) override { config.card.write_protected = true; }
};

TEST_F(WriteProtectedConfig, LoadsFromAWriteProtectedCard) {
    load(valid_settings(), "KX-Q118E", 5);  // asserts loadconfig() == 0
}

}  // namespace
