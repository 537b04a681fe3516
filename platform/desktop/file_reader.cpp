/*
 * Serves reads from one window of the file, described by buffer_at_ and buffer_len_, and refills
 * it when the position falls outside. All file access is positional, so pos_ alone says where the
 * next read or write happens and the descriptor's own offset is never used. Reads stop at length_,
 * which open takes from the file and write can extend. Writes go straight to the file and empty
 * the window.
 */
#include "platform/desktop/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace desktop {

namespace {
constexpr size_t kBufferBytes = 64 * 1024;
}

FileReader::~FileReader() {
    close();
}

bool FileReader::open(const std::string &path, Mode mode, LastLink links) {
    close();
    fd_ = OpenRegularFile(path, mode == Mode::ReadOnly ? O_RDONLY : O_RDWR, links);
    if (fd_ < 0) {
        error_ = OpenFailureText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // The text is taken before close(), which may change errno.
        error_ = std::strerror(errno);
        close();
        return false;
    }
    // Mode 0444 has none of the 0222 bits and is refused here, even if the open for writing
    // succeeded.
    if (mode == Mode::ReadWrite && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error_ = std::strerror(EACCES);
        close();
        return false;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    mode_ = mode;
    length_ = static_cast<uint64_t>(st.st_size);
    pos_ = 0;
    buffer_.resize(kBufferBytes);
    buffer_len_ = 0;
    error_.clear();
    return true;
}

// Keeps error_, so the reason survives when open calls this on a failure. The fetched byte count
// also carries on across files.
void FileReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    length_ = 0;
    pos_ = 0;
    buffer_len_ = 0;
}

std::optional<uint64_t> FileReader::current_length() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(st.st_size);
}

uint64_t FileReader::seek(uint64_t position) {
    // The window is left alone, so a seek that lands inside it costs no system call.
    pos_ = std::min(position, length_);
    return pos_;
}

ssize_t FileReader::pread_at(void *out, size_t count, uint64_t at) {
    ssize_t got;
    do {
        got = ::pread(fd_, out, count, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error_ = std::strerror(errno);
        read_failed_ = true;
    } else {
        fetched_ += static_cast<uint64_t>(got);
    }
    return got;
}

bool FileReader::fill(uint64_t at) {
    const ssize_t got = pread_at(buffer_.data(), buffer_.size(), at);
    // Zero bytes means the end of the file and leaves read_failed_ unset; only a negative result
    // sets it. An empty window makes the next access try again.
    if (got <= 0) {
        buffer_len_ = 0;
        return false;
    }
    buffer_at_ = at;
    buffer_len_ = static_cast<size_t>(got);
    return true;
}

size_t FileReader::read(void *out, size_t count) {
    read_failed_ = fd_ < 0;
    if (fd_ < 0) {
        return 0;
    }
    auto *dst = static_cast<uint8_t *>(out);
    size_t done = 0;
    while (done < count && pos_ < length_) {
        // With buffer_at_ 65536 and buffer_len_ 1000, positions 65536 to 66535 are inside;
        // position 66000 is offset 464.
        const bool inside = pos_ >= buffer_at_ && pos_ < buffer_at_ + buffer_len_;
        if (!inside) {
            // Large reads bypass the buffer.
            if (count - done >= buffer_.size()) {
                const ssize_t got = pread_at(dst + done, count - done, pos_);
                if (got <= 0) {
                    break;
                }
                done += static_cast<size_t>(got);
                pos_ += static_cast<uint64_t>(got);
                // The window is unchanged by a direct read, and a short result simply goes round
                // again for the rest.
                continue;
            }
            if (!fill(pos_)) {
                break;
            }
        }
        const size_t offset = static_cast<size_t>(pos_ - buffer_at_);
        const size_t take = std::min(count - done, buffer_len_ - offset);
        std::memcpy(dst + done, buffer_.data() + offset, take);
        done += take;
        pos_ += take;
    }
    return done;
}

std::span<const uint8_t> FileReader::buffered() {
    read_failed_ = fd_ < 0;
    if (fd_ < 0 || pos_ >= length_) {
        return {};
    }
    const bool inside = pos_ >= buffer_at_ && pos_ < buffer_at_ + buffer_len_;
    if (!inside && !fill(pos_)) {
        return {};
    }
    const size_t offset = static_cast<size_t>(pos_ - buffer_at_);
    // The window can hold bytes past length_ if the file grew after open; they are cut off. With
    // length_ 100000 and a window at 65536, end is at most 34464.
    const size_t end = static_cast<size_t>(std::min<uint64_t>(buffer_len_, length_ - buffer_at_));
    return std::span<const uint8_t>(buffer_.data() + offset, end - offset);
}

int FileReader::read_byte() {
    uint8_t b;
    // The unsigned byte keeps 0xFF as 255, distinct from -1.
    return read(&b, 1) == 1 ? b : -1;
}

size_t FileReader::write(const void *data, size_t count) {
    if (fd_ < 0 || mode_ != Mode::ReadWrite) {
        return 0;
    }
    const auto *src = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(fd_, src + done, count - done, static_cast<off_t>(pos_));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            error_ = std::strerror(errno);
            break;
        }
        done += static_cast<size_t>(put);
        pos_ += static_cast<uint64_t>(put);
    }
    // Overwriting inside the file leaves the length alone; 20 bytes written at 990 of 1000 make it
    // 1010.
    length_ = std::max(length_, pos_);
    buffer_len_ = 0;  // the buffer may now hold stale bytes
    return done;
}

}  // namespace desktop
