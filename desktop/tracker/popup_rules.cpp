/*
 * Decides which map addresses may open a recording, words the popup's progress line, and scans a
 * recording for GPS data. PlayTarget accepts a decoded address only if it names an indexed
 * recording. TrackerScan runs Pass on its own thread (Start) or on the caller's (Scan); Pass walks
 * the file frame by frame, filling the process-wide ScanResults and the atomics that the getters
 * read. Both entries call Stop first, so an earlier pass has ended before the next begins.
 */
#include "desktop/tracker/popup_rules.h"

#include <cstdio>
#include <vector>

#include "cardformat/byte_reader.h"
#include "desktop/playback/recording_reader.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/file_reader.h"

namespace tracker {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The frame-rate estimate a pass starts from.
constexpr int kTwoChannelRate = 12;
constexpr int kOneChannelRate = 30;

}  // namespace

// An escape needs two characters after its '%', so one cut off at the end is copied as it stands.
// "%41" gives 4 * 16 + 1 = 65, 'A'. Decoded bytes are not looked at again: "%2541" becomes "%41".
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> PlayTarget(std::string_view address,
                                      const carddata::RecordingIndex &index) {
    const std::string decoded = PercentDecoded(address);
    if (decoded.compare(0, kPlayPrefix.size(), kPlayPrefix) != 0) {
        return std::nullopt;
    }
    const std::string_view path = std::string_view(decoded).substr(kPlayPrefix.size());
    if (path.empty()) {
        return std::nullopt;
    }
    // The whole path must equal an entry's, byte for byte. The search begins at 1, so entry 0
    // never matches.
    for (int i = 1; i < index.count(); ++i) {
        if (index.entry(i).path == path) {
            return std::string(path);
        }
    }
    return std::nullopt;
}

std::string ProgressTimeText(uint32_t msec, uint32_t total_msec) {
    const auto minutes = [](uint32_t ms) { return static_cast<int>(ms / 60000); };
    // Whole minutes are taken off in seconds: 125000 ms is 125 - 2 * 60 = 5, shown as 02:05. Hours
    // are not split off, so 3900000 ms reads 65:00.
    const auto seconds = [](uint32_t ms) { return static_cast<int>(ms / 1000 - ms / 60000 * 60); };
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d [ %02d:%02d ] \t", minutes(msec), seconds(msec),
                  minutes(total_msec), seconds(total_msec));
    return text;
}

std::string ProgressSpeedText(int speed) {
    if (speed == -1) {
        return std::string(kNoFixSpeedText);
    }
    const double v = speed * 0.01;
    char text[32];
    // Cut, not rounded: 6789 is 67.89 and shows 67, while 499 is 4.99 and shows 0.
    std::snprintf(text, sizeof text, "%3d Km/h", v < 5 ? 0 : static_cast<int>(v));
    return text;
}

std::string ProgressStatusText(uint32_t msec, uint32_t total_msec, int speed) {
    return ProgressTimeText(msec, total_msec) + ProgressSpeedText(speed);
}

void TrackerScan::Start(const std::string &path, bool two_channel, uint32_t start_time) {
    // Assigning to a std::thread that is still joinable ends the program, and a finished pass
    // stays joinable until it is joined.
    Stop();
    run_.store(true, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this, path, two_channel, start_time] {
        Pass(path, two_channel, start_time);
        running_.store(false, std::memory_order_release);
    });
}

void TrackerScan::Stop() {
    run_.store(false, std::memory_order_release);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TrackerScan::Scan(const std::string &path, bool two_channel, uint32_t start_time) {
    Stop();
    run_.store(true, std::memory_order_release);
    Pass(path, two_channel, start_time);
}

void TrackerScan::Pass(const std::string &path, bool two_channel, uint32_t start_time) {
    playback::ScanResults &results = playback::ScanResults::process();
    // Reset before the file is opened, so a failed open leaves empty results and no first fix
    // instead of the last recording's.
    results.clear();
    first_lat_.store(-1, std::memory_order_relaxed);
    first_lng_.store(-1, std::memory_order_relaxed);
    first_alt_.store(-1, std::memory_order_relaxed);
    gps_frames_.store(0, std::memory_order_relaxed);
    int estimate = two_channel ? kTwoChannelRate : kOneChannelRate;
    frame_rate_.store(estimate, std::memory_order_relaxed);
    // Starting at the estimate keeps the first change of second from moving it: (12 + 12) / 2 =
    // 12. With 30 frames in each full second after that, it goes 21, 25, 27 and so on towards the
    // true rate.
    int counter = estimate;
    uint32_t last_second = 0;

    desktop::FileReader file;
    if (!file.open(path)) {
        return;
    }
    // Frame headers stop where the trailer begins.
    const uint64_t limit =
        file.length() > playback::kSearchEndZone ? file.length() - playback::kSearchEndZone : 0;
    std::vector<uint8_t> payload(cardformat::kGpsPayloadBytes);
    // The flag is looked at once per frame, so Stop waits for the frame in hand at most. A file no
    // longer than the end zone has limit 0 and is not read.
    while (run_.load(std::memory_order_acquire) && file.position() < limit) {
        uint8_t bytes[sizeof(FRAMEINFO)];
        if (file.read(bytes, sizeof bytes) != sizeof bytes) {
            break;
        }
        FRAMEINFO h{};
        cardformat::read_record(std::span<const uint8_t>(bytes), h);
        const uint64_t after = file.position() + h.size;
        if (h.type == FRAME_TYPE_GPS && h.size <= payload.size()) {
            // A payload shorter than the buffer must not be completed by bytes of the GPS frame
            // before it.
            std::fill(payload.begin(), payload.end(), uint8_t{0});
            if (file.read(payload.data(), h.size) != h.size) {
                break;
            }
            GDATA gdata{};
            cardformat::read_record(std::span<const uint8_t>(payload), gdata);
            cardformat::read_record(std::span<const uint8_t>(payload).subspan(sizeof(GDATA)),
                                    current_gps_);
            results.append(playback::PositionMsec(h, start_time), gdata);
            gps_frames_.fetch_add(1, std::memory_order_relaxed);
            // Latitude -1 stands for "no fix yet", so the three values come from the first record
            // marked valid.
            if (first_lat_.load(std::memory_order_relaxed) == -1 && current_gps_.valid != 0) {
                first_lng_.store(current_gps_.longitude, std::memory_order_relaxed);
                first_alt_.store(current_gps_.altitude, std::memory_order_relaxed);
                first_lat_.store(current_gps_.latitude, std::memory_order_relaxed);
            }
            continue;
        }
        if (h.type == FRAME_TYPE_I || h.type == FRAME_TYPE_P) {
            if (h.time_sec != last_second) {
                last_second = h.time_sec;
                estimate = (estimate + counter) / 2;
                frame_rate_.store(estimate, std::memory_order_relaxed);
                counter = 1;
            } else {
                ++counter;
            }
        }
        // Other frames, and a GPS frame too large for the buffer, are passed over.
        file.seek(after);
    }
}

}  // namespace tracker
