// The card writer: recordings as the ring hands them over (back-links, trailer, cuts, events,
// size limit), the quotas and space recovery, write failures, the GPS log and a power loss.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "recorder/base/app.h"
#include "recorder/board/syslog.h"
#include "recorder/devices/gio.h"
#include "recorder/devices/gps.h"
#include "recorder/devices/live_data.h"
#include "recorder/record/sdrec.h"
#include "tests/recorder/writer_fixture.h"
#include "tests/support/sanitizer_skip.h"

namespace {

using writertest::Recording;
using writertest::WriterTest;
namespace fs = std::filesystem;

std::string kinds_of(const Recording &r) {
    std::string out;
    for (const auto &f : r.frames) {
        switch (f.info.type) {
            case FRAME_TYPE_I:
                out += 'I';
                break;
            case FRAME_TYPE_P:
                out += 'P';
                break;
            case FRAME_TYPE_AUDIO:
                out += 'A';
                break;
            case FRAME_TYPE_GPS:
                out += 'G';
                break;
            default:
                out += '?';
        }
    }
    return out;
}

std::string all_text(const std::vector<std::string> &lines) {
    std::string out;
    for (const auto &l : lines)
        out += l + "\n";
    return out;
}

// ---- Back-links and trailer --------------------------------------------------------------

TEST_F(WriterTest, BackLinksAndTrailerOfAFrameSequence) {
    g_nTempRaw = 110;  // 25 degrees
    const uint32_t start = board::clock().now_sec();
    start_writer();
    // The 14-byte P-frame is stored with size 16; the last audio frame stays in the ring.
    push("PAGI");
    video_size = 14;
    push("P");
    video_size = 1000;
    feed("AIPGPA");
    stop_writer();

    const auto files = normal();
    ASSERT_EQ(files.size(), 1u);
    const Recording &r = files[0];
    EXPECT_TRUE(r.check.ok()) << kxcheck::summary(r.check);
    ASSERT_EQ(kinds_of(r), "PAGIPAIPGP");
    const auto off = [&](size_t i) { return r.frames[i].offset; };
    const uint32_t expected[] = {0xFFFFFFFF, 0, 0, 0, off(3), 0, off(3), off(6), off(2), off(6)};
    for (size_t i = 0; i < r.frames.size(); ++i) {
        EXPECT_EQ(r.frames[i].info.pPrevFrame, expected[i]) << "frame " << i;
        EXPECT_EQ(r.frames[i].info.event, 0) << "frame " << i;
    }
    EXPECT_EQ(r.frames[4].info.size, 16u);
    EXPECT_EQ(r.trailer.size, r.bytes.size());
    EXPECT_EQ(r.trailer.pPrevVFrame, off(6));
    EXPECT_EQ(r.trailer.pPrevGFrame, off(8));
    EXPECT_EQ(r.trailer.stime, r.frames[0].info.time_sec);
    EXPECT_EQ(r.trailer.etime, r.frames[9].info.time_sec);
    EXPECT_EQ(r.trailer.event, 0);
    EXPECT_EQ(r.trailer.eventTime, 0u);
    EXPECT_EQ(r.trailer.checksum, 25u);
    EXPECT_EQ(r.name, cardformat::recording_name(1, start, 0, "kx")) << "named after the start";
}

// An oversized frame is refused; the frame after it must not link to the refused one's offset,
// which is its own.
TEST_F(WriterTest, RefusedFrameIsNoLinkTarget) {
    start_writer();
    push("IA");
    video_size = cardformat::kMaxFrameBytes - 24;  // header and payload exceed the limit
    push("I");
    video_size = 1000;
    feed("PAPPA");
    stop_writer();
    const auto files = normal();
    ASSERT_EQ(files.size(), 1u);
    const Recording &r = files[0];
    EXPECT_TRUE(r.check.ok()) << kxcheck::summary(r.check);
    ASSERT_EQ(kinds_of(r), "IAPAPP");
    EXPECT_EQ(r.frames[2].info.pPrevFrame, 0u) << "the P-frame links to the first I-frame";
    EXPECT_EQ(r.trailer.pPrevVFrame, 0u);
    EXPECT_NE(all_text(console_lines()).find("!!!!  WRITE ERROR: data addr"), std::string::npos);
}

// A recording closed without a frame is a bare trailer; one whose frames lie within one
// second is deleted unless play mode follows.
TEST_F(WriterTest, EmptyAndShortRecordings) {
    struct Case {
        int state;
        int bEvent;
        bool kept;
    };
    for (const Case c :
         {Case{VESKPLAY, 0, true}, Case{VESKREC, 0, false}, Case{VESKPLAY, 1, true}}) {
        fs::remove_all(card("data"));
        ASSERT_EQ(CheckWriteProtect(), 0);
        b_->console().clear();
        nStateApp = c.state;
        g_system.bEvent = c.bEvent;
        const uint32_t start = board::clock().now_sec();
        start_writer();
        stop_writer();
        const auto files = c.bEvent != 0 ? events() : normal();
        EXPECT_TRUE((c.bEvent != 0 ? normal() : events()).empty());
        ASSERT_EQ(files.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            const FILEINFO &t = files[0].trailer;
            EXPECT_EQ(files[0].bytes.size(), sizeof(FILEINFO));
            EXPECT_EQ(t.size, sizeof(FILEINFO));
            EXPECT_EQ(t.stime, 0u);
            EXPECT_EQ(t.etime, 0u);
            EXPECT_EQ(t.pPrevVFrame, 0xFFFFFFFFu);
            EXPECT_EQ(t.pPrevGFrame, 0u);
            EXPECT_EQ(std::memcmp(t.magic, "Quorvane", 8), 0);
            // The first recording of a record mode with a running event is an event recording
            // whose event time is the writer's start.
            EXPECT_EQ(t.event, c.bEvent);
            if (c.bEvent != 0) {
                EXPECT_NEAR(t.eventTime, start, 1);
                EXPECT_EQ(cardformat::parse_recording_name(files[0].name)->time, t.eventTime);
            } else {
                EXPECT_EQ(t.eventTime, 0u);
            }
        } else {
            EXPECT_NE(all_text(console_lines()).find("Delete File under RecMinTime"),
                      std::string::npos);
        }
    }
}

// ---- Cuts, events and the size limit -----------------------------------------------------

TEST_F(WriterTest, SegmentRequestCutsAtTheNextIFrame) {
    start_writer();
    feed("IPAPSPAPIPAPA");
    stop_writer();
    const auto files = normal();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(kinds_of(files[0]), "IPAPPAP");
    EXPECT_EQ(kinds_of(files[1]), "IPAP");
    const auto name = cardformat::parse_recording_name(files[1].name);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->index, 2u);
    EXPECT_EQ(name->time, files[1].frames[0].info.time_sec) << "named after its I-frame";
    for (const auto &r : files)
        EXPECT_TRUE(r.check.ok()) << kxcheck::summary(r.check);
}

