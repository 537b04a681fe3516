/*
 * Every path operation here comes down to one *at call on a single name in an open folder.
 * RootDir::open_parent splits the path at its last slash and opens the folder part, by openat2 or
 * by a component walk; open, open_folder, mkdir, unlink and stat then act on the name that is
 * left, and scandir builds on open_folder. Errors travel as errno values through err and leave the
 * int-returning methods negated. The free functions at the end work on a folder descriptor the
 * caller already holds and need no RootDir.
 */
#include "platform/board/root_dir.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace board {

namespace {

constexpr uint64_t kResolveFlags = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
// O_PATH gives a descriptor that serves as a starting point for *at calls but cannot be read,
// which is why open_folder opens its last component with O_RDONLY instead.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The kernel answers EAGAIN when a rename elsewhere raced the lookup; it asks for a retry.
constexpr int kBeneathTries = 64;

// The struct starts zeroed because the kernel rejects a call whose mode is set without a creating
// flag.
long openat2_call(int dirfd, const char *path, int flags) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = kResolveFlags;
    return ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
}

// Probes by opening the root folder itself, so the answer does not depend on what the folder
// holds. A failure other than the two below still shows that the call exists.
bool kernel_has_openat2(int root_fd) {
    const long fd = openat2_call(root_fd, ".", kFolderFlags);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return true;
    }
    // A sandbox may filter the call with EPERM rather than ENOSYS.
    return errno != ENOSYS && errno != EPERM;
}

// What the kernel reports for a link on the way (ELOOP), an escape (EXDEV) or a FIFO or
// socket that refuses a non-blocking open (ENXIO) is, for the board, a refused path.
int refusal(int err) {
    return err == ELOOP || err == EXDEV || err == ENXIO ? EACCES : err;
}

bool is_link(int dirfd, const std::string &name) {
    struct stat st {};
    return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The error for a folder that could not be opened: a link in its place is refused.
int not_a_folder(int err, int dirfd, const std::string &name) {
    // A regular file in the folder's place keeps ENOTDIR. The extra look at the name only picks
    // the error code; the open has failed already.
    return err == ENOTDIR && is_link(dirfd, name) ? EACCES : refusal(err);
}

// O_TRUNC counts as writing even with O_RDONLY, since it asks for the file's bytes to go.
bool for_writing(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0;
}

// Looks at the descriptor, not the name, so the file that is checked is the file that gets used.
// size is set only on success.
int check_opened(int fd, int flags, off_t &size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    // More than one name matters only for writing: a hard-linked file can still be opened for
    // reading.
    if (!S_ISREG(st.st_mode) || (for_writing(flags) && st.st_nlink > 1)) {
        return EACCES;
    }
    size = st.st_size;
    return 0;
}

}  // namespace

