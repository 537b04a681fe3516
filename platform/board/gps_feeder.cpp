/*
 * Turns a route text or a straight drive into timed sentences and hands them to the GPS port as
 * board time passes. route() and drive() each replace the source and restart the schedule; until
 * one of them has run, tick() sends nothing. From then on tick() asks second() for one second's
 * sentences at a time, joins those that are due and passes them to send(), which counts the bytes
 * the port does not take. The fix flag is read when a second is built, so a change of fix shows
 * from the next second on, not within the current one.
 */
#include "platform/board/gps_feeder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>

#include "platform/board/devices.h"

namespace board {

namespace {

constexpr int64_t kSecondUs = 1000000;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;
constexpr double kPi = 3.14159265358979323846;

// Degrees as NMEA ddmm.mmmm (dddmm.mmmm with three degree digits) and its hemisphere.
std::string nmea_angle(double deg, int degree_digits, char positive, char negative) {
    // The sign is left to the hemisphere letter, chosen from deg itself: -0.5 with two degree
    // digits becomes "0030.0000,S", although its whole part is 0.
    const double a = std::fabs(deg);
    const int whole = static_cast<int>(a);
    const double minutes = (a - whole) * 60.0;
    char text[40];
    // Width 7 gives the minutes two digits before the point, so 48.1173 becomes "4807.0380" and
    // not "487.0380".
    std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degree_digits, whole, minutes,
                  deg < 0 ? negative : positive);
    return text;
}

struct Utc {
    char time[32];
    char date[32];
};

Utc utc_fields(int64_t sec) {
    const time_t t = static_cast<time_t>(sec);
    tm u{};
    gmtime_r(&t, &u);
    Utc out{};
    std::snprintf(out.time, sizeof out.time, "%02d%02d%02d.000", u.tm_hour, u.tm_min, u.tm_sec);
    // tm_mon counts from 0 and tm_year from 1900: for 2024 tm_year is 124, printed as 24.
    std::snprintf(out.date, sizeof out.date, "%02d%02d%02d", u.tm_mday, u.tm_mon + 1,
                  u.tm_year % 100);
    return out;
}

bool is_rmc(const std::string &line) {
    return line.compare(0, 6, "$GPRMC") == 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The time field of an RMC line ("hhmmss" and an optional ".fff"): the whole second and the
// fraction in microseconds; nothing for a line without a well-formed time.
struct RmcTime {
    std::string second;
    int64_t fraction_us;
};

std::optional<RmcTime> rmc_time(const std::string &line) {
    // 13 characters are "$GPRMC", the comma and six digits, the shortest line that can hold a
    // time.
    if (!is_rmc(line) || line.size() < 13 || line[6] != ',') {
        return std::nullopt;
    }
    // Ends at the next comma or at the checksum's star, so a line cut off after the time still
    // yields it.
    const std::string field = line.substr(7, line.find_first_of(",*", 7) - 7);
    if (field.size() < 6 || !std::all_of(field.begin(), field.begin() + 6, is_digit)) {
        return std::nullopt;
    }
    int64_t fraction_us = 0;
    if (field.size() > 6) {
        if (field[6] != '.') {
            return std::nullopt;
        }
        // Each digit is worth a tenth of the one before: ".025" adds 0, 2 x 10000 and 5 x 1000,
        // giving 25000. From the seventh digit on unit is 0, so finer digits are checked but add
        // nothing.
        int64_t unit = kSecondUs;
        for (size_t i = 7; i < field.size(); ++i) {
            if (!is_digit(field[i])) {
                return std::nullopt;
            }
            unit /= 10;
            fraction_us += (field[i] - '0') * unit;
        }
    }
    return RmcTime{field.substr(0, 6), fraction_us};
}

// An RMC line that repeats the time of the RMC opening its second.
bool repeats_second(const std::string &opening, const std::string &line) {
    if (!is_rmc(line)) {
        return false;
    }
    const std::optional<RmcTime> first = rmc_time(opening);
    const std::optional<RmcTime> again = rmc_time(line);
    // Only hhmmss is compared. If either line has no readable time the answer is false, so in
    // route() such an RMC opens a second of its own.
    return first && again && first->second == again->second;
}

// A second's sentences, spread evenly across it; a repeated RMC at its own fraction; none
// before the one ahead of it.
std::vector<GpsFeeder::Timed> spread(const std::vector<std::string> &lines) {
    std::vector<GpsFeeder::Timed> out;
    const auto n = static_cast<int64_t>(lines.size());
    for (int64_t i = 0; i < n; ++i) {
        const std::string &line = lines[static_cast<size_t>(i)];
        // Multiplying before dividing keeps the microseconds: three sentences go out at 0, 333333
        // and 666666.
        int64_t at = i * kSecondUs / n;
        // The first line would match itself, so it is left out and stays at 0, the second's start,
        // which tick() relies on.
        if (i > 0 && repeats_second(lines.front(), line)) {
            at = rmc_time(line)->fraction_us;
        }
        if (!out.empty()) {
            // Keeps the times from running backwards: a repeated RMC at .025 in third place of
            // four is raised from 25000 to the 250000 of the line ahead.
            at = std::max(at, out.back().at_us);
        }
        out.push_back({line, at});
    }
    return out;
}

}  // namespace

std::string nmea_sentence(const std::string &body) {
    unsigned sum = 0;
    for (const char c : body) {
        // The checksum covers the body alone, without '$' and '*'. The cast keeps the sum within
        // one byte, hence two hex digits.
        sum ^= static_cast<unsigned char>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

void GpsFeeder::route(const std::string &text, int64_t now_us) {
    std::vector<std::vector<std::string>> seconds;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        // The first line opens a second whatever it is. front() is valid because every new group
        // gets its line right below.
        if (seconds.empty() || (is_rmc(line) && !repeats_second(seconds.back().front(), line))) {
            seconds.emplace_back();
        }
        seconds.back().push_back(line + "\r\n");
    }
    route_.clear();
    for (const auto &lines : seconds) {
        route_.push_back(spread(lines));
    }
    driving_ = false;
    active_ = !route_.empty();
    // The first sentence is due at once. With part_ at 0 the next tick() builds a fresh second, so
    // what is left in current_ from an earlier source is not sent.
    start_us_ = next_us_ = now_us;
    sent_ = 0;
    part_ = 0;
}

void GpsFeeder::drive(const GpsDrive &d, int64_t now_us) {
    drive_ = d;
    driving_ = true;
    route_.clear();
    active_ = true;
    start_us_ = next_us_ = now_us;
    sent_ = 0;
    part_ = 0;
}

std::vector<GpsFeeder::Timed> GpsFeeder::second(int64_t k) const {
    if (!driving_) {
        // An empty result is how tick() learns that the route is over; a drive has no such end.
        if (k >= static_cast<int64_t>(route_.size())) {
            return {};
        }
        if (fix_) {
            return route_[static_cast<size_t>(k)];
        }
        // The route's own lines for this second are skipped, not postponed: when the fix returns,
        // the route has moved on.
        return spread({nmea_sentence("GPRMC,,V,,,,,,,,,,N")});
    }
    const Utc u = utc_fields(drive_.utc_sec + k);
    if (!fix_) {
        return spread(
            {nmea_sentence(std::string("GPRMC,") + u.time + ",V,,,,,,," + u.date + ",,,N")});
    }
    // Distance is worked out from the start each time, so rounding does not add up. At 10 knots, k
    // = 60 gives about 308.7 m, or 0.00277 degrees of latitude when heading north.
    const double metres = drive_.knots * kMetresPerSecondPerKnot * static_cast<double>(k);
    const double c = drive_.course * kPi / 180.0;
    const double lat = drive_.lat_deg + metres * std::cos(c) / kMetresPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long as at the equator.
    const double lon =
        drive_.lon_deg + metres * std::sin(c) / (kMetresPerDegree * std::cos(lat * kPi / 180.0));
    const std::string la = nmea_angle(lat, 2, 'N', 'S');
    const std::string lo = nmea_angle(lon, 3, 'E', 'W');
    char motion[48];
    std::snprintf(motion, sizeof motion, "%.1f,%.2f", drive_.knots, drive_.course);
    return spread({
        nmea_sentence(std::string("GPRMC,") + u.time + ",A," + la + "," + lo + "," + motion + "," +
                      u.date + ",,,A"),
        nmea_sentence(std::string("GPGGA,") + u.time + "," + la + "," + lo +
                      ",1,08,0.9,50.0,M,20.0,M,,"),
    });
}

void GpsFeeder::tick(int64_t now_us) {
    // Everything due goes to the port in one write: a route faster than the line costs one
    // call per tick, however many sentences it holds.
    std::string due;
    // A late tick catches up. With two sentences a second from time 0, a first tick at 1.2 s sends
    // those of 0, 0.5 and 1.0 s and leaves next_us_ at 1.5 s.
    while (active_ && next_us_ <= now_us) {
        if (part_ == 0) {
            current_ = second(sent_);
            if (current_.empty()) {
                active_ = false;
                break;
            }
        }
        due += current_[part_].text;
        // Counted from the start and taken before sent_ moves on, so late ticks do not shift the
        // schedule.
        const int64_t second_us = start_us_ + sent_ * kSecondUs;
        if (++part_ == current_.size()) {
            part_ = 0;
            ++sent_;
            next_us_ = second_us + kSecondUs;
        } else {
            next_us_ = second_us + current_[part_].at_us;
        }
    }
    send(due, now_us);
}

void GpsFeeder::send(const std::string &bytes, int64_t now_us) {
    // While the port is not ready the sentences are discarded without being counted, and a running
    // overrun stays open.
    if (bytes.empty() || !port_.ready()) {
        return;
    }
    const ssize_t n = port_.feed(bytes);
    // A negative result counts as nothing taken, so the whole write is lost.
    const auto taken = static_cast<size_t>(std::max<ssize_t>(n, 0));
    if (taken == bytes.size()) {
        end_overrun();
        return;
    }
    // overrun_ doubles as the flag of a running overrun: the start is logged once, and only a
    // write taken whole ends it.
    if (overrun_ == 0) {
        std::fprintf(stderr,
                     "board: GPS port full at %.3f s of board time, dropping what does not fit\n",
                     static_cast<double>(now_us) / 1e6);
    }
    const auto lost = static_cast<int64_t>(bytes.size() - taken);
    overrun_ += lost;
    dropped_ += lost;
}

void GpsFeeder::end_overrun() {
    if (overrun_ == 0) {
        return;
    }
    std::fprintf(stderr, "board: GPS port overrun ended, %lld bytes dropped\n",
                 static_cast<long long>(overrun_));
    overrun_ = 0;
}

}  // namespace board
