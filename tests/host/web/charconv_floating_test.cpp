// The web build's floating-point to_chars and from_chars against libstdc++'s, bit for bit and
// character for character: the trajectory files and the formula constants depend on them.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "host/web/compat/charconv_floating.h"

namespace {

// The reference text. Without a format or precision, to_chars gives the shortest text that reads
// back to the same value, well within 64 characters. It writes no terminating null, so the string
// must end at the returned pointer.
template <typename T>
std::string native(T value) {
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Same call shape as native(), so that the two strings can be compared directly; the error code is
// checked here as well.
template <typename T>
std::string compat(T value) {
    char buf[64];
    const std::to_chars_result r = compat_to_chars(buf, buf + sizeof buf, value);
    EXPECT_EQ(r.ec, std::errc());
    return std::string(buf, r.ptr);
}

// Copying the bytes keeps the pattern, where a cast would convert the number: 0x7F800000 becomes
// infinity, not 2139095040. This is how the tests reach infinities, NaNs of either sign and
// subnormals.
float float_of(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double double_of(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Texts are compared, not numbers: 0.0 equals -0.0 and a NaN equals nothing, but their texts still
// show a lost sign. The values sit at limits of the formats, such as 16777216, above which
// neighbouring floats are 2 apart.
TEST(CompatToChars, HardCasesAsLibstdcxx) {
    const float floats[] = {0.0f,
                            -0.0f,
                            1.0f,
                            0.1f,
                            1e-45f,
                            1.17549435e-38f,
                            3.40282347e38f,
                            16777216.0f,
                            16777218.0f,
                            123456792.0f,
                            1e10f,
                            1e9f,
                            3e8f,
                            1e-5f,
                            1e-4f,
                            0.001f,
                            65.0f,
                            -50.0f,
                            0.005f,
                            2.6666f,
                            1e38f,
                            float_of(0x7F800000),
                            float_of(0xFF800000),
                            float_of(0x7FC00000),
                            float_of(0xFFC00000),
                            float_of(0x00000001),
                            float_of(0x007FFFFF)};
    for (float f : floats) EXPECT_EQ(compat(f), native(f)) << native(f);
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              0.1,
                              5e-324,
                              2.2250738585072014e-308,
                              1.7976931348623157e308,
                              9007199254740993.0,
                              1e21,
                              1e22,
                              1e23,
                              123456789012.0,
                              4.35e15,
                              1e-7,
                              0.3,
                              double_of(0x7FF0000000000000),
                              double_of(0x7FF8000000000000),
                              double_of(0xFFF8000000000000)};
    for (double d : doubles) EXPECT_EQ(compat(d), native(d)) << native(d);
}

TEST(CompatToChars, RandomBitPatternsAsLibstdcxx) {
    // The generator's output is fixed by the standard, so a constant seed gives the same patterns
    // on every run and a failure can be repeated.
    std::mt19937_64 rng(19);
    for (int i = 0; i < 1000000; ++i) {
        const uint64_t bits = rng();
        const float f = float_of(static_cast<uint32_t>(bits));
        // The failing pattern is printed in hex, ready to be given to float_of.
        ASSERT_EQ(compat(f), native(f)) << std::hex << static_cast<uint32_t>(bits);
        const double d = double_of(bits);
        ASSERT_EQ(compat(d), native(d)) << std::hex << bits;
    }
    // Whole numbers, where the fixed form writes every digit of the value.
    for (int i = 0; i < 200000; ++i) {
        // The shift of 0 to 63 spreads the values over all magnitudes; unshifted, half of them
        // would be 2^63 or more.
        const float f = static_cast<float>(rng() >> (rng() % 64));
        ASSERT_EQ(compat(f), native(f));
        const double d = static_cast<double>(rng() >> (rng() % 64)) * (i % 3 == 0 ? 1e5 : 1.0);
        ASSERT_EQ(compat(d), native(d));
    }
}

TEST(CompatToChars, ABufferTooSmallIsRefused) {
    char buf[4];
    // "0.125" needs five characters and the buffer has four. On this error the returned pointer
    // must be the end of the buffer.
    const std::to_chars_result r = compat_to_chars(buf, buf + sizeof buf, 0.125f);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(r.ptr, buf + sizeof buf);
}

// Both results start from the same value because a failed parse leaves its output alone; a reader
// that wrote to it anyway would differ in the last check. A failed ASSERT leaves only this helper,
// so the callers' loops go on.
void expect_same_read(const std::string& text, std::chars_format fmt) {
    double a = 12345.0;
    double b = 12345.0;
    const std::from_chars_result ra =
        std::from_chars(text.data(), text.data() + text.size(), a, fmt);
    const std::from_chars_result rb =
        compat_from_chars(text.data(), text.data() + text.size(), b, fmt);
    ASSERT_EQ(ra.ec, rb.ec) << text;
    // Offsets show how much was consumed: in the fixed format "1..2" stops at 2, before the second
    // point.
    ASSERT_EQ(ra.ptr - text.data(), rb.ptr - text.data()) << text;
    // Comparing bytes tells -0 from 0, which == would not.
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text << ": " << a << " vs " << b;
}

// Each text is read in all three formats, since the format decides what is accepted: "1e5" is 1
// with the rest unread in fixed, but 100000 in general. The two texts near 2.47e-324 lie on either
// side of half the smallest subnormal, and those near 1.797e308 on either side of the point where
// rounding overflows.
TEST(CompatFromChars, EdgeCasesAsLibstdcxx) {
    const char* const texts[] = {".",
                                 "1.",
                                 ".5",
                                 "-.5",
                                 "-",
                                 "-0",
                                 "0.",
                                 "1e5",
                                 "1e",
                                 "1e+",
                                 "2.5E-3",
                                 "..1",
                                 "1..2",
                                 "007",
                                 "0.1",
                                 "65",
                                 "0.005",
                                 "2.6666",
                                 "1e400",
                                 "1e-400",
                                 "e5",
                                 "-1e-5",
                                 "4.9e-324",
                                 "2.4703282292062327e-324",
                                 "2.4703282292062328e-324",
                                 "1.7976931348623158e308",
                                 "1.7976931348623159e308",
                                 "9007199254740993",
                                 "+1",
                                 " 1"};
    for (const char* text : texts)
        for (std::chars_format fmt :
             {std::chars_format::fixed, std::chars_format::scientific, std::chars_format::general})
            expect_same_read(text, fmt);
}

TEST(CompatFromChars, RandomRunsOfDigitsAndPointsAsLibstdcxx) {
    // The tokenizer's numbers: runs of digits and points, some of them hundreds long, some far
    // beyond the double range either way.
    std::mt19937_64 rng(7);
    // Index 10 is the point and is reachable only when the modulus is 11, about one character in
    // 44. The terminating null at index 11 is never picked.
    const char alphabet[] = "0123456789.";
    for (int i = 0; i < 300000; ++i) {
        std::string s;
        const size_t length = 1 + rng() % (i % 50 == 0 ? 500 : 25);
        for (size_t k = 0; k < length; ++k)
            s.push_back(alphabet[rng() % (rng() % 4 == 0 ? 11 : 10)]);
        // Up to 399 zeros after the point push the value below the smallest double. If s already
        // has a point, parsing has to stop at that second one.
        if (rng() % 8 == 0) s = "0." + std::string(rng() % 400, '0') + s;
        if (rng() % 8 == 0) s += std::string(rng() % 400, '0');
        expect_same_read(s, std::chars_format::fixed);
        // No text here has an exponent, so general must cope without one; scientific requires it
        // and is left out.
        expect_same_read(s, std::chars_format::general);
    }
}

}  // namespace
