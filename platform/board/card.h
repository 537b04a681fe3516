// The board's root folder and its memory card.
//
// resolve_path maps a recorder path to the host path under the root: the card
// (/mnt/mmc -> ROOT/mnt/mmc), the flash (/usr -> ROOT/usr) and the flash partition
// (/dev/mtd3 -> ROOT/dev/mtd3). It works on the path's text first ("." and ".." folded,
// nothing may climb out of those folders) and then checks that the deepest existing folder
// really lies inside the root, so a link cannot lead outside either.
//
// Card holds the card's settings and faults: size and free space (what df reports), write
// faults (EIO or ENOSPC after N more successful writes), write protection and removal.
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace board {

inline constexpr std::string_view kCardMount = "/mnt/mmc";
inline constexpr std::string_view kFlashFolder = "/usr";
inline constexpr std::string_view kFlashPartition = "/dev/mtd3";

struct ResolvedPath {
    std::string host;  // the file under the root
    bool on_card = false;
};

// 0 and the resolved path, or -ENOENT (not a real-file path), -EACCES (leaves the root).
int resolve_path(const std::filesystem::path &root, std::string_view path, ResolvedPath &out);

// Disk usage in KiB as the board counts it: each file's size rounded up to a whole KiB,
// folders nothing of their own.
uint64_t usage_kib(const std::filesystem::path &host_path);

enum class WriteFault { none, eio, enospc };

struct CardSettings {
    uint64_t size_kib = 7800000;
    std::optional<uint64_t> free_kib;  // reported free space; unset: size - usage
    bool write_protected = false;
    bool removed = false;
};

class Card {
  public:
    explicit Card(CardSettings settings) : settings_(settings) {}

    CardSettings settings() const;
    void set_write_protected(bool on);
    void set_removed(bool removed);
    void set_free_kib(std::optional<uint64_t> free_kib);

    // Writes fail with the fault after `successes` more writes went through.
    void fail_writes_after(int successes, WriteFault fault);
    void clear_faults();

    // 0 or -errno.
    int check_open(bool for_writing) const;
    int check_change() const;  // creating or removing folders and files
    int check_write();         // one write; counted
    int check_access() const;  // reading, listing

  private:
    mutable std::mutex lock_;
    CardSettings settings_;
    WriteFault fault_ = WriteFault::none;
    int64_t successes_left_ = 0;
};

}  // namespace board
