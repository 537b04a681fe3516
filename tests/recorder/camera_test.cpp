/*
 * Runs camera bring-up, the bus controller's set-up and the zoom against a simulated board, then
 * compares the driver commands, bus and register writes, line changes, console text and elapsed
 * time they leave behind. A test first picks the hardware with set_model and may take bus
 * addresses away with absent, because camera_init decides by both. Counts and times are compared
 * exactly, so one more write or wait in the bring-up breaks them. The zoom takes its picture size
 * from the shared g_system, which must be filled in before the call.
 */
#include <set>
#include <thread>

#include "recorder/devices/camera.h"
#include "recorder/devices/sound.h"
#include "tests/sensors/sensor_fixture.h"

namespace {

using sensortest::SensorTest;

// Bring-up depends on the software id as well. For KX-Q116J with model 9 and hardware 6, the table
// below expects no command for A, 27:1 for B, and 27:2 with 58 for C.
constexpr uint32_t kVariantA = 0x5A515A4A;
constexpr uint32_t kVariantB = 0x0100534B;
constexpr uint32_t kVariantC = 0x0100544B;
constexpr uint32_t kPlainSw = 0x01020341;

class Camera : public SensorTest {
  protected:
    // The camera commands issued, as "number" or "number:arg" for the value commands.
    std::vector<std::string> camera_commands() const {
        std::vector<std::string> out;
        for (const auto &c : b_->vesk().commands()) {
            if (c.number == VESK_CAMERA_INIT) {
                out.push_back("27:" + std::to_string(c.arg));
            } else if (c.number == VESK_CAMERA_LOAD || c.number == VESK_CAMERA_DUAL_SETUP) {
                // Only whether the pointer is null is kept, since its address differs from run to
                // run. Commands outside these three are left out of the list.
                out.push_back(std::to_string(c.number) + (c.arg == 0 ? "" : ":ptr"));
            }
        }
        return out;
    }
    // Addresses are gathered from attempted writes, answered or not, so an absent sensor that was
    // probed is still in the set.
    std::set<uint32_t> devices_written() const {
        std::set<uint32_t> out;
        for (const auto &w : bus())
            out.insert(w.addr);
        return out;
    }
};

TEST_F(Camera, BringUpByHardwareModelAndSoftware) {
    struct Case {
        const char *name;
        uint32_t model_id;
        uint32_t hw;
        uint32_t sw;
        std::vector<uint32_t> absent;
        unsigned result;
        std::vector<std::string> commands;
        std::set<uint32_t> devices;
        const char *last_line;  // null: nothing printed
    };
    // Absent addresses show the fallbacks. ZR-ORBIT without 0x3C goes on to the sensor at 0x30 and
    // returns 1, while TQ-Q112U with neither returns 0 and issues no command. A model that probes
    // nothing can still return 1.
    const std::vector<Case> cases = {
        {"KX-Q116J", 9, 4, kPlainSw, {}, 1, {"20", "58"}, {}, "HW_VERSION_REV4"},
        {"KX-Q116J", 9, 4, kVariantA, {}, 1, {"20"}, {}, "HW_VERSION_REV4"},
        {"KX-Q116J", 9, 4, kVariantB, {}, 1, {"20"}, {}, "HW_VERSION_REV4"},
        {"KX-Q116J", 4, 6, kPlainSw, {}, 1, {}, {}, nullptr},
        {"KX-Q116J", 9, 5, kPlainSw, {}, 1, {"58"}, {}, nullptr},
        {"XY-Q999Z", 2, 6, kPlainSw, {}, 1, {}, {}, nullptr},
        {"KX-Q116J", 9, 6, kVariantC, {}, 1, {"27:2", "58"}, {}, nullptr},
        {"KX-Q116J", 9, 6, kVariantB, {}, 1, {"27:1"}, {}, nullptr},
        {"KX-Q116J", 9, 6, kVariantA, {}, 1, {}, {0x3C}, "S5K4AWFx_Init"},
        {"KX-Q111T", 2, 6, kPlainSw, {}, 1, {"27:3"}, {}, nullptr},
        // Only the first eight characters of the name count.
        {"KX-Q111TXYZ", 2, 6, kPlainSw, {}, 1, {"27:3"}, {}, nullptr},
        {"QWR-6350", 9, 6, kPlainSw, {}, 1, {"58"}, {0x3C}, "S5K4AWFx_Init"},
        {"ZR-ORBIT", 9, 6, kPlainSw, {0x3C}, 1, {"58"}, {0x3C, 0x30}, "OmniVision OV10633"},
        {"TQ-Q112U", 9, 6, kPlainSw, {0x3C, 0x30}, 0, {}, {0x3C, 0x30}, "No OV10633"},
        {"KX-Q113U", 2, 6, kPlainSw, {0x3C}, 1, {}, {0x3C, 0x30}, "OmniVision OV10633"},
        {"PZ-Q114J", 2, 6, kPlainSw, {0x3C}, 1, {}, {0x3C, 0x30}, "OmniVision OV10633"},
        {"PZ-Q115R", 2, 6, kPlainSw, {0x30}, 1, {}, {0x3C, 0x30}, "ZeeAnn10S10"},
        {"PZ-Q115R", 2, 6, kPlainSw, {0x30, 0x3C}, 0, {}, {0x3C, 0x30}, "No ZA10S10"},
        {"KX-Q118E", 2, 6, kPlainSw, {0x5D}, 1, {}, {0x5D}, "RegSetNo =1\t I2C Retry"},
        {"KX-Q119F", 2, 6, kPlainSw, {}, 1, {}, {0x30}, "OmniVision OV2643"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " hw " + std::to_string(c.hw) + " sw " +
                     std::to_string(c.sw) + " absent " + std::to_string(c.absent.size()));
        // The first case uses the board that the test framework has already set up. Rebuilding it
        // for the others keeps commands, bus writes and console lines from adding up across cases.
        if (&c != &cases.front()) {  // a fresh board for every case
            TearDown();
            SetUp();
        }
        set_model(c.name, c.model_id, c.hw, c.sw);
        for (uint32_t addr : c.absent)
            absent(addr);
        EXPECT_EQ(camera_init(), c.result);
        EXPECT_EQ(camera_commands(), c.commands);
        EXPECT_EQ(devices_written(), c.devices);
        const auto lines = console_lines();
        if (c.last_line == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.last_line);
        }
    }
}

