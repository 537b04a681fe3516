/*
 * Tests how the recording list turns a folder into rows, and how clicks on headings and rows
 * change its state. ListTest uses generated recordings and the preview's real check, so a scan
 * there can also repair a file on disk. SortTest uses empty-content files and a checker that
 * accepts everything, which leaves only names and sizes to decide the order. InitFolder takes the
 * card's root and needs RefreshRecordingList after it to fill the rows, while OpenFolder fills
 * them itself.
 */
#include "desktop/player/recording_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/playback/recording_preview.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using player::RecordingList;

constexpr uint32_t kTime = 1700000000;

// Where this file's cards go; one place, so the folder set-up can change with the suite's.
std::unique_ptr<kxtest::TempDir> scratch_folder() {
    return std::make_unique<kxtest::TempDir>();
}

// ASSERT_TRUE leaves only this function when a write fails; the calling test is marked as failed
// but runs on.
void put(const std::string &path, const std::vector<uint8_t> &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(fixtures::write_file(path, bytes));
}

// More than 1,000,000 bytes: the card's valid recording, of which a cut copy is made.
const fixtures::Fixture &long_recording() {
    // Built on the first call and then shared by the tests of this program, so they cut copies
    // from its bytes and leave the original alone.
    static const fixtures::Fixture f = [] {
        fixtures::FixturePlan plan;
        plan.seconds = 24;
        plan.fps = 5;
        return fixtures::make_recording(plan);
    }();
    return f;
}

// The index is also added to the time, so a higher index means a later recording and both orders
// agree. Event 0 shows up in the list as type "N" and event 1 as "E".
std::string name(uint32_t index, int event = 0, std::string_view ext = "kx") {
    return cardformat::recording_name(index, kTime + index, event, ext);
}

// A repair whose reopen for writing can be refused, as a write-protected card refuses it.
class Files : public playback::RepairFiles {
  public:
    bool OpenForWrite(desktop::FileReader &file, const std::string &path) override {
        // When the flag is set the base class is not called at all, so the file is neither opened
        // nor changed.
        return !write_protected && RepairFiles::OpenForWrite(file, path);
    }
    bool write_protected = false;
};

class ListTest : public ::testing::Test {
  protected:
    // The checker the dialog gives the list: the preview's check with repair allowed.
    RecordingList list{[this](const std::string &path) {
        // The list is constructed before settings and files, so the lambda captures only this and
        // takes their addresses when a scan calls it, by which time both exist. Each path gets a
        // new preview, but the settings and files are shared by the whole scan.
        playback::RecordingPreview preview({.settings = &settings, .files = &files});
        return preview.CheckRecording(path, true);
    }};
    std::unique_ptr<kxtest::TempDir> card = scratch_folder();
    SYSCFG settings{};
    Files files;
    std::string data() const { return (*card / "data"); }
};

std::vector<std::string> column(const RecordingList &list, int c) {
    std::vector<std::string> out;
    for (const auto &row : list.rows()) {
        out.push_back(row.columns[static_cast<size_t>(c)]);
    }
    return out;
}

