#include "platform/board/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/board/sim_board.h"

namespace board {

namespace {

struct KeyName {
    std::string_view name;
    int code;  // what the recorder's key reader makes of it
};

constexpr KeyName kKeys[] = {
    {"event", 1},       {"play", 2},    {"view", 4},      {"tvout", 2048},
    {"code16", 16},     {"code64", 64}, {"code256", 256}, {"code512", 512},
    {"code1024", 1024}, {"sdcard", 32}, {"parking", 208}, {"audio", 209},
};

// Status word key-field bits of each key code.
struct KeyBits {
    int code;
    uint32_t bits;
};
constexpr KeyBits kKeyBits[] = {
    {1, 0x01},  {256, 0x02}, {16, 0x03},   {2, 0x04},    {512, 0x08},
    {64, 0x0C}, {4, 0x10},   {1024, 0x20}, {2048, 0x30},
};

constexpr int64_t kDefaultHoldUs = 100000;
constexpr int kCardDetectLine = 20;
constexpr int kBatteryLine = 98;

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

bool to_seconds_us(const std::string &s, int64_t &us) {
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1e9) {
        return false;
    }
    us = std::llround(v * 1e6);
    return true;
}

bool to_int(const std::string &s, int64_t &v) {
    char *end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    return !s.empty() && *end == '\0';
}

}  // namespace

bool Scenario::load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error_ = "cannot read " + path;
        error_line_ = 0;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

bool Scenario::parse(std::string_view text) {
    events_.clear();
    error_.clear();
    error_line_ = 0;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        if (!parse_line(line, number)) {
            error_line_ = number;
            events_.clear();
            return false;
        }
    }
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto &a, const auto &b) { return a.time_us < b.time_us; });
    return true;
}

bool Scenario::parse_line(std::string_view line, int number) {
    const auto w = words_of(line);
    if (w.empty()) {
        return true;
    }
    ScenarioEvent e;
    e.line = number;
    if (!to_seconds_us(w[0], e.time_us)) {
        error_ = "bad time '" + w[0] + "'";
        return false;
    }
    if (w.size() < 2) {
        error_ = "event missing";
        return false;
    }
    const std::string &what = w[1];
    const size_t n = w.size();
    const auto on_off = [&](std::string_view on, std::string_view off) {
        if (n == 3 && (w[2] == on || w[2] == off)) {
            e.on = w[2] == on;
            return true;
        }
        error_ = what + " takes " + std::string(on) + " or " + std::string(off);
        return false;
    };
    const auto numbers = [&](size_t first, size_t count) {
        for (size_t i = first; i < first + count; ++i) {
            int64_t v = 0;
            if (i >= n || !to_int(w[i], v)) {
                error_ = what + ": number expected";
                return false;
            }
            e.values.push_back(v);
        }
        return true;
    };
    const auto duration = [&](size_t at, int64_t &us) {
        us = kDefaultHoldUs;
        if (n > at + 1 || (n == at + 1 && !to_seconds_us(w[at], us))) {
            error_ = what + ": bad duration";
            return false;
        }
        return true;
    };
    if (what == "key") {
        const KeyName *key = nullptr;
        for (const auto &k : kKeys) {
            if (n > 2 && w[2] == k.name) {
                key = &k;
            }
        }
        int64_t hold = 0;
        if (key == nullptr) {
            error_ = "unknown key '" + (n > 2 ? w[2] : std::string()) + "'";
            return false;
        }
        if (!duration(3, hold)) {
            return false;
        }
        e.kind = EventKind::key_press;
        e.values = {key->code};
        ScenarioEvent release = e;
        release.kind = EventKind::key_release;
        release.time_us += hold;
        events_.push_back(e);
        events_.push_back(release);
        return true;
    }
    if (what == "power") {
        e.kind = EventKind::power;
        if (!on_off("on", "off"))
            return false;
    } else if (what == "battery") {
        e.kind = EventKind::battery;
        if (!on_off("ok", "low"))
            return false;
    } else if (what == "gio") {
        e.kind = EventKind::gio;
        if (n != 4 || !numbers(2, 2) || e.values[0] < 0 || e.values[0] >= GIO_LINE_COUNT ||
            (e.values[1] != 0 && e.values[1] != 1)) {
            error_ = "gio takes a line 0..103 and a level 0 or 1";
            return false;
        }
    } else if (what == "impact" || what == "tilt") {
        e.kind = what == "impact" ? EventKind::impact : EventKind::tilt;
        int64_t lasting = 0;
        if (!numbers(2, 3) || (what == "tilt" && n != 5) || !duration(5, lasting)) {
            if (error_.empty())
                error_ = what + ": x y z expected";
            return false;
        }
        e.values.push_back(e.time_us + lasting);
    } else if (what == "gps") {
        if (n == 4 && w[2] == "fix" && (w[3] == "on" || w[3] == "off")) {
            e.kind = EventKind::gps_fix;
            e.on = w[3] == "on";
        } else if (n == 4 && w[2] == "route") {
            e.kind = EventKind::gps_route;
            e.text = w[3];
        } else {
            error_ = "gps takes 'fix on|off' or 'route <file>'";
            return false;
        }
    } else if (what == "sensor") {
        e.kind = EventKind::sensor;
        const bool answer_ok = n >= 4 && (w[3] == "present" || w[3] == "absent" || w[3] == "fail");
        if (!answer_ok || !numbers(2, 1) || (w[3] == "fail" ? n != 5 || !numbers(4, 1) : n != 4)) {
            error_ = "sensor takes an address and present, absent or fail <n>";
            return false;
        }
        e.text = w[3];
    } else if (what == "card") {
        const std::string sub = n > 2 ? w[2] : std::string();
        if (sub == "fail" && n == 5 && (w[3] == "eio" || w[3] == "enospc")) {
            e.kind = EventKind::card_fail;
            e.text = w[3];
            int64_t count = 0;
            if (!to_int(w[4], count) || count < 0) {
                error_ = "card fail: count expected";
                return false;
            }
            e.values = {count};
        } else if (sub == "ok" && n == 3) {
            e.kind = EventKind::card_ok;
        } else if (sub == "protect" && n == 4 && (w[3] == "on" || w[3] == "off")) {
            e.kind = EventKind::card_protect;
            e.on = w[3] == "on";
        } else if ((sub == "remove" || sub == "insert") && n == 3) {
            e.kind = EventKind::card_present;
            e.on = sub == "insert";
        } else if (sub == "button" && n == 3) {
            e.kind = EventKind::card_button;
            ScenarioEvent release = e;
            release.kind = EventKind::key_release;
            release.values = {32};
            release.time_us += kDefaultHoldUs;
            events_.push_back(e);
            events_.push_back(release);
            return true;
        } else {
            error_ = "card takes fail eio|enospc <n>, ok, protect on|off, remove, insert, button";
            return false;
        }
    } else if (what == "camera") {
        if (!parse_camera(w, e)) {
            return false;
        }
    } else if (what == "stop" && n == 2) {
        e.kind = EventKind::stop;
    } else {
        error_ = "unknown event '" + what + "'";
        return false;
    }
    events_.push_back(e);
    return true;
}

