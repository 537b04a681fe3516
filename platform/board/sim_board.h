// The simulated board as one object: its root folder, card, device models, shell, console,
// scheduling grant and stop request, and the descriptor table behind the call set of
// board.h.
//
// One board is current per process (board::setup installs it, board::teardown removes it);
// the call set of board.h and the vesk frame use the current board. Tests set up a board
// on their own temporary root, use the models' accessors to drive inputs and read what the
// recorder did, and tear it down. A descriptor is a real host descriptor (the file, the
// pseudo-terminal, or /dev/null standing in for a device), so descriptor numbers never
// collide with the host's. Thread-safe.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/camera.h"
#include "platform/board/card.h"
#include "platform/board/console.h"
#include "platform/board/devices.h"
#include "platform/board/root_dir.h"
#include "platform/board/shell.h"
#include "platform/board/vesk_driver.h"

namespace board {

struct BoardConfig {
    std::filesystem::path root;
    CardSettings card;
    int watchdog_timeout_sec = kWatchdogDefaultTimeoutSec;
    bool realtime = false;                            // first-in-first-out scheduling granted
    PathResolver resolver = PathResolver::automatic;  // tests choose the fallback walk
    CameraFormat camera;
    bool serdes = false;   // VeskDriver::set_serdes
    bool gps_port = true;  // false: /dev/ttyS1 refuses every open (a receiver that is not there)
};

// A file the recorder created on the card, and when (board monotonic time).
struct CreatedFile {
    std::string path;  // as the recorder named it
    int64_t time_us;
};

struct SchedulingRequest {
    bool granted;
    int64_t time_us;
};

class Board {
  public:
    Board(BoardConfig config, Clock &clock);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    const std::filesystem::path &root() const { return root_; }
    const RootDir &root_dir() const { return root_dir_; }
    Clock &clock() { return clock_; }
    Console &console() { return console_; }
    Card &card() { return card_; }
    VeskDriver &vesk() { return vesk_; }
    Watchdog &watchdog() { return watchdog_; }
    GioLines &gio() { return gio_; }
    UserGpio &user_gpio() { return user_gpio_; }
    AudioCodec &audio() { return audio_; }
    GpsPort &gps() { return gps_; }
    VideoMemory &video_memory() { return video_memory_; }
    Camera &camera() { return camera_; }
    Shell &shell() { return shell_; }

    bool realtime() const { return realtime_; }
    std::vector<SchedulingRequest> scheduling_requests() const;
    std::vector<CreatedFile> created_files() const;
    int sync_count() const { return syncs_.load(); }

    // Called with the reset time (board monotonic) once the watchdog has reset the board:
    // by whoever looks first, the frame's watch or the next open, read, write, ioctl or
    // shell command of the recorder, so nothing the recorder does after the deadline takes
    // effect. Set it before any recorder thread runs; without one a reset is only recorded.
    void on_watchdog_reset(std::function<void(int64_t)> handler) {
        reset_handler_ = std::move(handler);
    }
    void check_watchdog();

    bool stop_requested() const { return stop_.load(); }
    void request_stop() { stop_.store(true); }

    // The call set (board.h); results and errno as the C library's.
    int open(const char *path, int flags, mode_t mode);
    ssize_t read(int fd, void *buf, size_t count);
    ssize_t write(int fd, const void *buf, size_t count);
    off_t lseek(int fd, off_t offset, int whence);
    int close(int fd);
    int fsync(int fd);
    void sync() { ++syncs_; }
    int ioctl(int fd, unsigned long request, uintptr_t arg);
    void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
    int munmap(void *addr, size_t length);
    int mkdir(const char *path, mode_t mode);
    int unlink(const char *path);
    int stat(const char *path, struct stat *st);
    int scandir(const char *dir, struct dirent ***namelist, int (*filter)(const struct dirent *),
                int (*compar)(const struct dirent **, const struct dirent **));
    FILE *fopen(const char *path, const char *mode);
    int thread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *),
                      void *arg);

    // Resolves a real-file path (card.h) and applies the card's rules for the access;
    // 0 or -errno.
    int resolve(const char *path, bool changing, ResolvedPath &out);
    // A real folder for reading its entries, under the card's rules for reading; invalid
    // with err set on failure.
    UniqueFd open_folder(const char *path, int &err);

  private:
    enum class Kind { file, terminal, vesk, audio, watchdog, user_gpio, gio, mem };
    struct Open {
        Kind kind;
        int line = 0;
        bool on_card = false;
    };
    int open_device(std::string_view path, Kind &kind, int &line);
    bool find(int fd, Open &out) const;

    std::filesystem::path root_;
    RootDir root_dir_;
    Clock &clock_;
    Console console_;
    Card card_;
    VeskDriver vesk_;
    Watchdog watchdog_;
    GioLines gio_;
    UserGpio user_gpio_;
    AudioCodec audio_;
    GpsPort gps_;
    VideoMemory video_memory_;
    Camera camera_;
    Shell shell_;
    bool realtime_;
    bool gps_port_;
    std::function<void(int64_t)> reset_handler_;
    std::atomic<bool> stop_{false};
    std::atomic<int> syncs_{0};

    mutable std::mutex lock_;
    std::map<int, Open> open_;
    std::vector<SchedulingRequest> scheduling_;
    std::vector<CreatedFile> created_;
};

// Installs a new current board (replacing any) and returns it.
Board &setup(BoardConfig config, Clock &clock = board::clock());
void teardown();
// The current board; nullptr when none is set up.
Board *current();

}  // namespace board
