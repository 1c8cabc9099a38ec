// The software extended type against the x87, bit for bit: every operation and conversion on a
// table of hard operands (ties at the 64th bit, the rounding midpoints of double and float32 and
// their neighbours, subnormals of every format, the largest finite values, infinities, NaNs,
// signed zeros, the encodings the x87 refuses) taken pairwise, and on seeded random operands.
// On a processor without the x87 the same cases run and the digest of their results must be
// the one computed on x86-64, so every processor computes the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "machine/soft_extended.h"
#include "support/x87_reference.h"

namespace {

using namespace x87_reference;
using se = soft_extended;

// Raw value m * 2^(exp - 16383 - 63), sign given; exp is the field (1 to 32766 for normals).
raw ext(bool negative, int exp, uint64_t m) {
    return {static_cast<uint16_t>((negative ? 0x8000 : 0) | exp), m};
}

// ---- The hard operands --------------------------------------------------------------------

std::vector<raw> special_operands() {
    return {
        ext(false, 0, 0),                       // +0
        ext(true, 0, 0),                        // -0
        ext(false, 0x7FFF, J),                  // +inf
        ext(true, 0x7FFF, J),                   // -inf
        ext(true, 0x7FFF, 0xC000000000000000),  // the default NaN
        ext(false, 0x7FFF, 0xC000000000000000),
        ext(false, 0x7FFF, 0xC000000000000123),  // quiet NaNs with payloads
        ext(true, 0x7FFF, 0xC000000000000124),
        ext(false, 0x7FFF, 0xFFFFFFFFFFFFFFFF),
        ext(false, 0x7FFF, 0x8000000000000001),  // signalling NaNs
        ext(true, 0x7FFF, 0x8000000000000800),
        ext(false, 0x7FFF, 0xBFFFFFFFFFFFFFFF),
        ext(false, 0x7FFF, 0xC000000000000800),  // a double's NaN payload, exactly
        ext(true, 0x7FFF, 0x8000010000000000),   // a float32's signalling NaN, as extended
    };
}

std::vector<raw> refused_operands() {
    return {
        ext(false, 0x3FFF, 0x4000000000000000),  // unnormal
        ext(true, 0x0001, 0x0000000000000001),   // unnormal at the lowest exponent
        ext(false, 0x7FFF, 0x0000000000000000),  // pseudo-infinity
        ext(false, 0x7FFF, 0x4000000000000001),  // pseudo-NaN
        ext(false, 0x0000, 0x8000000000000000),  // pseudo-denormals: accepted, read as exp 1
        ext(true, 0x0000, 0xC000000000000001),
    };
}

std::vector<raw> extended_range_operands() {
    return {
        ext(false, 0x7FFE, ~0ull),  // the largest finite value
        ext(true, 0x7FFE, ~0ull),
        ext(false, 0x7FFE, ~0ull - 1),
        ext(false, 0x7FFE, J),
        ext(false, 0x0001, J),  // the smallest normal
        ext(false, 0x0001, J | 1),
        ext(false, 0x0000, 0x7FFFFFFFFFFFFFFF),  // the largest subnormal
        ext(false, 0x0000, 1),                   // the smallest subnormal
        ext(true, 0x0000, 3),
        ext(false, 0x0000, 0x4000000000000001),
        ext(false, 0x2000, J | 0x5555555555555555),  // the middle of the range
        ext(false, 0x0020, 0xC000000000000001),      // near the bottom, for products that vanish
        ext(false, 0x7FC0, 0xF000000000000001),      // near the top, for products that overflow
        ext(false, 0x3FFF + 8000, J),
        ext(false, 0x3FFF - 8000, J | 7),
    };
}

std::vector<raw> ordinary_operands() {
    std::vector<raw> out;
    for (const double d : {1.0, -1.0, 2.0, 0.5, 3.0, -3.0, 0.1, 10.0, 1e10, -1e-10, 2.6666, 65.0,
                           0.005, 1e300, -1e-300, 7.0, 9.0})
        out.push_back(bits_of(se(d)));
    out.push_back(bits_of(se(1.0) / se(3.0)));
    out.push_back(bits_of(se(2.0) / se(3.0)));
    return out;
}

// Significands whose sums, products and squares land on or beside a tie at the 64th bit.
std::vector<raw> tie_operands() {
    return {
        ext(false, 0x3FFF, J | 1),                 // 1 + 2^-63 (odd last bit)
        ext(false, 0x3FFF, J | 2),                 // 1 + 2^-62 (even)
        ext(false, 0x3FFF, ~0ull),                 // 2 - 2^-63
        ext(false, 0x3FFF - 64, J),                // 2^-64: half an ulp of 1
        ext(true, 0x3FFF - 64, J),                 // -2^-64
        ext(false, 0x3FFF - 65, J),                // a quarter of an ulp of 1
        ext(false, 0x3FFF - 64, J | 1),            // just above half an ulp
        ext(false, 0x3FFF, J | (1ull << 31)),      // (1 + 2^-32): its square is a tie
        ext(false, 0x3FFF, J | (1ull << 31) | 1),  // beside it
        ext(false, 0x3FFF, J | (3ull << 30)),      // (1 + 3 * 2^-33)
        ext(false, 0x3FFF, 0xFFFFFFFF00000000),    // (2^32 - 1) * 2^32 ...
        ext(false, 0x3FFF, 0x8000000080000000),    // ... and 1 + 2^-32: products at ties
        ext(false, 0x4000, 0xB504F333F9DE6484),    // sqrt(2) * 2, near a square root's tie
        ext(false, 0x3FFF, 0xFFFFFFFFFFFFFFFE),
    };
}

// Extended values on the rounding midpoints of a format with frac_bits fraction bits and
// beside them (one extended ulp either way), at a normal exponent and at exponents where the
// format's result is subnormal, with an even and an odd last bit.
std::vector<raw> midpoint_operands(int frac_bits, int bias) {
    std::vector<raw> out;
    const int drop = 63 - frac_bits;  // extended bits below the format's ulp
    const uint64_t half = 1ull << (drop - 1);
    const int normal_exp = 0x3FFF + 3;
    const int min_normal_exp = 0x3FFF - bias + 1;  // the format's smallest normal
    const uint64_t tops[] = {J, J | (1ull << drop), J | (0x12345ull << drop) | (1ull << drop),
                             ~0ull << drop};
    for (const uint64_t top : tops) {
        for (const int64_t delta : {-1, 0, 1}) {
            const uint64_t m = top + half + static_cast<uint64_t>(delta);
            out.push_back(ext(false, normal_exp, m));
            out.push_back(ext(true, normal_exp, m));
            // Subnormal in the format: each step down loses one more bit, so the same
            // significand has its midpoint elsewhere; these are ties for a shifted grid.
            for (const int down : {1, 2, frac_bits - 1, frac_bits, frac_bits + 1, frac_bits + 2})
                out.push_back(ext(false, min_normal_exp - down, m));
        }
    }
    // Exact ties in the format's subnormal range: (k + 1/2) times its smallest subnormal.
    for (const uint64_t k : {0ull, 1ull, 2ull, 3ull, (1ull << frac_bits) - 1}) {
        const se tiny =
            se(frac_bits == 52 ? std::bit_cast<double>(uint64_t{1})
                               : static_cast<double>(std::bit_cast<float>(uint32_t{1})));
        const se value = tiny * se(static_cast<double>(k)) + tiny * se(0.5);
        out.push_back(bits_of(value));
        out.push_back(bits_of(value * se(1.0 + 0x1p-60)));
        out.push_back(bits_of(value * se(1.0 - 0x1p-60)));
    }
    // The format's largest finite value, halfway above it (overflow), and just below halfway.
    const int max_exp = 0x3FFF + bias;
    const uint64_t max_m = ~0ull << drop;
    for (const int64_t delta : {0ll, -1ll}) {
        out.push_back(ext(false, max_exp, max_m));
        out.push_back(ext(false, max_exp, max_m + half + static_cast<uint64_t>(delta)));
        out.push_back(ext(true, max_exp, max_m + half + static_cast<uint64_t>(delta)));
    }
    out.push_back(ext(false, max_exp + 1, J));  // 2^(max + 1): overflows the format
    return out;
}

// The format's own subnormals and boundaries, exactly as extended values.
std::vector<raw> narrow_format_values() {
    std::vector<raw> out;
    for (const uint64_t b : {0x0000000000000001ull, 0x0000000000000003ull, 0x000FFFFFFFFFFFFFull,
                             0x0010000000000000ull, 0x8008000000000001ull, 0x7FEFFFFFFFFFFFFFull})
        out.push_back(bits_of(se(std::bit_cast<double>(b))));
    for (const uint32_t b :
         {0x00000001u, 0x00000003u, 0x007FFFFFu, 0x00800000u, 0x80400001u, 0x7F7FFFFFu})
        out.push_back(bits_of(se(std::bit_cast<float>(b))));
    return out;
}

std::vector<raw> hard_operands() {
    std::vector<raw> out;
    for (const auto& group : {special_operands(), refused_operands(), extended_range_operands(),
                              ordinary_operands(), tie_operands(), midpoint_operands(52, 1023),
                              midpoint_operands(23, 127), narrow_format_values()})
        out.insert(out.end(), group.begin(), group.end());
    return out;
}

// Random operands in every class, reproducible on any processor (the engine's raw output only).
struct random_source {
    std::mt19937_64 engine{0x5EED18};
    uint64_t next() { return engine(); }

