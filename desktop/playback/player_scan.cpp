// The scan thread of CVeskPlayer: one pass over the recording through a reader of its own,
// collecting the GPS times and G-sensor samples for the views, the first fix and the frame-rate
// estimate. It never touches the playback reader, the chunk ring or the current GPS record.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cardformat/byte_reader.h"
#include "desktop/playback/recording_reader.h"
#include "desktop/playback/vesk_player.h"

namespace playback {

// One table for the whole process, built on the first call. Each scan fills this same object, so
// ScanGpsAndSensor clears it before adding.
ScanResults &ScanResults::process() {
    static ScanResults results;
    return results;
}

bool ScanResults::append(uint32_t msec, const GDATA &gdata) {
    const int n = count_.load(std::memory_order_relaxed);
    if (n >= kMaxGpsChunks) {
        return false;
    }
    times_[size_t(n)] = msec;
    for (size_t axis = 0; axis < 3; ++axis) {
        for (size_t i = 0; i < size_t(kSamplesPerChunk); ++i) {
            // Each axis is one flat run of samples: sample i of chunk 2 lands at 2 *
            // kSamplesPerChunk + i.
            samples_[axis][size_t(n) * kSamplesPerChunk + i] = gdata.data[axis][i];
        }
    }
    // The count rises only after the time and samples of entry n are in place; with the release
    // order, a reader that loads it with acquire sees complete entries.
    count_.store(n + 1, std::memory_order_release);
    return true;
}

void CVeskPlayer::StartScan(const std::string &path) {
    // An earlier scan has to be over first: assigning to a std::thread that is still joinable
    // terminates the program.
    stop_scan();
    // Both flags go up before the thread exists; raised later, they could overwrite the false it
    // stores when it ends.
    scan_run_.store(true, std::memory_order_release);
    scan_running_.store(true, std::memory_order_release);
    scan_thread_ = std::thread([this, path] { ScanThreadProc(path); });
}

void CVeskPlayer::stop_scan() {
    scan_run_.store(false, std::memory_order_release);
    stop_thread(scan_thread_, scan_running_);
}

void CVeskPlayer::ScanThreadProc(std::string path) {
    frame_rate_.store(two_channel_ != 0 ? 12 : 30, std::memory_order_relaxed);
    desktop::FileReader reader;
    if (reader.open(path)) {
        ScanGpsAndSensor(reader);
        reader.close();
    } else {
        config_.notifier->show(TextWithReason(kCouldNotOpen, reader.error_text()));
    }
    // Reached after a failed open too. Clearing the flag under the lock keeps a waiter that tests
    // it under the same lock from missing the wake-up.
    std::lock_guard hold(thread_end_lock_);
    scan_running_.store(false, std::memory_order_release);
    thread_ended_.notify_all();
}

void CVeskPlayer::ScanGpsAndSensor(desktop::FileReader &reader) {
    ScanResults &results = ScanResults::process();
    results.clear();
    int estimate = frame_rate_.load(std::memory_order_relaxed);
    uint32_t last_second = 0;
    // Seeding the count with the estimate makes the first change of second neutral: (30 + 30) / 2
    // stays 30.
    int frames_this_second = estimate;
    // The lengths are unsigned, so a file no longer than the end zone gets limit 0 and no pass
    // instead of a wrapped, huge limit.
    const uint64_t limit = reader.length() > kEndZone ? reader.length() - kEndZone : 0;
    std::vector<uint8_t> payload(cardformat::kGpsPayloadBytes);
    while (reader.position() < limit && scan_run_.load(std::memory_order_acquire)) {
        uint8_t bytes[sizeof(FRAMEINFO)];
        if (reader.read(bytes, sizeof bytes) != sizeof bytes) {
            break;
        }
        FRAMEINFO h{};
        cardformat::read_record(bytes, h);
        if (h.size == 0 || !IsValidHeader(h)) {
            const auto next = ResyncToMarker(
                reader, [this] { return !scan_run_.load(std::memory_order_acquire); });
            if (!next) {
                break;
            }
            reader.seek(*next);
            continue;
        }
        // Taken before the payload is read, so the seek at the loop's end reaches the next header
        // however few payload bytes were used.
        const uint64_t after = reader.position() + h.size;
        if (h.type == FRAME_TYPE_GPS) {
            const size_t want = std::min<size_t>(h.size, payload.size());
            const size_t got = reader.read(payload.data(), want);
            if (got < 1) {
                break;
            }
            // The buffer is reused, so a shorter chunk would be decoded together with bytes left
            // from the one before.
            if (got >= cardformat::kGpsPayloadBytes) {
                GDATA gdata{};
                GPS gps{};
                cardformat::read_record(std::span<const uint8_t>(payload), gdata);
                cardformat::read_record(std::span<const uint8_t>(payload).subspan(sizeof(GDATA)),
                                        gps);
                // Chunks past the table's end are still read for the first fix.
                results.append(PositionMsec(h, start_time_), gdata);
                // A latitude of -1 means no fix has been taken yet; once another value is stored,
                // later valid records change nothing.
                if (first_fix_latitude_.load(std::memory_order_relaxed) == -1 && gps.valid != 0) {
                    first_fix_longitude_.store(gps.longitude, std::memory_order_relaxed);
                    first_fix_altitude_.store(gps.altitude, std::memory_order_relaxed);
                    first_fix_latitude_.store(gps.latitude, std::memory_order_relaxed);
                }
            }
        } else if (h.type == FRAME_TYPE_I || h.type == FRAME_TYPE_P) {
            if (h.time_sec == last_second) {
                ++frames_this_second;
            } else {
                last_second = h.time_sec;
                // A running average in whole numbers: an estimate of 30 and a second with 20
                // frames give 25. The frame that opens the new second is its first, hence the
                // restart at 1.
                estimate = (estimate + frames_this_second) / 2;
                frame_rate_.store(estimate, std::memory_order_relaxed);
                frames_this_second = 1;
            }
        }
        reader.seek(after);
    }
}

}  // namespace playback
