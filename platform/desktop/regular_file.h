// Opening a file only when the name holds a regular file. A name that a card or a user gives
// may hold a pipe, a device, a socket, a folder or a symbolic link: opening a pipe waits for its
// other end, and a link on a card may lead anywhere on the computer. OpenRegularFile opens
// without waiting, checks what it opened, and only then hands the descriptor back, in blocking
// mode; a truncation asked for happens only after the check.
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>

namespace desktop {

// Whether a symbolic link as the last component of the name is followed.
enum class LastLink { Follow, Refuse };

// errno of a name that holds something other than a regular file or a folder (a folder gives
// EISDIR).
inline constexpr int kNotRegularFile = EINVAL;

// `flags`: the access mode with O_CREAT, O_EXCL and O_TRUNC as needed; O_CLOEXEC is added. The
// descriptor, or -1 with errno set: EISDIR for a folder, kNotRegularFile for a refused link, a
// pipe, a device or a socket, else the system's reason.
int OpenRegularFile(const std::string &path, int flags, LastLink links, mode_t mode = 0644);

// Whether an errno of OpenRegularFile means the name holds something other than a regular file.
bool IsNotRegularFile(int error);

// The words for an errno of OpenRegularFile.
std::string OpenFailureText(int error);

}  // namespace desktop
