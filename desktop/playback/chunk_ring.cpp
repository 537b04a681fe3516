/*
 * Hands out views into one block of equal slots, so callers work on the ring's memory in place;
 * moving the indices leaves slot bytes untouched.
 */
#include "desktop/playback/chunk_ring.h"

#include <algorithm>
#include <cstring>

#include "cardformat/byte_reader.h"

namespace playback {

// Not value-initialised: the pages are touched only as slots are filled.
ChunkRing::ChunkRing() : memory_(new uint8_t[kSlotBytes * kRingSlots]) {}

ChunkRing &ChunkRing::player() {
    static ChunkRing ring;
    return ring;
}

ChunkRing &ChunkRing::preview() {
    static ChunkRing ring;
    return ring;
}

std::span<uint8_t> ChunkRing::slot(int index) {
    // Index 100 gives slot 99, not slot 0; wrapping is left to next().
    const int i = std::clamp(index, 0, kRingSlots - 1);
    return {memory_.get() + kSlotBytes * static_cast<size_t>(i), kSlotBytes};
}

FRAMEINFO ChunkRing::header(int index) {
    FRAMEINFO h{};
    cardformat::read_record(header_bytes(index), h);
    return h;
}

std::span<const uint8_t> ChunkRing::frame(int index) {
    // A stored size of 3,000,000 is cut to 2,457,600, so the span cannot run into the next slot.
    const uint32_t size = std::min(header(index).size, kSlotPayloadBytes);
    return slot(index).first(sizeof(FRAMEINFO) + size);
}

void ChunkRing::retain() {
    write_ = next(write_);
    ++fill_;
}

void ChunkRing::consume() {
    if (fill_ > 0) {
        read_ = next(read_);
        --fill_;
    }
}

void ChunkRing::set(int read, int write, int fill) {
    // Each value is clamped alone, so the caller must keep the three consistent.
    read_ = std::clamp(read, 0, kRingSlots - 1);
    write_ = std::clamp(write, 0, kRingSlots - 1);
    fill_ = std::clamp(fill, 0, kRingSlots);
}

}  // namespace playback
