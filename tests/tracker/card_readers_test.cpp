/*
 * Tests how card data is read, using scratch folders laid out like a card: the search for the
 * settings file over a list of drives, the index of recordings by time, and the loader that steps
 * through the GPS logs. Drives and folders come in through callbacks in the options and messages
 * go to a RecordingNotifier, so both can be checked without a real card. settings.card_folder
 * links the steps: ReadDeviceConfig sets it to the drive, and ReadCard reads below it and then
 * points it at the GPS folder.
 */
#include "desktop/carddata/card_readers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/desktop/drives.h"
#include "tests/tracker/tracker_fixture.h"

namespace {

using namespace tracker_test;
using desktop::Notice;

std::vector<std::string> Texts(const desktop::RecordingNotifier &notifier) {
    std::vector<std::string> texts;
    for (const Notice &n : notifier.shown()) {
        texts.push_back(n.text);
    }
    return texts;
}

// ---- settings search ----

struct SettingsCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> drives;  // folder, _kx.cfg content or "-"
    int result;
    std::string message;
    std::string folder;  // card folder string afterwards ("" or a drive name)
};

class SettingsSearch : public ::testing::TestWithParam<SettingsCase> {};

// Each drive of the case becomes a scratch folder, with a settings file unless its content is "-".
// The roots keep the order of the case, which is the search order.
TEST_P(SettingsSearch, FindsTheFirstRemovableDriveHoldingTheFile) {
    const SettingsCase &c = GetParam();
    TempDir scratch;
    std::vector<std::string> roots;
    for (const auto &[drive, content] : c.drives) {
        std::filesystem::create_directories(scratch / drive);
        if (content != "-") {
            scratch.write(drive + "/_kx.cfg", content);
        }
        roots.push_back(scratch / drive + "/");
    }
    carddata::CardSettings settings;
    // An earlier value must not survive, so the cases without a card expect an empty folder.
    settings.card_folder = "stale";
    desktop::RecordingNotifier notifier;
    // Starts at 80 while the valid file holds 95, so a result of 0 can be seen to leave it alone.
    int over_speed = 80;
    carddata::ConfigReaderOptions options;
    options.drives = [&] { return roots; };
    EXPECT_EQ(carddata::ReadDeviceConfig(settings, notifier, &over_speed, options), c.result);
    // The / binds before the +, so this is the drive folder with a slash at its end. A file of the
    // wrong size sets the folder too: in Short and Long it names drive a.
    EXPECT_EQ(settings.card_folder, c.folder.empty() ? "" : scratch / c.folder + "/");
    if (c.message.empty()) {
        EXPECT_TRUE(notifier.shown().empty());
    } else {
        EXPECT_EQ(Texts(notifier), std::vector<std::string>{c.message});
    }
    if (c.result == 1) {
        EXPECT_EQ(over_speed, 95);
        EXPECT_EQ(settings.cfg.unitType, 1);
        EXPECT_EQ(carddata::VehicleText(settings.cfg), "12GA3456");
    } else {
        EXPECT_EQ(over_speed, 80);
    }
}

const std::string kValid = Settings(95, 1, "12GA3456");
const std::string kBad = "Invalid cfg file version. Please check cfg file version.";

// Short is the file cut to 91 bytes and Long has one byte more than the whole. In both, drive b
// holds a valid file that must not be used, because the first drive with the file decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSearch,
    ::testing::Values(SettingsCase{"Valid", {{"a", "-"}, {"b", kValid}}, 1, "", "b"},
                      SettingsCase{
                          "Short", {{"a", kValid.substr(0, 91)}, {"b", kValid}}, 0, kBad, "a"},
                      SettingsCase{"Long", {{"a", kValid + "x"}, {"b", kValid}}, 0, kBad, "a"},
                      SettingsCase{"NoCard", {{"a", "-"}, {"b", "-"}}, 0, "", ""},
                      SettingsCase{"NoDrive", {}, 0, "", ""}),
    [](const auto &p) { return std::string(p.param.name); });

// The message comes from options.invalid_size_text, and the over-speed pointer is null, which the
// call must accept.
TEST(SettingsSearchReporter, HasItsOwnMessageAndLeavesTheOverSpeed) {
    TempDir scratch;
    scratch.write("card/_kx.cfg", kValid.substr(0, 91));
    carddata::CardSettings settings;
    desktop::RecordingNotifier notifier;
    carddata::ConfigReaderOptions options;
    options.invalid_size_text = carddata::kReporterInvalidCfgText;
    options.drives = [&] { return std::vector<std::string>{scratch / "card/"}; };
    EXPECT_EQ(carddata::ReadDeviceConfig(settings, notifier, nullptr, options), 0);
    EXPECT_EQ(Texts(notifier),
              std::vector<std::string>{"Invalid config file verion. Please check version."});
}

