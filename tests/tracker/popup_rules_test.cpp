// The popup player's rules without a toolkit: which map addresses open a recording, the status
// line, and the popup's own scan of a recording's GPS frames.
#include "desktop/tracker/popup_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/playback/vesk_player.h"
#include "tests/tracker/tracker_fixture.h"

namespace {

using namespace tracker_test;

TEST(PlayTarget, OnlyAddressesNamingAnIndexedRecordingArePlayed) {
    TempDir card;
    const std::string spaced =
        card.write("data/normal/a b.kx", Recording(1024, At(10, 0), At(10, 1)));
    const std::string event = card.write("data/event/e.kx", Recording(1024, At(10, 2), At(10, 3)));
    // A whole recording too, but in a folder that isn't scanned, so its path is not in the index.
    card.write("data/gps/secret.kx", Recording(1024, At(11, 0), At(11, 1)));
    carddata::RecordingIndex index;
    index.ScanRecordings(card / "data/normal");
    index.ScanRecordings(card / "data/event");
    // The two scanned folders hold one recording each, and the count is one more than that.
    ASSERT_EQ(index.count(), 3);

    struct Case {
        std::string address;
        std::optional<std::string> played;
    };
    const std::string outside = card / "data/gps/secret.kx";
    // The address is percent-decoded first, so a%20b.kx finds the file with the blank and
    // %70lay%3A counts as play:. The prefix must stand at the very start, and what follows must
    // equal an indexed path as text. A path that reaches the same file through .. is therefore
    // refused, as is one with a decoded zero byte at its end.
    for (const Case &c : {
             Case{"play:" + event, event},
             Case{"play:" + card / "data/normal/a%20b.kx", spaced},
             Case{"%70lay%3A" + event, event},
             Case{"http://127.0.0.1/tracker.html?play:" + event, std::nullopt},
             Case{"x play:" + event, std::nullopt},
             Case{"play:" + outside, std::nullopt},
             Case{"play:/etc/passwd", std::nullopt},
             Case{"play:" + card / "data/normal/../event/e.kx", std::nullopt},
             Case{"play:", std::nullopt},
             Case{"play:" + event + "%00", std::nullopt},
         }) {
        EXPECT_EQ(tracker::PlayTarget(c.address, index), c.played) << c.address;
    }
    // An empty index plays nothing.
    EXPECT_EQ(tracker::PlayTarget("play:" + event, carddata::RecordingIndex()), std::nullopt);
    EXPECT_EQ(spaced, card / "data/normal/a b.kx");
}

TEST(PopupStatus, TimeAndSpeedText) {
    struct Case {
        uint32_t msec, total;
        int speed;
        const char *text;
    };
    // Speed comes in hundredths of km/h and shows as 0 below 5 km/h: 499 gives 0, 500 gives 5. A
    // negative speed shows dashes. Times are cut to whole seconds, so 59999 ms is 00:59, and
    // minutes don't roll over into hours, so 3600000 ms is 60:00.
    for (const Case c : {
             Case{0, 0, 499, "00:00 [ 00:00 ] \t  0 Km/h"},
             Case{0, 0, 500, "00:00 [ 00:00 ] \t  5 Km/h"},
             Case{0, 0, 12345, "00:00 [ 00:00 ] \t123 Km/h"},
             Case{0, 0, -1, "00:00 [ 00:00 ] \t--- [km/h]"},
             Case{125000, 300000, 0, "02:05 [ 05:00 ] \t  0 Km/h"},
             Case{59999, 3600000, 0, "00:59 [ 60:00 ] \t  0 Km/h"},
         }) {
        EXPECT_EQ(tracker::ProgressStatusText(c.msec, c.total, c.speed), c.text)
            << c.msec << " " << c.speed;
    }
}

// A frame as it lies in a recording: header, then the payload.
std::string Frame(uint16_t type, uint32_t sec, uint32_t usec, const std::string &payload) {
    FRAMEINFO h{};
    // Counts the payload alone, without this header.
    h.size = static_cast<uint32_t>(payload.size());
    h.type = type;
    h.time_sec = sec;
    h.time_usec = usec;
    // Not a sum over the payload but the tag word that belongs to the frame type.
    h.checksum = cardformat::tag_word(cardformat::tag_kind_for_type(type));
    const auto bytes = cardformat::record_bytes(h);
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()) + payload;
}