bool Scenario::parse_camera(const std::vector<std::string> &words, ScenarioEvent &e) {
    if (words.size() != 3 ||
        (words[2] != "moving" && words[2] != "still" && words[2] != "stopped")) {
        error_ = "camera takes moving, still or stopped";
        return false;
    }
    e.kind = EventKind::camera;
    e.text = words[2];
    return true;
}

ScenarioRunner::ScenarioRunner(Board &board, std::vector<ScenarioEvent> events)
    : board_(board), events_(std::move(events)) {}

void ScenarioRunner::apply_until(int64_t t_us) {
    while (next_ < events_.size() && events_[next_].time_us <= t_us) {
        apply(events_[next_++]);
    }
}

void ScenarioRunner::run(const std::atomic<bool> &quit) {
    Clock &clock = board_.clock();
    while (!quit.load() && !finished()) {
        const int64_t now = clock.monotonic_us();
        apply_until(now);
        if (finished()) {
            break;
        }
        // Short steps so a quit request is seen within about 50 ms of host time.
        const int64_t step = std::max<int64_t>(1000, static_cast<int64_t>(50000 * clock.scale()));
        clock.sleep_us(std::min(events_[next_].time_us - now, step));
    }
}

void ScenarioRunner::apply(const ScenarioEvent &e) {
    VeskDriver &vesk = board_.vesk();
    switch (e.kind) {
        case EventKind::key_press:
        case EventKind::key_release: {
            const int code = static_cast<int>(e.values.at(0));
            const bool down = e.kind == EventKind::key_press;
            if (code == 32) {
                vesk.set_sd_button(down);
            } else if (code == 208 || code == 209) {
                board_.user_gpio().set_value(down ? code : 0);
            }
            for (const auto &k : kKeyBits) {
                if (k.code == code) {
                    vesk.set_key_field_bits(down ? k.bits : 0);
                }
            }
            break;
        }
        case EventKind::power:
            vesk.set_power_on(e.on);
            break;
        case EventKind::battery:
            board_.gio().set_input(kBatteryLine, e.on ? 1 : 0);
            break;
        case EventKind::gio:
            board_.gio().set_input(static_cast<int>(e.values[0]), static_cast<int>(e.values[1]));
            break;
        case EventKind::impact:
            vesk.set_impact(static_cast<int>(e.values[0]), static_cast<int>(e.values[1]),
                            static_cast<int>(e.values[2]), e.values[3]);
            break;
        case EventKind::tilt:
            vesk.set_accel(static_cast<int>(e.values[0]), static_cast<int>(e.values[1]),
                           static_cast<int>(e.values[2]));
            break;
        case EventKind::gps_fix:
        case EventKind::gps_route:
            break;  // the GPS feeder acts on these
        case EventKind::sensor: {
            const auto addr = static_cast<uint32_t>(e.values[0]);
            if (e.text == "absent") {
                vesk.remove_i2c_device(addr);
            } else {
                const bool fails = e.text == "fail";
                vesk.set_i2c_device(
                    addr, fails ? I2cAnswer::fail_then_acknowledge : I2cAnswer::acknowledge,
                    fails ? static_cast<int>(e.values[1]) : 0);
            }
            break;
        }
        case EventKind::card_fail:
            board_.card().fail_writes_after(static_cast<int>(e.values[0]),
                                            e.text == "eio" ? WriteFault::eio : WriteFault::enospc);
            break;
        case EventKind::card_ok:
            board_.card().clear_faults();
            break;
        case EventKind::card_protect:
            board_.card().set_write_protected(e.on);
            break;
        case EventKind::card_present:
            board_.card().set_removed(!e.on);
            break;
        case EventKind::card_button:
            board_.gio().set_input(kCardDetectLine, 1);
            vesk.set_sd_button(true);
            break;
        case EventKind::stop:
            board_.request_stop();
            break;
        case EventKind::camera:
            board_.camera().set_motion(e.text == "moving" ? CameraMotion::moving
                                       : e.text == "still" ? CameraMotion::still
                                                           : CameraMotion::stopped);
            break;
    }
}

}  // namespace board
