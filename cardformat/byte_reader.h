// Bounds-checked reading of card bytes. Every reader of recordings, settings, GPS logs and
// version records goes through this class: a read past the end never touches memory outside
// the span, it yields zeros and sets a sticky overflow flag that the caller reports as damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace cardformat {

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }
    bool overflow() const { return overflow_; }

    // Moves to an absolute position; a position past the end sets the overflow flag.
    bool seek(size_t position);
    bool skip(size_t count);

    uint8_t u8() { return value<uint8_t>(); }
    uint16_t u16() { return value<uint16_t>(); }
    uint32_t u32() { return value<uint32_t>(); }
    int16_t s16() { return value<int16_t>(); }
    int32_t s32() { return value<int32_t>(); }

    // Copies count bytes into out; on a short span copies nothing, zero-fills and flags.
    bool bytes(void *out, size_t count);

    // One packed card record (the host is little-endian, as the card is).
    template <typename Record>
    bool record(Record &out) {
        static_assert(std::is_trivially_copyable_v<Record>);
        return bytes(&out, sizeof(Record));
    }

    // The next count bytes as a view, or an empty view (and the flag) when they are not there.
    std::span<const uint8_t> view(size_t count);

  private:
    template <typename T>
    T value() {
        T v{};
        bytes(&v, sizeof v);
        return v;
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool overflow_ = false;
};

// A record from the start of a buffer; false when the buffer is too short.
template <typename Record>
bool read_record(std::span<const uint8_t> bytes, Record &out) {
    ByteReader reader(bytes);
    return reader.record(out);
}

// A record's bytes as they go onto the card.
template <typename Record>
std::span<const uint8_t> record_bytes(const Record &record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    return {reinterpret_cast<const uint8_t *>(&record), sizeof(Record)};
}

}  // namespace cardformat
