/*
 * Keeps the watchdog's descriptor in one atomic that waiting threads read to feed it. Until
 * WatchdogInit succeeds, feeding does nothing.
 */
#include "recorder/board/wd.h"

#include <fcntl.h>

#include <atomic>

#include "platform/board/board.h"

namespace {

constexpr unsigned long WDIOC_KEEPALIVE_REQUEST = 0x80045705;
std::atomic<int> wd_fd{-1};

}  // namespace

int WatchdogInit() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = board::open("/dev/watchdog", O_WRONLY);
        if (fd >= 0) {
            wd_fd = fd;
            return 0;
        }
    }
    return -1;
}

int WatchdogReset(int value) {
    const int fd = wd_fd.load(std::memory_order_relaxed);
    if (fd < 0) {
        return value;
    }
    int dummy = 0;
    return board::ioctl(fd, WDIOC_KEEPALIVE_REQUEST, &dummy);
}

void WatchdogClose() {
    // The exchange hands the descriptor to one caller only, so two calls cannot close it twice.
    const int fd = wd_fd.exchange(-1);
    if (fd >= 0) {
        board::close(fd);
    }
}
