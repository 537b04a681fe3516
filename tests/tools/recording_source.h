// Where the recording checker reads a recording from: bytes already in memory, or a regular
// file read record by record, so that checking a recording of any size costs a few kilobytes
// whatever the file holds.
//
// Not thread-safe: one checker owns a source.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kxcheck {

class RecordingSource {
  public:
    virtual ~RecordingSource() = default;

    virtual uint64_t size() const = 0;

    // Fills out from offset; false when the bytes are not all there or cannot be read, and
    // then error() says why when it was an I/O failure rather than the end of the data.
    virtual bool read(uint64_t offset, std::span<uint8_t> out) = 0;

    // Empty unless a read failed for a reason other than the end of the data.
    const std::string &error() const { return error_; }

  protected:
    std::string error_;
};

class MemorySource final : public RecordingSource {
  public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, std::span<uint8_t> out) override;

  private:
    std::span<const uint8_t> bytes_;
};

class FileSource final : public RecordingSource {
  public:
    // Opens a regular file for reading. A folder, a FIFO, a device or a socket is refused
    // without blocking on it: nullptr, and error says why.
    static std::unique_ptr<FileSource> open(const std::string &path, std::string &error);

    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, std::span<uint8_t> out) override;

  private:
    struct Key {
        explicit Key() = default;
    };

  public:
    FileSource(Key, int fd, uint64_t size) : fd_(fd), size_(size) {}

  private:
    int fd_;
    uint64_t size_;
};

}  // namespace kxcheck
