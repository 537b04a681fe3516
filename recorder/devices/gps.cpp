#include "recorder/devices/gps.h"

#include <fcntl.h>
#include <termios.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/board/board.h"
#include "recorder/base/system.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/devices/live_data.h"
#include "recorder/devices/rtc.h"

int gps_fd = -1;

namespace {

constexpr int kOpenAttempts = 4;
constexpr int kStartupReadBytes = 4000;
constexpr int kRoundReadBytes = 1024;

// Line assembly: the indexes are 8-bit, so only the buffer's first 256 bytes hold a line.
struct LineState {
    char buf[4096];
    uint8_t head;
    uint8_t tail;
    char prev;
    int count;
};
LineState line_state;

// The first valid fix with a plausible date may re-time the clock once per program run.
std::atomic<bool> clock_check_spent{false};
// The last RMC sentence gave a valid fix with a date the clock may take.
std::atomic<bool> time_plausible{false};
// The re-time the first fix asked for: its time less the system time when it came. The
// writer acts on it a while later, when the receiver may have lost the fix or its date, so
// the request keeps the fix's own time instead of reading the live record again.
std::atomic<bool> retime_requested{false};
std::atomic<int64_t> retime_offset{0};

constexpr int kFirstPlausibleYear = 2011;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool six_digits(const char *s) {
    for (int i = 0; i < 6; ++i) {
        if (!is_digit(s[i])) {
            return false;
        }
    }
    return true;
}

// A decimal number "[-]ddd[.ddd]" as mantissa / 10^frac; nothing for anything else. Fraction
// digits beyond six are dropped (truncation), integer digits are limited to nine.
struct Decimal {
    int64_t mantissa;
    int64_t scale;
};

std::optional<Decimal> parse_decimal(const char *s, bool allow_negative) {
    bool negative = false;
    if (*s == '-' && allow_negative) {
        negative = true;
        ++s;
    }
    int64_t mantissa = 0;
    int64_t scale = 1;
    int int_digits = 0;
    while (is_digit(*s)) {
        if (++int_digits > 9) {
            return std::nullopt;
        }
        mantissa = mantissa * 10 + (*s++ - '0');
    }
    int frac_digits = 0;
    if (*s == '.') {
        ++s;
        while (is_digit(*s)) {
            if (frac_digits < 6) {
                mantissa = mantissa * 10 + (*s - '0');
                scale *= 10;
            }
            ++frac_digits;
            ++s;
        }
    }
    if (*s != '\0' || int_digits + frac_digits == 0) {
        return std::nullopt;
    }
    return Decimal{negative ? -mantissa : mantissa, scale};
}

// value * num / den, truncated toward zero, when value lies in [lo, hi]; else 0, as an empty
// field gives.
int64_t scaled_field(const char *s, int64_t num, int64_t den, double lo, double hi) {
    const std::optional<Decimal> d = parse_decimal(s, lo < 0);
    if (!d) {
        return 0;
    }
    const double value = static_cast<double>(d->mantissa) / static_cast<double>(d->scale);
    if (value < lo || value > hi) {
        return 0;
    }
    // |value| <= 1e6 with six fraction digits keeps the product far inside 64 bits.
    return d->mantissa * num / (d->scale * den);
}

// A whole number field in [0, hi]; 0 when it is missing or out of range.
int whole_field(const char *s, int hi) {
    return static_cast<int>(scaled_field(s, 1, 1, 0, hi));
}

// Seconds since 1970 of the RMC time (hhmmss...) and date (ddmmyy) fields, taken as UTC;
// nothing when either is malformed or out of range.
std::optional<int64_t> rmc_utc(const char *time, const char *date) {
    if (!six_digits(time) || !six_digits(date)) {
        return std::nullopt;
    }
    tm t{};
    t.tm_hour = str2int(time);
    t.tm_min = str2int(time + 2);
    t.tm_sec = str2int(time + 4);
    t.tm_mday = str2int(date);
    t.tm_mon = str2int(date + 2) - 1;
    t.tm_year = str2int(date + 4) + 2000 - 1900;
    if (t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60 || t.tm_mday < 1 || t.tm_mday > 31 ||
        t.tm_mon < 0 || t.tm_mon > 11) {
        return std::nullopt;
    }
    return static_cast<int64_t>(timegm(&t));
}

void clock_check(uint32_t gps_time) {
    if (clock_check_spent.exchange(true)) {
        return;
    }
    const int64_t diff = static_cast<int64_t>(gps_time) - system_get_time();
    if (diff > 1 || diff < -1) {
        retime_offset = diff;
        retime_requested = true;
        g_gpsReStart = 1;
    }
}

struct Sentence {
    const char *id;
    int tokens;
    void (*handler)(NMEAContext *);
};
constexpr Sentence nmea[] = {
    {"$GPGGA", 16, nmea_gpgga},
    {"$GPRMC", 14, nmea_gprmc},
};

}  // namespace

