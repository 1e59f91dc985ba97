// The shared small rules: an extension for comparing, a hex digit's value, and a numeric
// environment setting whose bad value warns once, naming the variable, then takes the default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/text_rules.hpp"

using namespace vorn::platform;

// Tables of input and expected result drive the checks of lower_extension, hex_digit_value and
// env_number. The env_number tests change the process environment, so each uses its own variable
// and unsets it at the end.
TEST(TextRules, LowerExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.JPG", ".jpg"},         {"Photo.JpEg", ".jpeg"},
        {"/x/clip.tar.MP4", ".mp4"}, {"noext", ""},
        {"dir.d/noext", ""},         {"/x/.JPG", ""},                                    // a hidden file's name
        {"trailing.", "."},          {"\xC3\x89T\xC3\x89.\xC3\x89JPG", ".\xC3\x89jpg"},  // only ASCII folds
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(lower_extension(in), want) << in;
}

TEST(TextRules, HexDigitValue) {
    // The refused characters include the neighbours of the valid ranges: '/' and ':' around the
    // digits, 'g' and 'G' after the letters. '\xC3' is negative where char is signed.
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                          {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {' ', -1}, {'\xC3', -1}};
    for (const auto& [c, want] : cases) EXPECT_EQ(hex_digit_value(c), want) << int(c);
}

TEST(TextRules, EnvNumberTakesDigitsAloneWithinRange) {
    const char* var = "VORN_TEST_TEXT_RULES_NUMBER";
    struct Case {
        const char* value;  // nullptr: unset
        std::uint64_t want;
        bool warns;
    };
    const Case cases[] = {
        {nullptr, 7, false},
        {"", 7, false},
        {"42", 42, false},
        {"1", 1, false},
        {"0", 7, true},
        {"-5", 7, true},
        {" 42", 7, true},
        {"42 ", 7, true},
        {"+42", 7, true},
        {"4x", 7, true},
        {"1e3", 7, true},
        {"5000", 7, true},
        {"99999999999999999999999", 7, true},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        if (c.value)
            ::setenv(var, c.value, 1);
        else
            ::unsetenv(var);
        testing::internal::CaptureStderr();
        // An empty result becomes 7, which no row sets as its value, so a default can't pass for a
        // parsed number. "5000" exceeds 4096 and gives 7; "42" gives 42.
        EXPECT_EQ(env_number(var, 1, 4096).value_or(7), c.want) << (c.value ? c.value : "(unset)");
        // Made inside the same capture, so a repeated warning would show up in err. The bad rows
        // share one variable name yet each must warn, so a warning for one value must not silence
        // the next.
        EXPECT_EQ(env_number(var, 1, 4096).value_or(7), c.want);  // the same answer, and no second warning
        std::string err = testing::internal::GetCapturedStderr();
        if (c.warns) {
            EXPECT_NE(err.find(var), std::string::npos) << err;
            EXPECT_NE(err.find(std::string("\"") + c.value + "\""), std::string::npos) << err;
            // First and last positions agree only when the name occurs once.
            EXPECT_EQ(err.find(var), err.rfind(var)) << "warned twice: " << err;
        } else {
            EXPECT_EQ(err, "") << (c.value ? c.value : "(unset)");
        }
    }
    ::unsetenv(var);
}

TEST(TextRules, EnvNumberWithoutBoundsTakesZeroAndTheLargest) {
    const char* var = "VORN_TEST_TEXT_RULES_WIDE";
    ::setenv(var, "0", 1);
    // An empty optional never equals 0u, so this shows that zero was parsed.
    EXPECT_EQ(env_number(var), 0u);
    ::setenv(var, "18446744073709551615", 1);
    // 2^64 - 1, the largest 64-bit value, must not be taken for overflow.
    EXPECT_EQ(env_number(var), 18446744073709551615u);
    ::unsetenv(var);
}
