// The recorder's settings reader on any bytes as the card's _kx.cfg, on models that take
// each of its model- and build-dependent paths; then the write-back of what it loaded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cardformat/cardformat.h"
#include "platform/board/sim_board.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "tests/support/board_root.h"

namespace {

namespace fs = std::filesystem;

struct Model {
    const char *name;
    uint32_t id;
    uint32_t sw;
};

constexpr Model kModels[] = {
    {"KX-Q118E", 5, 0x01020341},   {"KX-Q118E", 2, 0x01020341},  // an older settings model
    {"PZ-Q115R", 9, 0x01020341},   {"KX-Q116J", 9, SW_VARIANT_A},
    {"KX-Q107R", 7, SW_VARIANT_B}, {"QWR-6350", 9, 0x01020341},
};

// One board on a temporary root for the whole run; the root goes when the process ends.
class SettingsBoard {
  public:
    SettingsBoard() {
        board::clock().use_stepped(1331845200LL * 1000000, true);
        board::BoardConfig config;
        config.root = root_.root();
        board_ = &board::setup(config, board::clock());
    }
    ~SettingsBoard() { board::teardown(); }

    void exercise(const uint8_t *data, size_t size) {
        const fs::path file = root_.card("_kx.cfg");
        for (const Model &model : kModels) {
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
            system_state_reset();
            std::memcpy(g_system.model_name, model.name, std::strlen(model.name));
            g_system.model_id = model.id;
            g_system.hw_version = 6;
            g_system.sw_version = model.sw;
            if (loadconfig() == 0) {
                SaveConfig();
            }
            board_->console().clear();
        }
    }

  private:
    kxtest::BoardRoot root_{"kx-fuzz-settings"};
    board::Board *board_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SettingsBoard board;
    board.exercise(data, size);
    return 0;
}