// 25 s at 5 frames a second with an I-frame every second, then an event: the normal
// recording ends at once and the event recording begins with the I-frame the ring kept as
// the start of its history; a second trigger within 15 s of that frame is ignored, a later
// one starts a new event recording with the history again.
TEST_F(WriterTest, EventCutsAtOnceWithHistoryAndRetriggerRule) {
    start_writer();
    for (int second = 0; second < 25; ++second)
        feed("IPGAP");
    push("EP");
    const FRAMEINFO head = oldest_kept();
    const uint32_t trigger = g_system.nStartEventTime.load();
    settle();
    ASSERT_EQ(head.type, FRAME_TYPE_I);
    EXPECT_GE(trigger - head.time_sec, 10u);
    EXPECT_LE(trigger - head.time_sec, 12u);

    // 14 s after the history's first frame: ignored.
    while (now_ms_ / 1000 < head.time_sec + 14)
        feed("IPGAP");
    feed("EP");
    EXPECT_EQ(events(false).size(), 1u) << "no new event recording";
    // At the window's end (15 s): a new event recording.
    while (now_ms_ / 1000 < head.time_sec + 15)
        feed("IPGAP");
    push("EP");
    const FRAMEINFO head2 = oldest_kept();
    const uint32_t trigger2 = g_system.nStartEventTime.load();
    feed("IPA");
    stop_writer();

    const auto n = normal();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_TRUE(n[0].check.ok()) << kxcheck::summary(n[0].check);
    const auto e = events();
    ASSERT_EQ(e.size(), 2u);
    const uint32_t heads[] = {head.sequence, head2.sequence};
    const uint32_t triggers[] = {trigger, trigger2};
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_TRUE(e[i].check.ok()) << kxcheck::summary(e[i].check);
        ASSERT_FALSE(e[i].frames.empty());
        EXPECT_EQ(e[i].frames[0].info.sequence, heads[i]);
        EXPECT_EQ(e[i].frames[0].info.type, FRAME_TYPE_I);
        EXPECT_EQ(e[i].trailer.event, 1);
        EXPECT_EQ(e[i].trailer.eventTime, triggers[i]);
        const auto name = cardformat::parse_recording_name(e[i].name);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->suffix, 2);
        EXPECT_EQ(name->time, triggers[i]);
    }
    // The two event recordings overlap: the second one's history repeats frames of the first.
    EXPECT_LT(e[1].frames[0].info.sequence, e[0].frames.back().info.sequence);
    // The normal recording ended with the last frame before the trigger.
    EXPECT_LE(n[0].frames.back().info.time_sec, trigger);
    EXPECT_EQ(n[0].frames.size(), 125u);
}

