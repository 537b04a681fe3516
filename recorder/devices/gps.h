// The GPS receiver on /dev/ttyS1: the port, the line assembly and NMEA sentence parsing that
// fill the live GPS record stGPSInfo (live_data.h), the once-per-program clock check and the
// clock setting from the receiver's time.
//
// The main thread opens the port at start-up (GPSInit, GPSInit2) and releases it at shutdown;
// in record mode only the GIO thread reads and parses (gps_read_round). The parsers write
// stGPSInfo under gps_lock.
#pragma once

#include <cstdint>

void GPSInit();
// One read of what the receiver has sent since power-up, parsed, at start-up; clears the
// re-time request (the start-up clock setting takes the time instead).
void GPSInit2();
// Sets the system clock to the receiver's time, and with the clock-chip option the chip too,
// but only from a valid fix with a plausible date: without one the clock keeps the board's
// time.
void GPSSetTime();
// Takes the pending re-time request of the first fix: the local time it stands for, that
// fix's time carried forward by the system time passed since it came (what the receiver sent
// after it does not count); 0 when there is none.
uint32_t gps_take_retime();
// Sets the system clock to local time t, and with the clock-chip option the chip too.
void gps_set_clock(uint32_t local);
void GPSRelease();

// The port's descriptor, -1 when closed.
extern int gps_fd;
// Opens and sets up the port (raw 9600 8N1); the descriptor, or -1 after four failed opens.
int gpsfd_open();
void gpsfd_close();

// Line assembly: feeds bytes; each complete "$G..." line ending in CR LF goes to nmea_parse.
// With reset 1 the line state is cleared first (data may then be empty).
void gps_parse(const char *data, int len, int reset);

// One sentence of len bytes at line; line must have room for len + 1 bytes (it is cut there).
void nmea_parse(char *line, int len);

// Tokenizer over *cursor: skips characters of skip, cuts at the first character of cut and
// returns the token (possibly empty), or nullptr at the end of the text.
char *_strtoken(char **cursor, const char *skip, const char *cut);

// Two decimal digits as a number (first * 10 + second).
int str2int(const char *two);

// The tokens of one sentence: identifier first, checksum last.
struct NMEAContext {
    static constexpr int kMaxTokens = 20;
    char *token[kMaxTokens];
    int count;  // every token seen, also beyond kMaxTokens
};
void nmea_gprmc(NMEAContext *ctx);
void nmea_gpgga(NMEAContext *ctx);

// Every 500 ms of the GIO thread: one read of up to 1,024 bytes, parsed; a valid record whose
// read returned nothing loses its fix.
void gps_read_round();

// Program start: the once-per-program clock check is available again, the line state cleared.
void gps_reset();
