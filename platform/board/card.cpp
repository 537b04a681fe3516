/*
 * Turns recorder paths into places below the root and decides whether an operation on the card may
 * go ahead. Path resolution is pure text work without shared state. The card's checks read
 * settings and an injected fault under one lock and answer 0 or a negative errno, with removal
 * tested before write protection and the fault last.
 */
#include "platform/board/card.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace board {

namespace {

// Folds "." and ".." of an absolute path; false when ".." climbs above "/".
bool fold(std::string_view path, std::vector<std::string_view> &parts) {
    size_t pos = 0;
    // The bound includes path.size() so that a path's end is handled like any other part; empty
    // parts from doubled or trailing slashes are dropped. "/mnt//mmc/../x" gives mnt, x. The parts
    // are views into the path, whose text must outlive them.
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(pos, end - pos);
        if (part == "..") {
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    return true;
}

// Compares whole components, so "/mnt/mmcx" is not taken to be under "/mnt/mmc".
bool starts_with(const std::vector<std::string_view> &parts, std::string_view prefix) {
    std::vector<std::string_view> want;
    fold(prefix, want);
    if (parts.size() < want.size()) {
        return false;
    }
    for (size_t i = 0; i < want.size(); ++i) {
        if (parts[i] != want[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Writes to out only on success.
int resolve_path(std::string_view path, ResolvedPath &out) {
    if (path.empty() || path.front() != '/') {
        return -ENOENT;
    }
    std::vector<std::string_view> parts;
    if (!fold(path, parts)) {
        return -EACCES;
    }
    const bool on_card = starts_with(parts, kCardMount);
    const bool on_flash = starts_with(parts, kFlashFolder);
    std::vector<std::string_view> partition;
    fold(kFlashPartition, partition);
    // The two folders match with everything below them, the partition only as that exact path.
    if (!on_card && !on_flash && parts != partition) {
        // A path that named the card or flash before folding left it by "..".
        for (std::string_view p : {kCardMount, kFlashFolder}) {
            if (path.substr(0, p.size()) == p &&
                (path.size() == p.size() || path[p.size()] == '/')) {
                return -EACCES;
            }
        }
        return -ENOENT;
    }
    out.relative.clear();
    for (std::string_view p : parts) {
        out.relative.append(out.relative.empty() ? "" : "/").append(p);
    }
    out.on_card = on_card;
    return 0;
}

CardSettings Card::settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

void Card::set_write_protected(bool on) {
    std::lock_guard guard(lock_);
    settings_.write_protected = on;
}

void Card::set_removed(bool removed) {
    std::lock_guard guard(lock_);
    settings_.removed = removed;
}

void Card::set_free_kib(std::optional<uint64_t> free_kib) {
    std::lock_guard guard(lock_);
    settings_.free_kib = free_kib;
}

// With successes = 2, two writes pass and the third and later ones fail until the fault is set
// anew or cleared.
void Card::fail_writes_after(int successes, WriteFault fault) {
    std::lock_guard guard(lock_);
    fault_ = fault;
    successes_left_ = successes;
}

void Card::clear_faults() {
    fail_writes_after(0, WriteFault::none);
}

int Card::check_open(bool for_writing) const {
    std::lock_guard guard(lock_);
    if (settings_.removed) {
        return -EIO;
    }
    // Write protection leaves opening for reading possible; removal refuses both.
    return for_writing && settings_.write_protected ? -EROFS : 0;
}

int Card::check_change() const {
    return check_open(true);
}

int Card::check_access() const {
    return check_open(false);
}

// Writes refused for removal or protection return before the countdown and do not use up a
// success. Once the countdown is at 0 it stays there, so the fault persists.
int Card::check_write() {
    std::lock_guard guard(lock_);
    if (settings_.removed) {
        return -EIO;
    }
    if (settings_.write_protected) {
        return -EROFS;
    }
    if (fault_ == WriteFault::none) {
        return 0;
    }
    if (successes_left_ > 0) {
        --successes_left_;
        return 0;
    }
    return fault_ == WriteFault::eio ? -EIO : -ENOSPC;
}

}  // namespace board