// An event request does not wait out the writer's idle sleep: the push that lets the control
// frame past the hold-back wakes the writer, while board time stands still.
TEST_F(WriterTest, ReadyControlFrameEndsTheIdleSleep) {
    start_writer();
    for (int second = 0; second < 3; ++second)
        feed("IPGAP");
    const int64_t asleep_at = board::clock().monotonic_us();
    push("EP");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (events(false).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer slept on";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(board::clock().monotonic_us(), asleep_at);
    stop_writer();
    const auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].check.ok()) << kxcheck::summary(e[0].check);
}

// A segment request during an event recording ends it at the next I-frame.
TEST_F(WriterTest, SegmentRequestEndsAnEventRecordingAtTheNextIFrame) {
    start_writer();
    feed("IPAP");
    feed("EPA");
    feed("PSPAIPAPPPPA");
    stop_writer();
    const auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(kinds_of(e[0]), "IPAPPAPPA");
    const auto n = normal();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(kinds_of(n[1]), "IPAPPPP");
    EXPECT_EQ(cardformat::parse_recording_name(n[1].name)->time, n[1].frames[0].info.time_sec);
}

// Passing the size limit closes the recording right after that frame and opens a normal one
// named after the current time; the capture clock and the event start time follow.
TEST_F(WriterTest, SizeLimitOpensTheNextRecordingAtOnce) {
    g_nRecordingSizeLimit = 20000;
    video_size = 3000;
    start_writer();
    feed("IPPPPPPA");
    const uint32_t split_time = g_system.nStartEventTime.load();
    EXPECT_EQ(static_cast<uint32_t>(GetCaptureTime().tv_sec), split_time);
    EXPECT_EQ(sTime.load(), split_time);
    feed("PPA");
    stop_writer();
    const auto files = normal();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(kinds_of(files[0]), "IPPPPPP");
    EXPECT_GT(files[0].trailer.size - sizeof(FILEINFO), 20000u);
    EXPECT_LE(files[0].frames.back().offset, 20000u);
    EXPECT_EQ(kinds_of(files[1]), "APP") << "the next file may begin without an I-frame";
    EXPECT_EQ(files[1].frames[1].info.pPrevFrame, 0xFFFFFFFFu);
    EXPECT_EQ(cardformat::parse_recording_name(files[1].name)->time, split_time);
    for (const auto &r : files)
        EXPECT_TRUE(r.check.ok()) << kxcheck::summary(r.check);
    EXPECT_NE(all_text(console_lines()).find("sdrec_task: file size too big!"), std::string::npos);
}