// A card whose settings name is a link to a whole settings file elsewhere: that file is not
// read, and the message says why.
TEST(SettingsSearchReporter, ALinkedSettingsFileIsNotRead) {
    TempDir scratch;
    const std::string outside = scratch.write("elsewhere/settings.cfg", kValid);
    std::filesystem::create_directories(scratch / "card");
    // The target is a whole valid file, so only the link can be the reason for the refusal.
    std::filesystem::create_symlink(outside, scratch / "card/_kx.cfg");
    carddata::CardSettings settings;
    desktop::RecordingNotifier notifier;
    int over_speed = 80;
    carddata::ConfigReaderOptions options;
    options.drives = [&] { return std::vector<std::string>{scratch / "card/"}; };
    EXPECT_EQ(carddata::ReadDeviceConfig(settings, notifier, &over_speed, options), 0);
    EXPECT_EQ(Texts(notifier),
              std::vector<std::string>{"Couldn't open config file: Not a regular file"});
    EXPECT_EQ(over_speed, 80);
    EXPECT_EQ(kxtest::read_file(outside), kValid);
}

// Builds a small block-device tree and mount table in the scratch folder: sda is marked 0, fixed,
// and sdb 1, removable. Each mount line ties a partition to a folder, so the drive list should
// hold the card folder alone.
TEST(SettingsSearchDrives, AFixedDriveIsNeverRead) {
    TempDir scratch;
    scratch.write("fixed/_kx.cfg", kValid);
    std::filesystem::create_directories(scratch / "card");
    scratch.write("sys/block/sda/removable", "0\n");
    scratch.write("sys/block/sda/sda1/partition", "1\n");
    scratch.write("sys/block/sdb/removable", "1\n");
    scratch.write("sys/block/sdb/sdb1/partition", "1\n");
    scratch.write("mounts", "/dev/sda1 " + (scratch / "fixed") + " ext4 rw 0 0\n/dev/sdb1 " +
                                (scratch / "card") + " vfat rw 0 0\n");
    desktop::DriveSources sources;
    sources.mounts = scratch / "mounts";
    sources.sys_block = scratch / "sys/block";
    carddata::CardSettings settings;
    desktop::RecordingNotifier notifier;
    int over_speed = 80;
    carddata::ConfigReaderOptions options;
    options.drives = [&] { return desktop::RemovableDrivesFrom(sources); };
    EXPECT_EQ(carddata::ReadDeviceConfig(settings, notifier, &over_speed, options), 0);
    EXPECT_EQ(settings.card_folder, "");
    EXPECT_EQ(over_speed, 80);

    // The same file on the removable drive is found.
    scratch.write("card/_kx.cfg", kValid);
    EXPECT_EQ(carddata::ReadDeviceConfig(settings, notifier, &over_speed, options), 1);
    EXPECT_EQ(settings.card_folder, scratch / "card" + "/");
}

TEST(SettingsSearchDrives, UsesTheSystemDriveListByDefault) {
    TempDir scratch;
    scratch.write("card/_kx.cfg", kValid);
    // No options are passed, so the default drive list is used; the variable directs it to the
    // scratch card.
    ScopedEnv drives(desktop::kDrivesVariable, scratch / "card");
    carddata::CardSettings settings;
    desktop::RecordingNotifier notifier;
    EXPECT_EQ(carddata::ReadDeviceConfig(settings, notifier), 1);
    EXPECT_EQ(settings.cfg.alarm_speed, 95);
}

// ---- recording index ----

