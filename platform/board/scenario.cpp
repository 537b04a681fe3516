/*
 * Turns a text of timed lines into a sorted list of events and plays that list against a simulated
 * board. Scenario::parse cuts the text into lines, and parse_line picks a parser from
 * kEventParsers by the second word; the parser fills one ScenarioEvent through LineParse. The
 * order in which a parser appends to values is the contract with ScenarioRunner::apply, which
 * reads them by index, so the two must change together. ScenarioRunner::run follows the board's
 * clock, applying due events and ticking the GPS source between them until both are used up or
 * quit is set.
 */
#include "platform/board/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

#include "platform/board/parsing.h"
#include "platform/board/screen.h"
#include "platform/board/sim_board.h"

namespace board {

namespace {

struct KeyName {
    std::string_view name;
    int code;  // what the recorder's key reader makes of it
};

constexpr int kSdButtonCode = 32;

constexpr KeyName kKeys[] = {
    {"event", 1},       {"play", 2},
    {"view", 4},        {"tvout", 2048},
    {"code16", 16},     {"code64", 64},
    {"code256", 256},   {"code512", 512},
    {"code1024", 1024}, {"sdcard", kSdButtonCode},
    {"parking", 208},   {"audio", 209},
};

// Status word key-field bits of each key code.
struct KeyBits {
    int code;
    uint32_t bits;
};
// Codes 32, 208 and 209 have no entry: apply sends them to the card button and the user GPIO
// instead.
constexpr KeyBits kKeyBits[] = {
    {1, 0x01},  {256, 0x02}, {16, 0x03},   {2, 0x04},    {512, 0x08},
    {64, 0x0C}, {4, 0x10},   {1024, 0x20}, {2048, 0x30},
};

// 0.1 s, used for a key or impact line without a duration and for the card button.
constexpr int64_t kDefaultHoldUs = 100000;
constexpr int kCardDetectLine = 20;
constexpr int kBatteryLine = 98;
// Bounds times and durations alike. 1e9 s is 1e15 microseconds, so a time plus a duration stays
// far inside int64_t.
constexpr double kLatestEventSeconds = 1e9;
// Accelerometer readings are 10-bit counts, given signed or as the raw field.
constexpr int64_t kLowestCount = -512;
// The range joins both forms: -512..511 signed and 0..1023 raw.
constexpr int64_t kHighestCount = 1023;
constexpr int64_t kHighestI2cAddress = 0xFF;
// apply narrows these counts to int, so a larger number has to be refused while parsing.
constexpr int64_t kMostWrites = std::numeric_limits<int>::max();

// Spelled out so the result does not depend on the locale. Counting '\r' as space lets lines
// ending in CRLF parse like the others.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The words are views into line, so the text must outlive them.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_space(line[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < line.size() && !is_space(line[pos])) {
            ++pos;
        }
        // Trailing blanks leave pos equal to start at the end of the line; without this test they
        // would add an empty word.
        if (pos > start) {
            words.push_back(line.substr(start, pos - start));
        }
    }
    return words;
}

// One scenario line on its way to events: its words, the event taking shape (time and line
// set), and where finished events and the error go.
class LineParse {
  public:
    // Keeps references to the event list and the error text, so both must outlive this object.
    LineParse(std::vector<std::string_view> words, ScenarioEvent event,
              std::vector<ScenarioEvent> &events, std::string &error)
        : w(std::move(words)), e(std::move(event)), events_(events), error_(error) {}

    const std::vector<std::string_view> w;  // w[0] the time, w[1] the event word
    ScenarioEvent e;

    size_t size() const { return w.size(); }
    // An index past the end gives an empty word, which lets parsers compare optional words without
    // checking the size first.
    std::string_view word(size_t i) const { return i < w.size() ? w[i] : std::string_view(); }
    // Needs at least two words; parse_line makes sure of that before it builds a LineParse.
    std::string event_word() const { return std::string(w[1]); }

