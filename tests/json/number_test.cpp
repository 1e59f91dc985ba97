// The number form of written floats and of the values named in messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/number.hpp"

namespace {

using vorn::json::format_f32;
using vorn::json::format_f64;

// A finite double is written plain while its decimal exponent E lies between -5 and 15, and with
// an exponent outside that. Whole values gain ".0", so 1500 gives "1500.0", and a positive
// exponent carries its sign, as in "1e+16".
TEST(NumberForm, SixtyFourBitFloats) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-23.0, "-23.0"},
        {1500.0, "1500.0"},
        {1.5, "1.5"},
        {0.000125, "0.000125"},
        {0.00001, "0.00001"},  // E = -5: still plain
        {0.000001, "1e-6"},    // E = -6
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},  // E = 15: still plain
        {1e16, "1e+16"},
        {1e20, "1e+20"},
        {1.8446744073709552e19, "1.8446744073709552e+19"},
        {123456.789, "123456.789"},
        {0.1, "0.1"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // The texts are compared, not the numbers, because 0.0 and -0.0 are equal as doubles and a NaN
    // equals nothing.
    for (auto [v, want] : cases) EXPECT_EQ(format_f64(v), want) << want;
}

TEST(NumberForm, ThirtyTwoBitFloatsUseTheirOwnWidthAndBounds) {
    const std::pair<float, const char*> cases[] = {
        {2.67f, "2.67"},  // not 2.6700000762939453
        {3.0f, "3.0"},
        {-6.0f, "-6.0"},
        {0.1f, "0.1"},
        {-23.0f, "-23.0"},
        {-0.0f, "-0.0"},
        {1e12f, "1000000000000.0"},  // E = 12: still plain
        {1e13f, "1e+13"},
        {0.000001f, "0.000001"},  // E = -6: still plain
        {1e-7f, "1e-7"},
        {std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (auto [v, want] : cases) EXPECT_EQ(format_f32(v), want) << want;
}

}  // namespace