TEST(RecordingTimes, NeedAWholeFileWithTheTrailerSignature) {
    TempDir scratch;
    // 1024 bytes is the least size accepted: 1023 fails and 1024 passes with the same times.
    // unsigned.kx is large enough and fails for its missing signature alone.
    struct Case {
        const char *name;
        std::string bytes;
        int result;
    } cases[] = {
        {"short.kx", Recording(1023, 100, 200), 0},
        {"least.kx", Recording(1024, 100, 200), 1},
        {"unsigned.kx", Recording(4096, 100, 200, false), 0},
        {"empty.kx", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Neither 100 nor 200, so an accepted file must have written both times.
        uint32_t stime = 7;
        uint32_t etime = 7;
        EXPECT_EQ(carddata::ReadRecordingTimes(scratch.write(c.name, c.bytes), stime, etime),
                  c.result);
        if (c.result == 1) {
            EXPECT_EQ(stime, 100u);
            EXPECT_EQ(etime, 200u);
        }
    }
    uint32_t s = 0;
    uint32_t e = 0;
    EXPECT_EQ(carddata::ReadRecordingTimes(scratch / "absent.kx", s, e), 0);
}

TEST(RecordingTimes, AnOlderTrailerIsNotIndexed) {
    TempDir scratch;
    // Cut by 32, the file has 2016 bytes, still above the least size. Its trailer begins at 2048 -
    // 112 = 1936, but the last 112 bytes now begin at 2016 - 112 = 1904, before the signature.
    std::string bytes = Recording(2048, 100, 200);
    // An 80-byte trailer at the end: the last 112 bytes do not begin with the signature.
    bytes.resize(bytes.size() - 32);
    uint32_t s = 0;
    uint32_t e = 0;
    EXPECT_EQ(carddata::ReadRecordingTimes(scratch.write("old.kx", bytes), s, e), 0);
}

class CardRead : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_.card_folder = scratch_ / "card" + "/";
        std::filesystem::create_directories(scratch_ / "card/data/normal");
        std::filesystem::create_directories(scratch_ / "card/data/event");
    }
    std::string Put(const std::string &name, const std::string &bytes) {
        return scratch_.write("card/" + name, bytes);
    }
    TempDir scratch_;
    carddata::CardSettings settings_;
    carddata::RecordingIndex index_;
};

// Two of the four files are indexed: the .tq name and the 1023-byte file are passed over. The busy
// callback goes on and off twice in one run, and afterwards card_folder names the GPS folder.
TEST_F(CardRead, IndexesNormalThenEventRecordingsAndPointsAtTheGpsFolder) {
    const auto normal =
        Put("data/normal/00000001-20261214-100000-1.kx", Recording(1024, 1000, 1300));
    const auto event = Put("data/event/00000002-20261214-100400-2.kx", Recording(1024, 1200, 1400));
    Put("data/normal/00000003-20261214-101000-1.tq", Recording(1024, 2000, 2300));
    Put("data/normal/00000004-20261214-101500-1.kx", Recording(1023, 3000, 3300));
    std::vector<bool> busy;
    carddata::ReadCard(settings_, index_, [&](bool b) { busy.push_back(b); });
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(settings_.card_folder, scratch_ / "card/data/gps");
    // Place 0 is reserved, since FindRecordingForTime returns 0 for nothing found; two recordings
    // thus make a count of 3.
    ASSERT_EQ(index_.count(), 3);
    // A recording matches from one second before its start to one second after its end: 999 finds
    // normal and 998 nothing, 1401 finds event and 1402 nothing. Where both match, as at 1250 and
    // 1301, the normal recording wins because it was indexed first. 2100 lies within the times of
    // the .tq file.
    const struct {
        uint32_t t;
        std::string path;
    } lookups[] = {
        {999, normal}, {1000, normal}, {1301, normal}, {998, ""},  {1250, normal},
        {1350, event}, {1401, event},  {1402, ""},     {2100, ""},
    };
    for (const auto &l : lookups) {
        SCOPED_TRACE(l.t);
        const int found = index_.FindRecordingForTime(l.t);
        EXPECT_EQ(found == 0 ? std::string() : index_.entry(found).path, l.path);
    }
}

TEST_F(CardRead, AFullIndexTakesNoMoreRecordings) {
    // The loop starts at 1 because place 0 is already counted; after kPlaces - 1 additions the
    // index is full.
    for (int i = 1; i < carddata::RecordingIndex::kPlaces; ++i) {
        ASSERT_TRUE(index_.Add({"r", 1, 2}));
    }
    Put("data/normal/00000001-20261214-100000-1.kx", Recording(1024, 1000, 1300));
    index_.ScanRecordings(scratch_ / "card/data/normal");
    EXPECT_EQ(index_.count(), carddata::RecordingIndex::kPlaces);
    EXPECT_FALSE(index_.Add({"r", 1, 2}));
    EXPECT_EQ(index_.FindRecordingForTime(1100), 0);

    // Clear keeps the reserved place, so the next recording gets place 1.
    index_.Clear();
    EXPECT_EQ(index_.count(), 1);
    index_.ScanRecordings(scratch_ / "card/data/normal");
    EXPECT_EQ(index_.FindRecordingForTime(1100), 1);
}

