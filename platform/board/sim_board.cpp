/*
 * Serves POSIX-style file, device, console and thread calls from one in-process Board. The free
 * functions near the end look up the current board and forward to its methods, which report
 * failures through errno as the C library does. Board::open tries a path as a real file first and
 * as a device name second, then stores a host descriptor with its Open entry in open_; read,
 * write, lseek, ioctl and mmap look that entry up and pick the file or device model by its kind.
 * They therefore accept only descriptors that came from Board::open. lock_ guards the table and
 * the recorded lists.
 */
#include "platform/board/sim_board.h"

#include "platform/board/parsing.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace board {

namespace {

// Guards the pointer g_current only, not the Board behind it; the board has its own lock_ for its
// tables.
std::mutex g_current_lock;
std::unique_ptr<Board> g_current;

// Turns the internal convention (a negative errno as the result) into the C library's:
// fail(-EBADF) sets errno to EBADF and returns -1.
int fail(int negative_errno) {
    errno = -negative_errno;
    return -1;
}

// O_RDONLY is zero and cannot be tested as a bit, so the flags that can change something are named
// instead. O_CREAT and O_TRUNC count even without write access, because they alter the folder or
// the file.
bool writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// "r+" counts as writing because of its plus sign; plain "r" and "rb" do not.
bool write_mode(const char *mode) {
    return std::strpbrk(mode, "wa+") != nullptr;
}

// The open flags fopen(3) uses for a mode.
int stdio_flags(const char *mode) {
    // The plus sign may stand anywhere after the first letter, so "r+b" and "rb+" both give
    // O_RDWR. "w+" gives O_RDWR, O_CREAT and O_TRUNC, while "r+" leaves out O_CREAT and so needs
    // an existing file.
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = plus ? O_RDWR : O_RDONLY;
    if (mode[0] == 'w') {
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    } else if (mode[0] == 'a') {
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    }
    return std::strchr(mode, 'x') != nullptr ? flags | O_EXCL : flags;
}

constexpr std::string_view kGioPrefix = "/proc/gio/gio";

}  // namespace

// Members are built in the order the class declares them, not in the order of this list: root_
// must stay declared before root_dir_, and video_memory_ before camera_, since the later one is
// built from the earlier.
Board::Board(BoardConfig config, Clock &clock)
    : root_(std::move(config.root)),
      root_dir_(root_, config.resolver),
      clock_(clock),
      card_(config.card),
      vesk_(clock),
      watchdog_(clock, config.watchdog_timeout_sec),
      gio_(clock),
      audio_(clock),
      camera_(clock, video_memory_),
      shell_(*this),
      realtime_(config.realtime),
      gps_port_(config.gps_port) {
    // vesk_ is built before camera_, so the camera is attached here, once both exist.
    camera_.set_format(config.camera);
    vesk_.attach_camera(&camera_);
    vesk_.set_serdes(config.serdes);
}

// Closes the host descriptors still in the table. Streams from fopen are not in it and stay with
// whoever holds the FILE.
Board::~Board() {
    std::lock_guard guard(lock_);
    for (const auto &[fd, open] : open_) {
        ::close(fd);
    }
}

// With no handler set, the test stops before poll() is called. The reset time is read only after
// poll() has reported a reset.
void Board::check_watchdog() {
    if (reset_handler_ && watchdog_.poll()) {
        reset_handler_(*watchdog_.reset_time_us());
    }
}

// Returns a copy made under lock_, so the caller can go through it while other threads add
// requests.
std::vector<SchedulingRequest> Board::scheduling_requests() const {
    std::lock_guard guard(lock_);
    return scheduling_;
}

std::vector<CreatedFile> Board::created_files() const {
    std::lock_guard guard(lock_);
    return created_;
}

// Path errors come before card errors, and the card is asked only for paths that lie on it. The
// result is 0 or a negative errno; errno itself is left to the public callers.
int Board::resolve(const char *path, bool changing, ResolvedPath &out) {
    if (path == nullptr) {
        return -EFAULT;
    }
    if (const int err = resolve_path(path, out); err != 0) {
        return err;
    }
    if (!out.on_card) {
        return 0;
    }
    return changing ? card_.check_change() : card_.check_access();
}

