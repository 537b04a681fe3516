// Scenarios: timed board events that drive a vesk run.
//
// A scenario is a text file, one event per line:
//
//     <time> <event> [arguments]        # comment
//
// <time> is board time in seconds since power-up ("12", "0.25"); lines may come in any
// order, events at the same time keep their order; events at time 0 are in place before
// the recorder starts. Blank lines and text after '#' are
// skipped. Events:
//
//     key <name> [<seconds>]        press a key, hold it (default 0.1 s), release it; names:
//                                   event play view tvout (status word keys), code16 code64
//                                   code256 code512 code1024 (the further key-field codes),
//                                   sdcard (the card button's status bit alone),
//                                   parking audio (GPIO key module)
//     power off|on                  the power input
//     battery low|ok                the battery line (GIO 98)
//     gio <line> 0|1|fail           an input line level; fail: reads of the line fail (EIO)
//                                   until a level is set again
//     impact <x> <y> <z> [<seconds>]  accelerometer reading (10-bit counts) for a while
//                                   (default 0.1 s), then the steady reading again
//     tilt <x> <y> <z>              the steady accelerometer reading
//     gps fix on|off                the receiver's fix (with the GPS feeder)
//     gps route <file>              sentences for the receiver to send, one second from each
//                                   $GPRMC on (a path as given to vesk, read when due); an
//                                   RMC repeating its second's hhmmss stays in that second,
//                                   sent at its time's fraction (see gps_feeder.h)
//     gps drive <lat> <lon> <knots> <course> <YYYY-MM-DD> <hh:mm:ss>
//                                   one RMC and one GGA a second along a straight line from
//                                   the start (decimal degrees, south and west negative;
//                                   the date and time of the first second in UTC)
//   Without a fix (gps fix off) the receiver sends an RMC with status V and no position.
//     sensor <address> present|absent|fail <n>   an I2C device (hex or decimal address);
//                                   fail: refuses n writes, then acknowledges
//     card fail eio|enospc <n>      card writes fail after n more successful ones
//     card ok                       card writes succeed again
//     card protect on|off           write protection
//     card remove|insert            card removal
//     card button                   the SD-card button (with the card-detect line high)
//     camera moving|still|stopped   the cameras: a new picture every frame (power-up state),
//                                   the same picture every frame, or no frames at all (the
//                                   capture-frame counter stands)
//     stop                          the orderly stop request (as SIGINT)
//     screen <file>                 pictures of the OSD plane and the video picture buffer
//                                   as <file>-osd.png and <file>-video.png inside the root
//                                   (<file> relative to it; see screen.h)
//
// Whole numbers are decimal, or hexadecimal after "0x", and each must lie in its field's
// range (gio lines 0..103, readings -512..1023, addresses 0..0xFF, counts 0..INT_MAX, times
// 0..1e9 s). The parser rejects a malformed line and tells its number. The runner applies events to
// a board at their time: on a stepped clock by apply_until, in vesk from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board/gps_feeder.h"

namespace board {

class Board;

enum class EventKind {
    key_press,
    key_release,
    power,
    battery,
    gio,
    impact,
    tilt,
    gps_fix,
    gps_route,
    gps_drive,
    sensor,
    card_fail,
    card_ok,
    card_protect,
    card_present,
    card_button,
    stop,
    camera,
    screen,
};

struct ScenarioEvent {
    int64_t time_us = 0;
    int line = 0;
    EventKind kind = EventKind::stop;
    bool on = false;              // power on, battery ok, fix on, protect on, card present ...
    std::vector<int64_t> values;  // key code, line and level, x y z and end time, address ...
    std::string text;             // route file, sensor answer, fault name, screen file
};

class Scenario {
  public:
    // False on the first malformed line; error() and error_line() tell which and why.
    bool parse(std::string_view text);
    bool load(const std::string &path);

    const std::vector<ScenarioEvent> &events() const { return events_; }
    const std::string &error() const { return error_; }
    int error_line() const { return error_line_; }

  private:
    bool parse_line(std::string_view line, int number);

    std::vector<ScenarioEvent> events_;
    std::string error_;
    int error_line_ = 0;
};

class ScenarioRunner {
  public:
    ScenarioRunner(Board &board, std::vector<ScenarioEvent> events);

    // Applies every event due at or before the board monotonic time t.
    void apply_until(int64_t t_us);
    // Applies events at their time until all are applied or quit is set (vesk's thread).
    void run(const std::atomic<bool> &quit);
    bool finished() const { return next_ >= events_.size(); }
    // Bytes of GPS sentences the port had no room for.
    int64_t gps_dropped_bytes() const { return gps_.dropped_bytes(); }

  private:
    void apply(const ScenarioEvent &e);

    Board &board_;
    std::vector<ScenarioEvent> events_;
    size_t next_ = 0;
    GpsFeeder gps_;
};

}  // namespace board
