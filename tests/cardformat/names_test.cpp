/*
 * Pins down the names of files on the card as text: an eight-digit index, then date and time or
 * NOGPS with the index again, a suffix of event plus one, and the extension. Names are built from
 * a table of inputs, and one built name is parsed back, which holds builder and parser to the same
 * format. Further tests make the parser refuse near misses and check the helpers for the bare
 * index, the broken-down time and the log name. The tests share no state.
 */
#include "cardformat/names.h"

#include <gtest/gtest.h>

namespace {

using cardformat::build_card_time;
using cardformat::parse_recording_name;
using cardformat::recording_name;

struct NameCase {
    uint32_t index;
    uint32_t time;
    int event;
    const char *ext;
    const char *expected;
};

TEST(RecordingName, Table) {
    // The clock counts as set from 2008-01-01 00:00:00 on. One second earlier the name carries
    // NOGPS and the index in place of date and time, as it does for time 0.
    const NameCase cases[] = {
        {42, build_card_time(2024, 3, 5, 7, 8, 9), 0, "kx", "00000042-20240305-070809-1.kx"},
        {42, build_card_time(2024, 3, 5, 7, 8, 9), 1, "kx", "00000042-20240305-070809-2.kx"},
        {7, build_card_time(2008, 1, 1, 0, 0, 0), 0, "tq", "00000007-20080101-000000-1.tq"},
        {7, build_card_time(2007, 12, 31, 23, 59, 59), 0, "pz", "00000007-NOGPS00000007-1.pz"},
        {123, 0, 1, "kx", "00000123-NOGPS00000123-2.kx"},
        {99999999, build_card_time(2030, 12, 31, 23, 59, 58), 0, "kx",
         "99999999-20301231-235958-1.kx"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(recording_name(c.index, c.time, c.event, c.ext), c.expected);
    }
}

TEST(RecordingName, ParsesWhatItBuilds) {
    const uint32_t t = build_card_time(2024, 3, 5, 7, 8, 9);
    auto n = parse_recording_name(recording_name(42, t, 1, "kx"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->index, 42u);
    EXPECT_FALSE(n->nogps);
    EXPECT_EQ(n->time, t);
    EXPECT_EQ(n->suffix, 2);
    EXPECT_TRUE(n->is_event());
    EXPECT_EQ(n->ext, "kx");

    auto g = parse_recording_name("00000130-NOGPS00000130-1.tq");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->index, 130u);
    EXPECT_TRUE(g->nogps);
    EXPECT_FALSE(g->is_event());
    EXPECT_EQ(g->ext, "tq");
}

TEST(RecordingName, RejectsOtherNames) {
    // Several differ from a good name in one place: seven index digits, month 13, hour 25, suffix
    // 0, an empty extension, or a letter where a digit belongs.
    for (const char *bad : {"", "readme.txt", "0000004-20240305-070809-1.kx", "00000042.log",
                            "00000042-20241305-070809-1.kx", "00000042-20240305-250809-1.kx",
                            "00000042-20240305-070809-0.kx", "00000042-20240305-070809-1.",
                            "00000042-NOGPSabc-1.kx", "0000004x-20240305-070809-1.kx"}) {
        EXPECT_FALSE(parse_recording_name(bad)) << bad;
    }
}

TEST(LeadingIndex, EightDigitsOnly) {
    EXPECT_EQ(cardformat::leading_index("00000131.log"), 131u);
    EXPECT_EQ(cardformat::leading_index("00000123-20240305-070809-1.kx"), 123u);
    EXPECT_FALSE(cardformat::leading_index("fsck0000.rec"));
    EXPECT_FALSE(cardformat::leading_index("0000012"));
}

TEST(CardTime, BrokenDownWithoutZone) {
    const std::tm tm = cardformat::break_down(build_card_time(2012, 3, 15, 21, 0, 0));
    EXPECT_EQ(tm.tm_hour, 21);
    EXPECT_EQ(tm.tm_mday, 15);
    EXPECT_TRUE(cardformat::clock_is_set(build_card_time(2008, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(cardformat::clock_is_set(build_card_time(2007, 12, 31, 23, 59, 59)));
}

TEST(GpsLogName, EightDigits) {
    EXPECT_EQ(cardformat::gps_log_name(131), "00000131.log");
}

}  // namespace
