// Each sensor's set-up is a table of register writes and pauses built once, walked by
// run_sequence together with the family's framing: the clock divider, the first pause, the
// probe over the first four writes and the messages. The tuning values of the long blocks
// are ours; the order, the counts, the pauses and the named rows are what the sensors need.
#include <cstdint>
#include <vector>

#include "platform/board/board.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "recorder/board/driver.h"
#include "recorder/sensors/sensors.h"

namespace {

// One row of a set-up table. A pause keeps its length in reg and leaves value at 0, so pause_ms(3)
// is stored as 3000.
struct Step {
    enum Kind : uint8_t { write, pause } kind;
    uint32_t reg;    // write: register; pause: microseconds
    uint32_t value;  // write: value
};

using Steps = std::vector<Step>;

// What differs between the sensors around the table walk. A pause of 0 or a null message switches
// that step off, because pause_us and print ignore such values.
struct Family {
    int (*write)(unsigned reg, unsigned value);
    unsigned divider;
    int64_t first_pause_us;
    int64_t pause_before_write_us;
    const char *before_divider;     // printed before the divider is set, or null
    const char *after_first_pause;  // printed after the first pause, or null
    bool probe;                     // the first four writes decide whether the sensor answered
    int64_t probe_pause_us;         // after the fourth write, before the probe's verdict
    const char *no_sensor;
    const char *at_end;
};

constexpr int kProbeWrites = 4;

void pause_us(int64_t us) {
    if (us > 0)
        board::clock().sleep_us(us);
}

void print(const char *text) {
    if (text != nullptr)
        board::console_printf("%s", text);
}

// Walks the table in order and returns 1 at its end, or 0 when the probe fails. The writer's
// results count during the probe only; a failed write after it does not stop the walk.
unsigned run_sequence(const Family &f, const Steps &steps) {
    print(f.before_divider);
    asp0_rate_set(f.divider);
    pause_us(f.first_pause_us);
    print(f.after_first_pause);
    int writes = 0;
    int nCamInitFailCnt = 0;
    for (const Step &s : steps) {
        if (s.kind == Step::pause) {
            pause_us(s.reg);
            continue;
        }
        pause_us(f.pause_before_write_us);
        const int result = f.write(s.reg, s.value);
        // With the probe off, the short circuit leaves writes at 0 and skips the verdict. With it
        // on, pause rows do not reach this count, so the probe spans four writes however many
        // pauses lie between them.
        if (!f.probe || ++writes > kProbeWrites)
            continue;
        // The probing writers give 0 or 1, so the sum is the number of failed probe writes. One
        // failure is enough to reject the sensor, but the four writes are still made before the
        // verdict.
        nCamInitFailCnt += result;
        if (writes == kProbeWrites) {
            pause_us(f.probe_pause_us);
            if (nCamInitFailCnt != 0) {
                print(f.no_sensor);
                return 0;
            }
        }
    }
    print(f.at_end);
    return 1;
}

// Builds a table with one call per row kind.
class Table {
  public:
    Table &w(uint32_t reg, uint32_t value) {
        steps_.push_back({Step::write, reg, value});
        return *this;
    }
    Table &pause_ms(uint32_t ms) {
        steps_.push_back({Step::pause, ms * 1000, 0});
        return *this;
    }
    Table &repeat(uint32_t reg, uint32_t value, int times) {
        for (int i = 0; i < times; ++i)
            w(reg, value);
        return *this;
    }
    // Consecutive registers from first with tuning values of `bits` bits.
    Table &block(uint32_t first, int count, uint32_t bits = 8) {
        for (int i = 0; i < count; ++i)
            w(first + i, tuning_value(first + i, bits));
        return *this;
    }
    // MT9D111 firmware variable: its address to 0xC6, its value to 0xC8.
    Table &var(uint32_t address, uint32_t value) { return w(0xC6, address).w(0xC8, value); }
    // S5K4AWFX indirect store: an address word, then the values at rising addresses.
    Table &at(uint32_t address, std::initializer_list<uint32_t> values) {
        w(0x002A, address);
        for (uint32_t v : values)
            w(0x0F12, v);
        return *this;
    }
    // The tuning keys rise by two with the address because a value takes two bytes.
    // at_block(0x338C, 18) therefore fills 0x338C to 0x33AF, just below the table at 0x33B0.
    Table &at_block(uint32_t address, int count) {
        w(0x002A, address);
        for (int i = 0; i < count; ++i)
            w(0x0F12, tuning_value(address + 2 * i, 16));
        return *this;
    }
    // Moves the rows out of the table, so this is the last call made on it.
    Steps take() { return std::move(steps_); }