    raw operand() {
        const uint64_t r = next();
        const uint64_t m = next();
        const bool negative = (r & 1) != 0;
        switch ((r >> 1) % 16) {
            case 0:  // any bits at all
                return {static_cast<uint16_t>(r >> 16), m};
            case 1:  // extended subnormals
                return ext(negative, 0, m >> (r >> 8) % 64 >> 1);
            case 2:  // NaNs
                return ext(negative, 0x7FFF, m | J);
            case 3:  // near the extended range's ends
                return ext(negative, (r >> 8) % 2 ? 1 + (r >> 16) % 70 : 0x7FFE - (r >> 16) % 70,
                           m | J);
            case 4:  // a float32, exactly
                return bits_of(se(std::bit_cast<float>(static_cast<uint32_t>(m))));
            case 5:  // a double, exactly
                return bits_of(se(std::bit_cast<double>(m)));
            case 6:  // near a double's midpoint
                return ext(negative, 0x3FFF - 1100 + (r >> 8) % 2200,
                           J | (m & ~0x7FFull) | (0x400 + (r >> 20) % 3 - 1));
            case 7:  // near a float32's midpoint
                return ext(negative, 0x3FFF - 160 + (r >> 8) % 320,
                           J | (m & ~0xFFFFFFFFFFull) | ((1ull << 39) + (r >> 20) % 3 - 1));
            default:  // normal numbers within a moderate range
                return ext(negative, 0x3FFF - 80 + (r >> 8) % 160, m | J);
        }
    }
    // A second operand close to the first, for cancellation and ties in sums.
    raw near(raw a) {
        const uint64_t r = next();
        const int shift = static_cast<int>(r % 70);
        const int e = (a.se & 0x7FFF);
        const int ne = e == 0 || e == 0x7FFF ? e : std::max(1, std::min(0x7FFE, e - shift));
        const uint64_t m = shift == 0 ? a.m ^ (next() & 0xFF) : a.m + (next() & 0xF);
        return ext((r >> 8) & 1, ne, (a.se & 0x7FFF) == 0 ? m & ~J : m | J);
    }
};

// ---- The reference: the x87 (support/x87_reference.h) ------------------------------------

// ---- What every case computes, and the digest of it -----------------------------------------

// FNV-1a over every result the software gives, so that a processor without the x87 can show it
// computes the same bits.
struct digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    void add(raw r) {
        add(r.m);
        add(r.se);
    }
};

