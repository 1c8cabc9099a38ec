// The program's elementary functions, bit for bit: the values IEEE arithmetic fixes (zeros,
// infinities, NaNs, exact powers), the symmetries, and, where MPFR is there, the correctly
// rounded value on a table of hard operands (the hardest cases of the search over every float32,
// their neighbours, subnormals, the largest floats, huge angles, the edges of overflow and
// underflow) and on seeded random operands. Every build also folds the results of the same
// operands into a digest that must be the one computed with MPFR's check on x86-64, so a
// processor without MPFR still shows it computes the same bits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "machine/elementary.h"
#include "machine/soft_extended.h"
#include "support/bits.h"

#if defined(EULER3D_HAVE_MPFR)
#include "support/mpfr_reference.h"
#endif

namespace {

using se = soft_extended;
using fn = elementary_fn;

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

std::string show(se v) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", v.sign_exponent(),
                  static_cast<unsigned long long>(v.significand()));
    return text;
}

bool identical(se a, se b) {
    if (isnan(a) || isnan(b)) return isnan(a) && isnan(b);
    return a.sign_exponent() == b.sign_exponent() && a.significand() == b.significand();
}

const char* name_of(fn f) {
    static const char* const NAMES[] = {"sin", "cos", "tan", "atan", "exp", "log"};
    return NAMES[static_cast<int>(f)];
}

constexpr fn ALL[] = {fn::sin, fn::cos, fn::tan, fn::atan, fn::exp, fn::log};

const float INF = INFINITY;
const float NaN = NAN;

// pi/2 and pi/4 rounded to 64 bits.
const se PI_2 = se::from_bits(0x3FFF, 0xC90FDAA22168C235);

TEST(Elementary, ValuesFixedByIeeeArithmetic) {
    struct row {
        fn f;
        float x;
        se expected;
    };
    const row rows[] = {
        {fn::sin, 0.0f, se(0.0f)},
        {fn::sin, -0.0f, se(-0.0f)},
        {fn::tan, -0.0f, se(-0.0f)},
        {fn::atan, -0.0f, se(-0.0f)},
        {fn::cos, -0.0f, se(1)},
        {fn::exp, -0.0f, se(1)},
        {fn::log, 1.0f, se(0.0f)},
        {fn::log, 0.0f, se::infinity(true)},
        {fn::log, -0.0f, se::infinity(true)},
        {fn::log, INF, se::infinity()},
        {fn::exp, INF, se::infinity()},
        {fn::exp, -INF, se(0.0f)},
        {fn::exp, 11357.0f, se::infinity()},  // beyond the largest extended
        {fn::exp, FLT_MAX, se::infinity()},
        {fn::exp, -11400.0f, se(0.0f)},  // below half the smallest subnormal
        {fn::exp, -FLT_MAX, se(0.0f)},
        {fn::atan, INF, PI_2},
        {fn::atan, -INF, -PI_2},
        {fn::atan, FLT_MAX, PI_2},
        {fn::sin, from_bits(1), se(from_bits(1))},  // sin x = x to the last bit for tiny x
        {fn::tan, -FLT_MIN, se(-FLT_MIN)},
        {fn::atan, 0x1p-40f, se(0x1p-40f)},
    };
    for (const row& r : rows)
        EXPECT_TRUE(identical(elementary(r.f, r.x), r.expected))
            << name_of(r.f) << "(" << r.x << ") = " << show(elementary(r.f, r.x));
    for (fn f : {fn::sin, fn::cos, fn::tan}) {
        EXPECT_TRUE(isnan(elementary(f, INF))) << name_of(f);
        EXPECT_TRUE(isnan(elementary(f, -INF))) << name_of(f);
    }
    for (fn f : ALL) EXPECT_TRUE(isnan(elementary(f, NaN))) << name_of(f);
    EXPECT_TRUE(isnan(elementary(fn::log, -1.0f)));
    EXPECT_TRUE(isnan(elementary(fn::log, -from_bits(1))));
}

