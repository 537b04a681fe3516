// The contract between the recorder and the simulated board it runs on.
//
// The recorder reaches its hardware only through the plain functions below (namespace
// board), in the terms it would use on the real board: absolute device and file paths,
// read/write, ioctl with the driver's command numbers, mmap of video memory, and shell
// commands. The functions answer as the board would (results and errno of the C library).
//
// Paths of the recorder
//   Real files, resolved under the board's root folder (vesk --root DIR):
//     /mnt/mmc/...   the memory card (ROOT/mnt/mmc); subject to the card settings: size,
//                    write faults, write protection, removal
//     /usr/...       the flash file system (ROOT/usr)
//     /dev/mtd3      the flash partition holding the version record (ROOT/dev/mtd3)
//   A path that leaves these folders (by "..") or meets a symbolic link anywhere is refused
//   with EACCES, and so is writing to, truncating or unlinking a file with more than one
//   name (hard link); files are opened without blocking and anything but a regular file is
//   refused (a folder with EISDIR, a FIFO or device with EACCES); see root_dir.h. Any other
//   path that is neither a real file nor a device below does not exist (ENOENT).
//   Devices, answered by the board's models:
//     /dev/vesk            board driver: the VESK_* commands below
//     /dev/tlv320aic23b    audio codec: write plays samples; AUDIO_CODEC_* requests
//     /dev/ttyS1           GPS port: a real pseudo-terminal; the recorder's termios calls
//                          (tcflush, cfsetispeed, tcsetattr ...) are made directly on the
//                          descriptor board::open returns
//     /dev/watchdog        watchdog: WDIOC_KEEPALIVE (0x80045705) feeds, WDIOC_SETTIMEOUT
//                          sets the timeout (default kWatchdogDefaultTimeoutSec of board
//                          time); opening arms it, closing never disarms it
//     /dev/user_gpio       GPIO key module, present once "mknod /dev/user_gpio c 243 0" and
//                          "insmod /usr/user_gpio.ko" have run; request USER_GPIO_READ
//     /proc/gio/gioN       general-purpose line N (0..103): read gives "0" or "1", write
//                          "0" or "1" drives it
//     /dev/mem             video memory: mmap of kVideoMemorySize bytes at offset
//                          kVideoMemoryBase gives the board's 16 MiB block
//
// File-system access: open/read/write/lseek/close/fsync and the directory calls mkdir,
// unlink, stat, scandir and fopen all take recorder paths and go through this layer, so
// the card settings apply to them (each write() to a card file counts for the card's write
// faults; fopen is for reading the board's report files and counts no writes); sync()
// flushes the board's card. Descriptors not opened here fail with EBADF. Nothing is
// written outside the root, and no call reaches the host's /usr, clock, watchdog or shell.
//
// Shell: board::system runs the recorder's commands in the board's Shell (shell.h), never
// in a host shell; the result is a wait status as from system(3).
//
// Time: board::clock() (clock.h) for every thread; the recorder's clock setting moves the
// board clock's offset only.
//
// Scheduling: board::thread_create grants first-in-first-out scheduling only when vesk
// runs with --realtime (the thread then runs with default host scheduling); otherwise a
// request for it fails with EPERM, as for an unprivileged process.
//
// Console: everything the recorder prints goes through board::console_printf (standard
// output) or board::console_eprintf (error output); see console.h. With no board set up
// (a test or fuzz target calling recorder code alone) the text goes to the host's standard
// output or error, and nowhere in the fuzz build.
//
// Stop request: SIGINT, SIGTERM and the scenario's "stop" raise board::stop_requested();
// the recorder answers it as the SD-card button ends the current mode and shuts down,
// without writing the button's cause to the card's log.
//
// Watchdog reset: once the watchdog starves past its timeout the board resets; in vesk the
// program ends at once with kExitWatchdogReset (nothing the recorder does after the
// deadline takes effect).
//
// Settings and events of a run: the root's board settings (card size and free space, write
// protection, watchdog timeout, clock start) in root.h; the card's settings and faults in
// card.h; the scenario's timed events (keys, power, battery, lines, impacts and tilt, GPS,
// sensors, card faults, write protection, removal, the card button, stop) in scenario.h;
// the models behind each device in vesk_driver.h and devices.h; tests reach them through
// the Board object of sim_board.h.
//
// All functions are thread-safe.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/board/clock.h"