// The two-operand operations of a pair, checked against the x87 where there is one.
struct pair_checker {
    digest& sum;
    int failures = 0;
    long long compared = 0;

    void fail(const std::string& what, raw a, raw b, const std::string& soft_value,
              const std::string& hard_value) {
        if (++failures <= 20)
            ADD_FAILURE() << what << "(" << hex(a) << ", " << hex(b) << "): software " << soft_value
                          << ", x87 " << hard_value;
    }

    void check(raw a, raw b) {
        const se sa = soft(a), sb = soft(b);
        const raw results[4] = {bits_of(sa + sb), bits_of(sa - sb), bits_of(sa * sb),
                                bits_of(sa / sb)};
        const unsigned order = soft_compare(sa, sb);
        for (const raw& r : results) sum.add(r);
        sum.add(order);
#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
        const LD ha = hw(a), hb = hw(b);
        const raw expected[4] = {bits_of(hw_add(ha, hb)), bits_of(hw_sub(ha, hb)),
                                 bits_of(hw_mul(ha, hb)), bits_of(hw_div(ha, hb))};
        const char* names[4] = {"add", "sub", "mul", "div"};
        for (int i = 0; i < 4; ++i)
            if (!(results[i] == expected[i]))
                fail(names[i], a, b, hex(results[i]), hex(expected[i]));
        const unsigned hard_order = hw_compare(ha, hb);
        if (order != hard_order)
            fail("compare", a, b, std::to_string(order), std::to_string(hard_order));
        compared += 5;
#endif
    }
};