// A GPS frame's 528-byte payload, padded with filler to `size` bytes when that is larger.
std::string GpsPayload(const GPS &gps, int32_t sample, size_t size = cardformat::kGpsPayloadBytes) {
    // All samples get the same value, so a stored sample tells which frame it came from.
    GDATA g{};
    for (auto &axis : g.data) {
        for (int32_t &s : axis) {
            s = sample;
        }
    }
    const auto gb = cardformat::record_bytes(g);
    const auto pb = cardformat::record_bytes(gps);
    std::string out(reinterpret_cast<const char *>(gb.data()), gb.size());
    out.append(reinterpret_cast<const char *>(pb.data()), pb.size());
    // Fills up behind the two records with 0x7f, which is distinct from the zero bytes of the
    // other frames. A size below theirs would cut them off.
    out.resize(size, '\x7f');
    return out;
}

TEST(TrackerScan, PassesOverAnOversizedGpsPayloadAndKeepsItsOwnRecord) {
    const uint32_t stime = At(10, 0);
    std::string file;
    file += Frame(FRAME_TYPE_GPS, stime, 0, GpsPayload(NoFix(stime), 1));
    file += Frame(FRAME_TYPE_I, stime, 0, std::string(64, '\0'));
    file += Frame(FRAME_TYPE_P, stime, 500000, std::string(64, '\0'));
    // Twice the buffer: its own fix must not be read, nor its bytes taken for frames.
    GPS inside = Fix(stime + 1, 100, 11111111, 22222222);
    file += Frame(FRAME_TYPE_GPS, stime + 1, 0,
                  GpsPayload(inside, 2, 2 * cardformat::kGpsPayloadBytes));
    file += Frame(FRAME_TYPE_P, stime + 1, 0, std::string(64, '\0'));
    file += Frame(FRAME_TYPE_AUDIO, stime + 1, 0, std::string(8192, '\0'));
    // Lies 2 s and 250000 us after the start, which gives the 2250 ms expected below.
    file += Frame(FRAME_TYPE_GPS, stime + 2, 250000, GpsPayload(Fix(stime + 2, 4200), 3));
    file += Recording(112, stime, stime + 3);
    TempDir dir;
    const std::string path = dir.write("rec.kx", file);

    tracker::TrackerScan scan;
    // Runs in the background, so the test polls, for about 10 s at the most, and reads the results
    // only once the scan has ended.
    scan.Start(path, true, stime);
    // The pass ends by itself at the trailer.
    for (int waited = 0; scan.running() && waited < 10000; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(scan.running());
    scan.Stop();
    const playback::ScanResults &results = playback::ScanResults::process();
    // Two of the three GPS frames count, the oversized one is passed over. Its sample value 2, its
    // position and its speed of 100 would show up below if it had been read.
    ASSERT_EQ(results.count(), 2);
    EXPECT_EQ(results.gps_time(0), 0u);
    EXPECT_EQ(results.gps_time(1), 2250u);
    EXPECT_EQ(results.sample(0, 0), 1);
    EXPECT_EQ(results.sample(2, 40), 3);
    EXPECT_EQ(scan.gps_frames(), 2);
    // The first frame has no fix, so this position comes from the last GPS frame, with the default
    // position of Fix.
    EXPECT_EQ(scan.first_fix_latitude(), 37300000);
    EXPECT_EQ(scan.first_fix_longitude(), 126300000);
    EXPECT_EQ(scan.current_gps().speed, 4200u);
    // Two-channel start of 12; seconds of 2 and 1 frames: (12 + 12) / 2, then (12 + 2) / 2.
    EXPECT_EQ(scan.frame_rate_estimate(), 7);
}

TEST(TrackerScan, StopsAtTheFirstShortReadAndKeepsWhatItCollected) {
    const uint32_t stime = At(10, 0);
    std::string file = Frame(FRAME_TYPE_GPS, stime, 0, GpsPayload(Fix(stime), 5));
    // A GPS frame whose payload the file cuts short, then the trailer's bytes.
    file += Frame(FRAME_TYPE_GPS, stime + 1, 0, GpsPayload(Fix(stime + 1), 6)).substr(0, 200);
    file += Recording(112, stime, stime + 2);
    TempDir dir;
    const std::string path = dir.write("cut.kx", file);
    tracker::TrackerScan scan;
    // Scan does its work on the calling thread, so unlike after Start no waiting is needed.
    scan.Scan(path, false, stime);
    // Only the first, whole GPS frame is kept.
    EXPECT_EQ(playback::ScanResults::process().count(), 1);
    // The file holds no video frames, and with the flag false the estimate is 30.
    EXPECT_EQ(scan.frame_rate_estimate(), 30);
}

}  // namespace
