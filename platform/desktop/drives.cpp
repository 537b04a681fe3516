/*
 * Builds the list of drive roots, either from a ':'-separated override or from the mount table,
 * and searches it for a file. For the mount table, each line's device is reduced to its kernel
 * name, whose removable flag is looked up under the block device folder. Roots from both sources
 * pass through as_root, so the search can append a file name directly. Files that cannot be read
 * lead to fewer roots or a false flag, not to an error result.
 */
#include "platform/desktop/drives.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace desktop {

namespace fs = std::filesystem;

namespace {

std::string as_root(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// Mount table fields escape space, tab, newline and backslash as \ooo.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [](char c) { return c >= '0' && c <= '7'; };
        // A backslash without three octal digits after it is copied as it stands. For "\040" the
        // digits give 0 << 6 | 4 << 3 | 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool read_flag(const fs::path &file) {
    std::ifstream in(file);
    char c = 0;
    // A missing or empty file counts as not removable.
    return in.get(c) && c == '1';
}

// The removable flag of a block device by its kernel name ("sdb1", "mmcblk0p1", "sdc").
bool is_removable_device(const fs::path &sys_block, const std::string &name) {
    std::error_code ec;
    // Whole disks have their own entry here; "sdb1" does not and is found below as "sdb/sdb1",
    // taking the flag of "sdb".
    if (fs::exists(sys_block / name / "removable", ec)) {
        return read_flag(sys_block / name / "removable");
    }
    // A partition is a subfolder of its disk.
    for (const auto &disk : fs::directory_iterator(sys_block, ec)) {
        if (fs::exists(disk.path() / name, ec)) {
            return read_flag(disk.path() / "removable");
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> DrivesFromList(std::string_view list) {
    std::vector<std::string> roots;
    size_t start = 0;
    // The bound includes size() so that an empty tail ends normally: the last entry sets end to
    // size() and start to size() + 1. "a::b" gives "a/" and "b/".
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (end > start) {
            roots.push_back(as_root(std::string(list.substr(start, end - start))));
        }
        start = end + 1;
    }
    return roots;
}

std::vector<std::string> RemovableDrivesFrom(const DriveSources &sources) {
    std::ifstream mounts(sources.mounts);
    std::map<std::string, bool> by_mount_point;  // sorted, one entry per mount point
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mount_point;
        if (!(fields >> device >> mount_point)) {
            continue;
        }
        device = unescape_mount_field(device);
        mount_point = unescape_mount_field(mount_point);
        // Skips file systems with no device node behind them, such as proc and tmpfs.
        if (device.rfind("/dev/", 0) != 0) {
            continue;
        }
        std::error_code ec;
        // Resolves links, since a device may be mounted through an alias whose last component is
        // not the kernel name the flag lookup needs. If that fails, the name is taken from the
        // path as written.
        const fs::path real = fs::weakly_canonical(device, ec);
        const std::string name = (ec ? fs::path(device) : real).filename().string();
        // A later mount on the same point hides the earlier one.
        by_mount_point[mount_point] = is_removable_device(sources.sys_block, name);
    }
    std::vector<std::string> roots;
    for (const auto &[mount_point, removable] : by_mount_point) {
        if (removable) {
            roots.push_back(as_root(mount_point));
        }
    }
    return roots;
}

std::vector<std::string> RemovableDrives() {
    if (const char *list = std::getenv(kDrivesVariable)) {
        return DrivesFromList(list);
    }
    return RemovableDrivesFrom(DriveSources{});
}

std::optional<std::string> FirstDriveHolding(const std::vector<std::string> &roots,
                                             std::string_view file_name) {
    for (const auto &root : roots) {
        std::error_code ec;
        // With the error code overload, a root that is gone or unreadable is passed over instead
        // of throwing.
        if (fs::is_regular_file(fs::path(root + std::string(file_name)), ec)) {
            return root;
        }
    }
    return std::nullopt;
}

}  // namespace desktop
