#include "platform/desktop/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace desktop {

namespace {

int NotRegularError(mode_t type) {
    return S_ISDIR(type) ? EISDIR : kNotRegularFile;
}

// Why an open failed: a name taken by something else than a regular file says so, whatever
// the open itself said of it (ELOOP for a refused link, ENXIO for a pipe nobody reads).
int OpenError(const std::string &path, LastLink links, int error) {
    struct stat st {};
    const int found =
        links == LastLink::Refuse ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (found == 0 && !S_ISREG(st.st_mode)) {
        return NotRegularError(st.st_mode);
    }
    return error;
}

}  // namespace

int OpenRegularFile(const std::string &path, int flags, LastLink links, mode_t mode) {
    const bool truncate = (flags & O_TRUNC) != 0;
    int open_flags = (flags & ~O_TRUNC) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == LastLink::Refuse) {
        open_flags |= O_NOFOLLOW;
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), open_flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = OpenError(path, links, errno);
        errno = error;
        return -1;
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = NotRegularError(st.st_mode);
    } else if (const int status = ::fcntl(fd, F_GETFL);
               status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        error = errno;
    } else if (truncate && ::ftruncate(fd, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool IsNotRegularFile(int error) {
    return error == EISDIR || error == kNotRegularFile;
}

std::string OpenFailureText(int error) {
    return error == kNotRegularFile ? "Not a regular file" : std::strerror(error);
}

}  // namespace desktop