    // Returns false so that a parser can report and leave in one return statement.
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    // The event and, where it has one, its release a hold later.
    bool done() {
        events_.push_back(e);
        return true;
    }
    // Appends the press and a copy turned into its release. A press at 2 s held 0.5 s gives events
    // at 2000000 and 2500000; the release may then belong after events of later lines, which the
    // sort in Scenario::parse settles. With a hold of 0 both share one time and the press stays
    // first.
    bool done_with_release(int64_t code, int64_t hold_us) {
        ScenarioEvent release = e;
        release.kind = EventKind::key_release;
        release.values = {code};
        release.time_us += hold_us;
        events_.push_back(e);
        events_.push_back(release);
        return true;
    }

    // Word i appended to the event's values, as a number in [min, max].
    bool number(size_t i, std::string_view field, int64_t min, int64_t max) {
        if (i >= w.size()) {
            return fail(event_word() + ": " + std::string(field) + " expected");
        }
        int64_t v = 0;
        if (!read_number(event_word() + " " + std::string(field), w[i], min, max, v, error_,
                         true)) {
            return false;
        }
        // Values land in the order of the calls, and that position is the index apply uses.
        e.values.push_back(v);
        return true;
    }
    // The only word after the event word, one of two: sets on.
    bool on_off(std::string_view on, std::string_view off) {
        if (w.size() == 3 && (w[2] == on || w[2] == off)) {
            e.on = w[2] == on;
            return true;
        }
        return fail(event_word() + " takes " + std::string(on) + " or " + std::string(off));
    }
    // The optional last word at `at`: a time in seconds, kDefaultHoldUs without it.
    bool duration(size_t at, int64_t &us) {
        // For a key line `at` is 3: "2 key play" has three words and keeps the default, a fourth
        // word is read as seconds, and a fifth is an error.
        us = kDefaultHoldUs;
        if (w.size() > at + 1) {
            return fail(event_word() + ": bad duration");
        }
        return w.size() < at + 1 || seconds(event_word() + " duration", w[at], us, error_);
    }

    // Static because parse_line needs it for the time word before there is a LineParse.
    static bool seconds(const std::string &field, std::string_view text, int64_t &us,
                        std::string &error) {
        double v = 0;
        if (!read_number(field, text, 0.0, kLatestEventSeconds, v, error)) {
            return false;
        }
        // Rounds rather than truncates, because most decimal fractions have no exact binary form.
        // 1.5 becomes 1500000.
        us = std::llround(v * 1e6);
        return true;
    }

  private:
    std::vector<ScenarioEvent> &events_;
    std::string &error_;
};

bool parse_key(LineParse &p) {
    const KeyName *key = nullptr;
    for (const auto &k : kKeys) {
        if (p.word(2) == k.name) {
            key = &k;
        }
    }
    // A missing key name arrives as an empty word, matches no entry and is reported here too.
    if (key == nullptr) {
        return p.fail("unknown key " + quoted(p.word(2)));
    }
    int64_t hold = 0;
    if (!p.duration(3, hold)) {
        return false;
    }
    p.e.kind = EventKind::key_press;
    p.e.values = {key->code};
    return p.done_with_release(key->code, hold);
}

bool parse_power(LineParse &p) {
    p.e.kind = EventKind::power;
    return p.on_off("on", "off") && p.done();
}

// "ok" sets on, which apply turns into level 1 on the battery line; "low" gives level 0.
bool parse_battery(LineParse &p) {
    p.e.kind = EventKind::battery;
    return p.on_off("ok", "low") && p.done();
}

// The level word of a line whose reads fail.
constexpr int64_t kGioFailing = -1;

bool parse_gio(LineParse &p) {
    p.e.kind = EventKind::gio;
    if (p.size() != 4) {
        return p.fail("gio takes a line 0..103 and a level 0 or 1, or fail");
    }
    if (!p.number(2, "line", 0, GIO_LINE_COUNT - 1)) {
        return false;
    }
    // The failing mark takes the place of the level in values[1]. Being -1, it cannot be mistaken
    // for level 0 or 1.
    if (p.word(3) == "fail") {
        p.e.values.push_back(kGioFailing);
        return p.done();
    }
    return p.number(3, "level", 0, 1) && p.done();
}

