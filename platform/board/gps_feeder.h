// The GPS feeder: what the board's receiver sends on the GPS port, one second of sentences
// per board second, from a route file or a straight drive, and the receiver's fix.
//
// A route's lines go out in order, each $GPRMC opening a new second unless it repeats the
// time (hhmmss) of the RMC that opened the second, as a receiver sends its second again when
// it loses the fix; a drive sends one RMC and one GGA a second along a straight line from its
// start. The sentences of a second are spread evenly across it (the first at the second's
// start), as a receiver's serial line delivers them, so a reader polling twice a second finds
// data at every poll; a repeated RMC goes out at the fraction of the second its time field
// gives (hhmmss.025: 25 ms in), and no sentence goes out before the one ahead of it. Without a
// fix the receiver sends only an RMC with status V and empty position fields.
//
// The port is never waited for: what does not fit into it is dropped, as a receiver's serial
// line overruns when nobody reads fast enough. The board log (standard error) tells when an
// overrun begins and, when sentences fit again or the run ends, how many bytes it dropped.
// The scenario runner owns the feeder and calls tick with the board's monotonic time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

class GpsPort;

struct GpsDrive {
    double lat_deg;   // start, south negative
    double lon_deg;   // start, west negative
    double knots;     // speed over ground
    double course;    // degrees from north
    int64_t utc_sec;  // time of the first second, seconds since 1970 (UTC)
};

class GpsFeeder {
  public:
    explicit GpsFeeder(GpsPort &port) : port_(port) {}

    // Sentences of a route (text of the file), from the board time now on.
    void route(const std::string &text, int64_t now_us);
    void drive(const GpsDrive &d, int64_t now_us);
    void fix(bool on) { fix_ = on; }

    // Sends every sentence that is due at the board monotonic time now.
    void tick(int64_t now_us);
    bool active() const { return active_; }
    // Board monotonic time of the next sentence to send.
    int64_t next_us() const { return next_us_; }
    // Bytes the port had no room for, over the feeder's life.
    int64_t dropped_bytes() const { return dropped_; }
    // Logs the running overrun's count, if one is running (the end of a run).
    void end_overrun();

    // One sentence of a second and when it goes out, from the second's start.
    struct Timed {
        std::string text;
        int64_t at_us;
    };

  private:
    std::vector<Timed> second(int64_t k) const;
    void send(const std::string &bytes, int64_t now_us);

    GpsPort &port_;
    bool active_ = false;
    bool fix_ = true;
    bool driving_ = false;
    GpsDrive drive_{};
    std::vector<std::vector<Timed>> route_;
    int64_t start_us_ = 0;
    int64_t next_us_ = 0;
    int64_t sent_ = 0;            // seconds sent so far
    std::vector<Timed> current_;  // the second being sent
    size_t part_ = 0;             // its next sentence
    int64_t dropped_ = 0;
    int64_t overrun_ = 0;  // bytes dropped since the running overrun began
};

// An NMEA sentence "$<body>*<checksum>\r\n".
std::string nmea_sentence(const std::string &body);

}  // namespace board
