// Text between the programs' strings and the card's "ANSI" bytes. The card's code page is UTF-8
// here, so the programs' UTF-8 strings pass unchanged once checked, and wide strings are encoded.
//
// CopyAsAnsi is bounded: the destination size is always passed, at most size - 1 bytes are
// copied, a character is never cut in half, and the result is always terminated. It returns the
// byte length of the whole converted text, so a caller that stores into a fixed card field checks
// that length first and refuses text that does not fit, instead of storing a cut text.
//
// Anything that cannot be encoded (an invalid UTF-8 byte, a lone UTF-16 surrogate, a value that is
// no code point) comes out as '?', the code page's default character.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr char kDefaultAnsiChar = '?';

// Byte length of the text once converted (without the terminating zero).
size_t AnsiLength(std::string_view utf8);
size_t AnsiLength(std::u16string_view utf16);
size_t AnsiLength(std::wstring_view wide);

// Converts and copies into destination[0 .. size); returns AnsiLength of the text. A size of 0
// writes nothing.
size_t CopyAsAnsi(char *destination, size_t size, std::string_view utf8);
size_t CopyAsAnsi(char *destination, size_t size, std::u16string_view utf16);
size_t CopyAsAnsi(char *destination, size_t size, std::wstring_view wide);

template <size_t N, class Text>
size_t CopyAsAnsi(char (&destination)[N], const Text &text) {
    return CopyAsAnsi(destination, N, text);
}

// True when the converted text and its terminating zero fit into a field of field_size bytes.
template <class Text>
bool FitsAnsiField(const Text &text, size_t field_size) {
    return AnsiLength(text) < field_size;
}

// The characters of a UTF-8 text, as a user counts them (a byte that is not valid UTF-8 counts
// as one).
size_t CharacterCount(std::string_view utf8);

// The text with every byte that is not valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// The text of a fixed card field: its bytes up to the first zero, never beyond the field, as
// valid UTF-8 (a byte that is not valid UTF-8 becomes U+FFFD), ready to show or draw.
std::string TextFromAnsiField(std::span<const uint8_t> field);
std::string TextFromAnsiField(std::span<const char> field);

}  // namespace desktop
