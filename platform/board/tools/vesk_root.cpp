// vesk_root: prepares a board root folder for vesk, as the factory and a fresh card leave
// a device: the version record in the flash partition, the settings file on the card, the
// card's size, and the sound files and start-up bitmaps where the hardware version places
// them.
//
//   vesk_root --root DIR [--model NAME] [--model-id N] [--hw N] [--sw 0xHEX] [--block K]
//             [--card-size KIB] [--settings FILE] [--clock-start SECONDS]
//
// Without --settings the card gets a recorder's settings file for simulated drives (1280x960,
// both cameras, GPS logs on), not the desktop player's built-in default record; with it, FILE
// must be a regular file of exactly one settings record. The board clock and the clock chip
// start at --clock-start (seconds since 1970), by default at the host's present
// local date and time counted as UTC fields, as the recorder keeps its time.
// Numbers are whole and decimal (--model-id, --hw and --sw also "0x" hexadecimal); --block
// is 0..7, --card-size 1..kMaxCardKib. A bad command line or settings file ends the tool with
// status 2 and a message before anything is written; a root it cannot write, with status 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"
#include "platform/board/parsing.h"
#include "platform/board/root.h"

namespace {

constexpr int kExitUsage = 2;
constexpr const char *kUsage =
    "usage: vesk_root --root DIR [--model NAME] [--model-id N] [--hw N] [--sw 0xHEX] [--block K]\n"
    "                 [--card-size KIB] [--settings FILE] [--clock-start SECONDS]\n";

struct Options {
    std::string root;
    std::string model = "KX-Q116J";
    uint32_t model_id = 9;
    uint32_t hw = 6;
    uint32_t sw = 0x01020341;  // 1.2.3A
    int block = 0;
    int64_t card_size_kib = 7800000;
    std::string settings;
    std::optional<int64_t> clock_start;
};

constexpr uint32_t kMostId = std::numeric_limits<uint32_t>::max();
constexpr int64_t kLatestTime = std::numeric_limits<uint32_t>::max();

// The host's present local date and time, its fields counted as UTC.
int64_t local_now() {
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return timegm(&local);
}

bool parse(int argc, char **argv, Options &o, std::string &error) {
    if (argc % 2 == 0) {
        error = "every option takes a value";
        return false;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char *v = argv[i + 1];
        bool ok = true;
        if (a == "--root") {
            o.root = v;
        } else if (a == "--model") {
            o.model = v;
        } else if (a == "--settings") {
            o.settings = v;
        } else if (a == "--model-id") {
            ok = board::read_number(a, v, 0u, kMostId, o.model_id, error, true);
        } else if (a == "--hw") {
            ok = board::read_number(a, v, 0u, kMostId, o.hw, error, true);
        } else if (a == "--sw") {
            ok = board::read_number(a, v, 0u, kMostId, o.sw, error, true);
        } else if (a == "--block") {
            ok = board::read_number(a, v, 0, board::kVersionBlocks - 1, o.block, error);
        } else if (a == "--card-size") {
            ok = board::read_number(a, v, int64_t{1}, board::kMaxCardKib, o.card_size_kib, error);
        } else if (a == "--clock-start") {
            int64_t seconds = 0;
            ok = board::read_number(a, v, int64_t{0}, kLatestTime, seconds, error);
            o.clock_start = seconds;
        } else {
            error = "unknown option " + board::quoted(a);
            return false;
        }
        if (!ok) {
            return false;
        }
    }
    if (o.root.empty()) {
        error = "--root is required";
        return false;
    }
    if (o.model.size() > sizeof(vesk_version::model_number)) {
        error = "--model takes a name of at most 8 characters";
        return false;
    }
    return true;
}

// The settings file as the card will hold it: a regular file of exactly one record.
bool read_settings(const std::string &path, std::vector<uint8_t> &settings, std::string &error) {
    const std::string expected =
        "; a settings file is " + std::to_string(sizeof(SYSCFG)) + " bytes";
    std::string bytes;
    const int read = board::read_regular_file(path, bytes, error, sizeof(SYSCFG));
    if (read != 0) {
        error += read == -EFBIG ? expected : "";
        return false;
    }
    if (bytes.size() != sizeof(SYSCFG)) {
        error = path + ": holds " + std::to_string(bytes.size()) + " bytes" + expected;
        return false;
    }
    settings.assign(bytes.begin(), bytes.end());
    return true;
}

SYSCFG default_settings() {
    SYSCFG c{};
    c.videoRes = 1;
    c.GSX = c.GSY = c.GSZ = 6;
    c.alarm_speed = 80;
    c.sndFlag = 0x1;
    c.sndVolume = 5;
    c.EventVolume = 1;
    c.timezone = 21;
    c.default_lcd_on = 1;
    c.options = OPT_GPS_LOG;
    c.reserved_1 = 3;
    return c;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    std::string error;
    if (!parse(argc, argv, o, error)) {
        std::fprintf(stderr, "vesk_root: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    vesk_version v{};
    std::memcpy(v.magic_number, "QWRM", 4);
    std::memcpy(v.model_number, o.model.data(), o.model.size());
    v.model_id = o.model_id;
    v.hw_version = o.hw;
    v.sw_version = o.sw;

    std::vector<uint8_t> settings;
    if (o.settings.empty()) {
        const SYSCFG c = default_settings();
        const auto *p = reinterpret_cast<const uint8_t *>(&c);
        settings.assign(p, p + sizeof c);
    } else if (!read_settings(o.settings, settings, error)) {
        std::fprintf(stderr, "vesk_root: %s\n", error.c_str());
        return kExitUsage;
    }
    board::RootLayout layout;
    layout.root = o.root;
    layout.version_record = std::span(reinterpret_cast<const uint8_t *>(&v), sizeof v);
    layout.version_block = o.block;
    layout.settings = settings;
    layout.card_size_kib = static_cast<uint64_t>(o.card_size_kib);
    layout.hw_version = o.hw;
    layout.clock_start = o.clock_start ? *o.clock_start : local_now();
    layout.model = o.model;
    // The one model whose sensor sits behind the serializer link.
    layout.serdes = o.model == "KX-Q117J";
    if (board::prepare_root(layout, error) != 0) {
        std::fprintf(stderr, "vesk_root: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
