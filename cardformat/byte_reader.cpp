/*
 * Every move is checked before pos_ changes, so pos_ never passes the size and remaining() cannot
 * wrap; a failure parks at the end, where non-empty reads keep failing until a seek back.
 */
#include "cardformat/byte_reader.h"

namespace cardformat {

bool ByteReader::seek(size_t position) {
    if (position > bytes_.size()) {
        overflow_ = true;
        pos_ = bytes_.size();
        return false;
    }
    pos_ = position;
    return true;
}

bool ByteReader::skip(size_t count) {
    // Adding count to pos_ before comparing could wrap for a huge count.
    if (count > remaining()) {
        overflow_ = true;
        pos_ = bytes_.size();
        return false;
    }
    pos_ += count;
    return true;
}

bool ByteReader::bytes(void *out, size_t count) {
    if (count > remaining()) {
        std::memset(out, 0, count);
        overflow_ = true;
        pos_ = bytes_.size();
        return false;
    }
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (count != 0) {
        std::memcpy(out, bytes_.data() + pos_, count);
    }
    pos_ += count;
    return true;
}

std::span<const uint8_t> ByteReader::view(size_t count) {
    if (count > remaining()) {
        overflow_ = true;
        pos_ = bytes_.size();
        return {};
    }
    auto out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
}

}  // namespace cardformat
