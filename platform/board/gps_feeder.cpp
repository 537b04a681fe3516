#include "platform/board/gps_feeder.h"

#include <cmath>
#include <cstdio>
#include <ctime>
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
    const double a = std::fabs(deg);
    const int whole = static_cast<int>(a);
    const double minutes = (a - whole) * 60.0;
    char text[40];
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
    std::snprintf(out.date, sizeof out.date, "%02d%02d%02d", u.tm_mday, u.tm_mon + 1,
                  u.tm_year % 100);
    return out;
}

bool is_rmc(const std::string &line) {
    return line.compare(0, 6, "$GPRMC") == 0;
}

}  // namespace

std::string nmea_sentence(const std::string &body) {
    unsigned sum = 0;
    for (const char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

void GpsFeeder::route(const std::string &text, int64_t now_us) {
    route_.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (route_.empty() || is_rmc(line)) {
            route_.emplace_back();
        }
        route_.back().push_back(line + "\r\n");
    }
    driving_ = false;
    active_ = !route_.empty();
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

std::vector<std::string> GpsFeeder::second(int64_t k) const {
    if (!driving_) {
        if (k >= static_cast<int64_t>(route_.size())) {
            return {};
        }
        if (fix_) {
            return route_[static_cast<size_t>(k)];
        }
        return {nmea_sentence("GPRMC,,V,,,,,,,,,,N")};
    }
    const Utc u = utc_fields(drive_.utc_sec + k);
    if (!fix_) {
        return {nmea_sentence(std::string("GPRMC,") + u.time + ",V,,,,,,," + u.date + ",,,N")};
    }
    const double metres = drive_.knots * kMetresPerSecondPerKnot * static_cast<double>(k);
    const double c = drive_.course * kPi / 180.0;
    const double lat = drive_.lat_deg + metres * std::cos(c) / kMetresPerDegree;
    const double lon =
        drive_.lon_deg + metres * std::sin(c) / (kMetresPerDegree * std::cos(lat * kPi / 180.0));
    const std::string la = nmea_angle(lat, 2, 'N', 'S');
    const std::string lo = nmea_angle(lon, 3, 'E', 'W');
    char motion[48];
    std::snprintf(motion, sizeof motion, "%.1f,%.2f", drive_.knots, drive_.course);
    return {
        nmea_sentence(std::string("GPRMC,") + u.time + ",A," + la + "," + lo + "," + motion + "," +
                      u.date + ",,,A"),
        nmea_sentence(std::string("GPGGA,") + u.time + "," + la + "," + lo +
                      ",1,08,0.9,50.0,M,20.0,M,,"),
    };
}

void GpsFeeder::tick(int64_t now_us) {
    while (active_ && next_us_ <= now_us) {
        if (part_ == 0) {
            current_ = second(sent_);
            if (current_.empty()) {
                active_ = false;
                break;
            }
        }
        port_.feed(current_[part_]);
        const int64_t parts = static_cast<int64_t>(current_.size());
        const int64_t second_us = start_us_ + sent_ * kSecondUs;
        if (++part_ == current_.size()) {
            part_ = 0;
            ++sent_;
            next_us_ = second_us + kSecondUs;
        } else {
            next_us_ = second_us + static_cast<int64_t>(part_) * kSecondUs / parts;
        }
    }
}

}  // namespace board
