/*
 * The timer starts only once the stream is open, so an unset variable or a failed open leaves it
 * idle.
 */
#include "desktop/player/ui_heartbeat.h"

#include <chrono>
#include <cstdlib>

namespace player {

namespace {
constexpr int kBeatMsec = 100;
}

UiHeartbeat::UiHeartbeat() {
    const char *path = std::getenv(kHeartbeatVariable);
    if (path == nullptr || *path == '\0') {
        return;
    }
    out_.open(path, std::ios::app);
    if (out_) {
        Start(kBeatMsec);
    }
}

void UiHeartbeat::Notify() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Flushed at every beat, so a reader outside sees it at once.
    out_ << std::chrono::duration_cast<std::chrono::milliseconds>(now).count() << '\n'
         << std::flush;
}

}  // namespace player
