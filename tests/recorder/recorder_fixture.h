// Recorder tests: a board on its own temporary root, driven by the process-wide board clock,
// with the recorder's global state reset; or the recorder on a root prepared as a device.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cardformat/cardformat.h"
#include "platform/board/console.h"
#include "platform/board/root.h"
#include "platform/board/scenario.h"
#include "platform/board/sim_board.h"
#include "recorder/base/app.h"
#include "recorder/base/system.h"
#include "recorder/startup/main.h"
#include "tests/recorder/program_spawn.h"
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

// The recorder on a root prepared as the factory leaves a device: its entry point in-process,
// the board set up from the root's board.conf on the scaled process-wide clock, or the vesk
// program itself on the root.
class PreparedRootTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (board::current() != nullptr)
            board::teardown();
    }

    // Prepares the root afresh from `layout` (its root is this test's): nothing an earlier
    // run of the same test left on it stays.
    void prepare_root(board::RootLayout layout) {
        fs::remove_all(root_.root());
        layout.root = root_.root();
        std::string error;
        ASSERT_EQ(board::prepare_root(layout, error), 0) << error;
    }
    // A device of `model` with its version record in the first block and `settings` on its
    // card; with `clock_start`, the board clock and the chip start there.
    void prepare_device(const char *model, uint32_t model_id, const SYSCFG &settings,
                        uint32_t hw = 6, std::optional<int64_t> clock_start = std::nullopt) {
        const auto record = version_record(model, model_id, hw);
        board::RootLayout layout;
        layout.version_record = record;
        layout.settings = {reinterpret_cast<const uint8_t *>(&settings), sizeof settings};
        layout.hw_version = hw;
        layout.clock_start = clock_start;
        prepare_root(layout);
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
    std::vector<std::string> system_log() const {
        return board::split_lines(kxtest::read_file(card("system.log")));
    }

    // Starts `program` on this root with the null encoder (its runs are about files and time,
    // not pictures) and `extra` arguments; its output goes to a file beside the root.
    pid_t spawn_on_root(const char *program, const std::vector<std::string> &extra) {
        std::vector<std::string> args = {program, "--root", root_.root().string(), "--encoder",
                                         "null"};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t pid = spawn_program(args, root_.base() / "out.txt");
        EXPECT_GT(pid, 0);
        return pid;
    }
    std::string output() const { return kxtest::read_file(root_.base() / "out.txt"); }
    // Writes a scenario beside the root and returns its path, for a program's --scenario.
    std::string scenario_file(const std::string &scenario) const {
        const fs::path path = root_.base() / "run.scenario";
        kxtest::write_file(path, scenario);
        return path.string();
    }

    kxtest::BoardRoot root_{"kx-vesk", kxtest::BoardRoot::Folders::none};
    board::Board *b_ = nullptr;
};

// The recorder's entry point in-process on the null encoder, a scenario's events applied at
// their board time.
class ScenarioRunTest : public PreparedRootTest {
  protected:
    void SetUp() override { board::set_encoder_kind(board::EncoderKind::null); }
    void TearDown() override {
        board::set_encoder_kind(board::EncoderKind::mpeg4);
        PreparedRootTest::TearDown();
    }

    // Runs the recorder to its end with the scenario; `driver`, when given, runs beside it on
    // its own thread.
    int run(const std::string &scenario, double scale,
            const std::function<void(board::Board &)> &driver = {}) {
        board::Scenario s;
        EXPECT_TRUE(s.parse(scenario)) << s.error();
        boot(scale);
        board::ScenarioRunner runner(*b_, s.events());
        std::atomic<bool> quit{false};
        std::thread events([&] { runner.run(quit); });
        std::thread driving([&] {
            if (driver)
                driver(*b_);
        });
        const int result = vesk_main(0, nullptr);
        quit = true;
        events.join();
        driving.join();
        return result;
    }
    static void wait_board_ms(int64_t ms) {
        const int64_t until = board::clock().monotonic_us() + ms * 1000;
        while (board::clock().monotonic_us() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Holds a key for `hold_ms` of board time: a status-word key by its bits, or a key of the
    // GPIO key module by its code. It is let go only once the recorder has read it twice (or
    // after 5 s of host time): a busy host may stretch the recorder's polls past a short hold,
    // which a person's press never outlasts.
    static void hold_key(board::Board &b, uint32_t bits, int module_code, int64_t hold_ms) {
        auto reads = [&] {
            return module_code != 0 ? b.user_gpio().reads() : b.vesk().status_reads();
        };
        const uint64_t before = reads();
        if (module_code != 0)
            b.user_gpio().set_value(module_code);
        else
            b.vesk().set_key_field_bits(bits);
        wait_board_ms(hold_ms);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (reads() < before + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        b.user_gpio().set_value(0);
        b.vesk().set_key_field_bits(0);
    }
    std::vector<std::string> lines() const { return b_->console().lines(); }
    // Everything the codec played at gain 112, in order.
    std::vector<uint8_t> played_at_112() const {
        std::vector<uint8_t> all;
        for (const auto &p : b_->audio().played()) {
            if (p.gain == 112)
                all.insert(all.end(), p.samples.begin(), p.samples.end());
        }
        return all;
    }
};

}  // namespace recordertest