// The one-operand operations and the conversions of an operand.
struct single_checker {
    digest& sum;
    int failures = 0;
    long long compared = 0;

    template <class T>
    void expect(const char* what, raw a, T soft_value, T hard_value) {
        ++compared;
        if (soft_value == hard_value) return;
        if (++failures <= 20)
            ADD_FAILURE() << what << "(" << hex(a) << "): software " << std::hex << soft_value
                          << ", x87 " << hard_value;
    }

    void check(raw a) {
        const se s = soft(a);
        const raw root = bits_of(sqrt(s));
        const uint64_t d = std::bit_cast<uint64_t>(static_cast<double>(s));
        const uint32_t f = std::bit_cast<uint32_t>(static_cast<float>(s));
        const se::binary128_bits q = s.to_binary128();
        const raw back = bits_of(se::from_binary128(q));
        const raw neg = bits_of(-s);
        const raw mag = bits_of(fabs(s));
        const unsigned classes = signbit(s) | isnan(s) << 1 | isinf(s) << 2 | isfinite(s) << 3;
        sum.add(root);
        sum.add(d);
        sum.add(f);
        sum.add(q.hi);
        sum.add(q.lo);
        sum.add(back);
        sum.add(neg);
        sum.add(mag);
        sum.add(classes);
        const bool in_int_range = isfinite(s) && fabs(s) < se(0x1p62);
        raw whole{}, low{};
        long long as_int = 0;
        if (canonical(a)) {
            whole = bits_of(trunc(s));
            low = bits_of(floor(s));
            sum.add(whole);
            sum.add(low);
            if (in_int_range) {
                as_int = static_cast<long long>(s);
                sum.add(static_cast<uint64_t>(as_int));
            }
        }
#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
        const LD h = hw(a);
        expect("sqrt", a, hex(root), hex(bits_of(hw_sqrt(h))));
        expect("to double", a, d, std::bit_cast<uint64_t>(hw_to_double(h)));
        expect("to float", a, f, std::bit_cast<uint32_t>(hw_to_float(h)));
        if (canonical(a)) {
            // libgcc's conversion to binary128 knows the canonical encodings.
            const se::binary128_bits hq = words_of(hw_to_binary128(h));
            expect("to binary128 hi", a, q.hi, hq.hi);
            expect("to binary128 lo", a, q.lo, hq.lo);
            expect("negate", a, hex(neg), hex(bits_of(-h)));
            expect("fabs", a, hex(mag), hex(bits_of(__builtin_fabsl(h))));
            const unsigned hard_classes = (__builtin_signbit(h) != 0) | __builtin_isnan(h) << 1 |
                                          __builtin_isinf(h) << 2 | __builtin_isfinite(h) << 3;
            expect("classes", a, classes, hard_classes);
            expect("trunc", a, hex(whole), hex(bits_of(truncl(h))));
            expect("floor", a, hex(low), hex(bits_of(floorl(h))));
            if (in_int_range) expect("to integer", a, as_int, static_cast<long long>(h));
        }
        expect("binary128 round trip", a, hex(back),
               hex(canonical(a) ? bits_of(hw_from_binary128(hw_to_binary128(h))) : back));
#endif
    }
};

