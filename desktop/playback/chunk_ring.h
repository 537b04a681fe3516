// The ring of chunks between the recording reader and the playback engine: 100 slots, each a
// 28-byte frame header followed by room for 2,457,600 payload bytes. The reader fills the slot
// at the write index and retains it; the engine shows the slot at the read index and consumes
// it. The memory is reserved once per ring and never reallocated, so reading never allocates.
//
// The player's ring and the preview's ring are separate process-wide instances. A ring is used
// by one thread at a time: the player lock (or the preview's own thread) serialises it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "cardformat/cardformat.h"

namespace playback {

inline constexpr int kRingSlots = 100;
inline constexpr uint32_t kSlotPayloadBytes = 2457600;
inline constexpr size_t kSlotBytes = sizeof(FRAMEINFO) + kSlotPayloadBytes;

class ChunkRing {
  public:
    ChunkRing();

    // The player's ring and the recording preview's ring.
    static ChunkRing &player();
    static ChunkRing &preview();

    // A whole slot: header bytes then payload room.
    std::span<uint8_t> slot(int index);
    std::span<uint8_t> header_bytes(int index) { return slot(index).first(sizeof(FRAMEINFO)); }
    std::span<uint8_t> payload_room(int index) { return slot(index).subspan(sizeof(FRAMEINFO)); }
    // The header stored in a slot, parsed.
    FRAMEINFO header(int index);
    // The header and the payload its size names (cut to the slot), as the decoder takes a frame.
    std::span<const uint8_t> frame(int index);

    int write_index() const { return write_; }
    int read_index() const { return read_; }
    int fill_count() const { return fill_; }

    // The slot at the write index becomes a chunk to show.
    void retain();
    // The chunk at the read index was shown.
    void consume();
    void reset() { write_ = read_ = fill_ = 0; }
    // Used by seeking and stepping, which place the indices themselves.
    void set(int read, int write, int fill);

    static int next(int index) { return index + 1 == kRingSlots ? 0 : index + 1; }

  private:
    std::unique_ptr<uint8_t[]> memory_;
    int write_ = 0;
    int read_ = 0;
    int fill_ = 0;
};

}  // namespace playback