// The added slashes let three searches cover the ends as well as the middle. "/etc" becomes
// "//etc/" and "a/.." becomes "/a/../", both refused, while "..a" becomes "/..a/" and passes.
bool plain_components(std::string_view rel) {
    const std::string framed = "/" + std::string(rel) + "/";
    return !rel.empty() && framed.find("//") == std::string::npos &&
           framed.find("/./") == std::string::npos && framed.find("/../") == std::string::npos;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

// A root that cannot be opened does not fail construction; open_parent then answers ENOENT on each
// call. An explicitly chosen resolver is taken as given, without a probe.
RootDir::RootDir(const std::filesystem::path &root, PathResolver resolver)
    : root_(::open(root.c_str(), kFolderFlags)), resolver_(resolver) {
    if (resolver_ == PathResolver::automatic) {
        resolver_ = root_.valid() && kernel_has_openat2(root_.get()) ? PathResolver::beneath
                                                                     : PathResolver::walk;
    }
}

// Once all tries have met EAGAIN, the loop ends with errno still holding it, and the caller gets
// EAGAIN.
UniqueFd RootDir::open_beneath(const std::string &rel, int &err) const {
    for (int tries = 0; tries < kBeneathTries; ++tries) {
        const long fd = openat2_call(root_.get(), rel.c_str(), kFolderFlags);
        if (fd >= 0) {
            return UniqueFd(static_cast<int>(fd));
        }
        if (errno != EAGAIN) {
            break;
        }
    }
    err = refusal(errno);
    return {};
}

// Starts from a duplicate of the root descriptor, so closing the result leaves root_ open. An
// empty rel skips the loop and yields the root folder. For "mnt/mmc", pos goes 0, 4, 8 and the
// parts are "mnt" and "mmc".
UniqueFd RootDir::walk(std::string_view rel, int &err) const {
    UniqueFd at(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    size_t pos = 0;
    while (at.valid() && pos < rel.size()) {
        size_t end = rel.find('/', pos);
        if (end == std::string_view::npos) {
            end = rel.size();
        }
        const std::string part(rel.substr(pos, end - pos));
        UniqueFd next(::openat(at.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
        if (!next.valid()) {
            // O_PATH opens a link itself, and O_DIRECTORY then answers ENOTDIR.
            err = not_a_folder(errno, at.get(), part);
            return {};
        }
        // The move closes the folder just left, so a deep path holds no more than two descriptors
        // at a time.
        at = std::move(next);
        pos = end + 1;
    }
    if (!at.valid()) {
        err = errno;
    }
    return at;
}

UniqueFd RootDir::open_parent(std::string_view rel, std::string &name, int &err) const {
    if (!root_.valid()) {
        err = ENOENT;
        return {};
    }
    if (!plain_components(rel)) {
        err = EACCES;
        return {};
    }
    // "mnt/mmc/data" gives the name "data" and the parent "mnt/mmc"; "data" alone gives an empty
    // parent.
    const size_t slash = rel.rfind('/');
    name = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    // openat2 answers ENOENT to an empty path, so a name directly under the root goes through walk
    // whichever resolver is set.
    if (parent.empty() || resolver_ == PathResolver::walk) {
        return walk(parent, err);
    }
    return open_beneath(std::string(parent), err);
}

int RootDir::open(std::string_view rel, int flags, mode_t mode) const {
    std::string name;
    int err = 0;
    const UniqueFd parent = open_parent(rel, name, err);
    if (!parent.valid()) {
        return -err;
    }
    // O_TRUNC is held back because openat would empty the file before check_opened could refuse
    // it.
    const int open_flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(::openat(parent.get(), name.c_str(), open_flags, mode));
    if (!fd.valid()) {
        return -refusal(errno);
    }
    off_t size = 0;
    if (const int bad = check_opened(fd.get(), flags, size); bad != 0) {
        return -bad;
    }
    // A new file is empty: truncating it anyway would make the file system flush it at its
    // close, in the writer's thread, as it does for a file that lost its bytes.
    if ((flags & O_TRUNC) != 0 && for_writing(flags) && size > 0 && ::ftruncate(fd.get(), 0) != 0) {
        return -errno;
    }
    // O_NONBLOCK was forced for the open alone; it is taken off again unless the caller asked for
    // it.
    if ((flags & O_NONBLOCK) == 0) {
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    }
    // Ownership passes to the caller here; on the earlier returns the destructor closes the
    // descriptor.
    return fd.release();
}

// An empty rel is refused by open_parent with EACCES, so the root folder itself cannot be opened
// this way.
UniqueFd RootDir::open_folder(std::string_view rel, int &err) const {
    std::string name;
    const UniqueFd parent = open_parent(rel, name, err);
    if (!parent.valid()) {
        return {};
    }
    UniqueFd fd(::openat(parent.get(), name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        err = not_a_folder(errno, parent.get(), name);
    }
    return fd;
}

int RootDir::mkdir(std::string_view rel, mode_t mode) const {
    std::string name;
    int err = 0;
    const UniqueFd parent = open_parent(rel, name, err);
    if (!parent.valid()) {
        return -err;
    }
    // The result is computed before parent is closed, so that close cannot disturb errno. An
    // existing name gives -EEXIST.
    return ::mkdirat(parent.get(), name.c_str(), mode) == 0 ? 0 : -errno;
}

int RootDir::unlink(std::string_view rel) const {
    std::string name;
    int err = 0;
    const UniqueFd parent = open_parent(rel, name, err);
    if (!parent.valid()) {
        return -err;
    }
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -errno;
    }
    // A folder passes this test and is left to unlinkat, which without AT_REMOVEDIR refuses it.
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) {
        return -EACCES;
    }
    // Swapping the name between the look and the unlink changes nothing outside the root:
    // unlinking a name only ever removes that name.
    return ::unlinkat(parent.get(), name.c_str(), 0) == 0 ? 0 : -errno;
}

// st is filled in even when the entry turns out to be a link and the call returns -EACCES.
int RootDir::stat(std::string_view rel, struct stat &st) const {
    std::string name;
    int err = 0;
    const UniqueFd parent = open_parent(rel, name, err);
    if (!parent.valid()) {
        return -err;
    }
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -errno;
    }
    return S_ISLNK(st.st_mode) ? -EACCES : 0;
}

int RootDir::scandir(std::string_view rel, struct dirent ***namelist,
                     int (*filter)(const struct dirent *),
                     int (*compar)(const struct dirent **, const struct dirent **)) const {
    int err = 0;
    const UniqueFd folder = open_folder(rel, err);
    if (!folder.valid()) {
        return -err;
    }
    // Scanning "." of the open descriptor avoids looking the folder up by name a second time.
    const int count = ::scandirat(folder.get(), ".", namelist, filter, compar);
    return count < 0 ? -errno : count;
}

std::vector<FolderEntry> read_folder(int folder_fd) {
    std::vector<FolderEntry> entries;
    // closedir closes the descriptor it was given, so the stream gets a duplicate and folder_fd
    // stays with the caller. Duplicates share one read position, hence the rewind: without it a
    // second call on the same folder would start where the first ended.
    DIR *dir = ::fdopendir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr) {
        return entries;
    }
    ::rewinddir(dir);
    while (const dirent *d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        FolderEntry e{std::string(name), {}};
        // An entry that vanished since readdir returned it is left out.
        if (::fstatat(::dirfd(dir), d->d_name, &e.st, AT_SYMLINK_NOFOLLOW) == 0) {
            entries.push_back(std::move(e));
        }
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    return entries;
}

UniqueFd open_subfolder(int folder_fd, const std::string &name) {
    return UniqueFd(::openat(folder_fd, name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

uint64_t entry_kib(const struct stat &st) {
    // 1 byte counts as 1 KiB, 1024 bytes as 1, 1025 bytes as 2, and an empty file as 0.
    return S_ISREG(st.st_mode) ? (static_cast<uint64_t>(st.st_size) + 1023) / 1024 : 0;
}

// Recurses with one open descriptor per level. Rounding is per file, so two 1-byte files make 2
// KiB, and a subfolder that cannot be opened adds nothing.
TreeUsage tree_usage(int folder_fd) {
    TreeUsage usage;
    for (const FolderEntry &e : read_folder(folder_fd)) {
        if (S_ISDIR(e.st.st_mode)) {
            if (const UniqueFd sub = open_subfolder(folder_fd, e.name); sub.valid()) {
                const TreeUsage below = tree_usage(sub.get());
                usage.files += below.files;
                usage.kib += below.kib;
            }
        } else if (S_ISREG(e.st.st_mode)) {
            ++usage.files;
            usage.kib += entry_kib(e.st);
        }
    }
    return usage;
}

}  // namespace board