// impact x y z [seconds] and tilt x y z.
bool parse_reading(LineParse &p, EventKind kind) {
    p.e.kind = kind;
    int64_t lasting = 0;
    // Words 2, 3 and 4 become values[0] to values[2]. A missing axis is reported by number under
    // its own name.
    for (const auto &[at, axis] : {std::pair{2u, "x"}, {3u, "y"}, {4u, "z"}}) {
        if (!p.number(at, axis, kLowestCount, kHighestCount)) {
            return false;
        }
    }
    // Tilt takes no duration, so it must end after z. The duration call below then just yields the
    // default, and apply does not read the end time for a tilt.
    if (kind == EventKind::tilt && p.size() != 5) {
        return p.fail("tilt: x y z expected");
    }
    if (!p.duration(5, lasting)) {
        return false;
    }
    // values[3] is the moment the reading ends, not its length: an impact at 2 s lasting 0.5 s
    // stores 2500000, and one without a duration stores 2100000.
    p.e.values.push_back(p.e.time_us + lasting);
    return p.done();
}

bool parse_impact(LineParse &p) {
    return parse_reading(p, EventKind::impact);
}

bool parse_tilt(LineParse &p) {
    return parse_reading(p, EventKind::tilt);
}

// A decimal number in [min, max] as millionths; false when it is none.
bool read_micro(std::string_view word, double min, double max, int64_t &out) {
    // strtod needs a terminated string, which a view into the line is not.
    const std::string text(word);
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is written as a negation so that NaN, which fails every comparison, is
    // refused. The check on end refuses characters left after the number.
    if (text.empty() || end != text.c_str() + text.size() || !(v >= min && v <= max)) {
        return false;
    }
    // -33.5 becomes -33500000.
    out = std::llround(v * 1e6);
    return true;
}

// "YYYY-MM-DD" "hh:mm:ss" as UTC seconds since 1970.
bool read_utc(std::string_view date, std::string_view time, int64_t &out) {
    const std::string d(date), t(time);
    tm u{};
    char tail = 0;
    // The trailing %c catches leftovers: a clean date converts exactly three fields, while
    // "2024-03-05x" converts four and is refused.
    if (std::sscanf(d.c_str(), "%4d-%2d-%2d%c", &u.tm_year, &u.tm_mon, &u.tm_mday, &tail) != 3 ||
        std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &u.tm_hour, &u.tm_min, &u.tm_sec, &tail) != 3 ||
        u.tm_year < 1970 || u.tm_year > 2099 || u.tm_mon < 1 || u.tm_mon > 12 || u.tm_mday < 1 ||
        u.tm_mday > 31 || u.tm_hour > 23 || u.tm_min > 59 || u.tm_sec > 59) {
        return false;
    }
    // tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2. timegm reads
    // the fields as UTC, whatever the host's time zone.
    u.tm_year -= 1900;
    u.tm_mon -= 1;
    out = static_cast<int64_t>(timegm(&u));
    return true;
}

bool parse_gps_drive(LineParse &p) {
    p.e.kind = EventKind::gps_drive;
    // The four numbers are kept as millionths so that they fit the event's integer values; apply
    // divides them by 1e6 again.
    int64_t v[4] = {};
    static constexpr struct {
        const char *name;
        double min, max;
    } kFields[] = {{"latitude", -89.0, 89.0},
                   {"longitude", -180.0, 180.0},
                   {"knots", 0.0, 1000.0},
                   {"course", 0.0, 360.0}};
    for (size_t i = 0; i < 4; ++i) {
        // Words 3 to 6 hold the numbers, and words 7 and 8 the date and the time. parse_gps has
        // already checked that there are nine words.
        if (!read_micro(p.word(i + 3), kFields[i].min, kFields[i].max, v[i])) {
            return p.fail(std::string("gps drive: ") + kFields[i].name + " expected");
        }
    }
    int64_t utc = 0;
    if (!read_utc(p.word(7), p.word(8), utc)) {
        return p.fail("gps drive: start date and time expected as YYYY-MM-DD hh:mm:ss");
    }
    p.e.values = {v[0], v[1], v[2], v[3], utc};
    return p.done();
}