// err receives a positive errno here, so the negative result of resolve is turned round.
UniqueFd Board::open_folder(const char *path, int &err) {
    ResolvedPath r;
    if (const int bad = resolve(path, false, r); bad != 0) {
        err = -bad;
        return {};
    }
    return root_dir_.open_folder(r.relative, err);
}

// Returns 0 with kind set, or a negative errno. It does not create a descriptor, but for the
// watchdog it already opens the model, which the caller must undo if a later step fails.
int Board::open_device(std::string_view path, Kind &kind, int &line) {
    static constexpr struct {
        std::string_view path;
        Kind kind;
    } kDevices[] = {
        {"/dev/vesk", Kind::vesk},           {"/dev/tlv320aic23b", Kind::audio},
        {"/dev/ttyS1", Kind::terminal},      {"/dev/watchdog", Kind::watchdog},
        {"/dev/user_gpio", Kind::user_gpio}, {"/dev/mem", Kind::mem},
    };
    for (const auto &d : kDevices) {
        if (path == d.path) {
            kind = d.kind;
            if (kind == Kind::watchdog) {
                return watchdog_.open();
            }
            // The GPIO node does not exist until user_gpio_ reports it present; before that the
            // path fails like an unknown name.
            if (kind == Kind::user_gpio && !user_gpio_.present()) {
                return -ENOENT;
            }
            return 0;
        }
    }
    if (path.substr(0, kGioPrefix.size()) == kGioPrefix) {
        if (const auto n = parse_integer(path.substr(kGioPrefix.size()), 0, GIO_LINE_COUNT - 1)) {
            kind = Kind::gio;
            line = *n;
            return 0;
        }
    }
    return -ENOENT;
}

int Board::open(const char *path, int flags, mode_t mode) {
    check_watchdog();
    if (path == nullptr) {
        return fail(-EFAULT);
    }
    Open entry{};
    int fd = -1;
    ResolvedPath resolved;
    // Three outcomes follow: 0 means a real-file path, -ENOENT means the path may still name a
    // device, and any other error ends the call. A file that is merely missing when root_dir_
    // opens it returns its own error and is not tried as a device.
    const int err = resolve(path, writes(flags), resolved);
    if (err == 0) {
        fd = root_dir_.open(resolved.relative, flags, mode);
        if (fd < 0) {
            return fail(fd);
        }
        // on_card is kept with the descriptor so that read, write and fsync can ask the card again
        // on later calls, when its state may have changed since the open.
        entry = {Kind::file, 0, resolved.on_card};
        if (resolved.on_card && (flags & O_CREAT) != 0) {
            std::lock_guard guard(lock_);
            created_.push_back({path, clock_.monotonic_us()});
        }
    } else if (err != -ENOENT) {
        return fail(err);
    } else {
        const int dev = open_device(path, entry.kind, entry.line);
        if (dev != 0) {
            return fail(dev);
        }
        if (entry.kind == Kind::terminal) {
            // A port switched off in the configuration and a GPS terminal that is not ready look
            // the same to the caller: ENODEV.
            if (!gps_port_ || !gps_.ready()) {
                return fail(-ENODEV);
            }
            // This is a real terminal, so reads, writes and termios requests can go straight to
            // the host descriptor.
            fd = ::open(gps_.terminal_path().c_str(), flags | O_CLOEXEC);
        } else {
            // The descriptor only reserves a number for the device. The caller's flags are not
            // passed on, since the data goes through the device model.
            fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        }
        // open_device has already opened the watchdog model; without this close it would stay open
        // with no descriptor to close it by.
        if (fd < 0 && entry.kind == Kind::watchdog) {
            watchdog_.close();
        }
    }
    if (fd >= 0) {
        std::lock_guard guard(lock_);
        open_[fd] = entry;
    }
    return fd;
}

