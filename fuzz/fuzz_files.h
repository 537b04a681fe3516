// What the recording fuzz harnesses share: the input as a file that never touches the disk,
// and the input stretched to a reader's minimum size.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"

namespace fuzzing {

// A named file in shared memory (a tmpfs): the readers under test take only a regular file at
// a name they are given, not a link such as a descriptor's name under /proc.
class MemoryFile {
  public:
    explicit MemoryFile(std::span<const uint8_t> bytes) {
        std::string name = std::string(kFolder) + "/kx-fuzz-XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            return;
        }
        path_ = name;
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            close();
        }
    }
    ~MemoryFile() { close(); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    bool ok() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    // The file's length now (a repair may have grown it).
    uint64_t length() const {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? 0 : static_cast<uint64_t>(end);
    }

  private:
    static constexpr char kFolder[] = "/dev/shm";
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
        fd_ = -1;
    }
    int fd_ = -1;
    std::string path_;
};

// An input shorter than min_size as a file of min_size: its frames first, its last 112 bytes
// (where a trailer would be) last, zeros between. Other inputs stay as they are.
inline std::vector<uint8_t> PaddedInput(std::span<const uint8_t> data, size_t min_size) {
    if (data.size() >= min_size || data.size() < sizeof(FILEINFO)) {
        return {data.begin(), data.end()};
    }
    std::vector<uint8_t> padded(min_size, 0);
    const size_t head = data.size() - sizeof(FILEINFO);
    std::copy_n(data.begin(), head, padded.begin());
    std::copy(data.end() - sizeof(FILEINFO), data.end(), padded.end() - sizeof(FILEINFO));
    return padded;
}

}  // namespace fuzzing