// Binary128 values rounded to extended, against libgcc's conversion.
struct binary128_checker {
    digest& sum;
    int failures = 0;
    long long compared = 0;

    void check(uint64_t hi, uint64_t lo) {
        const raw r = bits_of(se::from_binary128({hi, lo}));
        sum.add(r);
#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
        const raw expected = bits_of(hw_from_binary128(float128_of({hi, lo})));
        ++compared;
        if (!(r == expected) && ++failures <= 20)
            ADD_FAILURE() << "from binary128 " << std::hex << hi << ":" << lo << ": software "
                          << hex(r) << ", libgcc " << hex(expected);
#endif
    }
};

std::vector<std::pair<uint64_t, uint64_t>> binary128_cases(random_source& rng, int random_count) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    const uint64_t tie_lo = 1ull << 48;  // half an extended ulp: the 49 bits below it
    for (const uint64_t sign : {0ull, 1ull << 63}) {
        for (const uint64_t exp : {0x3FFFull, 0x0001ull, 0x0000ull, 0x7FFEull, 0x7FFFull}) {
            for (const uint64_t frac_hi : {0ull, 1ull, 0xFFFFFFFFFFFFull, 0x800000000000ull}) {
                const uint64_t los[] = {0,          1,          tie_lo, tie_lo - 1,
                                        tie_lo + 1, tie_lo * 3, ~0ull,  tie_lo * 2};
                for (const uint64_t lo : los) out.push_back({sign | exp << 48 | frac_hi, lo});
            }
        }
    }
    for (int i = 0; i < random_count; ++i) {
        const uint64_t r = rng.next();
        uint64_t hi = rng.next();
        uint64_t lo = rng.next();
        if (r & 1) lo = (lo & ~((1ull << 49) - 1)) | (tie_lo + (r >> 8) % 3 - 1);
        if (r & 2) hi = (hi & ~(0x7FFFull << 48)) | ((r >> 16) % 130) << 48;  // subnormal side
        out.push_back({hi, lo});
    }
    return out;
}

// Doubles and floats converted to extended: exact, NaNs quieted.
struct widening_checker {
    digest& sum;
    int failures = 0;
    long long compared = 0;
    void check_double(uint64_t b) {
        const raw r = bits_of(se(std::bit_cast<double>(b)));
        sum.add(r);
#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
        const raw expected = bits_of(hw_from_double(std::bit_cast<double>(b)));
        ++compared;
        if (!(r == expected) && ++failures <= 20)
            ADD_FAILURE() << "from double " << std::hex << b << ": software " << hex(r) << ", x87 "
                          << hex(expected);
#endif
    }
    void check_float(uint32_t b) {
        const raw r = bits_of(se(std::bit_cast<float>(b)));
        sum.add(r);
#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
        const raw expected = bits_of(hw_from_float(std::bit_cast<float>(b)));
        ++compared;
        if (!(r == expected) && ++failures <= 20)
            ADD_FAILURE() << "from float " << std::hex << b << ": software " << hex(r) << ", x87 "
                          << hex(expected);
#endif
    }
};

constexpr int RANDOM_PAIRS = 300000;
constexpr int RANDOM_SINGLES = 200000;