// An RMC sentence through the parser: a fix at local time t (no zone shift), or with
// `fix` false a lost fix without a date.
void parse_rmc(uint32_t t, bool fix) {
    const time_t at = t;
    tm u{};
    gmtime_r(&at, &u);
    char line[128];
    if (fix) {
        std::snprintf(
            line, sizeof line,
            "$GPRMC,%02d%02d%02d.000,A,3731.1250,N,12658.5625,E,10.0,90.00,%02d%02d%02d,,,"
            "A*00",
            u.tm_hour, u.tm_min, u.tm_sec, u.tm_mday, u.tm_mon + 1, u.tm_year % 100);
    } else {
        std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d.025,V,,,,,,,,,,N*00", u.tm_hour,
                      u.tm_min, u.tm_sec);
    }
    nmea_parse(line, static_cast<int>(std::strlen(line)));
}

// A re-time request: at the next I-frame the clock is taken from the fix that asked for it,
// also when the receiver has lost the fix and its date since; the kept frames and that
// I-frame shift by the difference, and the log shows the change twice.
TEST_F(WriterTest, RetimeRequestShiftsTheNextRecording) {
    start_writer();
    feed("IPAPPPPA");
    gps_reset();
    parse_rmc(board::clock().now_sec() + 3600, true);
    ASSERT_EQ(g_gpsReStart.load(), 1);
    parse_rmc(board::clock().now_sec() + 3600, false);
    push("RP");
    const uint32_t i_frame_time = static_cast<uint32_t>((now_ms_ + kStepMs) / 1000);
    push("IP");
    const uint32_t held_ms = static_cast<uint32_t>(now_ms_);
    settle();
    // The kept P-frame moved with the clock; the capture clock follows the new time too.
    pthread_mutex_lock(&ring_lock);
    const int shift = static_cast<int>(nTimeTail - held_ms) / 1000;
    pthread_mutex_unlock(&ring_lock);
    EXPECT_NEAR(shift, 3600, 1);
    now_ms_ += static_cast<int64_t>(shift) * 1000;
    feed("PPPPPPA");
    stop_writer();
    const auto files = normal();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(kinds_of(files[0]), "IPAPPPPAP");
    EXPECT_EQ(kinds_of(files[1]), "IPPPPPPP");
    EXPECT_EQ(static_cast<int>(files[1].frames[0].info.time_sec - i_frame_time), shift);
    EXPECT_TRUE(files[1].check.ok()) << kxcheck::summary(files[1].check);
    EXPECT_EQ(cardformat::parse_recording_name(files[1].name)->time,
              files[1].frames[0].info.time_sec);
    const std::string log = read_card_file("system.log");
    size_t count = 0;
    for (size_t at = log.find("catched GPS info."); at != std::string::npos;
         at = log.find("catched GPS info.", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
}

// ---- Quotas -------------------------------------------------------------------------------

TEST(Quotas, FromCardSizeAndEventVolume) {
    struct Case {
        uint32_t disk;
        uint16_t volume;
        uint32_t event;
        uint32_t normal;
    };
    const Case cases[] = {
        {7800000, 1, 1560000, 5890000},
        {7800000, 0, 780000, 6670000},
        {7800000, 8, 7020000, 430000},
        // Smaller than the event quota plus 350,000: the normal quota wraps.
        {300000, 0, 30000, 300000u - 30000u - 350000u},
    };
    for (const auto &c : cases) {
        g_system.disk_size = c.disk;
        g_system.config.EventVolume = c.volume;
        EXPECT_EQ(event_quota_kib(), c.event) << c.disk << " " << c.volume;
        EXPECT_EQ(normal_quota_kib(), c.normal) << c.disk << " " << c.volume;
    }
}

class Housekeeping : public WriterTest {
  protected:
    // A recording of `kib` KiB (sparse: the board counts its length).
    void seed(const std::string &rel, uint64_t kib) {
        write_card_file(rel, "", 0);
        fs::resize_file(card(rel), kib * 1024);
    }
    std::vector<std::string> names(const std::string &folder) const {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(card(folder)))
            out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string rec(int index, int suffix = 1) {
        char name[64];
        std::snprintf(name, sizeof name, "%08d-20120315-210000-%d.kx", index, suffix);
        return name;
    }
};

TEST_F(Housekeeping, FolderKeepsAtMostOneThousandEntries) {
    for (int i = 1; i <= 1200; ++i)
        seed("data/normal/" + rec(i), 0);
    ASSERT_EQ(CheckAndGetFreeDiskSize(kNormalFolder, 1000), 0);
    const auto left = names("data/normal");
    ASSERT_EQ(left.size(), 1000u);
    EXPECT_EQ(left.front(), rec(201));
    EXPECT_EQ(left.back(), rec(1200));
}

TEST_F(Housekeeping, FolderQuotaDeletesOldestFirst) {
    struct Case {
        uint32_t limit;
        size_t kept;
    };
    // Sizes 100, 200, 300, 400 KiB (1,000 in all); each entry counts in whole KiB.
    for (const Case c : {Case{1001, 4}, Case{1000, 3}, Case{900, 2}, Case{700, 1}, Case{400, 0}}) {
        fs::remove_all(card("data/event"));
        for (int i = 1; i <= 4; ++i)
            seed("data/event/" + rec(i, 2), 100u * i);
        ASSERT_EQ(CheckAndGetFreeDiskSize(kEventFolder, c.limit), 0);
        const auto left = names("data/event");
        ASSERT_EQ(left.size(), c.kept) << c.limit;
        if (!left.empty()) {
            EXPECT_EQ(left.back(), rec(4, 2));
        }
    }
    EXPECT_EQ(CheckAndGetFreeDiskSize("/mnt/mmc/data/none", 0), -1);
    EXPECT_NE(all_text(console_lines()).find("!!!!  scandir error.  !!!!"), std::string::npos);
}

// The first recording's opening applies the normal and then the event quota.
TEST_F(Housekeeping, OpeningAppliesTheQuotas) {
    g_system.disk_size = 1000000;
    g_system.config.EventVolume = 0;  // event 100,000 KiB, normal 550,000 KiB
    seed("data/normal/" + rec(1), 300000);
    seed("data/normal/" + rec(2), 300000);
    seed("data/event/" + rec(3, 2), 60000);
    seed("data/event/" + rec(4, 2), 60000);
    g_system.nFileIndex = 5;
    ASSERT_EQ(openFile(0, timeval{1331845200, 0}), 0);
    closeFile(0);
    EXPECT_EQ(names("data/normal"),
              (std::vector<std::string>{rec(2), "00000005-20120315-210000-1.kx"}));
    EXPECT_EQ(names("data/event"), (std::vector<std::string>{rec(4, 2)}));
}

// A small card: quotas keep deleting the oldest recordings and the writer goes on.
TEST_F(Housekeeping, SmallCardWrapsAroundAndKeepsRecording) {
    g_system.disk_size = 390000;  // event quota 39,000 KiB, normal quota 1,000 KiB
    g_system.config.EventVolume = 0;
    g_nRecordingSizeLimit = 300 * 1024;
    video_size = 50 * 1024;
    start_writer();
    for (int round = 0; round < 8; ++round)
        feed("IPPPPPPA");
    stop_writer();
    EXPECT_EQ(flagWriteError.load(), 0);
    const auto files = normal();
    ASSERT_GE(files.size(), 2u);
    EXPECT_LE(files.size(), 5u);
    uint64_t kib = 0;
    for (const auto &r : files) {
        EXPECT_TRUE(r.check.ok()) << r.name << ": " << kxcheck::summary(r.check);
        kib += (r.bytes.size() + 1023) / 1024;
    }
    EXPECT_LT(kib, 1000u + 400u);
    EXPECT_GT(g_system.nFileIndex.load(), 8u)
        << "many recordings were opened and the oldest dropped";
    EXPECT_NE(cardformat::parse_recording_name(files.front().name)->index, 1u);
}

// A full card frees 300,000 KiB of the oldest normal recordings, never the one being written.
TEST_F(Housekeeping, FullCardNeverDeletesTheOpenRecording) {
    seed("data/normal/" + rec(1), 300000);
    seed("data/event/" + rec(2, 2), 10);
    g_system.nFileIndex = 3;
    ASSERT_EQ(openFile(0, timeval{1331845200, 0}), 0);
    const std::string open_name = fs::path(curRecPath).filename();
    std::vector<uint8_t> frame(sizeof(FRAMEINFO) + 4000, 0);
    FRAMEINFO info{};
    info.size = 4000;
    info.type = FRAME_TYPE_I;
    info.time_sec = 1331845200;
    info.checksum = cardformat::tag_word(FRAME_TAG_VIDEO);
    std::memcpy(frame.data(), &info, sizeof info);
    ASSERT_EQ(writeFrame2File(reinterpret_cast<FRAMEINFO *>(frame.data())), 4028);
    b_->card().fail_writes_after(0, board::WriteFault::enospc);
    writeFrame2File(reinterpret_cast<FRAMEINFO *>(frame.data()));
    b_->card().clear_faults();
    EXPECT_EQ(names("data/normal"), std::vector<std::string>{open_name});
    EXPECT_EQ(names("data/event"), std::vector<std::string>{rec(2, 2)}) << "events are kept";
    EXPECT_NE(all_text(console_lines()).find("Remove normal files not to exceed"),
              std::string::npos);
    // The card stayed full: the sixth failure in a row ends recording.
    EXPECT_EQ(flagWriteError.load() & WRITE_ERROR_RECORDING, WRITE_ERROR_RECORDING);
    EXPECT_EQ(GetCurOffset(), 4028u);
    board::close(gFP);
    gFP = -1;
}

// A card whose size could not be read must not lose its event recordings to a zero quota.
TEST_F(Housekeeping, UnknownCardSizeKeepsEventRecordings) {
    g_system.disk_size = 0;
    seed("data/event/" + rec(1, 2), 5000);
    seed("data/event/" + rec(2, 2), 5000);
    seed("data/normal/" + rec(3), 5000);
    g_system.nFileIndex = 4;
    ASSERT_EQ(openFile(0, timeval{1331845200, 0}), 0);
    closeFile(0);
    EXPECT_EQ(names("data/event"), (std::vector<std::string>{rec(1, 2), rec(2, 2)}));
    EXPECT_EQ(names("data/normal").size(), 2u);
}

// du lists a subfolder before the folder itself; the folder's own total counts.
TEST_F(Housekeeping, StraySubfolderDoesNotSpoilSpaceRecovery) {
    for (int i = 1; i <= 3; ++i)
        seed("data/normal/" + rec(i), 200000);
    fs::create_directories(card("data/normal/zz"));
    EXPECT_EQ(wyq_remove_files(300000), 300000);
    EXPECT_EQ(names("data/normal"), (std::vector<std::string>{rec(3), "zz"}));
}

TEST_F(Housekeeping, FullCardWithTooLittleToFreeDeletesNothing) {
    seed("data/normal/" + rec(1), 1000);
    EXPECT_EQ(wyq_remove_files(300000), -1);
    EXPECT_EQ(names("data/normal"), std::vector<std::string>{rec(1)});
    EXPECT_EQ(wyq_remove_files(600), 400);
    EXPECT_TRUE(names("data/normal").empty());
}

// ---- Write failures -----------------------------------------------------------------------

TEST_F(WriterTest, SixConsecutiveWriteErrorsEndRecordMode) {
    start_writer();
    feed("IPAPPPPA");
    b_->card().fail_writes_after(0, board::WriteFault::eio);
    feed("PPPPP");
    EXPECT_EQ(flagWriteError.load(), 0) << "five failures are tolerated";
    EXPECT_EQ(flagMain.load(), kFlagRun);
    feed("PA");
    EXPECT_EQ(flagWriteError.load() & WRITE_ERROR_RECORDING, WRITE_ERROR_RECORDING);
    EXPECT_EQ(flagMain.load(), kFlagStop);
    // The card fails every write now, so the log entry is seen as the commands that append it.
    bool logged = false;
    for (const auto &c : b_->shell().history()) {
        logged = logged || c.line == "echo 'write error.' >> /mnt/mmc/system.log";
    }
    EXPECT_TRUE(logged);
    b_->card().clear_faults();
    feed("PA");
    stop_writer();
    const std::string console = all_text(console_lines());
    EXPECT_NE(console.find("!!!!  write file error [5] !!!!"), std::string::npos);
    EXPECT_NE(console.find("!!!!  WRITE ERROR: 0001  !!!!"), std::string::npos)
        << "later writes, the trailer included, are refused";
    // The frames written before the failures are intact; the file has no trailer.
    const auto files = normal(false);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].check.ok()) << kxcheck::summary(files[0].check);
    EXPECT_EQ(kinds_of(files[0]), "IPAPPPP");
}

