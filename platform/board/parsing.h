// Strict reading of the text the board and its tools take from outside: numbers in
// board.conf, scenarios and command lines, words quoted back in messages, and whole files.
//
// A number is the whole field or nothing: no spaces, no '+', no trailing bytes (an embedded
// NUL included), and it must lie in the field's range; "0x" hexadecimal only where a field
// allows it. Everything here is pure and may be called from any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace board {

// Longest piece of an outside word repeated in a message.
inline constexpr size_t kQuotedLimit = 80;

// The word in single quotes, cut to kQuotedLimit bytes ("..." marks the cut), bytes that
// are not printable ASCII written as \xNN.
std::string quoted(std::string_view text);

struct IntegerText {
    bool negative = false;
    uint64_t magnitude = 0;
};

// Optional '-', then decimal digits (or "0x" and hexadecimal digits when allow_hex), all of
// text; nullopt for anything else, including a magnitude beyond 64 bits.
std::optional<IntegerText> split_integer(std::string_view text, bool allow_hex);

template <typename T>
std::optional<T> parse_integer(std::string_view text, T min, T max, bool allow_hex = false) {
    static_assert(std::is_integral_v<T>);
    const auto parsed = split_integer(text, allow_hex);
    if (!parsed) {
        return std::nullopt;
    }
    if (parsed->negative && parsed->magnitude != 0) {
        constexpr uint64_t kLargestNegative = uint64_t{1} << 63;
        if (parsed->magnitude > kLargestNegative) {
            return std::nullopt;
        }
        // -(m - 1) - 1 stays inside int64_t for m = 2^63.
        const int64_t value = -static_cast<int64_t>(parsed->magnitude - 1) - 1;
        if (std::cmp_less(value, min) || std::cmp_greater(value, max)) {
            return std::nullopt;
        }
        return static_cast<T>(value);
    }
    if (std::cmp_less(parsed->magnitude, min) || std::cmp_greater(parsed->magnitude, max)) {
        return std::nullopt;
    }
    return static_cast<T>(parsed->magnitude);
}

// A decimal number ("12", "0.25", "1e3") in [min, max]; never infinity or NaN.
std::optional<double> parse_decimal(std::string_view text, double min, double max);

// "<field> takes a whole number from <min> to <max>, not '<text>'" (or "a number" for a
// decimal field): the one wording of every refused number.
std::string number_error(std::string_view field, std::string_view text, std::string_view min,
                         std::string_view max, bool whole = true);

template <typename T>
std::string number_text(T value) {
    char buffer[400];  // room for any double written out in full
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<T>) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    return std::string(buffer, result.ptr);
}

// Parses field `text` into out, or leaves out alone and sets error. The range is part of
// the message, so a user sees what the field would accept.
template <typename T>
bool read_number(std::string_view field, std::string_view text, T min, T max, T &out,
                 std::string &error, bool allow_hex = false) {
    std::optional<T> value;
    if constexpr (std::is_floating_point_v<T>) {
        value = parse_decimal(text, min, max);
    } else {
        value = parse_integer<T>(text, min, max, allow_hex);
    }
    if (!value) {
        error = number_error(field, text, number_text(min), number_text(max),
                             !std::is_floating_point_v<T>);
        return false;
    }
    out = *value;
    return true;
}

// Reads a whole regular file. It is opened without blocking, so a FIFO or a device in its
// place is refused rather than waited on. 0; or a negative errno (-ENOENT when missing,
// -EISDIR for a folder, -EINVAL for another kind of file, -EFBIG above max_bytes) with a
// message naming the file in error.
int read_regular_file(const std::filesystem::path &path, std::string &bytes, std::string &error,
                      size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace board
