// The cut of a double toward zero to int32: the x86 form (the SSE2 conversion) and the plain
// form, which other processors use, give the same integer for every double, the ends of the
// int32 range, infinities and NaNs included.
#include "machine/truncate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr int32_t NONE = std::numeric_limits<int32_t>::min();

TEST(Truncate, PlainFormCutsTowardZeroAndRefusesWhatInt32CannotHold) {
    struct truncate_case {
        double value;
        int32_t expected;
    };
    const truncate_case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.99, 0},
        {-0.99, 0},
        {2.5, 2},
        {-2.5, -2},
        {2147483647.0, 2147483647},
        {2147483647.75, 2147483647},
        {2147483648.0, NONE},
        {-2147483648.0, NONE},  // INT32_MIN itself
        {-2147483648.75, NONE},
        {-2147483649.0, NONE},
        {1e300, NONE},
        {-1e300, NONE},
        {std::numeric_limits<double>::infinity(), NONE},
        {-std::numeric_limits<double>::infinity(), NONE},
        {std::numeric_limits<double>::quiet_NaN(), NONE},
        {4.9e-324, 0},
    };
    for (const truncate_case& c : cases) {
        EXPECT_EQ(truncate_to_int32_plain(c.value), c.expected) << c.value;
        EXPECT_EQ(truncate_to_int32(c.value), c.expected) << c.value;
    }
}

TEST(Truncate, BothFormsAgreeOnRandomDoubles) {
    std::mt19937_64 random(32);
    std::uniform_real_distribution<double> around(-2.2e9, 2.2e9);
    for (int i = 0; i < 300000; ++i) {
        double value;
        if (i % 2 == 0) {
            const uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } else {
            value = around(random);
        }
        ASSERT_EQ(truncate_to_int32(value), truncate_to_int32_plain(value)) << value;
    }
}

}  // namespace