// A card-removal request lets the final drain and the trailer out.
TEST_F(WriterTest, CardRemovalRequestStillClosesTheRecording) {
    start_writer();
    feed("IPAPA");
    flagWriteError.fetch_or(WRITE_ERROR_CARD_REMOVE | WRITE_ERROR_CARD_UNSTABLE);
    push("PIPA");
    stop_writer();
    const auto files = normal();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].check.ok()) << kxcheck::summary(files[0].check);
    EXPECT_EQ(kinds_of(files[0]), "IPAPAPIP");
    EXPECT_EQ(files[0].trailer.size, files[0].bytes.size());
}

// A recording that cannot be opened, first or later, ends record mode with the write error.
TEST_F(WriterTest, FailedOpeningEndsRecordMode) {
    for (const bool first : {true, false}) {
        flagWriteError = 0;
        flagMain = kFlagRun;
        b_->console().clear();
        fs::remove_all(card("data"));
        ASSERT_EQ(CheckWriteProtect(), 0);
        if (first) {
            fs::remove_all(card("data/normal"));
        }
        start_writer();
        if (!first) {
            feed("IPAP");
            fs::remove_all(card("data/event"));
            feed("EPA");
        }
        stop_writer(false);
        EXPECT_NE(all_text(console_lines()).find("!!!!  Record task openFile error.  !!!!"),
                  std::string::npos);
        EXPECT_EQ(flagWriteError.load() & WRITE_ERROR_RECORDING, WRITE_ERROR_RECORDING);
        EXPECT_EQ(flagMain.load(), kFlagStop);
        if (!first) {
            const auto files = normal();
            ASSERT_EQ(files.size(), 1u);
            EXPECT_TRUE(files[0].check.ok()) << kxcheck::summary(files[0].check);
        }
    }
}