TEST_F(Camera, ResetPulseBeforeTheFirstSensorOfAPair) {
    set_model("QWR-6350", 2);
    const int64_t start = now_us();
    EXPECT_EQ(camera_init(), 1u);
    const auto writes = b_->gio().writes();
    std::vector<std::pair<int, int>> order;
    for (const auto &w : writes)
        order.emplace_back(w.line, w.value);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{26, 1}, {26, 0}, {26, 1}, {96, 1}}));
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < writes.size(); ++i) {
        // A wait of 100 ms comes before each write, so the four fall at 100, 200, 300 and 400 ms
        // after the start.
        EXPECT_EQ(writes[i].time_us - start, static_cast<int64_t>(i + 1) * 100000);
    }
    const auto log = bus();
    ASSERT_FALSE(log.empty());
    // The sensor's own divider pause follows the pulse's fifth wait.
    EXPECT_EQ(now_us() - start, 500000 + 1700000);
}

TEST_F(Camera, FailedSamsungProbeIsFollowedByAFullMicronSequence) {
    set_model("KX-Q116J", 9);
    absent(0x3C);
    EXPECT_EQ(camera_init(), 1u);
    size_t micron = 0;
    // Only acknowledged writes to 0x5D count; a result of 0 is an acknowledgement.
    for (const auto &w : bus())
        micron += w.addr == 0x5D && w.result == 0;
    EXPECT_EQ(micron, 357u);
    EXPECT_EQ(camera_commands(), (std::vector<std::string>{"58"}));
}