bool parse_gps(LineParse &p) {
    if (p.size() == 9 && p.word(2) == "drive") {
        return parse_gps_drive(p);
    }
    if (p.size() == 4 && p.word(2) == "fix" && (p.word(3) == "on" || p.word(3) == "off")) {
        p.e.kind = EventKind::gps_fix;
        p.e.on = p.word(3) == "on";
    } else if (p.size() == 4 && p.word(2) == "route") {
        p.e.kind = EventKind::gps_route;
        // Only the path is stored. The route file is read when the event is applied, so a missing
        // file does not fail the load.
        p.e.text = p.word(3);
    } else {
        return p.fail(
            "gps takes 'fix on|off', 'route <file>' or 'drive <lat> <lon> <knots> "
            "<course> <YYYY-MM-DD> <hh:mm:ss>'");
    }
    return p.done();
}

bool parse_sensor(LineParse &p) {
    p.e.kind = EventKind::sensor;
    const std::string_view answer = p.word(3);
    const bool fails = answer == "fail";
    // "fail" needs a count after it and so five words; the other two answers take four.
    if (!(answer == "present" || answer == "absent" || fails) || p.size() != (fails ? 5u : 4u)) {
        return p.fail("sensor takes an address and present, absent or fail <n>");
    }
    p.e.text = answer;
    // The address becomes values[0]. values[1] exists only for "fail", and apply reads it only
    // then.
    return p.number(2, "address", 0, kHighestI2cAddress) &&
           (!fails || p.number(4, "failures", 0, kMostWrites)) && p.done();
}

bool parse_card(LineParse &p) {
    const std::string_view sub = p.word(2);
    const size_t n = p.size();
    // A form with the wrong number of words matches no branch and ends at the usage message below.
    if (sub == "fail" && n == 5 && (p.word(3) == "eio" || p.word(3) == "enospc")) {
        p.e.kind = EventKind::card_fail;
        p.e.text = p.word(3);
        return p.number(4, "fail count", 0, kMostWrites) && p.done();
    }
    if (sub == "ok" && n == 3) {
        p.e.kind = EventKind::card_ok;
    } else if (sub == "protect" && n == 4 && (p.word(3) == "on" || p.word(3) == "off")) {
        p.e.kind = EventKind::card_protect;
        p.e.on = p.word(3) == "on";
    } else if ((sub == "remove" || sub == "insert") && n == 3) {
        p.e.kind = EventKind::card_present;
        p.e.on = sub == "insert";
    } else if (sub == "button" && n == 3) {
        p.e.kind = EventKind::card_button;
        // The press is a card_button event, but its release is an ordinary key_release with the
        // button's code, 0.1 s later. The release lets the button go and leaves the card detect
        // line as the press set it.
        return p.done_with_release(kSdButtonCode, kDefaultHoldUs);
    } else {
        return p.fail("card takes fail eio|enospc <n>, ok, protect on|off, remove, insert, button");
    }
    return p.done();
}

bool parse_camera(LineParse &p) {
    const std::string_view state = p.word(2);
    // The word has to be checked here, because apply takes whatever is not "moving" or "still" as
    // stopped.
    if (p.size() != 3 || (state != "moving" && state != "still" && state != "stopped")) {
        return p.fail("camera takes moving, still or stopped");
    }
    p.e.kind = EventKind::camera;
    p.e.text = state;
    return p.done();
}

bool parse_screen(LineParse &p) {
    // The name is checked while loading; the picture is written when the event is applied.
    if (p.size() != 3 || !valid_screen_name(p.word(2))) {
        return p.fail("screen takes a file path inside the root");
    }
    p.e.kind = EventKind::screen;
    p.e.text = p.word(2);
    return p.done();
}

bool parse_stop(LineParse &p) {
    p.e.kind = EventKind::stop;
    return p.size() == 2 ? p.done() : p.fail("stop takes nothing after it");
}