TEST_F(WriterTest, WritesWithoutAnOpenRecordingAreRefused) {
    const uint8_t data[4] = {};
    EXPECT_EQ(writeFile(data, 4, kTargetRecording), 0);
    EXPECT_EQ(flagWriteError.load(), WRITE_ERROR_RECORDING);
    EXPECT_EQ(flagMain.load(), kFlagStop);
    EXPECT_EQ(closeFile(0), 0);
    const std::string console = all_text(console_lines());
    EXPECT_NE(console.find("!!!!  WRITE ERROR: file pointer error.  !!!!"), std::string::npos);
    EXPECT_NE(console.find("!!!!  CLOSE ERROR: file pointer error.  !!!!"), std::string::npos);
}

// ---- GPS log ------------------------------------------------------------------------------

TEST_F(WriterTest, GpsLogTakesValidRecordsAndRotates) {
    g_system.config.options |= OPT_GPS_LOG;
    ASSERT_EQ(CheckWriteProtect(), 0);
    // Older logs above the 50,000-KiB quota: the oldest goes when the first log is opened.
    for (const char *old : {"data/gps/00000001.log", "data/gps/00000002.log"}) {
        write_card_file(old, "", 0);
        fs::resize_file(card(old), 30000 * 1024);
    }
    g_system.nFileIndex = 10;
    start_writer();
    feed("IPGA");  // no fix yet: nothing logged
    pthread_mutex_lock(&gps_lock);
    stGPSInfo.valid = 1;
    stGPSInfo.latitude = 37311250;
    pthread_mutex_unlock(&gps_lock);
    feed("PGPGPA");
    feed("LPA");
    feed("GPA");
    stop_writer();
    EXPECT_FALSE(fs::exists(card("data/gps/00000001.log")));
    EXPECT_TRUE(fs::exists(card("data/gps/00000002.log")));
    // The recording took index 10, the logs 11 and 12.
    EXPECT_EQ(normal().front().name.substr(0, 9), "00000010-");
    const std::string first = read_card_file("data/gps/00000011.log");
    const std::string second = read_card_file("data/gps/00000012.log");
    ASSERT_EQ(first.size(), 2 * sizeof(GPS));
    ASSERT_EQ(second.size(), sizeof(GPS));
    GPS g{};
    std::memcpy(&g, second.data(), sizeof g);
    EXPECT_EQ(g.latitude, 37311250);
    EXPECT_EQ(g.valid, 1);
    EXPECT_EQ(gGPSTrackLog, -1);
}