// ---- /dev/vesk: command numbers and argument records -------------------------------------

struct _COMMAND_XCHG {
    uint32_t reg;
    uint32_t value;
    uint32_t return_value;
    uint32_t reserved;
};
static_assert(sizeof(_COMMAND_XCHG) == 16);

struct RTC_DATA {
    uint16_t cmd;  // RTC_CMD_STATUS or RTC_CMD_DATETIME
    uint16_t len;  // 1 or 7
    uint8_t data[8];
};
static_assert(sizeof(RTC_DATA) == 12);

struct BMA150_DATA {
    int16_t acc_x;
    int16_t acc_y;
    int16_t acc_z;
    int16_t temperature;
};
static_assert(sizeof(BMA150_DATA) == 8);

inline constexpr uint16_t RTC_CMD_STATUS = 0;
inline constexpr uint16_t RTC_CMD_DATETIME = 2;

// Arguments: "int out" and "u32 out/in" are pointers to the word; "int n" is the value
// itself; record arguments are pointers to the record.
inline constexpr unsigned VESK_GET_FRAME_COUNT = 6;     // int out
inline constexpr unsigned VESK_GET_STATUS = 7;          // u32 out: key and status word
inline constexpr unsigned VESK_REG_WRITE = 8;           // _COMMAND_XCHG reg, value
inline constexpr unsigned VESK_REG_READ = 9;            // _COMMAND_XCHG reg -> value
inline constexpr unsigned VESK_SETUP_10 = 10;           // none
inline constexpr unsigned VESK_BACKLIGHT_ON = 12;       // none
inline constexpr unsigned VESK_BACKLIGHT_OFF = 13;      // none
inline constexpr unsigned VESK_SETUP_16 = 16;           // none
inline constexpr unsigned VESK_INPUT_SELECT = 19;       // int 0, 1
inline constexpr unsigned VESK_CAMERA_LOAD = 20;        // camera blob pointer or none
inline constexpr unsigned VESK_CAPTURE_VGA = 22;        // none
inline constexpr unsigned VESK_CAPTURE_1280X960 = 23;   // none
inline constexpr unsigned VESK_CAMERA_DAY = 24;         // none
inline constexpr unsigned VESK_CAMERA_NIGHT = 25;       // none
inline constexpr unsigned VESK_CAMERA_INIT = 27;        // int 1..3
inline constexpr unsigned VESK_SETUP_40 = 40;           // none
inline constexpr unsigned VESK_READ_ACCEL = 42;         // BMA150_DATA out
inline constexpr unsigned VESK_SETUP_43 = 43;           // none
inline constexpr unsigned VESK_SETUP_50 = 50;           // none
inline constexpr unsigned VESK_PLAYBACK_VIEW = 51;      // none
inline constexpr unsigned VESK_DUAL_START = 52;         // none
inline constexpr unsigned VESK_ROUTE_DUAL_WIDE = 54;    // none
inline constexpr unsigned VESK_ROUTE_DUAL = 55;         // none
inline constexpr unsigned VESK_ROUTE_MAIN = 56;         // none
inline constexpr unsigned VESK_ROUTE_SECONDARY = 57;    // none
inline constexpr unsigned VESK_CAMERA_DUAL_SETUP = 58;  // none
inline constexpr unsigned VESK_SETUP_60 = 60;           // none
inline constexpr unsigned VESK_CCDC_MODE = 63;          // int 2, 3, 4
inline constexpr unsigned VESK_SETUP_70 = 70;           // none
inline constexpr unsigned VESK_SETUP_72 = 72;           // none
inline constexpr unsigned VESK_LIVE_VIEW = 80;          // none
inline constexpr unsigned VESK_STILL_VIEW = 81;         // none
inline constexpr unsigned VESK_OSD_UPDATE = 82;         // none
inline constexpr unsigned VESK_SHOW_FRAME = 83;         // none
inline constexpr unsigned VESK_OSD_ON = 84;             // none
inline constexpr unsigned VESK_OSD_OFF = 85;            // none
inline constexpr unsigned VESK_SET_ASP0_RATE = 88;      // _COMMAND_XCHG value
inline constexpr unsigned VESK_I2C_WRITE = 91;          // _COMMAND_XCHG (see below)
inline constexpr unsigned VESK_RTC_WRITE = 101;         // RTC_DATA
inline constexpr unsigned VESK_RTC_READ = 102;          // RTC_DATA
inline constexpr unsigned VESK_SET_LCD_TYPE = 146;      // u32 in
inline constexpr unsigned VESK_SECONDARY_SETUP = 255;   // int 0xFF00
// VESK_I2C_WRITE: reg = 7-bit device address, value = data word (lowest byte first on the
// bus), reserved = byte count 1..4; the driver leaves 0 in return_value when the device
// acknowledged and a non-zero value when it did not.

