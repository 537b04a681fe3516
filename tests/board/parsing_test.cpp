/*
 * Pins the strict parsers with tables that pair a text with its value, or with std::nullopt where
 * it must be refused. The integer and decimal parsers are tried alone first, then through
 * read_number, which adds the message naming field, range and text. The last test covers
 * read_regular_file, which returns 0 or a negative errno and explains a refusal in its error text.
 * Texts with a NUL byte carry the s suffix, as a plain literal would end at that byte.
 */
#include "platform/board/parsing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <fstream>

#include "tests/board/board_fixture.h"

namespace {

using namespace std::string_literals;

TEST(Numbers, WholeFieldInRangeOrNothing) {
    const struct {
        std::string text;
        bool hex;
        std::optional<int64_t> value;
    } cases[] = {
        {"0", false, 0},
        {"-0", false, 0},
        {"4294967295", false, 4294967295},
        {"-512", false, -512},
        {"0x3C", true, 0x3C},
        {"0X3c", true, 0x3C},
        {"-0x10", true, -16},
        {"010", true, 10},  // never octal
        {"0x3C", false, std::nullopt},
        {"0x", true, std::nullopt},
        {"", false, std::nullopt},
        {"-", false, std::nullopt},
        {"+5", false, std::nullopt},
        {" 5", false, std::nullopt},
        {"5 ", false, std::nullopt},
        {"--5", false, std::nullopt},
        {"12\0 34"s, false, std::nullopt},
        {"1.5", false, std::nullopt},
        {"1e3", false, std::nullopt},
        {"4294967296", false, std::nullopt},
        {"-513", false, std::nullopt},
        {"18446744073709551615", false, std::nullopt},
        {"99999999999999999999", false, std::nullopt},
        {std::string(1000000, '9'), false, std::nullopt},
    };
    // The range puts "4294967296" and "-513" one step outside. The hex flag only permits a 0x
    // prefix: "010" with it is still 10. "18446744073709551615" would become -1 if it wrapped to
    // 64 signed bits, and -1 is inside the range, so overflow has to be noticed before the range
    // check.
    for (const auto &c : cases) {
        EXPECT_EQ(board::parse_integer<int64_t>(c.text, -512, 4294967295, c.hex), c.value)
            << board::quoted(c.text);
    }
}

TEST(Numbers, EveryWidthKeepsItsBounds) {
    // Cut to 32 bits, "-1" would be 4294967295 and "4294967297" would be 1, both inside the range,
    // so neither may be narrowed before it is checked.
    EXPECT_EQ(board::parse_integer<uint32_t>("-1", 0u, UINT32_MAX), std::nullopt);
    EXPECT_EQ(board::parse_integer<uint32_t>("4294967297", 0u, UINT32_MAX), std::nullopt);
    EXPECT_EQ(board::parse_integer<int>("2147483648", 1, INT_MAX), std::nullopt);
    // The lowest value has a magnitude one above INT64_MAX, so it cannot be read as a positive
    // int64_t and then negated.
    EXPECT_EQ(board::parse_integer<int64_t>("-9223372036854775808", INT64_MIN, INT64_MAX),
              INT64_MIN);
    EXPECT_EQ(board::parse_integer<int64_t>("-9223372036854775809", INT64_MIN, INT64_MAX),
              std::nullopt);
    EXPECT_EQ(board::parse_integer<uint64_t>("18446744073709551615", 0u, UINT64_MAX), UINT64_MAX);
}

TEST(Numbers, DecimalsAreFiniteAndInRange) {
    const struct {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"0.01", 0.01},           {"1000", 1000},           {"20", 20},
        {"2.5e2", 250},           {"0.0099", std::nullopt}, {"1000.001", std::nullopt},
        {"1e-300", std::nullopt}, {"1e6", std::nullopt},    {"1e400", std::nullopt},
        {"inf", std::nullopt},    {"nan", std::nullopt},    {"0x10", std::nullopt},
        {"+1", std::nullopt},     {"1x", std::nullopt},     {"1\0"s, std::nullopt},
        {"", std::nullopt},
    };
    // Both bounds belong to the range. nan needs a check of its own, because it compares false
    // with either bound, and "1e400" is too large for a double.
    for (const auto &c : cases) {
        EXPECT_EQ(board::parse_decimal(c.text, 0.01, 1000), c.value) << board::quoted(c.text);
    }
}

TEST(Numbers, MessageNamesFieldRangeAndQuotedText) {
    int v = 7;
    std::string error;
    EXPECT_FALSE(board::read_number("watchdog_timeout_s", "2147483648", 1, INT_MAX, v, error));
    // The target keeps its old value when the text is refused.
    EXPECT_EQ(v, 7);
    EXPECT_EQ(error,
              "watchdog_timeout_s takes a whole number from 1 to 2147483647, not '2147483648'");
    double scale = 1;
    EXPECT_FALSE(board::read_number("--time-scale", "1e-300", 0.01, 1000.0, scale, error));
    EXPECT_EQ(error, "--time-scale takes a number from 0.01 to 1000, not '1e-300'");
}

TEST(Quoted, CutsAt80BytesAndShowsUnprintableBytes) {
    EXPECT_EQ(board::quoted("dance"), "'dance'");
    EXPECT_EQ(board::quoted("12\0 34\n"s), "'12\\x00 34\\x0a'");
    // Exactly 80 bytes are shown whole; the dots appear only when something was cut off.
    EXPECT_EQ(board::quoted(std::string(80, 'a')), "'" + std::string(80, 'a') + "'");
    EXPECT_EQ(board::quoted(std::string(1000000, 'b')), "'" + std::string(80, 'b') + "...'");
}

TEST(WholeFile, OnlyRegularFilesAreRead) {
    // The root comes with a dev folder, which serves as the folder case below.
    kxtest::BoardRoot tmp;
    const auto dir = tmp.root();
    std::ofstream(dir / "text") << "hello";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char *name;
        int result;
        const char *why;
    } cases[] = {
        {"text", 0, ""},
        {"missing", -ENOENT, "No such file or directory"},
        {"dev", -EISDIR, "is a folder, not a file"},
        {"fifo", -EINVAL, "is not a regular file"},  // refused, not waited on
    };
    for (const auto &c : cases) {
        std::string bytes, error;
        EXPECT_EQ(board::read_regular_file(dir / c.name, bytes, error), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(bytes, "hello");
        } else {
            EXPECT_EQ(error, (dir / c.name).string() + ": " + c.why);
        }
    }
    std::string bytes, error;
    // The limit is inclusive: "hello" has five bytes, so 4 is too small and 5 is enough.
    EXPECT_EQ(board::read_regular_file(dir / "text", bytes, error, 4), -EFBIG);
    EXPECT_EQ(board::read_regular_file(dir / "text", bytes, error, 5), 0);
}

}  // namespace
