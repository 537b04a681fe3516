/*
 * Builds a device's root folder on disk, reads its settings back and keeps the clock chip's time
 * between runs. prepare_root() writes the flash image, board.conf, sounds and bitmaps.
 * load_root_settings() starts from defaults, passes each line of board.conf through
 * apply_setting() and the kSettings table, and reads rtc.time last so that it wins over the
 * rtc_time line. save_rtc_time() writes that same file in the form load_rtc_time() accepts.
 */
#include "platform/board/root.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <numbers>
#include <sstream>
#include <vector>

#include "platform/board/bitmaps.h"
#include "platform/board/parsing.h"

namespace board {

namespace {

namespace fs = std::filesystem;

bool write_file(const fs::path &path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string_view trim(std::string_view s) {
    // '\r' counts as blank, so a board.conf with Windows line ends reads the same.
    const auto first = s.find_first_not_of(" \t\r");
    // Needed for blank text: substr() with npos as its start would throw.
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

constexpr int64_t kLatestTime = std::numeric_limits<uint32_t>::max();
constexpr const char *kRtcFile = "rtc.time";
constexpr int64_t kMaxCameraSide = 4096;

// Every setting with the values it may take.
struct Setting {
    std::string_view name;
    int64_t min;
    int64_t max;
    // Called only with a value already inside [min, max], so the ranges in the table are what keep
    // the narrowing casts in the lambdas from losing bits.
    void (*apply)(RootSettings &, int64_t);
};

// The one list of known names: apply_setting() takes both the range check and the target field
// from here, so a row without the right limits lets bad values through.
constexpr Setting kSettings[] = {
    {"card_size_kib", 1, kMaxCardKib,
     [](RootSettings &s, int64_t v) { s.board.card.size_kib = static_cast<uint64_t>(v); }},
    {"card_free_kib", 0, kMaxCardKib,
     [](RootSettings &s, int64_t v) { s.board.card.free_kib = static_cast<uint64_t>(v); }},
    {"card_write_protected", 0, 1,
     [](RootSettings &s, int64_t v) { s.board.card.write_protected = v != 0; }},
    {"watchdog_timeout_s", 1, std::numeric_limits<int>::max(),
     [](RootSettings &s, int64_t v) { s.board.watchdog_timeout_sec = static_cast<int>(v); }},
    {"clock_start", 0, kLatestTime, [](RootSettings &s, int64_t v) { s.clock_start = v; }},
    {"rtc_time", 0, kLatestTime, [](RootSettings &s, int64_t v) { s.rtc_time = v; }},
    // The picture size is checked as a whole against the capture buffers once all are read.
    {"camera_width", 1, kMaxCameraSide,
     [](RootSettings &s, int64_t v) { s.board.camera.width = static_cast<int>(v); }},
    {"camera_height", 1, kMaxCameraSide,
     [](RootSettings &s, int64_t v) { s.board.camera.height = static_cast<int>(v); }},
    {"camera_layout", 0, 2,
     [](RootSettings &s, int64_t v) { s.board.camera.layout = static_cast<CameraLayout>(v); }},
    {"serdes", 0, 1, [](RootSettings &s, int64_t v) { s.board.serdes = v != 0; }},
    {"gps_port", 0, 1, [](RootSettings &s, int64_t v) { s.board.gps_port = v != 0; }},
};

// One "name = value" line (comment and blanks allowed); false with the reason in error.
bool apply_setting(std::string_view line, RootSettings &out, std::string &error) {
    // Without a '#', find() gives npos and the whole line is kept. "serdes = 1 # link" is cut to
    // "serdes = 1".
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) {
        return true;
    }
    // Splits at the first '='; a second one lands in the value, which is then refused as a number.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        error = "name = number expected";
        return false;
    }
    const std::string_view name = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    for (const Setting &setting : kSettings) {
        if (setting.name == name) {
            int64_t v = 0;
            if (!read_number(name, value, setting.min, setting.max, v, error)) {
                return false;
            }
            // A name that appears twice is no error: the later line overwrites the earlier one.
            setting.apply(out, v);
            return true;
        }
    }
    error = "unknown setting " + quoted(name);
    return false;
}

constexpr std::string_view kGpioModule = "board stand-in for the GPIO key module\n";

// The device's sound files: where each lies on hardware version 1..4 and above 4.
struct SoundFile {
    // The two flags choose between card (true) and flash (false): the first for hardware versions
    // up to 4, the second for those above.
    const char *name;
    bool on_card_first;
    bool on_card_later;
};
constexpr SoundFile kSoundFiles[] = {
    {"open.raw", true, true},      {"event.raw", false, false}, {"soundOn.raw", false, true},
    {"soundOff.raw", false, true}, {"sp.raw", true, true},      {"sn.raw", true, true},
    {"pm.raw", true, true},        {"sdlock.raw", false, true}, {"beepbeep.raw", true, false},
    {"warning.raw", true, false},
};

// A short tone in the codec's playback format (16-bit mono, 44,000 samples a second), each
// file at its own pitch.
std::vector<uint8_t> tone(int index) {
    constexpr int kRate = 44000;
    // A quarter of a second: 11000 samples, 22000 bytes.
    constexpr int kSamples = kRate / 4;
    constexpr double kAmplitude = 6000;
    // Index 0 gives 440 Hz and index 3 gives 770 Hz.
    const double hz = 440.0 + 110.0 * index;
    std::vector<uint8_t> bytes(kSamples * 2);
    for (int i = 0; i < kSamples; ++i) {
        const auto v = static_cast<int16_t>(
            std::lround(kAmplitude * std::sin(2 * std::numbers::pi * hz * i / kRate)));
        // Low byte first: the sample -2 is 0xFFFE and is stored as FE FF.
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    return bytes;
}

bool write_sounds(const fs::path &root, uint32_t hw_version) {
    const bool first = hw_version <= 4;
    int index = 0;
    for (const SoundFile &f : kSoundFiles) {
        const bool on_card = first ? f.on_card_first : f.on_card_later;
        const fs::path folder = on_card ? root / "mnt" / "mmc" : root / "usr";
        // index moves on for every file wherever it is stored, so a file keeps its pitch across
        // hardware versions; reordering kSoundFiles changes the pitches.
        if (!write_file(folder / f.name, tone(index++))) {
            return false;
        }
    }
    return true;
}

bool load_rtc_time(const fs::path &root, RootSettings &out, std::string &error) {
    const fs::path path = root / kRtcFile;
    std::string text;
    const int read = read_regular_file(path, text, error);
    // No file is the normal state of a fresh root: the message is dropped and the rtc_time from
    // board.conf, if there was one, stays.
    if (read == -ENOENT) {
        error.clear();
        return true;
    }
    std::string_view value = text;
    // Takes off the single newline save_rtc_time() adds. trim() does not strip newlines, so a
    // second one makes the file malformed.
    if (!value.empty() && value.back() == '\n') {
        value.remove_suffix(1);
    }
    int64_t seconds = 0;
    // After a failed read the number is not parsed, which keeps the read's message in error.
    if (read != 0 ||
        !read_number("rtc_time", trim(value), int64_t{0}, kLatestTime, seconds, error)) {
        // A read error already names the file; a number error does not, so the path is put in
        // front.
        error = read != 0 ? error : path.string() + ": " + error;
        return false;
    }
    out.rtc_time = seconds;
    return true;
}

bool write_bitmaps(const fs::path &root, const std::string &model, uint32_t hw_version) {
    for (const BitmapFile &f : start_up_bitmaps(model, hw_version)) {
        if (!write_file(root / f.path, f.bytes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int prepare_root(const RootLayout &layout, std::string &error) {
    // Checked before anything is created, and what keeps the copy below inside flash: block 7
    // starts at 0x1E0000, and a full record of 0x20000 bytes ends exactly at 0x200000, the
    // partition's size.
    if (layout.version_block < 0 || layout.version_block >= kVersionBlocks ||
        layout.version_record.size() > kVersionBlockStep) {
        error = "version block must be 0..7";
        return -1;
    }
    std::error_code ec;
    // Missing parents such as "mnt" are created along the way, and folders that already exist are
    // no error, so an existing root can be prepared again.
    for (const char *folder : {"dev", "usr", "mnt/mmc"}) {
        fs::create_directories(layout.root / folder, ec);
        if (ec) {
            error = "cannot create " + (layout.root / folder).string() + ": " + ec.message();
            return -1;
        }
    }
    // The whole partition starts as 0xFF and only the record's bytes are replaced; block 2, for
    // example, begins at 0x140000.
    std::vector<uint8_t> flash(kFlashPartitionSize, 0xFF);
    std::copy(layout.version_record.begin(), layout.version_record.end(),
              flash.begin() + static_cast<std::ptrdiff_t>(
                                  kVersionBlockBase + layout.version_block * kVersionBlockStep));
    const auto module =
        std::span(reinterpret_cast<const uint8_t *>(kGpioModule.data()), kGpioModule.size());
    std::ostringstream conf;
    conf << "# vesk board settings\ncard_size_kib = " << layout.card_size_kib << "\n";
    if (layout.serdes)
        conf << "serdes = 1\n";
    // When unset, both lines are left out and load_root_settings() keeps its defaults: clock_start
    // 0 and no rtc_time.
    if (layout.clock_start) {
        conf << "clock_start = " << *layout.clock_start << "\nrtc_time = " << *layout.clock_start
             << "\n";
    }
    // A time left from an earlier run would otherwise override the rtc_time written to board.conf
    // here.
    fs::remove(layout.root / kRtcFile, ec);
    // Needs a name of its own: conf_bytes only points into it, and a temporary string would be
    // gone before the write.
    const std::string conf_text = conf.str();
    const auto conf_bytes =
        std::span(reinterpret_cast<const uint8_t *>(conf_text.data()), conf_text.size());
    // Stops at the first write that fails; files written before it stay in the folder.
    const bool ok = write_file(layout.root / "dev" / "mtd3", flash) &&
                    write_file(layout.root / "usr" / "user_gpio.ko", module) &&
                    write_file(layout.root / "board.conf", conf_bytes) &&
                    write_sounds(layout.root, layout.hw_version) &&
                    write_bitmaps(layout.root, layout.model, layout.hw_version) &&
                    (layout.settings.empty() ||
                     write_file(layout.root / "mnt" / "mmc" / "_kx.cfg", layout.settings));
    if (!ok) {
        error = "cannot write the root's files under " + layout.root.string();
        return -1;
    }
    return 0;
}

bool load_root_settings(const fs::path &root, RootSettings &out, std::string &error) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = "root folder " + root.string() + " not found";
        return false;
    }
    // Whatever the caller had in out is discarded, so a setting absent from board.conf has its
    // default and not an earlier load's value.
    out = RootSettings{};
    out.board.root = root;
    const fs::path path = root / "board.conf";
    std::string text;
    const int read = read_regular_file(path, text, error);
    // Without board.conf the defaults stand, but a kept chip time still applies.
    if (read == -ENOENT) {
        error.clear();
        return load_rtc_time(root, out, error);
    }
    if (read != 0) {
        return false;
    }
    int number = 0;
    for (size_t pos = 0; pos < text.size();) {
        // A last line without a newline ends at the text's end. For "a\nb" the ends are 1 and 3,
        // and pos then goes to 4, past the size, which stops the loop.
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        // Blank and comment lines count too, so the number in the message matches the one an
        // editor shows.
        ++number;
        if (!apply_setting(line, out, error)) {
            error = path.string() + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    // Has to wait until the loop is done, as width, height and layout may come in any order and
    // only their combination can be judged.
    if (!Camera::fits(out.board.camera)) {
        error = path.string() + ": camera picture does not fit the capture buffers";
        return false;
    }
    return load_rtc_time(root, out, error);
}

// seconds should lie in 0..kLatestTime: it is written as given, but load_rtc_time() refuses a file
// outside that range.
bool save_rtc_time(const fs::path &root, int64_t seconds) {
    // One writer at a time: the recorder's chip writes and the board's reset may meet.
    static std::mutex lock;
    std::lock_guard guard(lock);
    const std::string text = std::to_string(seconds) + "\n";
    // Placed beside the target, since rename() replaces a file in one step only within the same
    // file system.
    const fs::path temp = root / (std::string(kRtcFile) + ".new");
    std::error_code ec;
    // A failure here leaves the earlier rtc.time untouched, as only the temporary file has been
    // written.
    if (!write_file(temp, {reinterpret_cast<const uint8_t *>(text.data()), text.size()})) {
        return false;
    }
    fs::rename(temp, root / kRtcFile, ec);
    return !ec;
}

}  // namespace board
