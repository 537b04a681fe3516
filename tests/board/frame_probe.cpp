// A stand-in recorder for the frame tests: the vesk frame around an entry point that
// exercises what the frame must handle (KX_PROBE selects it).
#include <fcntl.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/board/board.h"
#include "platform/board/frame.h"
#include "platform/board/sim_board.h"

namespace {

void *nothing(void *) {
    return nullptr;
}

int probe(int, char **) {
    const char *what = std::getenv("KX_PROBE");
    what = what ? what : "";
    board::console_printf("probe %s\r\n", what);
    if (std::strcmp(what, "watchdog") == 0) {
        // Opens the watchdog, feeds it for two board seconds, then starves it.
        const int fd = board::open("/dev/watchdog", O_WRONLY);
        int64_t last_feed_us = 0;
        for (int i = 0; i < 20; ++i) {
            board::ioctl(fd, 0x80045705, 0);
            board::clock().sleep_ms(100);
        }
        // The watchdog's own record of the feed: reading the clock after the request would
        // add whatever the host spent in between.
        last_feed_us = board::current()->watchdog().feeds().back();
        board::console_printf("last feed at %.3f s\n", static_cast<double>(last_feed_us) / 1e6);
    } else if (std::strcmp(what, "sched") == 0) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
        pthread_t t;
        const int r = board::thread_create(&t, &attr, nothing, nullptr);
        board::console_printf("fifo %s\n", r == 0 ? "granted" : std::strerror(r));
        if (r == 0) {
            pthread_join(t, nullptr);
        }
        return 0;
    } else if (std::strcmp(what, "status") == 0) {
        const int fd = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
        uint32_t status = 0xFFFF;
        board::ioctl(fd, VESK_GET_STATUS, &status);
        board::console_printf("status %02X\n", status);
        board::close(fd);
    } else if (std::strcmp(what, "log") == 0) {
        board::system("date >> /mnt/mmc/system.log");
    }
    while (!board::stop_requested()) {
        board::clock().sleep_ms(50);
    }
    board::console_printf("stopped at %u\n", board::clock().now_sec());
    return std::strcmp(what, "fail") == 0 ? -1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    return board::run_vesk(argc, argv, probe);
}