// An event recording's history is written again, so its GPS records are appended to the log
// a second time, after later ones.
TEST_F(WriterTest, EventHistoryIsLoggedTwice) {
    g_system.config.options |= OPT_GPS_LOG;
    ASSERT_EQ(CheckWriteProtect(), 0);
    pthread_mutex_lock(&gps_lock);
    stGPSInfo.valid = 1;
    pthread_mutex_unlock(&gps_lock);
    start_writer();
    for (uint32_t second = 1; second <= 20; ++second) {
        pthread_mutex_lock(&gps_lock);
        stGPSInfo.time = second;
        pthread_mutex_unlock(&gps_lock);
        feed("IPGAP");
    }
    feed("EP");
    stop_writer();
    std::vector<uint32_t> times;
    for (const auto &e : fs::directory_iterator(card("data/gps"))) {
        const std::string log = read_card_file("data/gps/" + e.path().filename().string());
        for (size_t at = 0; at + sizeof(GPS) <= log.size(); at += sizeof(GPS)) {
            GPS g{};
            std::memcpy(&g, log.data() + at, sizeof g);
            times.push_back(g.time);
        }
    }
    ASSERT_GE(times.size(), 21u);
    std::vector<uint32_t> first(times.begin(), times.begin() + 20);
    for (uint32_t second = 1; second <= 20; ++second)
        EXPECT_EQ(first[second - 1], second);
    // Then the history again, from the oldest kept second on.
    const std::vector<uint32_t> again(times.begin() + 20, times.end());
    ASSERT_GE(again.size(), 10u);
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i], 20 - again.size() + 1 + i);
}

