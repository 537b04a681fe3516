// Every file the board touches under its root, reached from one descriptor of the root
// folder that the board holds for its whole life.
//
// Paths are never checked first and used later by their text: each call walks from the
// root's descriptor with the kernel refusing any symbolic link (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS, or, on a kernel without
// it, one openat(O_NOFOLLOW | O_DIRECTORY) per folder), and the last component is handled
// by the *at call that never follows it. So a folder swapped for a link between two calls
// cannot carry anything outside the root.
//
// The card is a FAT file system and the flash holds no links, so the board refuses with
// EACCES: a symbolic link anywhere on the way, and writing to, truncating or unlinking a
// regular file with more than one name (a hard link may lead outside the root). Files are
// opened with O_NONBLOCK, so a FIFO or device planted under the root cannot hang the
// caller; anything but a regular file is then refused (a folder with EISDIR, the rest with
// EACCES).
//
// Relative paths given here are plain components ("mnt/mmc/data"), without ".", ".." or
// empty parts; Board folds the recorder's paths into that form. Results are descriptors or
// -errno. Thread-safe: the root descriptor never changes after construction.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace board {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

enum class PathResolver {
    automatic,  // openat2 where the kernel has it, else the walk
    beneath,    // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS
    walk,       // one openat(O_NOFOLLOW | O_DIRECTORY) per folder
};

struct FolderEntry {
    std::string name;
    struct stat st;  // of the entry itself: a link is reported as a link
};

class RootDir {
  public:
    explicit RootDir(const std::filesystem::path &root,
                     PathResolver resolver = PathResolver::automatic);

    PathResolver resolver() const { return resolver_; }

    // A regular file, opened with the caller's flags (O_TRUNC applied only once the file
    // passed the checks); the descriptor or -errno.
    int open(std::string_view rel, int flags, mode_t mode) const;
    // A folder for reading its entries; invalid with err set on failure.
    UniqueFd open_folder(std::string_view rel, int &err) const;
    int mkdir(std::string_view rel, mode_t mode) const;
    int unlink(std::string_view rel) const;
    // The entry itself (a link is refused, not followed).
    int stat(std::string_view rel, struct stat &st) const;
    // scandir(3) of a folder; the count or -errno; the caller frees the list as usual.
    int scandir(std::string_view rel, struct dirent ***namelist,
                int (*filter)(const struct dirent *),
                int (*compar)(const struct dirent **, const struct dirent **)) const;

  private:
    // The folder holding the last component, and that component.
    UniqueFd open_parent(std::string_view rel, std::string &name, int &err) const;
    UniqueFd open_beneath(const std::string &rel, int &err) const;
    UniqueFd walk(std::string_view rel, int &err) const;

    UniqueFd root_;
    PathResolver resolver_;
};

// True when rel is a relative path of plain components, the only form RootDir takes.
bool plain_components(std::string_view rel);

// Helpers on an open folder; links are reported, never followed.
// The entries without "." and "..", sorted by name.
std::vector<FolderEntry> read_folder(int folder_fd);
// A subfolder of an open folder, or invalid when the entry is not a real folder (now).
UniqueFd open_subfolder(int folder_fd, const std::string &name);
// What a file occupies as the board counts it: its size rounded up to whole KiB; folders,
// links and other entries nothing of their own.
uint64_t entry_kib(const struct stat &st);

struct TreeUsage {
    uint64_t files = 0;
    uint64_t kib = 0;
};
// The regular files below an open folder, at any depth.
TreeUsage tree_usage(int folder_fd);

}  // namespace board
