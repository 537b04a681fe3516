// A recorder test: a board on its own temporary root, driven by the process-wide board clock
// in stepped mode, with the recorder's global state reset.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"
#include "platform/board/root.h"
#include "platform/board/sim_board.h"
#include "recorder/app.h"
#include "recorder/system.h"
#include "tests/support/board_root.h"

namespace recordertest {

namespace fs = std::filesystem;

// The bytes of a version record as the factory writes it to the flash.
inline std::vector<uint8_t> version_record(const char *name, uint32_t model_id, uint32_t hw = 6,
                                           uint32_t sw = 0x01020341) {
    vesk_version v{};
    std::memcpy(v.magic_number, "QWRM", 4);
    std::memcpy(v.model_number, name, std::min<size_t>(std::strlen(name), 8));
    v.model_id = model_id;
    v.hw_version = hw;
    v.sw_version = sw;
    std::vector<uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    return bytes;
}

inline constexpr int64_t kStartUs = 1331845200LL * 1000000;  // 2012-03-15 21:00:00

// Settings that need no clamping: 1280x960, the default thresholds and zone.
inline SYSCFG valid_settings() {
    SYSCFG c{};
    c.videoRes = 0x01;
    c.PostEventTime = 1;
    c.GSX = c.GSY = c.GSZ = 6;
    c.sndVolume = 5;
    c.EventVolume = 1;
    c.timezone = 21;
    c.reserved_1 = 1;
    std::memcpy(c.memo, "Vehicle 12", 10);
    return c;
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board::clock().use_stepped(kStartUs, auto_advance());
        board::BoardConfig config;
        config.root = root_.root();
        config.card.size_kib = 7800000;
        configure(config);
        b_ = &board::setup(config, board::clock());
        system_state_reset();
        app_state_reset();
    }
    void TearDown() override {
        board::teardown();
        EXPECT_TRUE(root_.outside().empty()) << "written outside the root";
    }
    virtual void configure(board::BoardConfig &) {}
    virtual bool auto_advance() const { return true; }

    fs::path card(const std::string &rel = "") const { return root_.card(rel); }

    void write_card_file(const std::string &rel, const void *data, size_t size) {
        root_.write_card_file(rel, {static_cast<const char *>(data), size});
    }
    std::string read_card_file(const std::string &rel) const { return root_.read_card_file(rel); }
    void set_model(const char *name, uint32_t model_id, uint32_t hw = 6, uint32_t sw = 0x01020341) {
        std::memset(g_system.model_name, 0, sizeof g_system.model_name);
        std::memcpy(g_system.model_name, name, std::min<size_t>(std::strlen(name), 8));
        g_system.model_id = model_id;
        g_system.hw_version = hw;
        g_system.sw_version = sw;
    }
    std::vector<std::string> console_lines() const { return b_->console().lines(); }

    kxtest::BoardRoot root_{"kx-recorder"};
    board::Board *b_ = nullptr;
};

inline size_t count_of(const std::vector<std::string> &lines, const std::string &text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// The recorder's entry point on a root prepared as the factory leaves a device, its board set
// up from the root's board.conf on the scaled process-wide clock.
class PreparedRootTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (board::current() != nullptr)
            board::teardown();
    }

    // Prepares the root from `layout` (its root is this test's).
    void prepare_root(board::RootLayout layout) {
        layout.root = root_.root();
        std::string error;
        ASSERT_EQ(board::prepare_root(layout, error), 0) << error;
    }
    board::Board &boot(double scale) {
        board::RootSettings settings;
        std::string error;
        EXPECT_TRUE(board::load_root_settings(root_.root(), settings, error)) << error;
        board::clock().use_scaled(scale, kStartUs);
        b_ = &board::setup(settings.board, board::clock());
        return *b_;
    }
    fs::path card(const std::string &rel = "") const { return root_.card(rel); }

    kxtest::BoardRoot root_{"kx-vesk", kxtest::BoardRoot::Folders::none};
    board::Board *b_ = nullptr;
};

}  // namespace recordertest