TEST(Elementary, PowersFixedByIeeeArithmetic) {
    struct row {
        float base, power;
        se expected;
    };
    const row rows[] = {
        {2.0f, 3.0f, se(8)},
        {-2.0f, 3.0f, se(-8)},
        {-2.0f, 2.0f, se(4)},
        {-2.0f, -1.0f, se(-0.5f)},
        {4.0f, 0.5f, se(2)},
        {0.25f, -1.5f, se(8)},
        {3.0f, 40.0f, se(12157665459056928801ull)},  // 64 bits: exact
        {2.0f, -16445.0f, se::from_bits(0, 1)},      // the smallest subnormal
        {2.0f, -16446.0f, se(0.0f)},                 // half of it: the even neighbour, 0
        {2.0f, 16384.0f, se::infinity()},
        {-2.0f, 16383.0f, se::from_bits(0xFFFE, 1ull << 63)},  // the largest power of two
        {-2.0f, 16385.0f, se::infinity(true)},
        {0.0f, 3.0f, se(0.0f)},
        {-0.0f, 3.0f, se(-0.0f)},
        {-0.0f, 2.0f, se(0.0f)},
        {0.0f, -1.0f, se::infinity()},
        {-0.0f, -3.0f, se::infinity(true)},
        {5.0f, 0.0f, se(1)},
        {0.0f, 0.0f, se(1)},
        {1.0f, INF, se(1)},
        {-1.0f, INF, se(1)},
        {-1.0f, 1e30f, se(1)},
        {-1.0f, 3.0f, se(-1)},
        {1.0f, NaN, se(1)},
        {0.5f, INF, se(0.0f)},
        {2.0f, INF, se::infinity()},
        {2.0f, -INF, se(0.0f)},
        {INF, -2.0f, se(0.0f)},
        {-INF, 3.0f, se::infinity(true)},
        {-INF, -3.0f, se(-0.0f)},
        {1e30f, 1e30f, se::infinity()},
        {1e-30f, 1e30f, se(0.0f)},
    };
    for (const row& r : rows)
        EXPECT_TRUE(identical(elementary_pow(r.base, r.power), r.expected))
            << "pow(" << r.base << ", " << r.power
            << ") = " << show(elementary_pow(r.base, r.power));
    EXPECT_TRUE(isnan(elementary_pow(-2.0f, 0.5f)));
    EXPECT_TRUE(isnan(elementary_pow(NaN, 1.0f)));
    EXPECT_TRUE(isnan(elementary_pow(2.0f, NaN)));
}

TEST(Elementary, OddAndEvenToTheLastBit) {
    std::mt19937 rng(27);
    for (int i = 0; i < 20000; ++i) {
        const float x = from_bits(rng() & 0x7FFFFFFF);
        if (std::isnan(x)) continue;
        for (fn f : {fn::sin, fn::tan, fn::atan})
            ASSERT_TRUE(identical(elementary(f, -x), -elementary(f, x)))
                << name_of(f) << "(" << x << ")";
        ASSERT_TRUE(identical(elementary(fn::cos, -x), elementary(fn::cos, x))) << x;
    }
}

// ---- The operands compared with MPFR and folded into the digest ------------------------------

// The hardest cases of the search over every float32 (the operands whose 128-bit approximation
// lay nearest to a rounding boundary), as float32 bits.
struct hard_case {
    fn f;
    uint32_t bits;
};
const hard_case HARD_CASES[] = {
    {fn::sin, 0x30c00000}, {fn::sin, 0x32100000},  {fn::sin, 0x32700000},  {fn::sin, 0x33840000},
    {fn::sin, 0x339c0000}, {fn::sin, 0x33b40000},  {fn::sin, 0x33cc0000},  {fn::sin, 0x33e40000},
    {fn::sin, 0x33fc0000}, {fn::sin, 0x405818c6},  {fn::sin, 0x76964782},  {fn::cos, 0x2f800000},
    {fn::cos, 0x30400000}, {fn::cos, 0x30a00000},  {fn::cos, 0x30e00000},  {fn::cos, 0x31100000},
    {fn::cos, 0x32ba0000}, {fn::cos, 0x33310000},  {fn::cos, 0x33828000},  {fn::cos, 0x33ac8000},
    {fn::cos, 0x33d68000}, {fn::cos, 0x34004000},  {fn::cos, 0x34154000},  {fn::cos, 0x3426c000},
    {fn::cos, 0x34274000}, {fn::cos, 0x3427c000},  {fn::cos, 0x34284000},  {fn::tan, 0x32a80000},
    {fn::tan, 0x32d80000}, {fn::tan, 0x340a0000},  {fn::tan, 0x406ce7de},  {fn::tan, 0x5f55aab9},
    {fn::tan, 0x796adaa3}, {fn::atan, 0x32a80000}, {fn::atan, 0x32d80000}, {fn::atan, 0x5fee39ef},
    {fn::exp, 0x1f800000}, {fn::exp, 0x20400000},  {fn::exp, 0x20a00000},  {fn::exp, 0x20e00000},
    {fn::exp, 0x21100000}, {fn::exp, 0x275a8b00},  {fn::exp, 0x27da8680},  {fn::exp, 0x2823e3c0},
    {fn::exp, 0xa695fd00}, {fn::exp, 0xa7383f80},  {fn::exp, 0xa792c040},  {fn::exp, 0xa7c960c0},
    {fn::exp, 0xa7ffff40}, {fn::exp, 0xa7ffffc0},  {fn::exp, 0xaf800000},  {fn::exp, 0xb78eee3b},
    {fn::log, 0x1ad947c7}, {fn::log, 0x3444309b},  {fn::log, 0x4bf472ed},  {fn::log, 0x57e56e9d},
    {fn::exp, 0xa0000000},  // exp(-2^-63)
    {fn::exp, 0x9f000000},  // exp(-2^-65): next to the middle below 1
};

