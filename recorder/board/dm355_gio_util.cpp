/*
 * Reads and sets single board lines through their text files under /proc. Both accesses go through
 * open_line, which gets the path from dm355_gio_getname and prints the reason when it fails, so
 * its callers just pass -1 on. No descriptor is kept between calls.
 */
#include "recorder/board/dm355_gio_util.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/board/board.h"

namespace {

constexpr int kLines = 104;

// Opens the line's file, or prints why not and gives -1.
int open_line(int line) {
    char name[32];
    if (dm355_gio_getname(name, sizeof name, line) < 0) {
        board::console_eprintf("Gio: Error\ngio id = %d over range!!\n", line);
        return -1;
    }
    const int fd = board::open(name, O_RDWR);
    if (fd < 0) {
        board::console_eprintf("Gio: Error\nopen device error !! gio = %d\n", line);
    }
    return fd;
}

}  // namespace

int dm355_gio_getname(char *buffer, size_t size, int line) {
    if (line < 0 || line >= kLines) {
        return -1;
    }
    std::snprintf(buffer, size, "/proc/gio/gio%d", line);
    return 0;
}

int dm355_gio_read(int line) {
    const int fd = open_line(line);
    if (fd < 0) {
        return -1;
    }
    char c = 0;
    int result = 0;
    if (board::read(fd, &c, 1) != 1) {
        board::console_eprintf("Gio: Error\nread device error !! gio = %d\n", line);
        result = -1;
    } else {
        // Any character other than '1' gives 0; -1 is kept for a failed open or read.
        result = c == '1' ? 1 : 0;
    }
    board::close(fd);
    return result;
}

int dm355_gio_write(int line, int value) {
    const int fd = open_line(line);
    if (fd < 0) {
        return -1;
    }
    // The file is opened before value is checked, so a value of 2 still gives -1 when the open
    // fails.
    if (value == 0 || value == 1) {
        const char c = value == 1 ? '1' : '0';
        if (board::write(fd, &c, 1) != 1) {
            board::console_eprintf("Gio: Error\nwrite device error !! gio = %d\n", line);
        }
    }
    board::close(fd);
    return 0;
}