// Key and status word (VESK_GET_STATUS): three two-bit key fields (bits 0-1, 2-3, 4-5;
// 1 = the first, second, third key pressed; 2 and 3 = the further codes of each field),
// bit 6 set while the power input is on, bit 7 set while the SD-card button is pressed.
inline constexpr uint32_t STATUS_KEY_FIELD_BITS = 0x3F;
inline constexpr uint32_t STATUS_POWER_ON = 0x40;
inline constexpr uint32_t STATUS_SD_BUTTON = 0x80;

// ---- Other devices -----------------------------------------------------------------------

// Audio codec (/dev/tlv320aic23b).
inline constexpr unsigned AUDIO_CODEC_SET_GAIN = 35;    // int gain, by value
inline constexpr unsigned AUDIO_CODEC_GET_STATUS = 36;  // u32 out (below)
// Status word: low byte = capture blocks ready to read; bits 16..19 = playback blocks queued.
inline constexpr int AUDIO_BLOCK_BYTES = 8192;
inline constexpr int64_t AUDIO_BLOCK_US = 93091;  // 8,192 bytes of 16-bit mono at 44,000/s

// GPIO key module (/dev/user_gpio).
struct user_gpio {
    int num;
    int value;  // 208 or 209 while a module key is held, 0 when released
};
inline constexpr unsigned USER_GPIO_READ = 0x4700;

inline constexpr int GIO_LINE_COUNT = 104;  // /proc/gio/gio0 .. gio103

namespace board {

inline constexpr uint32_t kVideoMemoryBase = 0x87000000;
inline constexpr size_t kVideoMemorySize = 0x1000000;
inline constexpr int kWatchdogDefaultTimeoutSec = 20;

// Exit status of vesk when the watchdog reset the board (distinct from every status the
// recorder's main can give: 0, -1, -100, -101, i.e. 0, 255, 156, 155).
inline constexpr int kExitWatchdogReset = 86;

// ---- The call set ------------------------------------------------------------------------

int open(const char *path, int flags, mode_t mode = 0);
ssize_t read(int fd, void *buf, size_t count);
ssize_t write(int fd, const void *buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
int close(int fd);
int fsync(int fd);
void sync();

// The request's argument as the driver receives it: a pointer or a value.
int ioctl_arg(int fd, unsigned long request, uintptr_t arg);
inline int ioctl(int fd, unsigned long request) {
    return ioctl_arg(fd, request, 0);
}
template <typename T>
int ioctl(int fd, unsigned long request, T arg) {
    if constexpr (std::is_null_pointer_v<T>) {
        return ioctl_arg(fd, request, 0);
    } else if constexpr (std::is_pointer_v<T>) {
        return ioctl_arg(fd, request, reinterpret_cast<uintptr_t>(arg));
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        return ioctl_arg(fd, request, static_cast<uintptr_t>(arg));
    }
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int munmap(void *addr, size_t length);

int mkdir(const char *path, mode_t mode);
int unlink(const char *path);
int stat(const char *path, struct stat *st);
int scandir(const char *dir, struct dirent ***namelist, int (*filter)(const struct dirent *),
            int (*compar)(const struct dirent **, const struct dirent **));
FILE *fopen(const char *path, const char *mode);

int system(const char *command);

int thread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *), void *arg);

int console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int console_eprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

bool stop_requested();
void request_stop();

// The codec engine's encoder, chosen on vesk's command line (--encoder mpeg4|null) and read
// by the codec engine each time it is opened: libavcodec's MPEG-4 (the default) or the null
// encoder's tiny payloads for long timelines.
enum class EncoderKind { mpeg4, null };
void set_encoder_kind(EncoderKind kind);
EncoderKind encoder_kind();

}  // namespace board