// Copies the entry out, so lock_ is free again before the caller starts host or device work. A
// read that blocks on the terminal thus does not hold up calls on other descriptors.
bool Board::find(int fd, Open &out) const {
    std::lock_guard guard(lock_);
    const auto it = open_.find(fd);
    if (it == open_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

ssize_t Board::read(int fd, void *buf, size_t count) {
    check_watchdog();
    Open o;
    if (!find(fd, o)) {
        return fail(-EBADF);
    }
    switch (o.kind) {
        // A card file must pass the card's check first; after that, files and the terminal share
        // the host read below.
        case Kind::file:
            if (o.on_card) {
                if (const int err = card_.check_access(); err != 0) {
                    return fail(err);
                }
            }
            [[fallthrough]];
        case Kind::terminal:
            return ::read(fd, buf, count);
        case Kind::gio:
            // A zero-length read must not touch buf, so it returns before the level is stored.
            if (count == 0) {
                return 0;
            }
            if (gio_.failing(o.line)) {
                return fail(-EIO);
            }
            *static_cast<char *>(buf) = gio_.read(o.line) ? '1' : '0';
            return 1;
        case Kind::audio:
            return audio_.capture(static_cast<uint8_t *>(buf), count);
        default:
            return fail(-EINVAL);
    }
}

// Card files go through check_write here, where read uses check_access. Kinds without a write
// case, such as the video memory, give EINVAL.
ssize_t Board::write(int fd, const void *buf, size_t count) {
    check_watchdog();
    Open o;
    if (!find(fd, o)) {
        return fail(-EBADF);
    }
    const auto *bytes = static_cast<const uint8_t *>(buf);
    switch (o.kind) {
        case Kind::file:
            if (o.on_card) {
                if (const int err = card_.check_write(); err != 0) {
                    return fail(err);
                }
            }
            [[fallthrough]];
        case Kind::terminal:
            return ::write(fd, buf, count);
        case Kind::gio:
            // Only the first byte decides: "1\n" sets the line to 1 and returns 2. Other text
            // leaves the line alone but is still reported as fully written, so a caller does not
            // retry it.
            if (count > 0 && (bytes[0] == '0' || bytes[0] == '1')) {
                gio_.write(o.line, bytes[0] - '0');
            }
            return static_cast<ssize_t>(count);
        case Kind::audio:
            return audio_.play(bytes, count);
        case Kind::watchdog:
            // The content does not matter; the write itself feeds the watchdog.
            watchdog_.feed();
            return static_cast<ssize_t>(count);
        default:
            return fail(-EINVAL);
    }
}

off_t Board::lseek(int fd, off_t offset, int whence) {
    Open o;
    if (!find(fd, o)) {
        return fail(-EBADF);
    }
    if (o.kind != Kind::file) {
        return fail(-ESPIPE);
    }
    return ::lseek(fd, offset, whence);
}

int Board::close(int fd) {
    Open o;
    {
        // The entry leaves the table before the host descriptor is closed. The host may reuse the
        // number at once, so erasing afterwards could remove the entry another thread had just
        // stored for its new file.
        std::lock_guard guard(lock_);
        const auto it = open_.find(fd);
        if (it == open_.end()) {
            return fail(-EBADF);
        }
        o = it->second;
        open_.erase(it);
    }
    if (o.kind == Kind::watchdog) {
        watchdog_.close();
    }
    return ::close(fd);
}

int Board::fsync(int fd) {
    Open o;
    if (!find(fd, o)) {
        return fail(-EBADF);
    }
    // on_card is false for devices and for files off the card, so they succeed without a check.
    if (o.on_card) {
        if (const int err = card_.check_access(); err != 0) {
            return fail(err);
        }
    }
    return 0;  // the card of the board is the host's folder: nothing to flush
}

int Board::ioctl(int fd, unsigned long request, uintptr_t arg) {
    check_watchdog();
    Open o;
    if (!find(fd, o)) {
        return fail(-EBADF);
    }
    // For the kinds with a case here, arg is either a plain value (the audio gain) or the address
    // of the caller's variable, depending on the request. Requests a device does not know give
    // ENOTTY.
    switch (o.kind) {
        case Kind::vesk:
            return vesk_.ioctl(request, arg);
        case Kind::audio:
            if (request == AUDIO_CODEC_SET_GAIN) {
                audio_.set_gain(static_cast<int>(arg));
                return 0;
            }
            if (request == AUDIO_CODEC_GET_STATUS) {
                *reinterpret_cast<uint32_t *>(arg) = audio_.status();
                return 0;
            }
            return fail(-ENOTTY);
        case Kind::watchdog:
            if (request == WDIOC_KEEPALIVE) {
                return watchdog_.feed();
            }
            // Setting the timeout goes on into the next test, which writes the timeout now in
            // force back to the caller's variable, as the Linux watchdog interface does.
            if (request == WDIOC_SETTIMEOUT) {
                watchdog_.set_timeout(*reinterpret_cast<int *>(arg));
            }
            if (request == WDIOC_SETTIMEOUT || request == WDIOC_GETTIMEOUT) {
                *reinterpret_cast<int *>(arg) = watchdog_.timeout();
                return 0;
            }
            return fail(-ENOTTY);
        case Kind::user_gpio:
            if (request == USER_GPIO_READ) {
                reinterpret_cast<::user_gpio *>(arg)->value = user_gpio_.read();
                return 0;
            }
            return fail(-ENOTTY);
        case Kind::terminal:
            return ::ioctl(fd, request, arg);  // the GPS port's termios requests
        default:
            return fail(-ENOTTY);
    }
}

// For Kind::mem the result points straight into the board's own video memory, so addr, prot and
// flags play no part and the pointer is good only while this board exists.
void *Board::mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
    Open o;
    if (!find(fd, o)) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (o.kind == Kind::mem) {
        // Offsets are physical addresses starting at kVideoMemoryBase. An offset of base + 0x1000
        // returns data() + 0x1000, provided the requested length still ends within the memory.
        const auto base = static_cast<off_t>(kVideoMemoryBase);
        if (offset < base ||
            offset - base + static_cast<off_t>(length) > static_cast<off_t>(kVideoMemorySize)) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        return video_memory_.data() + (offset - base);
    }
    if (o.kind != Kind::file) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    return ::mmap(addr, length, prot, flags, fd, offset);
}

int Board::munmap(void *addr, size_t length) {
    auto *p = static_cast<uint8_t *>(addr);
    // Addresses inside the video memory were handed out by mmap without a host mapping. Passing
    // them to the host would unmap memory the Board object still uses.
    if (p >= video_memory_.data() && p < video_memory_.data() + kVideoMemorySize) {
        return 0;
    }
    return ::munmap(addr, length);
}

// Asks for the card's rules for changes, as unlink does, and reaches root_dir_ only when the path
// and the card allow it.
int Board::mkdir(const char *path, mode_t mode) {
    ResolvedPath r;
    const int err = resolve(path, true, r);
    const int result = err != 0 ? err : root_dir_.mkdir(r.relative, mode);
    return result == 0 ? 0 : fail(result);
}

int Board::unlink(const char *path) {
    ResolvedPath r;
    const int err = resolve(path, true, r);
    const int result = err != 0 ? err : root_dir_.unlink(r.relative);
    return result == 0 ? 0 : fail(result);
}

// The path is judged before st, so a bad path reports its own error even when st is null.
int Board::stat(const char *path, struct stat *st) {
    ResolvedPath r;
    int err = resolve(path, false, r);
    if (err == 0) {
        err = st == nullptr ? -EFAULT : root_dir_.stat(r.relative, *st);
    }
    return err == 0 ? 0 : fail(err);
}

// A count of 0 is a success here, so only negative values become errors.
int Board::scandir(const char *dir, struct dirent ***namelist, int (*filter)(const struct dirent *),
                   int (*compar)(const struct dirent **, const struct dirent **)) {
    ResolvedPath r;
    const int err = resolve(dir, false, r);
    const int count = err != 0 ? err : root_dir_.scandir(r.relative, namelist, filter, compar);
    return count >= 0 ? count : fail(count);
}

// The stream works directly on the host descriptor, which is not entered in open_. The card's
// rules are therefore applied once, at opening, and the stream's descriptor number is unknown to
// Board::read, write and close.
FILE *Board::fopen(const char *path, const char *mode) {
    if (mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    ResolvedPath r;
    const int err = resolve(path, write_mode(mode), r);
    // 0666 is the mode fopen gives new files, before the process's umask is applied.
    const int fd = err != 0 ? err : root_dir_.open(r.relative, stdio_flags(mode), 0666);
    if (fd < 0) {
        errno = -fd;
        return nullptr;
    }
    FILE *file = ::fdopen(fd, mode);
    if (file == nullptr) {
        // close may change errno, so the reason fdopen failed is saved across it.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

// Like pthread_create, returns 0 or a positive error number and does not report through errno.
int Board::thread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *),
                         void *arg) {
    int inherit = PTHREAD_INHERIT_SCHED;
    int policy = SCHED_OTHER;
    if (attr != nullptr) {
        pthread_attr_getinheritsched(attr, &inherit);
        pthread_attr_getschedpolicy(attr, &policy);
    }
    // A real-time policy in attr has effect only with explicit scheduling; with inherited
    // scheduling pthread_create ignores it, so it does not count as a request.
    const bool wants_fifo =
        inherit == PTHREAD_EXPLICIT_SCHED && (policy == SCHED_FIFO || policy == SCHED_RR);
    if (!wants_fifo) {
        return pthread_create(thread, attr, body, arg);
    }
    {
        // Recorded before the decision is acted on, so refused requests are listed too, with
        // granted false.
        std::lock_guard guard(lock_);
        scheduling_.push_back({realtime_, clock_.monotonic_us()});
    }
    if (!realtime_) {
        return EPERM;
    }
    // Granted on the board; on the host the thread runs with the inherited scheduling.
    pthread_attr_t granted;
    // Fresh attributes are used because passing attr on would ask the host for real-time
    // scheduling, which an ordinary process is usually refused. The stack size is carried over,
    // since the thread's body may depend on it.
    pthread_attr_init(&granted);
    size_t stack = 0;
    if (pthread_attr_getstacksize(attr, &stack) == 0) {
        pthread_attr_setstacksize(&granted, stack);
    }
    const int result = pthread_create(thread, &granted, body, arg);
    pthread_attr_destroy(&granted);
    return result;
}

Board &setup(BoardConfig config, Clock &clock) {
    // Built before the lock is taken: if the constructor throws, the present board stays
    // installed.
    auto fresh = std::make_unique<Board>(std::move(config), clock);
    std::lock_guard guard(g_current_lock);
    g_current = std::move(fresh);
    return *g_current;
}

void teardown() {
    // Declared before the guard so that it is destroyed after it: the lock is released first, and
    // the board's destructor then runs without holding g_current_lock.
    std::unique_ptr<Board> old;
    std::lock_guard guard(g_current_lock);
    old = std::move(g_current);
}

// The lock covers only the reading of the pointer. It does not keep the board alive, so the result
// must not be used after teardown or another setup.
Board *current() {
    std::lock_guard guard(g_current_lock);
    return g_current.get();
}

// ---- The call set of board.h -------------------------------------------------------------

namespace {

// For calls that cannot work without a board: sets errno to ENODEV, and the caller adds its own
// failure value. Calls that have a sensible answer without one use current() instead.
Board *need() {
    Board *b = current();
    if (b == nullptr) {
        errno = ENODEV;
    }
    return b;
}

// The fuzz build runs recorder code on millions of inputs with no board behind it: what it
// prints then goes nowhere, so the fuzzer's own output stays readable.
#if defined(KX_QUIET_CONSOLE)
constexpr bool kHostConsole = false;
#else
constexpr bool kHostConsole = true;
#endif

int vprint(bool error, const char *format, va_list ap) {
    char small[512];
    // A va_list cannot be read twice, and long text needs a second formatting pass, so the first
    // pass works on a copy and leaves ap for the second.
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return n;
    }
    std::string text;
    // n leaves out the closing zero: 511 characters still fit in the 512 bytes, while 512 need the
    // second pass. That pass gets n + 1 bytes for the zero, which is then cut off again.
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, ap);
        text.resize(static_cast<size_t>(n));
    }
    if (Board *b = current()) {
        b->console().write(error, text);
    } else if (kHostConsole) {
        std::fputs(text.c_str(), error ? stderr : stdout);
    }
    return n;
}

}  // namespace

