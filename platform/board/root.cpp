#include "platform/board/root.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace board {

namespace {

namespace fs = std::filesystem;

bool write_file(const fs::path &path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

constexpr std::string_view kGpioModule = "board stand-in for the GPIO key module\n";

}  // namespace

int prepare_root(const RootLayout &layout, std::string &error) {
    if (layout.version_block < 0 || layout.version_block >= kVersionBlocks ||
        layout.version_record.size() > kVersionBlockStep) {
        error = "version block must be 0..7";
        return -1;
    }
    std::error_code ec;
    for (const char *folder : {"dev", "usr", "mnt/mmc"}) {
        fs::create_directories(layout.root / folder, ec);
        if (ec) {
            error = "cannot create " + (layout.root / folder).string() + ": " + ec.message();
            return -1;
        }
    }
    std::vector<uint8_t> flash(kFlashPartitionSize, 0xFF);
    std::copy(layout.version_record.begin(), layout.version_record.end(),
              flash.begin() + static_cast<std::ptrdiff_t>(kVersionBlockBase +
                                                          layout.version_block * kVersionBlockStep));
    const auto module =
        std::span(reinterpret_cast<const uint8_t *>(kGpioModule.data()), kGpioModule.size());
    std::ostringstream conf;
    conf << "# vesk board settings\ncard_size_kib = " << layout.card_size_kib << "\n";
    const std::string conf_text = conf.str();
    const auto conf_bytes =
        std::span(reinterpret_cast<const uint8_t *>(conf_text.data()), conf_text.size());
    const bool ok =
        write_file(layout.root / "dev" / "mtd3", flash) &&
        write_file(layout.root / "usr" / "user_gpio.ko", module) &&
        write_file(layout.root / "board.conf", conf_bytes) &&
        (layout.settings.empty() || write_file(layout.root / "mnt" / "mmc" / "_kx.cfg", layout.settings));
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
    out = RootSettings{};
    out.board.root = root;
    std::ifstream in(root / "board.conf");
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        const auto eq = line.find('=');
        const std::string name = trim(line.substr(0, eq));
        const std::string value =
            eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        char *end = nullptr;
        const long long v = std::strtoll(value.c_str(), &end, 10);
        if (eq == std::string::npos || value.empty() || *end != '\0' || v < 0) {
            error = "board.conf:" + std::to_string(number) + ": name = number expected";
            return false;
        }
        if (name == "card_size_kib") {
            out.board.card.size_kib = static_cast<uint64_t>(v);
        } else if (name == "card_free_kib") {
            out.board.card.free_kib = static_cast<uint64_t>(v);
        } else if (name == "card_write_protected") {
            out.board.card.write_protected = v != 0;
        } else if (name == "watchdog_timeout_s") {
            out.board.watchdog_timeout_sec = static_cast<int>(v);
        } else if (name == "clock_start") {
            out.clock_start = v;
        } else if (name == "rtc_time") {
            out.rtc_time = v;
        } else if (name == "camera_width") {
            out.board.camera.width = static_cast<int>(std::min(v, 1LL << 20));
        } else if (name == "camera_height") {
            out.board.camera.height = static_cast<int>(std::min(v, 1LL << 20));
        } else if (name == "camera_layout" && v <= 2) {
            out.board.camera.layout = static_cast<CameraLayout>(v);
        } else {
            error = "board.conf:" + std::to_string(number) + ": unknown setting '" + name + "'";
            return false;
        }
    }
    if (!Camera::fits(out.board.camera)) {
        error = "board.conf: camera picture does not fit the capture buffers";
        return false;
    }
    return true;
}

}  // namespace board
