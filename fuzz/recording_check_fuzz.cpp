/*
 * Runs the recording check on the same bytes with its flag set, then clear.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/tools/recording_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    kxcheck::check_recording(bytes, true);
    kxcheck::check_recording(bytes, false);
    return 0;
}