int open(const char *path, int flags, mode_t mode) {
    Board *b = need();
    return b ? b->open(path, flags, mode) : -1;
}

ssize_t read(int fd, void *buf, size_t count) {
    Board *b = need();
    return b ? b->read(fd, buf, count) : -1;
}

ssize_t write(int fd, const void *buf, size_t count) {
    Board *b = need();
    return b ? b->write(fd, buf, count) : -1;
}

off_t lseek(int fd, off_t offset, int whence) {
    Board *b = need();
    return b ? b->lseek(fd, offset, whence) : -1;
}

int close(int fd) {
    Board *b = need();
    return b ? b->close(fd) : -1;
}

int fsync(int fd) {
    Board *b = need();
    return b ? b->fsync(fd) : -1;
}

void sync() {
    if (Board *b = need()) {
        b->sync();
    }
}

int ioctl_arg(int fd, unsigned long request, uintptr_t arg) {
    Board *b = need();
    return b ? b->ioctl(fd, request, arg) : -1;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
    Board *b = need();
    // The failure value of mmap is MAP_FAILED, not a null pointer.
    return b ? b->mmap(addr, length, prot, flags, fd, offset) : MAP_FAILED;
}

int munmap(void *addr, size_t length) {
    Board *b = need();
    return b ? b->munmap(addr, length) : -1;
}

