// vesk_root: prepares a board root folder for vesk, as the factory and a fresh card leave
// a device: the version record in the flash partition, the settings file on the card, and
// the card's size.
//
//   vesk_root --root DIR [--model NAME] [--model-id N] [--hw N] [--sw HEX] [--block K]
//             [--card-size KIB] [--settings FILE]
//
// Without --settings the card gets a settings file with the desktop player's defaults.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"
#include "platform/board/root.h"

namespace {

constexpr const char *kUsage =
    "usage: vesk_root --root DIR [--model NAME] [--model-id N] [--hw N] [--sw HEX] [--block K]\n"
    "                 [--card-size KIB] [--settings FILE]\n";

struct Options {
    std::string root;
    std::string model = "KX-Q116J";
    uint32_t model_id = 9;
    uint32_t hw = 6;
    uint32_t sw = 0x01020341;  // 1.2.3A
    int block = 0;
    uint64_t card_size_kib = 7800000;
    std::string settings;
};

bool number(const char *text, uint64_t &v) {
    char *end = nullptr;
    v = std::strtoull(text, &end, 0);
    return *text != '\0' && *end == '\0';
}

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char *v = argv[i + 1];
        uint64_t n = 0;
        if (a == "--root") {
            o.root = v;
        } else if (a == "--model") {
            o.model = v;
        } else if (a == "--settings") {
            o.settings = v;
        } else if (!number(v, n)) {
            return false;
        } else if (a == "--model-id") {
            o.model_id = static_cast<uint32_t>(n);
        } else if (a == "--hw") {
            o.hw = static_cast<uint32_t>(n);
        } else if (a == "--sw") {
            o.sw = static_cast<uint32_t>(n);
        } else if (a == "--block") {
            o.block = static_cast<int>(n);
        } else if (a == "--card-size") {
            o.card_size_kib = n;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !o.root.empty() && o.model.size() <= 8;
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
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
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
    } else {
        std::ifstream in(o.settings, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vesk_root: cannot read %s\n", o.settings.c_str());
            return 1;
        }
        settings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    board::RootLayout layout;
    layout.root = o.root;
    layout.version_record = std::span(reinterpret_cast<const uint8_t *>(&v), sizeof v);
    layout.version_block = o.block;
    layout.settings = settings;
    layout.card_size_kib = o.card_size_kib;
    std::string error;
    if (board::prepare_root(layout, error) != 0) {
        std::fprintf(stderr, "vesk_root: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
