/*
 * Converts UTF-8, UTF-16 and wide text to checked UTF-8, one character at a time. Each decoder
 * reads at an index and moves it on, encode() turns the result into bytes, and convert() drives
 * the two over the whole text. Measuring runs the same loop without a destination, so a measured
 * length agrees with what a copy returns. Counting and repairing UTF-8 use the decoder directly.
 */
#include "platform/desktop/text.h"

#include <cstring>

namespace desktop {

namespace {

// Lies above the highest code point, so it cannot be mistaken for a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool is_code_point(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Reads one UTF-8 sequence at text[i]; returns the code point (kInvalid for a bad byte) and moves
// i past what was taken (one byte for a bad sequence, so decoding resynchronises at once).
char32_t next_utf8(std::string_view text, size_t &i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else {
        ++i;
        return kInvalid;
    }
    // i + extra is the index of the last byte needed: a three-byte lead at 0 in a two-byte text
    // gives 2 >= 2.
    if (i + extra >= text.size()) {  // cut short by the end
        ++i;
        return kInvalid;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is passed over, so the byte that broke the sequence is read
            // again: C3 41 gives one invalid mark, then 'A'.
            ++i;
            return kInvalid;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // The smallest value that needs each count of extra bytes. C0 AF decodes to 0x2F, below 0x80,
    // and is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || !is_code_point(c)) {  // overlong forms and surrogates
        ++i;
        return kInvalid;
    }
    i += extra + 1;
    return c;
}

char32_t next_utf16(std::u16string_view text, size_t &i) {
    const char16_t unit = text[i++];
    if (unit < 0xD800 || unit > 0xDFFF) {
        return unit;
    }
    if (unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        const char32_t low = text[i++];
        // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00);
    }
    return kInvalid;
}

char32_t next_wide(std::wstring_view text, size_t &i) {
    const auto c = static_cast<char32_t>(text[i++]);
    return is_code_point(c) ? c : kInvalid;
}

// Encodes one code point; '?' for anything that is not one. Returns the byte count.
size_t encode(char32_t c, char out[4]) {
    if (c == kInvalid) {
        out[0] = kDefaultAnsiChar;
        return 1;
    }
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Converts text with the decoder `next`; writes whole characters while they fit in size - 1
// bytes, terminates, and returns the length of the whole conversion.
template <class View, class Next>
size_t convert(char *destination, size_t size, View text, Next next) {
    size_t total = 0;
    size_t written = 0;
    bool room = destination != nullptr && size > 0;
    for (size_t i = 0; i < text.size();) {
        char bytes[4];
        const size_t n = encode(next(text, i), bytes);
        // Once a character does not fit, room stays false, so a shorter later one cannot slip in
        // after the gap. With size 4, "abéz" stores "ab" and still returns 5. Testing room first
        // also keeps size - 1 from wrapping when size is 0.
        if (room && written + n <= size - 1) {
            std::memcpy(destination + written, bytes, n);
            written += n;
        } else {
            room = false;
        }
        total += n;
    }
    if (destination != nullptr && size > 0) {
        destination[written] = '\0';
    }
    return total;
}

}  // namespace

size_t AnsiLength(std::string_view utf8) {
    return convert(nullptr, 0, utf8, next_utf8);
}
size_t AnsiLength(std::u16string_view utf16) {
    return convert(nullptr, 0, utf16, next_utf16);
}
size_t AnsiLength(std::wstring_view wide) {
    return convert(nullptr, 0, wide, next_wide);
}

size_t CopyAsAnsi(char *destination, size_t size, std::string_view utf8) {
    return convert(destination, size, utf8, next_utf8);
}
size_t CopyAsAnsi(char *destination, size_t size, std::u16string_view utf16) {
    return convert(destination, size, utf16, next_utf16);
}
size_t CopyAsAnsi(char *destination, size_t size, std::wstring_view wide) {
    return convert(destination, size, wide, next_wide);
}

size_t CharacterCount(std::string_view utf8) {
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); ++count) {
        // Only the move of i matters here; it advances by at least one byte, so the loop ends.
        next_utf8(utf8, i);
    }
    return count;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    // Enough for valid text; each bad byte grows to three, so the result can be longer than the
    // input.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        if (next_utf8(text, i) == kInvalid) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::string TextFromAnsiField(std::span<const char> field) {
    // The search is bounded by the field, so a completely filled field needs no terminating zero
    // and is taken whole.
    const void *zero = std::memchr(field.data(), 0, field.size());
    const size_t length =
        zero ? static_cast<size_t>(static_cast<const char *>(zero) - field.data()) : field.size();
    return ValidUtf8(std::string_view(field.data(), length));
}

std::string TextFromAnsiField(std::span<const uint8_t> field) {
    return TextFromAnsiField(
        std::span<const char>(reinterpret_cast<const char *>(field.data()), field.size()));
}

}  // namespace desktop