char *_strtoken(char **cursor, const char *skip, const char *cut) {
    char *p = *cursor;
    if (p == nullptr) {
        return nullptr;
    }
    while (*p != '\0' && std::strchr(skip, *p) != nullptr) {
        ++p;
    }
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char *token = p;
    while (*p != '\0' && std::strchr(cut, *p) == nullptr) {
        ++p;
    }
    if (*p != '\0') {
        *p++ = '\0';
    }
    *cursor = p;
    return token;
}

int str2int(const char *two) {
    return (two[0] - '0') * 10 + (two[1] - '0');
}

void nmea_gprmc(NMEAContext *ctx) {
    char **tok = ctx->token;
    const bool valid = std::strcmp(tok[2], "A") == 0;
    const int timeshift = g_system.timeshift.load();
    const std::optional<int64_t> utc = rmc_utc(tok[1], tok[9]);
    tm date{};
    bool plausible_date = false;
    if (utc) {
        const time_t t = static_cast<time_t>(*utc);
        gmtime_r(&t, &date);
        plausible_date = date.tm_year + 1900 >= kFirstPlausibleYear;
    }
    const uint32_t time =
        static_cast<uint32_t>(plausible_date ? *utc + timeshift : static_cast<int64_t>(timeshift));

    pthread_mutex_lock(&gps_lock);
    stGPSInfo.valid = valid ? 1 : 0;
    stGPSInfo.time = time;
    if (valid) {
        const int32_t lat = static_cast<int32_t>(scaled_field(tok[3], 10000, 1, 0, 9000));
        const int32_t lon = static_cast<int32_t>(scaled_field(tok[5], 10000, 1, 0, 18000));
        stGPSInfo.latitude = std::strcmp(tok[4], "N") == 0 ? lat : -lat;
        stGPSInfo.longitude = std::strcmp(tok[6], "E") == 0 ? lon : -lon;
        // Knots to 0.01 km/h: x 185.2; the bound keeps the result inside the field.
        stGPSInfo.speed = static_cast<uint32_t>(scaled_field(tok[7], 1852, 10, 0, 1e6));
        stGPSInfo.course = static_cast<uint32_t>(scaled_field(tok[8], 100, 1, 0, 360));
    }
    pthread_mutex_unlock(&gps_lock);

    // Once a fix has dated the clock, later dated sentences may re-time it too.
    time_plausible = plausible_date && (valid || clock_check_spent.load());
    if (valid && plausible_date) {
        clock_check(time);
    }
}

void nmea_gpgga(NMEAContext *ctx) {
    char **tok = ctx->token;
    pthread_mutex_lock(&gps_lock);
    stGPSInfo.quality = static_cast<uint8_t>(whole_field(tok[6], 9));
    stGPSInfo.satellites = static_cast<uint8_t>(whole_field(tok[7], 99));
    stGPSInfo.hdop = static_cast<uint32_t>(scaled_field(tok[8], 10, 1, 0, 1e6));
    if (stGPSInfo.valid != 0) {
        stGPSInfo.altitude = static_cast<int32_t>(scaled_field(tok[9], 10, 1, -1e6, 1e6));
        stGPSInfo.geoid = static_cast<int32_t>(scaled_field(tok[11], 10, 1, -1e6, 1e6));
    }
    pthread_mutex_unlock(&gps_lock);
}