// Maps the second word of a line to its parser. A new kind of event needs an entry here and a case
// in ScenarioRunner::apply.
constexpr struct {
    std::string_view word;
    bool (*parse)(LineParse &);
} kEventParsers[] = {
    {"key", parse_key},       {"power", parse_power},   {"battery", parse_battery},
    {"gio", parse_gio},       {"impact", parse_impact}, {"tilt", parse_tilt},
    {"gps", parse_gps},       {"sensor", parse_sensor}, {"card", parse_card},
    {"camera", parse_camera}, {"stop", parse_stop},     {"screen", parse_screen},
};

}  // namespace

bool Scenario::load(const std::string &path) {
    std::string text;
    if (read_regular_file(path, text, error_) != 0) {
        error_ = "cannot read scenario " + error_;
        error_line_ = 0;
        events_.clear();
        return false;
    }
    return parse(text);
}

// All or nothing: the first bad line sets error_line_ and drops the events gathered so far. Blank
// and comment lines count too, so the number matches what an editor shows.
bool Scenario::parse(std::string_view text) {
    events_.clear();
    error_.clear();
    error_line_ = 0;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then passes the size and
        // the loop ends.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        // A '#' starts a comment anywhere, even inside a word, so a file path in a scenario cannot
        // contain one.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        if (!parse_line(line, number)) {
            error_line_ = number;
            events_.clear();
            return false;
        }
    }
    // apply_until stops at the first event that is not yet due, so the list must be in time order.
    // The stable sort keeps events of equal time in the order they were added.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto &a, const auto &b) { return a.time_us < b.time_us; });
    return true;
}

bool Scenario::parse_line(std::string_view line, int number) {
    auto words = words_of(line);
    // A blank line, or one holding just a comment, is valid and adds nothing.
    if (words.empty()) {
        return true;
    }
    ScenarioEvent e;
    e.line = number;
    if (!LineParse::seconds("time", words[0], e.time_us, error_)) {
        return false;
    }
    if (words.size() < 2) {
        error_ = "event missing";
        return false;
    }
    for (const auto &event : kEventParsers) {
        if (event.word == words[1]) {
            // words is moved from here, so the loop must not go on to compare words[1] again; the
            // return on the next line sees to that.
            LineParse p(std::move(words), std::move(e), events_, error_);
            return event.parse(p);
        }
    }
    error_ = "unknown event " + quoted(words[1]);
    return false;
}

ScenarioRunner::ScenarioRunner(Board &board, std::vector<ScenarioEvent> events)
    : board_(board), events_(std::move(events)), gps_(board.gps()) {}

// Plays each event due by t_us once, with next_ marking the first one not yet played. For an event
// at 5000000 the GPS source is first ticked to 4999999, then the event is applied, and the last
// tick brings it up to t_us. Events that are overdue together still go out in order.
void ScenarioRunner::apply_until(int64_t t_us) {
    while (next_ < events_.size() && events_[next_].time_us <= t_us) {
        // The receiver's seconds before the event go out first; one at the event's time
        // already follows it.
        gps_.tick(events_[next_].time_us - 1);
        apply(events_[next_++]);
    }
    gps_.tick(t_us);
}