TEST_F(Camera, CameraBlobLoadedOncePerRun) {
    set_model("KX-Q105R", 2);
    EXPECT_EQ(camera_init(), 1u);  // no /usr/camera.bin
    EXPECT_EQ(console_lines().back(), "!!!!  Cannot open file /usr/camera.bin  !!!!");
    // A missing file does not stop bring-up: the command is still issued, with a null pointer.
    EXPECT_EQ(camera_commands(), (std::vector<std::string>{"20"}));  // null pointer

    std::ofstream(root_.flash("camera.bin"), std::ios::binary) << "blob";
    set_model("KX-Q107R", 2);
    // The earlier failure is not remembered, so the file is tried again now that it exists.
    EXPECT_EQ(camera_init(), 1u);
    uint32_t length = 0;
    const uint8_t *const loaded = audio_alarm_data(kCameraBlobSlot, length);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(length, 4u);
    // The new content is five bytes long. Getting the same pointer again shows that the filled
    // slot is reused and the file not read a second time.
    std::ofstream(root_.flash("camera.bin"), std::ios::binary) << "other";
    EXPECT_EQ(camera_init(), 1u);  // after a power wait: the same copy again
    EXPECT_EQ(audio_alarm_data(kCameraBlobSlot, length), loaded);
    const auto commands = b_->vesk().commands();
    ASSERT_EQ(commands.size(), 3u);
    // Entry 0 is the null pointer of the failed load; entries 1 and 2 carry the one loaded copy.
    EXPECT_EQ(commands[1].arg, reinterpret_cast<uintptr_t>(loaded));
    EXPECT_EQ(commands[2].arg, reinterpret_cast<uintptr_t>(loaded));
    unload_audio_alarm(kCameraBlobSlot);
}

TEST_F(Camera, ControllerRegistersInOrder) {
    // A nonzero start value makes the clearing visible. This write is also logged, as entry 0,
    // which is why eight writes are expected and the comparison starts at entry 1.
    DM355_reg_set(0x0400, 0x01C21024);
    I2C_Init(0);
    const auto writes = b_->vesk().register_writes();
    ASSERT_EQ(writes.size(), 8u);
    // Register 0x01C21024 appears twice: it is cleared before the others are set and gets 0x20
    // last, so the order matters as much as the values.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x01C21000, 0x68}, {0x01C21004, 0},   {0x01C21024, 0},   {0x01C21030, 2},
        {0x01C2100C, 150},  {0x01C21010, 150}, {0x01C21024, 0x20}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(writes[i + 1].reg, expected[i].first);
        EXPECT_EQ(writes[i + 1].value, expected[i].second);
    }
}

TEST_F(Camera, SerializerLinkForwardsToTheSensorDuringItsSequence) {
    b_->vesk().set_serdes(true);
    set_model("KX-Q117J", 2);
    b_->vesk().set_i2c_device(0x30, board::I2cAnswer::acknowledge);
    const int64_t start = now_us();
    EXPECT_EQ(camera_init(), 1u);
    EXPECT_EQ(now_us() - start, 100000 + 6010000 + 100000);
    const auto log = bus();
    // Nine link writes come first, then 591 to the sensor at entries 9 to 599, then four more link
    // writes: 9 + 4 = 13.
    ASSERT_EQ(log.size(), 13u + 591u);
    EXPECT_EQ(log[0].addr, 0x60u);
    EXPECT_EQ(bytes(log[0]), (std::vector<uint8_t>{0x03, 0xED}));
    EXPECT_EQ(log[4].addr, 0x58u);
    // The second byte is a bus address shifted left by one: 0x30 becomes 0x60 for the sensor, and
    // in the last write 0x58 becomes 0xB0.
    EXPECT_EQ(bytes(log[8]), (std::vector<uint8_t>{0x07, 0x60}));
    for (size_t i = 9; i < 9 + 591; ++i)
        ASSERT_EQ(log[i].result, 0u) << i;
    EXPECT_EQ(bytes(log.back()), (std::vector<uint8_t>{0x07, 0xB0}));
    const auto lines = console_lines();
    EXPECT_EQ(lines.front(), "Init SerDes");
    EXPECT_EQ(lines.back(), "End SerDes");

    // Forwarding to the second link chip's address leaves the sensor unreachable.
    EXPECT_NE(OV10630_reg_write(0x0103, 0x01), 0);
    // Without the link chip the probe fails and bring-up still ends normally.
    absent(0x60);
    // Clearing the console leaves only the second bring-up's lines for the checks below.
    b_->console().clear();
    EXPECT_EQ(camera_init(), 1u);
    const auto again = console_lines();
    EXPECT_NE(std::find(again.begin(), again.end(), "No OV10633"), again.end());
    EXPECT_EQ(again.back(), "End SerDes");
}