    // Derives a repeatable value from the key by a wrapping 32-bit multiply. The shift leaves 21
    // bits, so a wider request would get zeros on top. Key 1 with 8 bits: 2654435761 >> 11 is
    // 0x13C6EF, and its low byte 0xEF is the result.
    static uint32_t tuning_value(uint32_t key, uint32_t bits) {
        const uint32_t mixed = (key * 2654435761u) >> 11;
        return mixed & ((1u << bits) - 1);
    }

  private:
    Steps steps_;
};

// ---- Micron MT9D111 ------------------------------------------------------------------------

Steps mt9d111_steps() {
    Table t;
    t.w(0x05, 0x0122).w(0x06, 0x00BD).w(0x07, 0x0122).w(0x08, 0x0073).w(0x20, 0x0300).w(0x21, 0);
    t.w(0x66, 0x400A).w(0x67, 0x0500).w(0x65, 0xA000).pause_ms(1000).w(0x65, 0x2000);
    // Page 1: the output size first, then the firmware's other variables.
    t.w(0xF0, 1);
    // The value goes to whichever variable was addressed last, so the two writes of a var must
    // stay together. 0x0500 by 0x02D0 is 1280 by 720.
    t.var(0x2703, 0x0500).var(0x2705, 0x02D0).var(0x270B, 0x0030).var(0x270F, 0x0004);
    t.var(0x2711, 0x0004).var(0x2713, 0x02D0).var(0x2715, 0x0500).var(0x2717, 0x0025);
    t.var(0x2719, 0x0011).var(0x2727, 0x0000).var(0x2729, 0x0500).var(0x272B, 0x0000);
    t.var(0x272D, 0x02D0).var(0x276D, 0xE0E2).var(0xA76F, 0x0001);
    t.var(0x220B, 0x0192);
    // Addresses rise by two for these 16-bit variables while the tuning key rises by one: the
    // second round writes 0x2215 with the value derived from 0x2214.
    for (uint32_t i = 0; i < 63; ++i)
        t.var(0x2213 + 2 * i, Table::tuning_value(0x2213 + i, 16));
    t.var(0xA13D, 0x0004);
    // Page 2.
    t.w(0xF0, 2).block(0x80, 47, 16);
    t.w(0xF0, 1).w(0x08, 0x01FC);
    for (uint32_t i = 0; i < 22; ++i)
        t.var(0x2306 + 2 * i, Table::tuning_value(0x2306 + i, 16));
    t.var(0x235F, 0x0010);
    for (uint32_t i = 0; i < 19; ++i)
        t.var(0x2361 + i, Table::tuning_value(0x2361 + i, 8));
    t.var(0xA369, 0x0020);
    t.var(0xA103, 5).var(0xA743, 3);
    // A curve of 19 points in even steps: 0, 14, 28 and so on up to 17 * 14 = 238. The last point
    // is set to 255 instead of 18 * 14 = 252, so that it reaches full scale.
    for (uint32_t i = 0; i < 19; ++i)
        t.var(0xA745 + i, i == 18 ? 0xFF : i * 14);
    // 0xA103 goes through 5, 6 and 5 with half a second after each write, which gives the firmware
    // time to act on one value before the next replaces it.
    t.var(0xA103, 5).pause_ms(500).var(0xA103, 6).pause_ms(500).var(0xA103, 5).pause_ms(500);
    t.w(0x36, 0x1C08).w(0x36, 0x1C08);
    return t.take();
}

// ---- Samsung S5K4AWFX: words are register << 16 | value ------------------------------------

int s5k4awfx_word(unsigned reg, unsigned value) {
    // The value must fit in 16 bits, or it would spill into the register half. Register 0x002A
    // with 0x0708 becomes 0x002A0708.
    return S5K4AWFX_reg_write(reg << 16 | value);
}

struct OutputTiming {
    uint32_t a, b, c, d;
};
// The timing words agree with frame times in tenths of a millisecond: 0x014D is 333 (33.3 ms, 30
// fps), 0x029A is 666 (15 fps) and 0x01F4 is 500 (20 fps).
constexpr OutputTiming kThirtyFps{2, 2, 0x014D, 0x0000};
constexpr OutputTiming kFifteenFps{0, 0, 0x029A, 0x014D};
constexpr OutputTiming kTwentyFps{0, 0, 0x029A, 0x01F4};

// Fills 22 bytes from base with one output configuration; s5k4awfx_steps places five of them 0x28
// apart, so they do not overlap. The rows are not in address order: timing.a goes to offset 16
// before timing.b goes to 14.
void output_configuration(Table &t, uint32_t base, uint32_t width, uint32_t height,
                          const OutputTiming &timing) {
    t.at(base, {width, height, 5}).at(base + 12, {0}).at(base + 6, {0x5DC0, 0x0000, 0x0052});
    t.at(base + 16, {timing.a}).at(base + 14, {timing.b}).at(base + 18, {timing.c, timing.d});
}

Steps s5k4awfx_steps(const OutputTiming &config0) {
    Table t;
    const auto start_words = [&t] {
        // Exactly kProbeWrites rows, so the verdict falls at the end of the first call and the
        // repeats below reach only a sensor that answered. A row added or removed here would shift
        // that boundary.
        t.w(0xFCFC, 0xD000).w(0x0010, 0x0001).w(0x1030, 0).w(0x0014, 1);
    };
    start_words();  // the probe; its pause belongs to the probe
    for (int i = 0; i < 3; ++i) {
        start_words();
        t.pause_ms(100);
    }
    t.w(0xF418, 0x0007).w(0x0028, 0x7000);
    // Set-up: pointers to three tables, the large blocks, the tables, then short blocks.
    t.at(0x0708, {0x3488, 0x7000}).at(0x0698, {0x33B0, 0x7000}).at(0x06A0, {0x338C, 0x7000});
    t.at_block(0x0788, 334).at_block(0x0B94, 80).at_block(0x046C, 60).at_block(0x0CB8, 50);
    t.at_block(0x0C44, 50).at_block(0x06C6, 32).at_block(0x0EA6, 32);
    // The tables the three pointers above refer to. A pointer is stored low word first, so
    // {0x3488, 0x7000} stands for 0x70003488, the start of the first table.
    t.at_block(0x3488, 572).at_block(0x33B0, 108).at_block(0x338C, 18);
    // 78 entries lie 8 bytes apart from 0x1000 to 0x1268. Two words are written to each, so the
    // upper four bytes of an entry are left alone.
    for (uint32_t i = 0; i < 78; ++i)
        t.at_block(0x1000 + 8 * i, 2);
    t.at(0x1400, {0x0040, 0x0010, 0x0001});
    // This writes register 0x1000 directly; the loop above reached its 0x1000 through the indirect
    // store, which is a different place.
    t.w(0x1000, 0x0001).pause_ms(100);
    t.at(0x01BA, {0x6978, 0x0000}).at(0x01C2, {1}).at(0x01C8, {0x2EE0, 0x5DC0, 0x5DC0});
    t.at(0x01DC, {1}).pause_ms(100);
    // Configuration 0 takes the timing chosen by the caller; the four after it are fixed.
    output_configuration(t, 0x023C, 1280, 960, config0);
    output_configuration(t, 0x0264, 1280, 720, kThirtyFps);
    output_configuration(t, 0x028C, 1280, 720, kFifteenFps);
    output_configuration(t, 0x02B4, 640, 480, kThirtyFps);
    output_configuration(t, 0x02DC, 640, 480, kFifteenFps);
    t.at(0x021E, {0}).at(0x0222, {1}).at(0x01FA, {1}).at(0x0220, {1}).at(0x01F0, {1, 1});
    t.pause_ms(1000).w(0xF402, 0x001D);
    return t.take();
}

// ---- OmniVision OV10633, wired directly or behind the serializer link -----------------------

Steps ov10633_steps(bool link) {
    // Both wirings share one table, and link picks the rows that differ. The first four rows are
    // common to both and serve as the probe.
    Table t;
    t.w(0x0103, 0x01).w(0x301B, 0xFF).w(0x301C, 0xFF).w(0x301A, 0xFF);
    t.repeat(0x300C, 0x61, 23);
    t.block(0x3010, 8);
    t.w(0x3003, 0x14).w(0x3004, 0x13).w(0x3005, 0x20).w(0x3006, 0x91);
    t.block(0x3020, 11).w(0x4300, 0x38).block(0x3030, 15);
    // Picture window: 1280 x 720 output.
    t.w(0x3804, 0x05).w(0x3805, 0x1F).w(0x3800, 0x00).w(0x3801, 0x00);
    t.w(0x3806, 0x03).w(0x3807, 0x01).w(0x3802, 0x00).w(0x3803, 0x2E);
    // A size spans two 8-bit registers, high byte first: 0x05 and 0x00 give 1280, 0x02 and 0xD0
    // give 720.
    t.w(0x3808, 0x05).w(0x3809, 0x00).w(0x380A, 0x02).w(0x380B, 0xD0);
    t.w(0x380C, 0x06).w(0x380D, 0xF6).w(0x380E, 0x02).w(0x380F, 0xEC);
    // A named row often continues the block before it: 77 registers from 0x5280 end at 0x52CC, and
    // 0x52CD follows with its fixed value. Changing a block's count would open a gap or overlap
    // the named row.
    t.block(0x4001, 30).block(0x5280, 77).w(0x52CD, 0x04);
    if (link) {
        t.w(0x5381, 0x00).w(0x5382, 0xFF);
    } else {
        t.w(0x5380, 0x1F).w(0x5381, 0x03).w(0x5382, 0x2F).w(0x5383, 0x04);
    }
    t.block(0x5610, 66).w(0x5652, 0x80);
    if (link)
        t.w(0x521A, 0x01);
    t.block(0x56D0, 4).w(0x56D4, link ? 0xF3 : 0xEF).block(0x56D5, 2);
    t.w(0x0100, 0x01).w(0x0100, 0x01);
    t.block(0x6700, 40).block(0x6F00, 20).block(0xC200, 40).block(0xC440, 27).w(0xC45B, 0x00);
    if (link) {
        t.w(0xC46A, 0x40).w(0xC46B, 0x60).w(0xC46C, 0x40).w(0xC46D, 0x40).w(0xC46E, 0xA0);
        t.w(0xC46F, 0x70);
    } else {
        t.w(0xC46A, 0x50).w(0xC46B, 0x70).w(0xC46C, 0x50).w(0xC46D, 0x50).w(0xC46E, 0xB0);
        t.w(0xC46F, 0x90).w(0x4008, 0x20).w(0x4009, 0x03);
    }
    t.block(0xC480, 16).w(0xC490, link ? 0x07 : 0x12);
    t.block(0xC4B0, 11).w(0xC4BB, link ? 0x00 : 0x01).w(0xC4BC, 0x0F);
    if (link) {
        t.w(0xC4BD, 0x50).w(0x521B, 0x02).w(0x521C, 0x06).w(0x521D, 0x0A).w(0x5223, 0x02);
        t.w(0x5224, 0x03).w(0x5225, 0x04).w(0x5242, 0x01).w(0x5243, 0x03).w(0x5244, 0x06);
        t.w(0x5245, 0x0A).w(0x5246, 0x0E).w(0x5247, 0x12).w(0x5248, 0x16).w(0x524A, 0x03);
        t.w(0x524E, 0x0C).w(0x5250, 0x0C).w(0x5252, 0x12).w(0x5254, 0x18).w(0x5256, 0x1E);
    } else {
        t.w(0xC4BD, 0x70).w(0x5240, 0x03);
    }
    t.block(0xC500, 87);
    t.repeat(0x3042, 0xF0, 26);
    // The probe rows set these three registers to 0xFF; the values written here replace them for
    // good.
    t.w(0x301B, 0xF0).w(0x301C, 0xF0).w(0x301A, 0xF0);
    t.w(0xC4F8, link ? 0x07 : 0x05).block(0x3600, 19).w(0x3003, 0x35).w(0x3004, 0x32);
    return t.take();
}

// ---- ZeeAnn ZA10S10: register 0x00 selects the bank ------------------------------------------

Steps za10s10_steps() {
    Table t;
    // The 3 ms pause lies inside the probe, which ends with the write to 0x04.
    t.w(0x00, 0x00).w(0xC8, 0x24).pause_ms(3).w(0xC8, 0x20).w(0x04, 0x03);
    t.block(0x05, 3).block(0xCC, 2).block(0x1A, 3).block(0xAB, 2).block(0x1D, 4).block(0x2B, 2);
    t.block(0xC2, 7);
    t.block(0x41, 64).block(0x90, 4);
    // A block belongs to the bank last written to 0x00, and the same register numbers recur in
    // several banks, so blocks must not be moved across a bank row.
    t.w(0x00, 1).block(0x10, 71);
    t.w(0x00, 3).block(0x10, 128);
    t.w(0x00, 2).block(0x04, 16).block(0x36, 12).block(0x94, 25);
    t.w(0x00, 1).block(0xDE, 30);
    // Second pass: later values win.
    t.block(0x70, 4).block(0x36, 39);
    // The second block has 11 registers and stops at 0x40, so 0x41, the twelfth register of the
    // first, ends at 0xB0 instead of its tuning value.
    t.w(0x00, 2).block(0x36, 12).block(0x36, 11).w(0x41, 0xB0);
    return t.take();
}

// ---- OmniVision OV2643 ---------------------------------------------------------------------

Steps ov2643_steps() {
    Table t;
    t.w(0x12, 0x80);
    for (uint32_t reg :
         {0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x18, 0x19, 0x1A, 0x27, 0x35, 0x36, 0x3D, 0xA9}) {
        t.w(reg, Table::tuning_value(reg, 8));
    }
    t.block(0x13, 5).block(0x1B, 5).w(0x12, 0x48);
    t.block(0x40, 59);
    // Second pass over nine registers of the first list. Taking reg + 1 as the key gives them a
    // different value from before, and this later one stands.
    for (uint32_t reg : {0x0C, 0x18, 0x19, 0x1A, 0x27, 0x35, 0x36, 0x3D, 0xA9}) {
        t.w(reg, Table::tuning_value(reg + 1, 8));
    }
    // The first block ends at 0xA8 and the second starts at 0xAA; the register between them, 0xA9,
    // was set by the loop above.
    t.block(0x7B, 46).block(0xAA, 13);
    // These four registers got tuning values in the first loop; the fixed values here must come
    // later to win.
    t.w(0x10, 0x08).w(0x11, 0x00).w(0x0E, 0xB0).w(0x0F, 0x34);
    return t.take();
}

constexpr int64_t kFirstPauseUs = 100000;

}  // namespace

