// The number grammars of the formatted reads "%d" and "%f" on a line of text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "machine/console.h"

namespace {

// One row: a text and what reading it must give. used counts from the start of text, so leading
// white space and the sign are in it; value means nothing when ok is false.
struct int_case {
    const char* text;
    bool ok;
    int16_t value;
    size_t used;
};

// An out-of-range number is no failure: its low 16 bits are kept as a signed value, so 40000 gives
// 40000 - 65536 = -25536 and -32769 gives 32767, and the digits are consumed to the last. A failed
// read reports 0 used, even when white space or a sign came before the fault.
TEST(ScanInt, GrammarWrapAroundAndCharactersUsed) {
    const int_case cases[] = {
        {"12.7", true, 12, 2},  // stops at the point
        {"42", true, 42, 2},
        {"  42", true, 42, 4},  // white space counts as used
        {"\t\n\r\v\f 7x", true, 7, 7},
        {"+5", true, 5, 2},
        {"-5\n", true, -5, 2},
        {"007", true, 7, 3},
        {"0x10", true, 0, 1},
        {"32767", true, 32767, 5},
        {"32768", true, -32768, 5},
        {"40000", true, -25536, 5},
        {"65535", true, -1, 5},
        {"65536", true, 0, 5},
        {"-32768", true, -32768, 6},
        {"-32769", true, 32767, 6},
        {"4294967296", true, 0, 10},  // 2^32 wraps in the 32-bit gather
        {"4294967297", true, 1, 10},
        {"123456789012345678901234567890", true, 2770, 30},
        {"-123456789012345678901234567890", true, -2770, 31},
        {"99999999999999999999", true, -1, 20},
        {"abc", false, 0, 0},
        {"+", false, 0, 0},
        {"-", false, 0, 0},
        {"+-1", false, 0, 0},
        {"- 1", false, 0, 0},
        {".5", false, 0, 0},
        {"", false, 0, 0},
        {"   \n", false, 0, 0},
    };
    for (const int_case& c : cases) {
        const scan_int_result r = scan_int_text(c.text);
        EXPECT_EQ(r.ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(r.used, c.used) << '"' << c.text << '"';
        // The 0 in a refused row is only a filler, so the value is compared for successful reads
        // alone.
        if (c.ok) {
            EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
        }
    }
}

struct float_case {
    const char* text;
    bool ok;
    double value;
    size_t used;
};

// An exponent counts only once a digit follows it: "1e+" reads as 1 with one character used,
// giving back the "e+". Overflow to infinity and underflow to zero are successful reads, while the
// words for infinity and NaN are refused.
TEST(ScanFloat, GrammarLongestPrefixAndCharactersUsed) {
    const double inf = std::numeric_limits<double>::infinity();
    const float_case cases[] = {
        {"12.7", true, 12.7, 4},
        {"-.5", true, -0.5, 3},
        {"+.25", true, 0.25, 4},
        {"1e2", true, 100.0, 3},
        {"1E-3", true, 0.001, 4},
        {"2.5e+1", true, 25.0, 6},
        {"5.", true, 5.0, 2},
        {"1.5.2", true, 1.5, 3},
        {"1e", true, 1.0, 1},
        {"1e+", true, 1.0, 1},
        {"1e+x", true, 1.0, 1},
        {"1.5e2x", true, 150.0, 5},
        {".5e3", true, 0.5, 2},  // no digit before the point: no exponent
        {"0x10", true, 0.0, 1},
        {"   3.25\n", true, 3.25, 7},
        {"\t-7", true, -7.0, 3},
        {"1e400", true, inf, 5},
        {"-1e400", true, -inf, 6},
        {"1e-400", true, 0.0, 6},
        {"0.1", true, 0.1, 3},
        // Correct rounding of the whole text: 2^53 + 1 is a tie that goes to even, and a
        // digit far behind it breaks the tie upward.
        {"9007199254740993", true, 9007199254740992.0, 16},
        {"9007199254740993.000000000000000000001", true, 9007199254740994.0, 38},
        {"abc", false, 0.0, 0},
        {"+", false, 0.0, 0},
        {"-", false, 0.0, 0},
        {".", false, 0.0, 0},
        {"-.", false, 0.0, 0},
        {".e5", false, 0.0, 0},
        {"e5", false, 0.0, 0},
        {"inf", false, 0.0, 0},
        {"-inf", false, 0.0, 0},
        {"INFINITY", false, 0.0, 0},
        {"nan", false, 0.0, 0},
        {"", false, 0.0, 0},
        {" \n", false, 0.0, 0},
    };
    for (const float_case& c : cases) {
        const scan_float_result r = scan_float_text(c.text);
        EXPECT_EQ(r.ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(r.used, c.used) << '"' << c.text << '"';
        if (c.ok) {
            // Exact equality is needed here: 9007199254740992 and 9007199254740994 are adjacent
            // doubles, which a comparison with a tolerance of a few ulps would take as equal.
            EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
        }
    }
}

// -0.0 == 0.0 holds, so equality cannot see a lost sign; signbit does.
TEST(ScanFloat, SignOfZeroAndTinyValuesIsKept) {
    const scan_float_result minus_zero = scan_float_text("-0");
    ASSERT_TRUE(minus_zero.ok);
    EXPECT_TRUE(std::signbit(minus_zero.value));
    // Far below half the smallest subnormal, so the magnitude rounds to zero and only the sign is
    // left.
    const scan_float_result tiny = scan_float_text("-1e-400");
    ASSERT_TRUE(tiny.ok);
    EXPECT_EQ(tiny.value, 0.0);
    EXPECT_TRUE(std::signbit(tiny.value));
    // A subnormal double is read as one, not flushed.
    const scan_float_result subnormal = scan_float_text("4.9406564584124654e-324");
    ASSERT_TRUE(subnormal.ok);
    EXPECT_EQ(subnormal.value, std::numeric_limits<double>::denorm_min());
}

TEST(ScanFloat, ALongDigitStringIsConvertedWhole) {
    // 400 digits: the value is 1.2345...e399, beyond the double range, an infinity.
    std::string digits = "1";
    while (digits.size() < 400) digits += "234567890";
    // The loop adds nine digits at a time and overshoots: 1 + 9 * 45 = 406, cut back to 400.
    digits.resize(400);
    const scan_float_result huge = scan_float_text(digits.c_str());
    ASSERT_TRUE(huge.ok);
    // Digits past the point of overflow must still be consumed.
    EXPECT_EQ(huge.used, 400u);
    EXPECT_TRUE(std::isinf(huge.value));
    // The same digits behind "0." are an ordinary value.
    const std::string fraction = "0." + digits;
    const scan_float_result small = scan_float_text(fraction.c_str());
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.used, fraction.size());
    // The literal has the first 19 digits only. The rest adds about 2.3e-20, far less than an ulp
    // here (2^-56, about 1.4e-17), so the two lie within the four ulps this comparison allows.
    EXPECT_DOUBLE_EQ(small.value, 0.1234567890234567890);
}

}  // namespace