TEST_F(Camera, ZoomRegisters) {
    struct Case {
        const char *what;
        unsigned mode;
        unsigned zoom;
        uint16_t view_port;
        uint32_t width, height;
        std::vector<uint32_t> values;  // in the order written
    };
    // In "centre half" the window is 640 by 480 in a 1280 by 720 picture. It starts at line (720 -
    // 480) / 2 = 120 and column (1280 - 640) / 2 = 320, with last indexes 479 and 639. The two
    // equal factors are window lines over output lines times 256: 480 / 240 * 256 = 512, and 720 /
    // 180 * 256 = 1024 for the whole view. Zoom 0 or 4 ends after the first five writes.
    const std::vector<Case> cases = {
        {"dual 960, upper view, whole",
         7,
         1,
         1,
         1280,
         960,
         {1288, 730, 1280, 720, 80, 0, 719, 0, 1279, 0, 719, 0, 1024, 1024, 0x700, 19200, 179}},
        {"720, centre half",
         2,
         2,
         0,
         1280,
         720,
         {1288, 730, 1280, 720, 80, 120, 479, 320, 639, 0, 479, 0, 512, 512, 0x700, 0, 239}},
        {"dual 480, centre quarter",
         6,
         3,
         0,
         1280,
         480,
         {648, 490, 640, 480, 80, 180, 119, 240, 159, 0, 119, 0, 128, 128, 0x700, 0, 239}},
        {"no zoom", 1, 0, 0, 1280, 960, {1288, 970, 1280, 960, 80}},
        {"beyond the zooms", 1, 4, 0, 1280, 960, {1288, 970, 1280, 960, 80}},
    };
    // The order is that of the writes, not of the addresses: 0x01C712D8 comes last. Cases with
    // five values use just the first five entries.
    const std::vector<uint32_t> registers = {
        0x01C70108, 0x01C7010C, 0x01C70110, 0x01C70114, 0x01C70120, 0x01C71010,
        0x01C71014, 0x01C71018, 0x01C7101C, 0x01C712CC, 0x01C712D0, 0x01C712D4,
        0x01C712F8, 0x01C712EC, 0x01C7131C, 0x01C71320, 0x01C712D8};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The board is not rebuilt between these cases, so each looks only at the writes added
        // after this count.
        const size_t before = b_->vesk().register_writes().size();
        g_system.view_port = c.view_port;
        g_system.width = c.width;
        g_system.height = c.height;
        zoom_inout(c.mode, c.zoom);
        const auto writes = b_->vesk().register_writes();
        ASSERT_EQ(writes.size() - before, c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(writes[before + i].reg, registers[i]) << i;
            EXPECT_EQ(writes[before + i].value, c.values[i]) << i;
        }
    }
}

TEST_F(Camera, ZoomCallsNeverInterleave) {
    // The size is set before the threads start, because both calls work from the same g_system.
    g_system.width = 1280;
    g_system.height = 720;
    constexpr int kCalls = 40;
    auto zoom = [](unsigned scale) {
        for (int i = 0; i < kCalls; ++i)
            zoom_inout(2, scale);
    };
    std::thread a(zoom, 1u), b(zoom, 2u);
    a.join();
    b.join();
    const auto writes = b_->vesk().register_writes();
    // Two threads make 40 calls each, and a call at zoom 1 or 2 writes 17 registers: 1360 writes
    // in all.
    ASSERT_EQ(writes.size(), 2u * kCalls * 17);
    for (size_t call = 0; call < writes.size(); call += 17) {
        // Each call's output offset tells its zoom; every other write must match it.
        const uint32_t offset = writes[call + 15].value;
        const uint32_t lines = writes[call + 16].value;
        EXPECT_EQ(writes[call].reg, 0x01C70108u);
        EXPECT_EQ(lines, offset == 19200 ? 179u : 239u);
        EXPECT_EQ(writes[call + 6].value, offset == 19200 ? 719u : 479u);
    }
}

}  // namespace
