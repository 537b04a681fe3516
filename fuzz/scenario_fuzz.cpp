#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/board/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    board::Scenario scenario;
    const bool ok = scenario.parse(std::string_view(reinterpret_cast<const char *>(data), size));
    // A refused scenario leaves no events behind; an accepted one is in time order.
    if (!ok && !scenario.events().empty()) {
        __builtin_trap();
    }
    const auto &events = scenario.events();
    for (size_t i = 1; i < events.size(); ++i) {
        if (events[i].time_us < events[i - 1].time_us) {
            __builtin_trap();
        }
    }
    return 0;
}
