// The removable-drive list, the stand-in for enumerating drive roots and keeping those the system
// reports as removable. A root is a folder path ending in '/', so the programs build file paths by
// appending a name to it ("_kx.cfg", "data"), as they do with a drive root.
//
// The list comes from the mount table (/proc/self/mounts) and the block devices' removable flag
// (/sys/block/<disk>/removable; a partition takes its disk's flag), sorted by mount point so it is
// the same from one call to the next. The environment variable KX_DRIVES, a ':'-separated list
// of folders, replaces the list when it is set (an empty value means no drives): tests use it, and
// so does anyone who copied a card into a folder.
//
// The functions read files only and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

inline constexpr const char *kDrivesVariable = "KX_DRIVES";

// Where the mount table and the block devices are read from; tests point them at fixtures.
struct DriveSources {
    std::string mounts = "/proc/self/mounts";
    std::string sys_block = "/sys/block";
};

// KX_DRIVES when it is set, else the removable drives of the host.
std::vector<std::string> RemovableDrives();

// The removable drives that the given sources describe (KX_DRIVES is not consulted).
std::vector<std::string> RemovableDrivesFrom(const DriveSources &sources);

// The roots named by a ':'-separated folder list, in its order, empty entries left out.
std::vector<std::string> DrivesFromList(std::string_view list);

// The first root (in list order) holding a regular file of that name, as the card search wants.
std::optional<std::string> FirstDriveHolding(const std::vector<std::string> &roots,
                                             std::string_view file_name);

}  // namespace desktop
