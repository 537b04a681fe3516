/*
 * Checks the conversion between text and fixed-size byte fields: copying with a bound, measuring,
 * testing for fit, and reading a field back. Most copy tests go through one helper that surrounds
 * the destination with guard bytes, so both the text and the bytes beyond the limit are checked. A
 * copy reports the whole converted length even when it had to cut the text, so callers can detect
 * truncation.
 */
#include "platform/desktop/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using desktop::AnsiLength;
using desktop::CopyAsAnsi;

constexpr char kGuard = '\x5A';

// Copies into a buffer of `size` bytes followed by guard bytes; checks the guard survived.
std::string copy_bounded(std::string_view text, size_t size, size_t *returned = nullptr) {
    // The size passed in must not exceed these 64 bytes. Filling all of them first also means a
    // missing terminator is not hidden by a stray zero.
    std::array<char, 64> buffer;
    buffer.fill(kGuard);
    const size_t n = CopyAsAnsi(buffer.data(), size, text);
    if (returned)
        *returned = n;
    for (size_t i = size; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], kGuard) << "byte " << i << " written past the size " << size;
    }
    if (size == 0)
        return {};
    // Searches only within the size, so a copy that forgot its zero is reported instead of read
    // past the limit.
    const char *end = static_cast<const char *>(std::memchr(buffer.data(), 0, size));
    EXPECT_NE(end, nullptr) << "not terminated within the size";
    return end ? std::string(buffer.data(), static_cast<size_t>(end - buffer.data()))
               : std::string();
}

struct BoundedCase {
    std::string text;
    size_t size;
    std::string expected;
};

TEST(CopyAsAnsi, NeverWritesPastItsSizeAndNeverCutsACharacter) {
    const std::string korean = "\xEC\xA0\x95\xEB\xB3\xB4";  // two 3-byte characters
    // The size includes the terminator. For example, one letter and a three-byte character need 4
    // bytes plus the zero, so 5 holds them, but the next character no longer fits and is left out
    // whole.
    const BoundedCase cases[] = {
        {"", 1, ""},
        {"abc", 4, "abc"},
        {"abcdef", 4, "abc"},
        {"abcdef", 1, ""},
        {korean, 7, korean},
        {korean, 6, "\xEC\xA0\x95"},  // the second character would need the terminator's byte
        {korean, 3, ""},
        {"a" + korean, 5, "a\xEC\xA0\x95"},
        {std::string(40, 'x'), 33, std::string(32, 'x')},
    };
    for (const auto &c : cases) {
        size_t returned = 0;
        EXPECT_EQ(copy_bounded(c.text, c.size, &returned), c.expected)
            << "text of " << c.text.size() << " bytes into " << c.size;
        EXPECT_EQ(returned, c.text.size()) << "the whole length is reported";
    }
}

TEST(CopyAsAnsi, SizeZeroWritesNothing) {
    // The check is inside the helper: with size 0 even the first byte must still be the guard.
    copy_bounded("abc", 0);
}

TEST(CopyAsAnsi, UnencodableInputBecomesTheDefaultCharacter) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each byte that cannot be part of valid UTF-8 becomes one question mark, so the three
    // surrogate bytes give three.
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a?b"},
        {"\xC0\xAF", "??"},                            // overlong '/'
        {"\xED\xA0\x80", "???"},                       // an encoded surrogate
        {"\xE2\x82", "??"},                            // cut short at the end
        {"ok\xF0\x9F\x98\x80", "ok\xF0\x9F\x98\x80"},  // a 4-byte character stays
    };
    for (const auto &c : cases) {
        EXPECT_EQ(copy_bounded(c.text, 32), c.expected);
        // The length is that of the converted text, after replacement and without the terminator.
        EXPECT_EQ(AnsiLength(c.text), c.expected.size());
    }
}

TEST(CopyAsAnsi, EncodesWideStrings) {
    char out[16];
    // One byte for the letter, two for the accented one and four for the surrogate pair make 7.
    EXPECT_EQ(CopyAsAnsi(out, std::u16string_view(u"A\u00E9\U0001F600")), 7u);
    EXPECT_STREQ(out, "A\xC3\xA9\xF0\x9F\x98\x80");
    // A high surrogate with no low one after it has no encoding and becomes a question mark.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    CopyAsAnsi(out, std::u16string_view(lone));
    EXPECT_STREQ(out, "x?y");
    // 0x110000 lies just past the last Unicode code point; the euro sign takes three bytes and the
    // replacement one, hence 4.
    const wchar_t wide[] = {L'\u20AC', static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(CopyAsAnsi(out, std::wstring_view(wide)), 4u);
    EXPECT_STREQ(out, "\xE2\x82\xAC?");
}

TEST(CopyAsAnsi, CallersCheckTheFieldBeforeStoring) {
    // An 8-byte password field takes 7 text bytes and its zero.
    EXPECT_TRUE(desktop::FitsAnsiField(std::string_view("1234567"), 8));
    EXPECT_FALSE(desktop::FitsAnsiField(std::string_view("12345678"), 8));
    // Three characters of three bytes fill all 9, leaving no room for the zero.
    EXPECT_FALSE(desktop::FitsAnsiField(std::u16string_view(u"\uC815\uBCF4\uC815"), 9));
}

TEST(CharacterCount, CountsCharactersNotBytes) {
    const struct {
        std::string_view text;
        size_t characters;
    } cases[] = {
        {"", 0},
        {"abc123", 6},
        {"abcd\xC3\xA9"
         "fgh",
         8},                                  // one two-byte character
        {"\xEC\xA0\x95\xF0\x9F\x9A\x97", 2},  // a three-byte and a four-byte one
        {"a\xFF\x80z", 4},                    // bytes that are no UTF-8 count one each
    };
    for (const auto &c : cases) {
        EXPECT_EQ(desktop::CharacterCount(c.text), c.characters) << c.text;
    }
}

// A field may be full and carry no terminator, so the span's length has to be the second limit.
TEST(TextFromAnsiField, StopsAtTheFirstZeroAndNeverReadsPastTheField) {
    char memo[40];
    std::memset(memo, 'M', sizeof memo);
    // All 32 bytes non-zero: the text is 32 characters, the bytes after the field are not read.
    EXPECT_EQ(desktop::TextFromAnsiField(std::span<const char>(memo, 32)), std::string(32, 'M'));
    memo[5] = '\0';
    EXPECT_EQ(desktop::TextFromAnsiField(std::span<const char>(memo, 32)), "MMMMM");
    // In this direction a bad byte becomes U+FFFD, three bytes in UTF-8, and not a question mark.
    const uint8_t bad[] = {'c', 0xFF, 'r', 0};
    EXPECT_EQ(desktop::TextFromAnsiField(std::span<const uint8_t>(bad)), "c\xEF\xBF\xBDr");
}

}  // namespace