// Of the five files put on the card three become rows: the valid one, the cut one after its
// repair, and the one two folders down, which shows that the scan descends. The small file and the
// one with the upper-case extension are left out.
TEST_F(ListTest, CardListsItsRecordingsAndRepairsTheCutOne) {
    const auto &valid = long_recording().bytes;
    ASSERT_GT(valid.size(), 1000000u);
    const std::vector<uint8_t> cut(valid.begin(), valid.begin() + 1000000);
    // One byte short of 200 * 1024 = 204800. The file must be passed over before any repair, which
    // is why its bytes are compared again further down.
    const std::vector<uint8_t> small(valid.begin(), valid.begin() + 204799);
    const std::string cut_path = data() + "/" + name(2);
    const std::string small_path = data() + "/" + name(3);
    put(data() + "/" + name(1), valid);
    put(cut_path, cut);
    put(small_path, small);
    put(data() + "/" + name(4, 0, "KX"), valid);
    put(data() + "/nested/deeper/" + name(5, 1), valid);

    list.InitFolder(card->path());
    EXPECT_EQ(list.folder(), data());
    list.RefreshRecordingList();
    list.Sort();
    EXPECT_EQ(list.rows().size(), 3u);
    EXPECT_EQ(column(list, player::kIndexColumn),
              (std::vector<std::string>{"00000005", "00000002", "00000001"}));
    EXPECT_EQ(column(list, player::kTypeColumn), (std::vector<std::string>{"E", "N", "N"}));
    EXPECT_EQ(column(list, player::kSizeColumn).back(), [&] {
        char t[16];
        std::snprintf(t, sizeof t, "%2.1f", valid.size() / 1048576.0);
        return std::string(t);
    }());
    // The name column leaves out what the index column already shows: eight digits and the dash
    // after them, nine characters in all.
    EXPECT_EQ(list.rows().back().columns[player::kNameColumn], name(1).substr(9));
    EXPECT_EQ(list.current_row(), -1);

    const std::vector<uint8_t> repaired = fixtures::read_file(cut_path);
    // The repair only appends: the 1,000,000 bytes stay and one FILEINFO follows. This has to be
    // an ASSERT, because taking the last sizeof t bytes of a shorter file would be undefined.
    ASSERT_EQ(repaired.size(), cut.size() + sizeof(FILEINFO));
    FILEINFO t{};
    cardformat::read_record(std::span(repaired).last(sizeof t), t);
    EXPECT_EQ(std::memcmp(t.magic, "Quorvane", 8), 0);
    EXPECT_EQ(t.stime, long_recording().plan.start_time);
    // Works out the end time the repair should find. A frame counts only if at least
    // kSearchEndZone bytes lie between its offset and the cut, and as later frames overwrite
    // earlier ones, the last such frame gives the time.
    uint32_t last_header = 0;
    for (const auto &frame : long_recording().frames) {
        if (frame.offset + playback::kSearchEndZone <= cut.size()) {
            last_header = frame.header.time_sec;
        }
    }
    EXPECT_EQ(t.etime, last_header);
    // The layout came from the last recording checked before the repair.
    EXPECT_EQ(t.reserved_1, long_recording().trailer.reserved_1);
    EXPECT_EQ(t.video_res, long_recording().trailer.video_res);
    EXPECT_EQ(t.size, 0u);
    EXPECT_EQ(t.pPrevVFrame, 0u);
    EXPECT_EQ(fixtures::read_file(small_path), small);

    list.RefreshRecordingList();
    // Still three, so a refresh replaces the rows and does not add to them. The repaired file now
    // passes by its trailer; a repeated repair would make it longer by another FILEINFO.
    EXPECT_EQ(list.rows().size(), 3u);
    EXPECT_EQ(fixtures::read_file(cut_path), repaired) << "a second check changes nothing";
}

// A cut recording needs its trailer written before it can be listed. With the reopen refused it
// drops out of the list, its bytes stay as they were, and the scan still delivers the valid one.
TEST_F(ListTest, WriteProtectedCardListsWhatHasATrailer) {
    const auto &valid = long_recording().bytes;
    const std::vector<uint8_t> cut(valid.begin(), valid.begin() + 1000000);
    put(data() + "/" + name(1), valid);
    put(data() + "/" + name(2), cut);
    files.write_protected = true;
    list.InitFolder(card->path());
    list.RefreshRecordingList();
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0].columns[player::kIndexColumn], "00000001");
    EXPECT_EQ(fixtures::read_file(data() + "/" + name(2)), cut);
}

TEST_F(ListTest, NoCardOrNoRecordingsLeavesTheListEmpty) {
    list.InitFolder("");
    EXPECT_EQ(list.folder(), "");
    list.RefreshRecordingList();
    EXPECT_TRUE(list.rows().empty());
    // A folder that does not exist gives -1, which keeps it apart from an existing folder without
    // recordings; the list is empty in both cases.
    EXPECT_EQ(list.ScanRecordingFolder((*card / "missing")), -1);
    fs::create_directories(data());
    list.InitFolder(card->path());
    list.RefreshRecordingList();
    EXPECT_TRUE(list.rows().empty());
}

// The suffix is looked for anywhere in the name and needs its dash, so "-20231114.kx" does not
// count as a "4". A match at the very start, as in "-1.kx", gives no letter either.
TEST(ListNames, TypeLetterBySuffix) {
    struct Case {
        const char *name;
        const char *letter;
    } cases[] = {
        {"00000001-20231114-221320-1.kx", "N"},
        {"00000001-20231114-221320-2.kx", "E"},
        {"00000001-NOGPS-3.kx", "S"},
        {"00000001-20231114-221320-4.kx", "R"},
        {"-1.kx", ""},
        {"00000001-20231114.kx", ""},
        {"00000001-1.kx-2.kx", "E"},
        {"00000001-2.kx-1.kx", "E"},  // the suffix later in the table wins, wherever it stands
    };
    for (const auto &c : cases) {
        EXPECT_EQ(player::TypeLetterFor(c.name), c.letter) << c.name;
    }
}