std::vector<float> operands_of(fn f) {
    std::vector<float> xs;
    auto with_neighbours = [&](float x) {
        const uint32_t b = support::bits(x);
        for (int d = -2; d <= 2; ++d) xs.push_back(from_bits(b + static_cast<uint32_t>(d)));
    };
    for (const hard_case& h : HARD_CASES)
        if (h.f == f) with_neighbours(from_bits(h.bits));
    const float edges[] = {
        from_bits(2), FLT_MIN,    FLT_MAX,     1.0f,       0x1p-32f,  0x1p-64f,   0x1p-65f,
        0.78125f,     0.7853982f, 1.5707964f,  3.1415927f, 4.712389f, 6.2831855f, 0x1p27f,
        0x1p31f,      1e38f,      11356.523f,  11355.0f,   709.7827f, 745.1332f,  11399.5f,
        16.0f,        1.4142135f, 0.70710677f, 88.72284f,
    };
    for (float e : edges) {
        with_neighbours(e);
        with_neighbours(-e);
    }
    std::mt19937 rng(2700 + static_cast<int>(f));
    for (int i = 0; i < 20000; ++i) {
        const uint32_t b = rng();
        // half of them of moderate size, where the functions do most of their work
        xs.push_back(from_bits(i % 2 == 0 ? b : (b & 0x807FFFFF) | ((100 + b % 60) << 23)));
    }
    return xs;
}

std::vector<std::pair<float, float>> power_operands() {
    std::vector<std::pair<float, float>> pairs = {
        {7.0f, 22.0f},
        {-7.0f, 23.0f},
        {3.0f, 0.5f},
        {1.5f, 109.0f},
        {25.0f, 5.5f},
        {1.0000001f, 2e9f},
        {0.9999999f, 3e9f},
        {2.0f, 0.5f},
        {10.0f, -3.0f},
        {-10.0f, -3.0f},
        {FLT_MAX, 2.0f},
        {FLT_MIN, 100.0f},
        {2.0f, 1023.5f},
        {2.7182817f, 11356.0f},
        {0.5f, 16444.5f},
        {0.5f, 16445.5f},
        // Whole powers whose exact value lies in the middle between two extended numbers (65
        // bits, the last one set), the largest significands, the last whole powers computed
        // exactly and the first ones beyond, negative ones among them.
        {2642247.0f, 3.0f},
        {-2642247.0f, 3.0f},
        {65537.0f, 4.0f},
        {7133.0f, 5.0f},
        {16777215.0f, 5.0f},
        {-16777215.0f, -2.0f},
        {16777215.0f, -3.0f},
        {3.0f, 64.0f},
        {3.0f, 65.0f},
        {3.0f, -64.0f},
        {0x1p-149f, -64.0f},
        {-0.1f, -1.0f},
    };
    std::mt19937 rng(27027);
    std::uniform_real_distribution<float> bases(0.0f, 30.0f), powers(-40.0f, 40.0f);
    for (int i = 0; i < 20000; ++i) {
        float base = bases(rng), power = powers(rng);
        if (i % 3 == 0) power = std::floor(power);          // whole powers
        if (i % 3 == 1) power = std::floor(power * 2) / 2;  // and halves
        if (i % 4 == 0 && std::floor(power) == power) base = -base;
        if (i % 7 == 0) power *= 300.0f;  // the edges of the range
        pairs.emplace_back(base, power);
    }
    return pairs;
}

// FNV-1a over the results' bits.
struct digest {
    uint64_t h = 14695981039346656037ull;
    void add(se v) {
        const uint64_t words[2] = {v.sign_exponent(), v.significand()};
        for (uint64_t w : words)
            for (int i = 0; i < 8; ++i) h = (h ^ ((w >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
};

// The digest of every operand above, computed on x86-64 where MPFR agreed with each result.
constexpr uint64_t EXPECTED_DIGEST = 0xa26b8bf831fa52efull;

TEST(Elementary, SameBitsAsMpfrOnHardAndRandomOperands) {
    digest d;
#if defined(EULER3D_HAVE_MPFR)
    mpfr_reference::extended_context reference;
#endif
    for (fn f : ALL) {
        int differences = 0;
        for (float x : operands_of(f)) {
            const se mine = elementary(f, x);
            d.add(isnan(mine) ? se::default_nan() : mine);
#if defined(EULER3D_HAVE_MPFR)
            const se ref = reference.function(f, x);
            if (!identical(mine, ref) && ++differences <= 10)
                ADD_FAILURE() << name_of(f) << "(" << std::hexfloat << x << ") = " << show(mine)
                              << ", MPFR " << show(ref);
#endif
        }
        EXPECT_EQ(differences, 0) << name_of(f);
    }
    int differences = 0;
    for (const auto& [base, power] : power_operands()) {
        const se mine = elementary_pow(base, power);
        d.add(isnan(mine) ? se::default_nan() : mine);
#if defined(EULER3D_HAVE_MPFR)
        const se ref = reference.power(base, power);
        if (!identical(mine, ref) && ++differences <= 10)
            ADD_FAILURE() << "pow(" << std::hexfloat << base << ", " << power
                          << ") = " << show(mine) << ", MPFR " << show(ref);
#endif
    }
    EXPECT_EQ(differences, 0) << "pow";
    EXPECT_EQ(d.h, EXPECTED_DIGEST) << std::hex << "digest " << d.h;
}

}  // namespace