// The marker run's table must answer as the scan over the index does, for every time: spans
// in any order, overlapping (the first in index order wins), equal, touching, empty, reversed,
// and spans at both ends of the time axis where the widening wraps.
TEST(RecordingTimeTable, AnswersAsTheScanForEveryTime) {
    constexpr uint32_t kMax = UINT32_MAX;
    // Each inner list is one card, and its spans take places from 1 in the order given. In the
    // third, 1501 matches both 1500-1500 and 1502-1600 once they are widened by a second, and
    // place 4 must win over place 5. In the fourth, widening a start of 0 downwards gives
    // 4294967295.
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> cards = {
        {},
        {{1000, 1300}},
        {{1000, 1300},
         {1200, 1400},
         {1000, 1300},
         {1500, 1500},
         {1502, 1600},
         {1490, 1499},
         {1700, 1650},
         {1800, 1801},
         {900, 1100},
         {1601, 1601}},
        {{0, 5}, {3, 0}, {kMax - 5, kMax}, {kMax, kMax}, {kMax - 1, 2}, {0, kMax}},
        {{kMax - 2, kMax - 2}, {1, 1}, {2, 2}, {0, 0}},
    };
    for (size_t c = 0; c < cards.size(); ++c) {
        SCOPED_TRACE(c);
        carddata::RecordingIndex index;
        std::vector<uint32_t> times = {0, 1, 2, 3, kMax - 3, kMax - 2, kMax - 1, kMax};
        for (const auto &[start, end] : cards[c]) {
            index.Add({"r", start, end});
            for (const uint32_t edge : {start, end}) {
                // Three seconds on each side of an edge cover the widened limit and the first time
                // beyond it. The sum is taken modulo 2^32, so 0 - 3 gives 4294967293.
                for (int d = -3; d <= 3; ++d) {
                    times.push_back(edge + static_cast<uint32_t>(d));
                }
            }
        }
        // These times take in the third card's spans, 900 to 1801, the gaps between them and a
        // margin on both sides.
        for (uint32_t t = 880; t < 1820; ++t) {
            times.push_back(t);
        }
        // Rising times as a marker run asks, then every time again in falling order.
        std::sort(times.begin(), times.end());
        // One table serves both passes, so an answer that leaned on the previous query would show
        // when the times fall.
        carddata::RecordingTimeTable table(index);
        for (const uint32_t t : times) {
            ASSERT_EQ(table.Find(t), index.FindRecordingForTime(t)) << t;
        }
        for (auto t = times.rbegin(); t != times.rend(); ++t) {
            ASSERT_EQ(table.Find(*t), index.FindRecordingForTime(*t)) << *t;
        }
    }
}

// ---- GPS log loader ----

TEST(GpsLog, ExtraRecordHoldsStrayBytesAndIsNotValid) {
    // One whole record and four stray bytes. The extra record begins with those bytes, and read as
    // a little-endian 32-bit time they are 0x04030201.
    const std::string bytes = Bytes({Fix(100)}) + "\x01\x02\x03\x04";
    const auto records = carddata::ParseGpsLog(
        std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].time, 100u);
    EXPECT_EQ(records[0].valid, 1);
    EXPECT_EQ(records[1].time, 0x04030201u);
    EXPECT_EQ(records[1].valid, 0);
    // The extra record is there even for empty input, so the count is the whole records plus one.
    EXPECT_EQ(carddata::ParseGpsLog({}).size(), 1u);
}

class Loader : public ::testing::Test {
  protected:
    carddata::GpsLogLoader Make(carddata::GpsLogLoaderOptions options = {}) {
        // A test that sets its own folder callback keeps it. The default one reads folder_ when it
        // is called, so a test may change the folder before the loader asks.
        if (!options.folder) {
            options.folder = [this] { return folder_; };
        }
        return carddata::GpsLogLoader(notifier_, std::move(options));
    }
    TempDir scratch_;
    std::string folder_ = scratch_ / "gps";
    desktop::RecordingNotifier notifier_;
};