int mkdir(const char *path, mode_t mode) {
    Board *b = need();
    return b ? b->mkdir(path, mode) : -1;
}

int unlink(const char *path) {
    Board *b = need();
    return b ? b->unlink(path) : -1;
}

int stat(const char *path, struct stat *st) {
    Board *b = need();
    return b ? b->stat(path, st) : -1;
}

int scandir(const char *dir, struct dirent ***namelist, int (*filter)(const struct dirent *),
            int (*compar)(const struct dirent **, const struct dirent **)) {
    Board *b = need();
    return b ? b->scandir(dir, namelist, filter, compar) : -1;
}

FILE *fopen(const char *path, const char *mode) {
    Board *b = need();
    return b ? b->fopen(path, mode) : nullptr;
}

// A null command only asks whether a shell exists: 1 with a board, 0 without.
int system(const char *command) {
    Board *b = need();
    if (b == nullptr) {
        return command == nullptr ? 0 : -1;
    }
    if (command == nullptr) {
        return 1;  // a shell is available
    }
    b->check_watchdog();
    // The exit status goes into the high byte, as in a wait status: a command that ends with 1
    // returns 256, and WEXITSTATUS gives 1 again.
    return b->shell().run(command) << 8;
}

int thread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *), void *arg) {
    Board *b = need();
    // Returns the error number itself, as pthread_create does, rather than -1.
    return b ? b->thread_create(thread, attr, body, arg) : ENODEV;
}

int console_printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vprint(false, format, ap);
    va_end(ap);
    return n;
}

int console_eprintf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vprint(true, format, ap);
    va_end(ap);
    return n;
}

// Without a board the answer is false and errno is left alone.
bool stop_requested() {
    Board *b = current();
    return b != nullptr && b->stop_requested();
}

void request_stop() {
    if (Board *b = current()) {
        b->request_stop();
    }
}

}  // namespace board
