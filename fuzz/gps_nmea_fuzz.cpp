// The GPS receiver's line assembly and sentence parser on any bytes from the serial port:
// the bytes go through the line assembly in chunks, and each line also straight to the
// sentence parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/board/board.h"
#include "recorder/base/system.h"
#include "recorder/devices/gps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool once = [] {
        board::clock().use_stepped(1331845200LL * 1000000, true);
        return true;
    }();
    (void)once;
    system_state_reset();
    g_system.timeshift = 32400;
    gps_reset();
    const char *bytes = reinterpret_cast<const char *>(data);
    // Uneven chunks, so lines are split across reads.
    for (size_t at = 0, chunk = 1; at < size; at += chunk, chunk = chunk * 3 % 97 + 1) {
        const size_t n = chunk < size - at ? chunk : size - at;
        gps_parse(bytes + at, static_cast<int>(n), 0);
    }
    std::vector<char> line(bytes, bytes + size);
    line.push_back('\0');
    nmea_parse(line.data(), static_cast<int>(size));
    return 0;
}
