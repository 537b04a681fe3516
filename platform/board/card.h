// The board's root folder and its memory card.
//
// resolve_path maps a recorder path to its place under the root: the card
// (/mnt/mmc -> mnt/mmc), the flash (/usr -> usr) and the flash partition
// (/dev/mtd3 -> dev/mtd3). It works on the path's text only ("." and ".." folded, nothing
// may climb out of those folders); what lies on the way (links, hard links, FIFOs) is the
// business of RootDir (root_dir.h), which opens the place from the root's descriptor.
//
// Card holds the card's settings and faults: size and free space (what df reports), write
// faults (EIO or ENOSPC after N more successful writes), write protection and removal.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace board {

inline constexpr std::string_view kCardMount = "/mnt/mmc";
inline constexpr std::string_view kFlashFolder = "/usr";
inline constexpr std::string_view kFlashPartition = "/dev/mtd3";

struct ResolvedPath {
    std::string relative;  // plain components below the root: "mnt/mmc/_kx.cfg"
    bool on_card = false;
};

// 0 and the resolved path, or -ENOENT (not a real-file path), -EACCES (leaves the root).
int resolve_path(std::string_view path, ResolvedPath &out);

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