void nmea_parse(char *line, int len) {
    if (line == nullptr || len < 0) {
        return;
    }
    line[len] = '\0';
    if (line[0] != '$') {
        return;
    }
    char *cursor = line;
    const char *id = _strtoken(&cursor, " \r\n", ", \r\n");
    if (id == nullptr) {
        return;
    }
    const Sentence *sentence = nullptr;
    for (const Sentence &s : nmea) {
        if (std::strncmp(id, s.id, 6) == 0) {
            sentence = &s;
        }
    }
    if (sentence == nullptr) {
        return;
    }
    NMEAContext ctx{};
    ctx.token[0] = const_cast<char *>(id);
    ctx.count = 1;
    while (char *token = _strtoken(&cursor, " \r\n", ",* \r\n")) {
        if (ctx.count < NMEAContext::kMaxTokens) {
            ctx.token[ctx.count] = token;
        }
        ++ctx.count;
    }
    if (ctx.count == sentence->tokens) {
        sentence->handler(&ctx);
    } else {
        board::console_printf("invalid GPS format\n");
    }
}

void gps_parse(const char *data, int len, int reset) {
    LineState &s = line_state;
    if (reset == 1) {
        s = LineState{};
    }
    for (int i = 0; i < len; ++i) {
        const char c = data[i];
        if (++s.count > 4094) {
            s.count = 0;
            s.head = 0;
            s.tail = 0;
        }
        s.buf[s.tail] = c;
        if (s.prev == '\r' && c == '\n') {
            if (s.buf[s.head] != '$') {
                ++s.head;
                --s.count;
            }
            // A line longer than the 256 bytes the indexes reach has wrapped over its own
            // beginning: what lies between head and tail is no sentence.
            const int length = s.tail - s.head + 1;
            if (s.buf[s.head] == '$' && length == s.count && s.tail >= s.head) {
                s.buf[s.tail + 1] = '\0';
                if (s.buf[s.head + 1] == 'G') {
                    nmea_parse(&s.buf[s.head], length);
                }
            }
            s.count = 0;
            s.head = 0;
            s.tail = 0;
        } else {
            ++s.tail;
        }
        s.prev = c;
    }
}

void gps_reset() {
    line_state = LineState{};
    clock_check_spent = false;
    time_plausible = false;
    retime_requested = false;
}

int gpsfd_open() {
    gdata_clear();
    if (gps_fd >= 0) {
        return gps_fd;
    }
    for (int attempt = 1;; ++attempt) {
        gps_fd = board::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
        if (gps_fd >= 0) {
            break;
        }
        if (attempt == kOpenAttempts) {
            board::console_printf("!!!!  gps_fd open ERROR.  !!!!\n");
            return -1;
        }
    }
    tcflush(gps_fd, TCIFLUSH);
    termios t{};
    tcgetattr(gps_fd, &t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag = B9600 | CS8 | CLOCAL | CREAD;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(gps_fd, TCSANOW, &t);
    return gps_fd;
}

void gpsfd_close() {
    if (gps_fd >= 0) {
        board::close(gps_fd);
    }
    gps_fd = -1;
}

void GPSInit() {
    dm355_gio_write(GIO_GPS_POWER, 1);
    gpsfd_open();
    gps_parse(nullptr, 0, 1);
}

void GPSInit2() {
    char buf[kStartupReadBytes];
    const ssize_t n = board::read(gps_fd, buf, sizeof buf);
    if (n > 0) {
        gps_parse(buf, static_cast<int>(n), 0);
    }
    g_gpsReStart = 0;
    retime_requested = false;
}

void GPSSetTime() {
    if (time_plausible.load()) {
        gps_set_clock(GPSGetTime());
    }
}

uint32_t gps_take_retime() {
    if (!retime_requested.exchange(false)) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(system_get_time()) + retime_offset.load());
}

void gps_set_clock(uint32_t local) {
    system_set_time(local);
    if ((g_system.config.options & OPT_RTC_CLOCK) != 0) {
        // The chip keeps local time, broken down without a zone shift like every card time.
        const time_t t = static_cast<time_t>(local);
        tm broken{};
        gmtime_r(&t, &broken);
        rtc_set(broken);
    }
}

void GPSRelease() {
    gpsfd_close();
    dm355_gio_write(GIO_GPS_POWER, 0);
}

void gps_read_round() {
    char buf[kRoundReadBytes];
    const ssize_t n = board::read(gps_fd, buf, sizeof buf);
    if (n > 0) {
        gps_parse(buf, static_cast<int>(n), 0);
    } else if (stGPSInfo.valid != 0) {
        // A silent receiver loses its fix within one round.
        pthread_mutex_lock(&gps_lock);
        stGPSInfo.valid = 0;
        pthread_mutex_unlock(&gps_lock);
    }
}