// Digests of the software's results in each test below, as computed on x86-64, where every
// result is also compared with the x87's: elsewhere the same digest shows the same bits. A
// change of the cases changes them (the failure message gives the new one).
constexpr uint64_t HARD_DIGEST = 0x6377445481aaa6eeull;
constexpr uint64_t RANDOM_DIGEST = 0x60813a09b9135180ull;
constexpr uint64_t CONVERSION_DIGEST = 0x0abe8424ebc13478ull;

TEST(SoftExtended, HardOperandsPairwiseEqualTheX87) {
    digest sum;
    pair_checker pairs{sum};
    single_checker singles{sum};
    const std::vector<raw> ops = hard_operands();
    for (const raw& a : ops) {
        singles.check(a);
        for (const raw& b : ops) pairs.check(a, b);
    }
    EXPECT_EQ(pairs.failures + singles.failures, 0);
    if (HAVE_X87) {
        EXPECT_GT(pairs.compared, 400000);
        EXPECT_GT(singles.compared, 3000);
    }
    EXPECT_EQ(sum.h, HARD_DIGEST) << std::hex << "digest 0x" << sum.h;
}

// Named cases whose result the rounding rule decides: each is also in the table above, and
// these pin what the x87 gives, so a wrong rule shows by name.
TEST(SoftExtended, TiesRoundToEven) {
    const se one(1.0);
    const se half_ulp = soft(ext(false, 0x3FFF - 64, J));  // 2^-64
    EXPECT_EQ(bits_of(one + half_ulp), bits_of(one));      // tie, even stays
    const se odd = soft(ext(false, 0x3FFF, J | 1));
    EXPECT_EQ(bits_of(odd + half_ulp), ext(false, 0x3FFF, J | 2));  // tie, odd goes up
    const se third_odd = soft(ext(false, 0x3FFF, J | 3));
    EXPECT_EQ(bits_of(third_odd - half_ulp), ext(false, 0x3FFF, J | 2));  // 2.5 ulp: even
    // (1 + 2^-32)^2 = 1 + 2^-31 + 2^-64: a tie in a product, kept even.
    const se root = soft(ext(false, 0x3FFF, J | (1ull << 31)));
    EXPECT_EQ(bits_of(root * root), ext(false, 0x3FFF, J | (1ull << 32)));
    // The double midpoint 1 + 2^-53 rounds to 1, and 1 + 3 * 2^-53 up to 1 + 2^-51.
    EXPECT_EQ(static_cast<double>(soft(ext(false, 0x3FFF, J | 0x400))), 1.0);
    EXPECT_EQ(static_cast<double>(soft(ext(false, 0x3FFF, J | 0xC00))), 1.0 + 0x1p-51);
    // One extended ulp above the midpoint rounds up: no rounding through another format.
    EXPECT_EQ(static_cast<double>(soft(ext(false, 0x3FFF, J | 0x401))), 1.0 + 0x1p-52);
    EXPECT_EQ(static_cast<float>(soft(ext(false, 0x3FFF, J | (1ull << 39) | 1))), 1.0f + 0x1p-23f);
    EXPECT_EQ(static_cast<float>(soft(ext(false, 0x3FFF, J | (1ull << 39)))), 1.0f);
    // Halfway between the two smallest subnormal doubles, and beside it.
    const se tiny(std::bit_cast<double>(uint64_t{1}));
    EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(tiny * se(1.5))), 2u);
    EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(tiny * se(0.5))), 0u);
    EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(tiny * se(0.5 + 0x1p-40))), 1u);
    // Overflow on narrowing: halfway above DBL_MAX is infinite, just below it is DBL_MAX.
    const se dbl_max(DBL_MAX);
    const se half_dbl_ulp(0x1p970);
    EXPECT_TRUE(std::isinf(static_cast<double>(dbl_max + half_dbl_ulp)));
    EXPECT_EQ(static_cast<double>(soft(ext(false, 0x3FFF + 1023, (~0ull << 11) | 0x3FF))), DBL_MAX);
    EXPECT_TRUE(std::isinf(static_cast<float>(se(static_cast<double>(FLT_MAX)) + se(0x1p103))));
}

