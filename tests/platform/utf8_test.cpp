// The shared UTF-8 helpers: strict decoding, the length of an ill-formed prefix, per-byte
// replacement, encoding at the length boundaries, and trimming Unicode white space.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.hpp"

using namespace vorn::platform;

TEST(Utf8, DecodesWellFormedAndRefusesIllFormedSequences) {
    struct Case {
        std::string bytes;
        std::size_t len;  // 0: ill-formed
        char32_t cp;
        std::size_t bad;  // longest ill-formed prefix when len is 0
    };
    const Case cases[] = {
        {"A", 1, 0x41, 0},
        {"\xC3\xA9", 2, 0xE9, 0},
        {"\xE2\x82\xAC", 3, 0x20AC, 0},
        {"\xF0\x9F\x8E\xAC", 4, 0x1F3AC, 0},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 0},
        {"\x80", 0, 0, 1},              // lone continuation byte
        {"\xC0\x80", 0, 0, 1},          // overlong NUL
        {"\xE0\x80\x80", 0, 0, 1},      // overlong three-byte form
        {"\xED\xA0\x80", 0, 0, 1},      // encoded surrogate
        {"\xF4\x90\x80\x80", 0, 0, 1},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0, 1},
        {"\xE2\x82", 0, 0, 2},  // cut short
        {"\xE2\x82z", 0, 0, 2},
        {"\xF0\x9F\x8E", 0, 0, 3},
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(utf8_decode(c.bytes, 0, cp), c.len) << testing::PrintToString(c.bytes);
        if (c.len) {
            EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
        }
        std::size_t bad = 0;
        EXPECT_EQ(utf8_sequence(c.bytes, 0, bad), c.len);
        if (!c.len) {
            EXPECT_EQ(bad, c.bad) << testing::PrintToString(c.bytes);
        }
        EXPECT_EQ(valid_utf8(c.bytes), c.len == c.bytes.size());
    }
}

TEST(Utf8, LossyReplacesEachStrayByteAndEncodingRoundTrips) {
    EXPECT_EQ(lossy_utf8("x\x80y\xE2\x82z\xC3\xA9"), "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xC3\xA9");
    for (char32_t cp : {0x7FU, 0x80U, 0x7FFU, 0x800U, 0xFFFFU, 0x10000U, 0x10FFFFU}) {
        std::string s;
        utf8_append(s, cp);
        char32_t back = 0;
        EXPECT_EQ(utf8_decode(s, 0, back), s.size());
        EXPECT_EQ(back, cp);
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceButNotStrayBytes) {
    EXPECT_EQ(trim_unicode("\xC2\xA0 \t a b\xE3\x80\x80\n"), "a b");
    EXPECT_EQ(trim_unicode("\xE2\x80\xA8\xE2\x80\xA9"), "");
    // A stray byte is not white space, even next to some.
    EXPECT_EQ(trim_unicode(" \xA0 "), "\xA0");
    EXPECT_EQ(trim_unicode("x\xE3\x80\x80\x80"), "x\xE3\x80\x80\x80");
    // U+200B is not White_Space.
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B"), "\xE2\x80\x8B");
}