// The left and top edges belong to an area: x 793 is still the index heading and 794 already the
// size heading, and y 149 to 171 hit while 148 and 172 miss.
TEST(ListHeadings, AreasExcludeTheirRightAndBottomEdges) {
    struct Case {
        desktop::Point p;
        std::optional<int> column;
    } cases[] = {
        {{668, 149}, player::kIndexColumn}, {{793, 171}, player::kIndexColumn},
        {{794, 149}, player::kSizeColumn},  {{843, 160}, player::kSizeColumn},
        {{844, 160}, player::kTypeColumn},  {{909, 171}, player::kTypeColumn},
        {{910, 160}, std::nullopt},         {{700, 172}, std::nullopt},
        {{667, 160}, std::nullopt},         {{700, 148}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(player::HeadingColumnAt(c.p), c.column) << c.p.x << "," << c.p.y;
    }
}

// Rows made without files: the checker accepts everything the scan offers.
class SortTest : public ::testing::Test {
  protected:
    // The files are made in the order 3, 1, 2, which is neither of the orders the tests expect.
    // The smallest has 300000 bytes, above the size that the scan passes over in ListTest.
    void SetUp() override {
        // Index, size in bytes, suffix.
        const struct {
            uint32_t index;
            uint64_t size;
            int event;
        } files[] = {{3, 3000000, 0}, {1, 9000000, 1}, {2, 300000, 0}};
        for (const auto &f : files) {
            const std::string path = (*dir / name(f.index, f.event));
            // resize_file needs an existing file, so an empty one is created first; the size is
            // then set without writing any content.
            std::ofstream(path).close();
            fs::resize_file(path, f.size);
        }
        list.InitFolder("");
        list.OpenFolder(dir->path());
    }
    std::vector<std::string> order() const { return column(list, player::kIndexColumn); }
    std::unique_ptr<kxtest::TempDir> dir = scratch_folder();
    RecordingList list{[](const std::string &) { return true; }};
};

TEST_F(SortTest, ClicksSortByTable) {
    const desktop::Point name_area{700, 160};
    const desktop::Point size_area{800, 160};
    const desktop::Point type_area{850, 160};
    const std::vector<std::string> newest = {"00000003", "00000002", "00000001"};
    const std::vector<std::string> oldest = {"00000001", "00000002", "00000003"};
    EXPECT_EQ(order(), newest);
    // Every step starts from the rows the step before it left. The type click finds 2, 3, 1 and
    // moves the "E" row 1 to the front; 2 and 3 keep their places, so the sort has to be stable
    // for equal letters.
    struct Step {
        desktop::Point click;
        std::vector<std::string> order;
    } steps[] = {
        {name_area, oldest},
        {name_area, newest},
        {size_area, {"00000001", "00000003", "00000002"}},  // largest first
        {size_area, {"00000002", "00000003", "00000001"}},
        {type_area, {"00000001", "00000002", "00000003"}},  // "E" first, then as before
    };
    for (const auto &s : steps) {
        EXPECT_TRUE(list.ClickHeading(s.click));
        EXPECT_EQ(order(), s.order) << "after a click at " << s.click.x;
    }
    EXPECT_FALSE(list.ClickHeading({500, 160}));

    // OPEN starts over: direction clear, the same sort column.
    list.OpenFolder(dir->path());
    EXPECT_FALSE(list.sort_direction());
    EXPECT_EQ(list.sort_column(), player::kTypeColumn);
}

TEST_F(SortTest, SelectionAndDoubleClickFollowTheRowState) {
    using S = RecordingList::Selection;
    using D = RecordingList::DoubleClick;
    EXPECT_EQ(list.SelectRow(std::nullopt), S::Nothing);
    EXPECT_EQ(list.SelectRow(1), S::Preview);
    EXPECT_EQ(list.SelectRow(1), S::Pause);
    EXPECT_EQ(list.current_row(), 1);

    // A row whose preview failed plays nothing.
    list.set_preview_flag(false);
    // The argument tells whether the player is idle. Even a double-click that plays nothing
    // records its row as the last played one, and so the same call right after it gives Restart.
    EXPECT_EQ(list.DoubleClickRow(true), D::Nothing);
    EXPECT_EQ(list.last_played_row(), 1);
    // Played while idle: started again from the start, whatever the preview flag.
    EXPECT_EQ(list.DoubleClickRow(true), D::Restart);

    EXPECT_EQ(list.SelectRow(2), S::Preview);
    list.set_preview_flag(true);
    // Row 2 is not the last played row, so here the preview flag decides. Playing uses the flag
    // up, and a further double-click on the row while it is not idle does nothing.
    EXPECT_EQ(list.DoubleClickRow(false), D::Play);
    EXPECT_FALSE(list.preview_flag());
    EXPECT_EQ(list.last_played_row(), 2);
    EXPECT_EQ(list.DoubleClickRow(false), D::Nothing);

    list.OpenFolder(dir->path());
    // The value for "nothing played" differs from the -1 for "nothing selected", so after opening
    // a folder the two rows do not compare equal.
    EXPECT_EQ(list.last_played_row(), -3);
    EXPECT_EQ(list.current_row(), -1);
}

}  // namespace