TEST(SoftExtended, SpecialValuesAsTheX87GivesThem) {
    const se inf = se::infinity();
    const se zero(0.0);
    const raw default_nan = ext(true, 0x7FFF, 0xC000000000000000);
    EXPECT_EQ(bits_of(inf - inf), default_nan);
    EXPECT_EQ(bits_of(zero * inf), default_nan);
    EXPECT_EQ(bits_of(zero / zero), default_nan);
    EXPECT_EQ(bits_of(inf / inf), default_nan);
    EXPECT_EQ(bits_of(sqrt(se(-1.0))), default_nan);
    EXPECT_EQ(bits_of(se(1.0) / -zero), ext(true, 0x7FFF, J));
    EXPECT_EQ(bits_of(sqrt(-zero)), ext(true, 0, 0));
    EXPECT_EQ(bits_of(-zero + -zero), ext(true, 0, 0));
    EXPECT_EQ(bits_of(se(1.0) - se(1.0)), ext(false, 0, 0));
    // A NaN comes back quieted; a quiet one wins over a signalling one, then the larger
    // significand, then the positive one.
    const se snan = soft(ext(true, 0x7FFF, J | 0x30));
    const se qnan = soft(ext(false, 0x7FFF, J | (1ull << 62) | 0x10));
    EXPECT_EQ(bits_of(snan + se(1.0)), ext(true, 0x7FFF, 0xC000000000000030));
    EXPECT_EQ(bits_of(snan * qnan), bits_of(qnan));
    EXPECT_EQ(bits_of(soft(ext(true, 0x7FFF, 0xC000000000000010)) / qnan), bits_of(qnan));
    // An encoding the x87 refuses is an invalid operand, even beside a NaN.
    EXPECT_EQ(bits_of(soft(ext(false, 0x3FFF, 1ull << 62)) + qnan), default_nan);
    EXPECT_TRUE(isnan(soft(ext(false, 0x3FFF, 1ull << 62))));
}

TEST(SoftExtended, RandomOperandsEqualTheX87) {
    digest sum;
    random_source rng;
    pair_checker pairs{sum};
    single_checker singles{sum};
    for (int i = 0; i < RANDOM_PAIRS; ++i) {
        const raw a = rng.operand();
        const raw b = i % 3 == 0 ? rng.near(a) : rng.operand();
        pairs.check(a, b);
        if (i < RANDOM_SINGLES) singles.check(a);
    }
    EXPECT_EQ(pairs.failures + singles.failures, 0);
    if (HAVE_X87) {
        EXPECT_EQ(pairs.compared, 5 * RANDOM_PAIRS);
    }
    EXPECT_EQ(sum.h, RANDOM_DIGEST) << std::hex << "digest 0x" << sum.h;
}

TEST(SoftExtended, ConversionsEqualTheX87) {
    digest sum;
    random_source rng;
    widening_checker widen{sum};
    binary128_checker narrow{sum};
    for (const uint64_t b : {0ull, 1ull << 63, 1ull, 0x000FFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                             0x7FF0000000000001ull, 0xFFF8000000000123ull, 0x7FEFFFFFFFFFFFFFull})
        widen.check_double(b);
    for (const uint32_t b :
         {0u, 0x80000000u, 1u, 0x007FFFFFu, 0x7F800000u, 0x7F800001u, 0xFFC00123u, 0x7F7FFFFFu})
        widen.check_float(b);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t r = rng.next();
        widen.check_double(i % 4 == 0 ? r >> 12 : r);  // a quarter subnormal
        widen.check_float(static_cast<uint32_t>(i % 4 == 0 ? r >> 41 : r));
    }
    for (const auto& [hi, lo] : binary128_cases(rng, 200000)) {
        narrow.check(hi, lo);
    }
    EXPECT_EQ(widen.failures + narrow.failures, 0);
    if (HAVE_X87) {
        EXPECT_GT(widen.compared + narrow.compared, 400000);
    }
    EXPECT_EQ(sum.h, CONVERSION_DIGEST) << std::hex << "digest 0x" << sum.h;
}

}  // namespace
