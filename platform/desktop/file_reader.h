// Buffered positional access to one recording file (the stand-in for the programs' file
// objects). Reads go through a 64 KiB buffer, so byte-by-byte tag searches cost a memcpy
// each, not a system call. Write mode exists for trailer repair, which appends to a file; a
// file without any write permission bit is refused for writing whoever runs the program (the
// superuser's access passes every check, but such a file was made read-only on purpose).
//
// One instance belongs to one thread at a time; the player serialises its readers itself.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/regular_file.h"

namespace desktop {

class FileReader {
  public:
    enum class Mode { ReadOnly, ReadWrite };

    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // False on failure; error_text() then holds the system's words for it. Only a regular file
    // opens (OpenRegularFile): a pipe or a device at the name is refused without waiting.
    bool open(const std::string &path, Mode mode = Mode::ReadOnly,
              LastLink links = LastLink::Follow);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // The length seen at open, grown by this reader's own writes.
    uint64_t length() const { return length_; }
    // The open file's length now, which another writer may have changed; nullopt when it cannot
    // be read.
    std::optional<uint64_t> current_length() const;
    uint64_t position() const { return pos_; }

    // Moves to an absolute position (at most the length); returns the new position.
    uint64_t seek(uint64_t position);

    // Reads up to count bytes at the position; returns how many. Fewer than asked means the
    // end of the file or an I/O error: read_failed() tells which.
    size_t read(void *out, size_t count);

    // Reads one byte; -1 at the end or on an I/O error.
    int read_byte();

    // The bytes from the position on that the reader holds, read ahead first when it holds none:
    // empty at the end of the file or on an I/O error (read_failed() tells which). Valid until
    // the next call on this reader. Walks that look at every byte take them a buffer at a time.
    std::span<const uint8_t> buffered();
    // Moves the position on by count bytes of what buffered() gave.
    void advance(size_t count) { pos_ = std::min(pos_ + count, length_); }

    // How many bytes this reader has fetched from the file since it was made.
    uint64_t bytes_fetched() const { return fetched_; }

    // Whether the last read or read_byte stopped on an I/O error (error_text() names it)
    // rather than at the end of the file. A file cut shorter while open ends early: its end.
    // Reading a closed reader fails.
    bool read_failed() const { return read_failed_; }

    // Writes at the position (ReadWrite only); returns how many bytes went out.
    size_t write(const void *data, size_t count);

    const std::string &error_text() const { return error_; }

  private:
    // pread with EINTR retried; a failure sets read_failed_ and the error text.
    ssize_t pread_at(void *out, size_t count, uint64_t at);
    bool fill(uint64_t at);

    int fd_ = -1;
    Mode mode_ = Mode::ReadOnly;
    uint64_t length_ = 0;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t buffer_at_ = 0;  // file offset of buffer_[0]
    size_t buffer_len_ = 0;
    bool read_failed_ = false;
    uint64_t fetched_ = 0;
    std::string error_;
};

}  // namespace desktop