void ScenarioRunner::run(const std::atomic<bool> &quit) {
    Clock &clock = board_.clock();
    while (!quit.load() && (!finished() || gps_.active())) {
        const int64_t now = clock.monotonic_us();
        apply_until(now);
        // apply_until may just have played the last event; leaving here spares a pointless sleep.
        if (finished() && !gps_.active()) {
            break;
        }
        // Short steps so a quit request is seen within about 50 ms of host time.
        const int64_t step = std::max<int64_t>(1000, static_cast<int64_t>(50000 * clock.scale()));
        // Sentences closer than about a millisecond of host time go out together, so a route
        // faster than any line never keeps this thread spinning.
        const int64_t gps_step =
            std::clamp<int64_t>(static_cast<int64_t>(1000 * clock.scale()), 1000, 10000);
        // With no events left, the largest value lets the GPS time or the step below decide the
        // wait.
        int64_t next = finished() ? std::numeric_limits<int64_t>::max() : events_[next_].time_us;
        if (gps_.active()) {
            // A sentence due sooner than gps_step from now waits until then. At scale 1 that is
            // 1000 microseconds of board time; at scale 100 the clamp holds it to 10000.
            next = std::min(next, std::max(gps_.next_us(), now + gps_step));
        }
        // The wait ends at the next due time or after one step, whichever comes first. At scale 1,
        // an event 20 ms away sleeps 20000 and one 3 s away sleeps 50000. Time already past gives
        // 0, not a negative sleep.
        clock.sleep_us(std::max<int64_t>(0, std::min(next - now, step)));
    }
    // Reached on a quit request as well as after the last event.
    gps_.end_overrun();
}

// Reads values by fixed index without checking them again, so events must have the layout their
// parser gave them.
void ScenarioRunner::apply(const ScenarioEvent &e) {
    VeskDriver &vesk = board_.vesk();
    switch (e.kind) {
        case EventKind::key_press:
        case EventKind::key_release: {
            const int code = static_cast<int>(e.values.at(0));
            const bool down = e.kind == EventKind::key_press;
            if (code == kSdButtonCode) {
                vesk.set_sd_button(down);
            } else if (code == 208 || code == 209) {
                // These two codes go out as the GPIO value itself, and the release sets 0.
                board_.user_gpio().set_value(down ? code : 0);
            }
            for (const auto &k : kKeyBits) {
                if (k.code == code) {
                    // A release passes 0 whichever key it ends. Codes without an entry in kKeyBits
                    // leave the field alone.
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
            if (e.values[1] == kGioFailing) {
                board_.gio().set_failing(static_cast<int>(e.values[0]));
            } else {
                board_.gio().set_input(static_cast<int>(e.values[0]),
                                       static_cast<int>(e.values[1]));
            }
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
            gps_.fix(e.on);
            break;
        case EventKind::gps_route: {
            std::string text, error;
            // A route that cannot be read is reported on stderr and skipped; the rest of the
            // scenario goes on.
            if (read_regular_file(e.text, text, error) != 0) {
                std::fprintf(stderr, "gps route: %s\n", error.c_str());
                break;
            }
            // Passes the scheduled time, not the current one, so an event applied a little late
            // does not shift the route.
            gps_.route(text, e.time_us);
            break;
        }
        case EventKind::gps_drive:
            gps_.drive(
                {static_cast<double>(e.values[0]) / 1e6, static_cast<double>(e.values[1]) / 1e6,
                 static_cast<double>(e.values[2]) / 1e6, static_cast<double>(e.values[3]) / 1e6,
                 e.values[4]},
                e.time_us);
            break;
        case EventKind::sensor: {
            const auto addr = static_cast<uint32_t>(e.values[0]);
            if (e.text == "absent") {
                vesk.remove_i2c_device(addr);
            } else {
                const bool fails = e.text == "fail";
                // For "present" the failure count is 0, since that form has no values[1].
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
            // The event says whether the card is present and the card wants to know whether it is
            // removed, hence the negation.
            board_.card().set_removed(!e.on);
            break;
        case EventKind::card_button:
            board_.gio().set_input(kCardDetectLine, 1);
            vesk.set_sd_button(true);
            break;
        case EventKind::stop:
            // This only passes the request to the board; the loop in run ends by its own
            // conditions.
            board_.request_stop();
            break;
        case EventKind::camera:
            board_.camera().set_motion(e.text == "moving"  ? CameraMotion::moving
                                       : e.text == "still" ? CameraMotion::still
                                                           : CameraMotion::stopped);
            break;
        case EventKind::screen: {
            std::string error;
            // As with a GPS route, a failure is printed and the run continues.
            if (write_screen(board_, e.text, error) != 0) {
                std::fprintf(stderr, "screen: %s\n", error.c_str());
            }
            break;
        }
    }
}

}  // namespace board