TEST_F(Loader, LoadsNonEmptyLogsInNameOrderAndSkipsShortOnes) {
    scratch_.write("gps/00000010.log", Bytes({Fix(10), Fix(11)}));
    scratch_.write("gps/00000009.log", Bytes({Fix(9)}) + "abcd");
    scratch_.write("gps/00000012.log", "");
    scratch_.write("gps/00000011.log", std::string(11, 'x'));
    scratch_.write("gps/00000013.log", std::string(12, '\0'));
    scratch_.write("gps/notes.txt", Bytes({Fix(1)}));
    auto loader = Make();
    // An argument of 0 starts the list over; 1 takes the next log.
    EXPECT_EQ(loader.LoadNextGpsLog(0), 1);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kLogLoaded);
    // The list is in name order and leaves out the empty 00000012.log and notes.txt. The 11-byte
    // log is listed and is skipped only when its turn comes.
    EXPECT_EQ(loader.file_list(), (std::vector<std::string>{"00000009.log", "00000010.log",
                                                            "00000011.log", "00000013.log"}));
    ASSERT_EQ(loader.record_count(), 2u);
    EXPECT_EQ(loader.records()[0].time, 9u);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kLogLoaded);
    ASSERT_EQ(loader.record_count(), 3u);
    EXPECT_EQ(loader.records()[1].time, 11u);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kLogSkipped);
    EXPECT_EQ(loader.record_count(), 3u);  // the buffer keeps the last file
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kLogLoaded);
    // 12 bytes are enough for a log to load but not for a whole record, so only the extra record
    // is there.
    EXPECT_EQ(loader.record_count(), 1u);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kNoMoreLogs);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kNoMoreLogs);
    EXPECT_TRUE(notifier_.shown().empty());

    // A reset starts over with a fresh list.
    std::filesystem::remove(scratch_ / "gps/00000009.log");
    loader.LoadNextGpsLog(0);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kLogLoaded);
    EXPECT_EQ(loader.records()[0].time, 10u);
}

TEST_F(Loader, NoLogsGiveTheMessageAndNoFurtherFile) {
    scratch_.write("gps/00000001.log", "");
    // An empty log does not count, so there is nothing to load and one message is shown: the
    // standard text, or the one given in the options.
    for (const bool reporter : {false, true}) {
        notifier_.clear();
        carddata::GpsLogLoaderOptions options;
        if (reporter) {
            options.no_log_text = carddata::kReporterNoGpsLogText;
        }
        auto loader = Make(options);
        loader.LoadNextGpsLog(0);
        EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kNoMoreLogs);
        EXPECT_EQ(Texts(notifier_),
                  std::vector<std::string>{
                      reporter ? "No GPS Folder or No GPS Data file in the GPS Folder"
                               : "No GPS Data file in the SD Card"});
    }
    // A missing folder gives one message as well, here without a reset call first.
    folder_ = scratch_ / "absent";
    notifier_.clear();
    auto loader = Make();
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kNoMoreLogs);
    EXPECT_EQ(notifier_.shown().size(), 1u);
}

TEST_F(Loader, ALogLargerThanTheRecorderQuotaIsSkippedUnread) {
    const std::string huge = scratch_.write("gps/00000001.log", "");
    // The size is 51200001 bytes, one more than 50000 * 1024. The record count of 0 shows that
    // nothing was loaded, and the next log must still load.
    ASSERT_EQ(::truncate(huge.c_str(), 50000 * 1024 + 1), 0);  // sparse: no disk used
    scratch_.write("gps/00000002.log", Bytes({Fix(5), Fix(6)}));
    auto loader = Make();
    loader.LoadNextGpsLog(0);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kLogSkipped);
    EXPECT_EQ(loader.record_count(), 0u);
    EXPECT_EQ(loader.LoadNextGpsLog(1), carddata::kLogLoaded);
}

TEST_F(Loader, ReporterReadsItsFolderEachCallAndReportsProgress) {
    scratch_.write("gps/00000001.log", Bytes({Fix(1), Fix(2)}));
    scratch_.write("gps/00000002.log", Bytes({Fix(3), Fix(4)}));
    std::vector<std::string> events;
    carddata::GpsLogLoaderOptions options;
    options.folder_each_call = true;
    options.reset_clears_records = true;
    int folder_reads = 0;
    options.folder = [&] {
        ++folder_reads;
        return folder_;
    };
    options.on_file_count = [&](int n) { events.push_back("range " + std::to_string(n)); };
    options.on_file_position = [&](int n) { events.push_back("pos " + std::to_string(n)); };
    auto loader = Make(options);
    loader.LoadNextGpsLog(0);
    while (loader.LoadNextGpsLog(1) != carddata::kNoMoreLogs) {
    }
    EXPECT_EQ(events, (std::vector<std::string>{"range 2", "pos 1", "pos 2"}));
    // Three LoadNextGpsLog(1) calls, two that load and one that finds the end, match the three
    // reads; the reset adds none.
    EXPECT_EQ(folder_reads, 3);
    EXPECT_EQ(loader.record_count(), 3u);
    loader.LoadNextGpsLog(0);
    // With reset_clears_records the reset empties the buffer, which held two fixes and the extra
    // record.
    EXPECT_EQ(loader.record_count(), 0u);
}

}  // namespace