unsigned MT9D111_Init() {
    // The table is built on the first call and reused when the camera is brought up again. With
    // the probe off, run_sequence returns 1 whatever the writes return.
    static const Steps steps = mt9d111_steps();
    static const Family family{MT9D111_reg_write,  4,     1000000, 10000,   nullptr,
                               "MT9D111 Init\r\n", false, 0,       nullptr, nullptr};
    return run_sequence(family, steps);
}

unsigned S5K4AWFX_init() {
    static const Steps thirty = s5k4awfx_steps(kThirtyFps);
    static const Steps twenty = s5k4awfx_steps(kTwentyFps);
    static const Family family{s5k4awfx_word,
                               4,
                               kFirstPauseUs,
                               0,
                               nullptr,
                               nullptr,
                               true,
                               100000,
                               "No Samsung Sensor\r\n",
                               "S5K4AWFx_Init\n"};
    const bool both_channels = g_system.cur_Ch.load(std::memory_order_relaxed) == 3;
    // Chooses the timing of the 1280 x 960 configuration: 30 fps when cur_Ch is 3 or DEFHEIGHT is
    // 720, else 20 fps.
    return run_sequence(family, both_channels || DEFHEIGHT == 720 ? thirty : twenty);
}

unsigned OV2643_init() {
    static const Steps steps = ov2643_steps();
    static const Family family{
        OV2643_reg_write, 4,      kFirstPauseUs, 0, "OmniVision OV2643\n", nullptr, false, 0,
        nullptr,          nullptr};
    return run_sequence(family, steps);
}

unsigned OV10630_init() {
    static const Steps steps = ov10633_steps(false);
    static const Family family{
        OV10630_reg_write,     4, kFirstPauseUs, 0, nullptr, nullptr, true, 0, "No OV10633\r\n",
        "OmniVision OV10633\n"};
    return run_sequence(family, steps);
}

unsigned SerDesOV10630_init() {
    static const Steps steps = ov10633_steps(true);
    // The 10 ms before each write is the one framing difference from the directly wired sensor.
    static const Family family{
        OV10630_reg_write,     4, kFirstPauseUs, 10000, nullptr, nullptr, true, 0, "No OV10633\r\n",
        "OmniVision OV10633\n"};
    return run_sequence(family, steps);
}

unsigned ZeeAnn10S10Init() {
    static const Steps steps = za10s10_steps();
    static const Family family{
        ZA10S10WriteReg,  7, kFirstPauseUs, 0, nullptr, nullptr, true, 0, "No ZA10S10\r\n",
        "ZeeAnn10S10\r\n"};
    return run_sequence(family, steps);
}