// The card is flushed only while the writer is idle and after more than 1 MiB.
TEST_F(WriterTest, IdleFlushAfterOneMebibyte) {
    start_writer();
    video_size = 60 * 1024;
    feed("IPPPPPPPPPPPPPPPPA");  // 17 frames of 60 KiB: just under 1 MiB
    EXPECT_EQ(b_->sync_count(), 0);
    feed("PPA");
    EXPECT_EQ(b_->sync_count(), 1);
    feed("PPA");
    EXPECT_EQ(b_->sync_count(), 1);
    stop_writer();
}

// ---- Power loss ---------------------------------------------------------------------------

// The writer cut off in the middle of a recording: every frame before the cut is readable,
// the file has no trailer, and the recordings closed earlier are unchanged.
TEST_F(WriterTest, PowerLossLeavesEveryFrameBeforeTheCut) {
    // AddressSanitizer reports a false stack error while a cancelled thread unwinds
    // (google/sanitizers#1399); the ordinary build runs this test.
    KX_SKIP_UNDER_SANITIZERS("thread cancellation under AddressSanitizer");
    start_writer();
    feed("IPAPGSPAIPAP");
    feed("EPA");
    feed("PSPAIPGPAPA");
    const auto closed_normal = normal();
    const auto closed_events = events();
    ASSERT_EQ(closed_normal.size(), 3u) << "two closed, one being written";
    ASSERT_EQ(closed_events.size(), 1u);
    feed("IPAPGPAPA");
    pthread_mutex_lock(&ring_lock);
    const uint32_t last_handed = nSeqGet;
    pthread_mutex_unlock(&ring_lock);
    cut_writer();
    board::close(gFP);
    gFP = -1;

    const auto after = normal(false);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].bytes, closed_normal[0].bytes);
    EXPECT_EQ(after[1].bytes, closed_normal[1].bytes);
    EXPECT_EQ(events()[0].bytes, closed_events[0].bytes);
    const Recording &cut = after[2];
    EXPECT_TRUE(cut.check.ok()) << kxcheck::summary(cut.check);
    EXPECT_FALSE(cut.check.has_trailer);
    ASSERT_FALSE(cut.frames.empty());
    EXPECT_EQ(cut.frames.front().info.type, FRAME_TYPE_I);
    EXPECT_EQ(cut.frames.back().info.sequence, last_handed) << "every frame before the cut";
    EXPECT_EQ(cut.bytes.size(),
              cut.frames.back().offset + sizeof(FRAMEINFO) + cut.frames.back().info.size);
}

}  // namespace
