/*
 * Reads recordings at a given offset, from memory or from a regular file. Both read functions fill
 * the whole span or return false, so a caller need not handle a short read. FileSource::open
 * checks the descriptor it has just opened and passes it to the object, whose destructor closes
 * it.
 */
#include "tests/tools/recording_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kxcheck {

bool MemorySource::read(uint64_t offset, std::span<uint8_t> out) {
    // Comparing the offset first keeps the subtraction from wrapping: with 10 bytes, offset 8 and
    // a span of 4, the test is 4 > 2 and the read is refused.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
        return false;
    }
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

std::unique_ptr<FileSource> FileSource::open(const std::string &path, std::string &error) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // errno is turned into text before close, which may overwrite it.
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "is a folder, not a recording"
                                    : "is not a regular file, not a recording";
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(Key{}, fd, static_cast<uint64_t>(st.st_size));
}

FileSource::~FileSource() {
    ::close(fd_);
}

bool FileSource::read(uint64_t offset, std::span<uint8_t> out) {
    if (offset > size_ || out.size() > size_ - offset) {
        return false;
    }
    size_t done = 0;
    // pread may deliver fewer bytes than asked, so the loop goes on at offset + done.
    while (done < out.size()) {
        const ssize_t n =
            pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            error_ = "the file became shorter while it was read";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kxcheck
