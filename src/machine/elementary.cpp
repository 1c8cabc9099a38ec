// The elementary functions, correctly rounded to the extended format, from integers only.
//
// A function is computed in two passes at most. The first works on 128-bit integers with a
// fixed binary point (section "The first pass"): a table of the function's values reduces the
// operand to a small argument, where a short series gives the value with an error below 2^-100
// of it, counted for each function there. Its result is accepted when it lies farther than 2^33
// units of its 128-bit significand (2^-94 of the value) from the middle between the two extended
// numbers around it: the exact value then rounds the same way. Otherwise the second pass
// computes the value again with 256-bit significands, which settles it for every float32
// operand (the search over all of them is in tools/elementary_check.cpp).
//
// The second pass keeps numbers as `big<L>`: a sign, an exponent and a significand of L 64-bit
// words with its top bit set. Every operation truncates once, so its result is below the exact
// one by less than one unit of its last place (a relative 2^(1-64L)); sums keep one guard word,
// so a cancellation loses no more than the bits it cancels. Each function uses at most a few
// dozen operations on arguments where no more than one bit cancels, and the exponential's
// squarings multiply the relative error by 2^8; its total relative error stays below
// 2^(32-64L), with L = 4 more than 190 bits beyond the 64th. The same code makes the first
// pass's tables at its first call.
#include "machine/elementary.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

using u64 = uint64_t;
__extension__ typedef unsigned __int128 u128;

constexpr int SLOW = 4;
constexpr int ERR_BITS = 32;

// value = (m / 2^(64L - 1)) * 2^e, m[0] the lowest word; zero when the top word is zero.
template <int L>
struct big {
    u64 m[L];
    int e;
    bool neg;
};

constexpr int clz128(u128 v) {
    const u64 hi = static_cast<u64>(v >> 64);
    return hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<u64>(v));
}

template <int L>
constexpr bool is_zero(const big<L>& a) {
    return a.m[L - 1] == 0;
}

// Leading zeros of an N-word number (64N for zero).
template <int N>
constexpr int clz_words(const u64 (&w)[N]) {
    for (int i = N - 1; i >= 0; --i)
        if (w[i] != 0) return (N - 1 - i) * 64 + std::countl_zero(w[i]);
    return 64 * N;
}

template <int N>
constexpr void shl_words(u64 (&w)[N], int s) {
    const int ws = s / 64, bs = s % 64;
    for (int i = N - 1; i >= 0; --i) {
        const u64 hi = i - ws >= 0 ? w[i - ws] : 0;
        const u64 lo = i - ws - 1 >= 0 ? w[i - ws - 1] : 0;
        w[i] = bs != 0 ? (hi << bs) | (lo >> (64 - bs)) : hi;
    }
}

template <int N>
constexpr void shr_words(u64 (&w)[N], int s) {
    if (s >= 64 * N) {
        for (u64& v : w) v = 0;
        return;
    }
    const int ws = s / 64, bs = s % 64;
    for (int i = 0; i < N; ++i) {
        const u64 lo = i + ws < N ? w[i + ws] : 0;
        const u64 hi = i + ws + 1 < N ? w[i + ws + 1] : 0;
        w[i] = bs != 0 ? (lo >> bs) | (hi << (64 - bs)) : lo;
    }
}

// 64 bits of w from bit pos up (bits beyond the top read as zero).
template <int N>
constexpr u64 bits_at(const u64 (&w)[N], int pos) {
    const int i = pos / 64, b = pos % 64;
    if (i >= N) return 0;
    const u64 lo = w[i] >> b;
    const u64 hi = b != 0 && i + 1 < N ? w[i + 1] << (64 - b) : 0;
    return lo | hi;
}

// The N-word number w, whose top bit has the weight 2^top_exp, normalized and cut to L words.
template <int L, int N>
constexpr big<L> make_big(u64 (&w)[N], int top_exp, bool neg) {
    big<L> r{};
    r.neg = neg;
    const int z = clz_words(w);
    if (z == 64 * N) return r;
    shl_words(w, z);
    r.e = top_exp - z;
    for (int i = 0; i < L && i < N; ++i) r.m[L - 1 - i] = w[N - 1 - i];
    return r;
}

template <int K, int L>
constexpr big<K> resize(const big<L>& a) {
    big<K> r{};
    r.e = a.e;
    r.neg = a.neg;
    for (int i = 0; i < K && i < L; ++i) r.m[K - 1 - i] = a.m[L - 1 - i];
    return r;
}

template <int L>
constexpr big<L> from_u64(u64 v, int weight_of_bit0, bool neg = false) {
    u64 w[1] = {v};
    return make_big<L>(w, weight_of_bit0 + 63, neg);
}

template <int L>
constexpr big<L> one() {
    return from_u64<L>(1, 0);
}

template <int L>
constexpr big<L> negated(big<L> a) {
    a.neg = !a.neg;
    return a;
}

template <int L>
constexpr big<L> scaled(big<L> a, int k) {
    if (!is_zero(a)) a.e += k;
    return a;
}

// A float32 as its significand and exponent: |x| = m * 2^e.
struct float_parts {
    bool neg;
    u64 m;
    int e;
};
inline float_parts parts_of(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const int be = static_cast<int>((bits >> 23) & 0xFF);
    const u64 frac = bits & 0x7FFFFF;
    if (be == 0) return {(bits >> 31) != 0, frac, -149};
    return {(bits >> 31) != 0, frac | 0x800000, be - 150};
}

template <int L>
big<L> from_float(float x) {
    const float_parts p = parts_of(x);
    return from_u64<L>(p.m, p.e, p.neg);
}

// The 256-bit product of a and b in two halves.
struct u256 {
    u128 hi, lo;
};
constexpr u256 wide_product(u128 a, u128 b) {
    const u128 a_lo = static_cast<u64>(a), a_hi = a >> 64, b_lo = static_cast<u64>(b),
               b_hi = b >> 64;
    const u128 ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
    const u128 mid = (ll >> 64) + static_cast<u64>(lh) + static_cast<u64>(hl);
    return {hh + (lh >> 64) + (hl >> 64) + (mid >> 64), (mid << 64) | static_cast<u64>(ll)};
}

template <int L>
[[gnu::always_inline]] constexpr big<L> mul(const big<L>& a, const big<L>& b) {
    if (is_zero(a) || is_zero(b)) {
        big<L> z{};
        z.neg = a.neg != b.neg;
        return z;
    }
    if constexpr (L == 2) {  // the same in two 128-bit halves
        const auto [hi, lo] = wide_product((static_cast<u128>(a.m[1]) << 64) | a.m[0],
                                           (static_cast<u128>(b.m[1]) << 64) | b.m[0]);
        const bool top = (hi >> 127) != 0;
        const u128 m = top ? hi : (hi << 1) | (lo >> 127);
        big<L> r;
        r.m[0] = static_cast<u64>(m);
        r.m[1] = static_cast<u64>(m >> 64);
        r.e = a.e + b.e + (top ? 1 : 0);
        r.neg = a.neg != b.neg;
        return r;
    }
    u64 p[2 * L] = {};
    for (int i = 0; i < L; ++i) {
        u64 carry = 0;
        for (int j = 0; j < L; ++j) {
            const u128 t = static_cast<u128>(a.m[i]) * b.m[j] + p[i + j] + carry;
            p[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        p[i + L] = carry;
    }
    return make_big<L>(p, a.e + b.e + 1, a.neg != b.neg);
}

template <int L>
constexpr bool magnitude_below(const big<L>& a, const big<L>& b) {
    if (a.e != b.e) return a.e < b.e;
    for (int i = L - 1; i >= 0; --i)
        if (a.m[i] != b.m[i]) return a.m[i] < b.m[i];
    return false;
}

template <int L>
[[gnu::always_inline]] constexpr big<L> add(const big<L>& a, const big<L>& b) {
    if (is_zero(a)) return b;
    if (is_zero(b)) return a;
    const bool swap = magnitude_below(a, b);
    const big<L>& x = swap ? b : a;
    const big<L>& y = swap ? a : b;
    // Words: a guard word below the significands, a carry word above.
    u64 xs[L + 2] = {}, ys[L + 2] = {};
    for (int i = 0; i < L; ++i) {
        xs[i + 1] = x.m[i];
        ys[i + 1] = y.m[i];
    }
    shr_words(ys, x.e - y.e);
    if (x.neg == y.neg) {
        u64 carry = 0;
        for (int i = 0; i < L + 2; ++i) {
            const u128 t = static_cast<u128>(xs[i]) + ys[i] + carry;
            xs[i] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
    } else {
        u64 borrow = 0;
        for (int i = 0; i < L + 2; ++i) {
            const u128 t = static_cast<u128>(xs[i]) - ys[i] - borrow;
            xs[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
    }
    return make_big<L>(xs, x.e + 64, x.neg);
}

template <int L>
constexpr big<L> sub(const big<L>& a, const big<L>& b) {
    return add(a, negated(b));
}

// a / d for a small divisor, exact but for the truncation (for the tables).
template <int L>
constexpr big<L> div_small(const big<L>& a, u64 d) {
    u64 q[L + 1] = {};
    u128 r = 0;
    for (int i = L - 1; i >= 0; --i) {
        const u128 cur = (r << 64) | a.m[i];
        q[i + 1] = static_cast<u64>(cur / d);
        r = cur % d;
    }
    q[0] = static_cast<u64>((r << 64) / d);
    return make_big<L>(q, a.e, a.neg);
}

// num / den for num < den < 2^32, truncated.
template <int L>
big<L> fraction_of(u64 num, u64 den, bool neg = false) {
    // Long division in 32-bit digits, each digit from the reciprocal 2^64 / den (from below) and
    // corrected to the exact one.
    const u64 inverse = ~u64{0} / den;
    u64 w[L + 1];
    u64 r = num;
    for (int i = L; i >= 0; --i) {
        u64 word = 0;
        for (int half = 0; half < 2; ++half) {
            u64 digit = static_cast<u64>((static_cast<u128>(r) * inverse) >> 32);
            u64 rest = (r << 32) - digit * den;
            while (rest >= den) {
                ++digit;
                rest -= den;
            }
            word = (word << 32) | digit;
            r = rest;
        }
        w[i] = word;
    }
    return make_big<L>(w, -1, neg);
}

// 1 / b by Newton's iteration from the double quotient (53 bits, then 106, 212, 424).
template <int L>
big<L> reciprocal(const big<L>& b) {
    const double top = static_cast<double>(b.m[L - 1] >> 11) * 0x1p-52;
    const u64 q = std::bit_cast<u64>(1.0 / top);
    const int qe = static_cast<int>((q >> 52) & 0x7FF) - 1075;
    big<L> y = from_u64<L>((q & ((1ull << 52) - 1)) | (1ull << 52), qe - b.e);
    big<L> magnitude = b;
    magnitude.neg = false;
    for (int i = 0; i < 3; ++i) y = add(y, mul(y, sub(one<L>(), mul(magnitude, y))));
    y.neg = b.neg;
    return y;
}

template <int L>
big<L> divided(const big<L>& a, const big<L>& b) {
    return mul(a, reciprocal(b));
}

// --- Constants ----------------------------------------------------------------------------------

constexpr int CW = 6;  // words of the stored constants
constexpr big<CW> CONSTANTS[] = {
    {{0xef9519b3cd3a431bull, 0x514a08798e3404ddull, 0x020bbea63b139b22ull, 0x29024e088a67cc74ull,
      0xc4c6628b80dc1cd1ull, 0xc90fdaa22168c234ull},
     0,
     false},  // pi/2
    {{0x559552fb4afa1b10ull, 0xe7b876206debac98ull, 0x8a0d175b8baafa2bull, 0x40f343267298b62dull,
      0xc9e3b39803f2f6afull, 0xb17217f7d1cf79abull},
     -1,
     false},  // ln 2
    {{0x24d92f75c16be0b3ull, 0xde1c43f755176cd6ull, 0x8b25166cd1a13247ull, 0xeb577aa8dd695a58ull,
      0xbe87fed0691d3e88ull, 0xb8aa3b295c17f0bbull},
     0,
     false},  // 1/ln 2
    {{0x3ffa5d51e234d71dull, 0xd4d0080201d9c265ull, 0xec93577dfb6c1768ull, 0x8b3957d95d9ad922ull,
      0xc897989f3e888ef7ull, 0xfeadd4d5617b6e32ull},
     -4,
     false},  // atan(1/8)
    {{0x05be8c5ba5831a3eull, 0x92b9251668e57653ull, 0x7a3a767c9449a765ull, 0xaa7fa90388b3836bull,
      0x6dc79ef5f7a217e5ull, 0xfadbafc96406eb15ull},
     -3,
     false},  // atan(2/8)
    {{0xdccce4a800cf73d2ull, 0x64cc582039fdc0d6ull, 0x4733e5ca334908e0ull, 0x3d843977ae5455ccull,
      0x8aa32122dcfe4483ull, 0xb7b0ca0f26f78473ull},
     -2,
     false},  // atan(3/8)
    {{0x87c812f8c6a46182ull, 0xfa9c5917892b516cull, 0xe2cf16e6e9624709ull, 0x6e141587261cdf00ull,
      0x6fe445ecbc3a8d03ull, 0xed63382b0dda7b45ull},
     -2,
     false},  // atan(4/8)
    {{0x66cd7dd3073d6a58ull, 0x3669dcd3918d712bull, 0xf53da46d13389eb2ull, 0x918a67e0652b375cull,
      0x5c835e1665c43747ull, 0x8f005d5ef7f59f9bull},
     -1,
     false},  // atan(5/8)
    {{0x5762206ed3d024b3ull, 0xa7f7b7db933cb84full, 0x214866658cc4ef3aull, 0xe3f08689eeb2b9e7ull,
      0x19a87f2a457dac9eull, 0xa4bc7d1934f70924ull},
     -1,
     false},  // atan(6/8)
    {{0x49c49ec72668272cull, 0x4655f065cec98182ull, 0xa012155f64cae530ull, 0x3d7aecc114c79a80ull,
      0xcb2da55210a4443dull, 0xb8053e2bc2319e73ull},
     -1,
     false},  // atan(7/8)
    {{0xef9519b3cd3a431bull, 0x514a08798e3404ddull, 0x020bbea63b139b22ull, 0x29024e088a67cc74ull,
      0xc4c6628b80dc1cd1ull, 0xc90fdaa22168c234ull},
     -1,
     false},  // atan(8/8)
    {{0x4a05f8f9aff541c1ull, 0x714cd16364869a35ull, 0xa83cc3fdc46dfb26ull, 0x9c4c3ccccea8f9e1ull,
      0x37eda996244bccafull, 0xbfd7d1dec0a8df6full},
     -2,
     true},  // log(22/32)
    {{0x21f3acff59caf150ull, 0x2eb690be464a9edbull, 0x9af53e1cd0cd1653ull, 0xc6246aaf9a02bce3ull,
      0x8164c759686a2208ull, 0xa9157039c51ebe70ull},
     -2,
     true},  // log(23/32)
    {{0xb5715d8724b34e98ull, 0x49b2d2dd9e2181c0ull, 0xad047f998c197d96ull, 0x87a486e65aa1bcd5ull,
      0xdf5bb3b60554e151ull, 0x934b1089a6dc93c1ull},
     -2,
     true},  // log(24/32)
    {{0xce3b9b76a77948d4ull, 0x924c9095d0c4d50full, 0xa0aabdc308adae7aull, 0xc89db8f93cf4cb2aull,
      0xca0cdf301431b60eull, 0xfcc8e3659d9bcbecull},
     -3,
     true},  // log(25/32)
    {{0xe3061d0103b9ca84ull, 0x9ce3d1b41d3dba7aull, 0x7ec0d7bfb6b65f0cull, 0x7188af8f4f45b9eeull,
      0x5f53bd2e406e66e7ull, 0xd49f69e456cf1b79ull},
     -3,
     true},  // log(26/32)
    {{0xea52e53db04b6b51ull, 0x1b4f18affd1a5822ull, 0xe5e6a02b19ed08d6ull, 0x2a0e1ccc5567944bull,
      0x149767e410316d2cull, 0xadfa035aa1ed8fdcull},
     -3,
     true},  // log(27/32)
    {{0xbc723671b13769ffull, 0xe51f93fb0a4b5a21ull, 0xbf07ed54c028b125ull, 0xda8fec3c24b78a37ull,
      0x9c5a0fe396f40f1dull, 0x88bc74113f23def1ull},
     -3,
     true},  // log(28/32)
    {{0x6fad254fc430c55dull, 0x9fdf1344351567eeull, 0x4e5875f941e82f30ull, 0xac197f978bf7dce2ull,
      0xeaf51f66692844b9ull, 0xc99af2eaca4c4570ull},
     -4,
     true},  // log(29/32)
    {{0x4dabc5a60e5e16f4ull, 0x1a36038a919c29b1ull, 0x2c885ebb0a67bc24ull, 0xe362c7f8dd18e5cbull,
      0x1fecdfa819b96097ull, 0x842cc5acf1d03445ull},
     -4,
     true},  // log(30/32)
    {{0x27722995e0efbbb3ull, 0xda4e7402fb38ff55ull, 0x684612861d60ed81ull, 0x06133bc265f030eeull,
      0xb9e3aea6c444ef07ull, 0x820aec4f3a222380ull},
     -5,
     true},                          // log(31/32)
    {{0, 0, 0, 0, 0, 0}, 0, false},  // log(32/32)
    {{0xbb34f75c14ba5c73ull, 0x47147ffd92f3d3aaull, 0xed8eb1fc6ce7b9b1ull, 0xdf5c299bbe6b5a3bull,
      0xc7e09e3de453f5d5ull, 0xfc14d873c1980267ull},
     -6,
     false},  // log(33/32)
    {{0x08722d985badcca9ull, 0x172da6bde8610069ull, 0x1851f0a96f698496ull, 0x3474d3375b525967ull,
      0xe64b8b775997898dull, 0xf85186008b15330bull},
     -5,
     false},  // log(34/32)
    {{0x0f35439322004f6full, 0x42561ff5d253290eull, 0x0979c501a5acd7e9ull, 0x860f7b2843fef91cull,
      0x24cdcf68cdb20672ull, 0xb78694572b5a5cdfull},
     -4,
     false},  // log(35/32)
    {{0x011faba1323663bfull, 0xf02d1a167e5156bdull, 0xe844be0ffc8be4acull, 0xca75e200bfb7cabeull,
      0x543fff0ff4f0aaedull, 0xf1383b7157972f4full},
     -4,
     false},  // log(36/32)
    {{0x8e66a3d8db34c095ull, 0xf7bcb933205e1bffull, 0xd80fc89b79434d06ull, 0xef241c3df8a7eeb4ull,
      0x2ee3880fb7d34427ull, 0x94aa97c0ffa91a60ull},
     -3,
     false},  // log(37/32)
    {{0x5f513316d5049a3dull, 0xb6ebf7f408cc47e6ull, 0x02b3fb5b64a0a477ull, 0x5571cd57f7cf98c7ull,
      0x9f105039091dd7f3ull, 0xaff983853c9e9e43ull},
     -3,
     false},  // log(38/32)
    {{0x086c73dddec8048dull, 0x6e9861125e2df465ull, 0x4f6a867b5fc28e76ull, 0x82fb4f3dc5d9a51cull,
      0x0983a9c5c4b3b132ull, 0xca92d4e7a2b5a3b2ull},
     -3,
     false},  // log(39/32)
    {{0xc40cd83b423791b7ull, 0x864aa3f5f374eea8ull, 0xc3c4cfd592ff1d1aull, 0x1d97a9d046b706c5ull,
      0x2ec0f797fdcd1257ull, 0xe47fbe3cd4d10d61ull},
     -3,
     false},  // log(40/32)
    {{0x1c59c95424502657ull, 0xa720f83d96278887ull, 0x597dd355a45b76abull, 0x01611156c8b205ecull,
      0xaa3361bca6965049ull, 0xfdc8c36af1f1546aull},
     -3,
     false},  // log(41/32)
    {{0x17802d3698a53289ull, 0x932e4f65b8902a5full, 0x8791b8732b281e2eull, 0x0cfa09487833ea69ull,
      0xe63eab883717047eull, 0x8b3ae55d5d30701cull},
     -2,
     false},  // log(42/32)
    {{0x7efaa61d1a522048ull, 0xebf8c2dc419ab26cull, 0x99e4ceaa62c88f1dull, 0xef5adf644de2a426ull,
      0x6648d42840d9e6f6ull, 0x974715d708e984e1ull},
     -2,
     false},  // log(43/32)
    {{0x6124acfce5fef460ull, 0x5e241add7750befbull, 0x6bdd6ab952e7f931ull, 0xe59a498016887279ull,
      0x5bd9bd99e39a20aeull, 0xa30c5e10e2f613e8ull},
     -2,
     false},  // log(44/32)
    {{0xa24e5705eda961cbull, 0x7f309880994ecd03ull, 0x9bf3976ec8a287b8ull, 0x01694d6853497612ull,
      0x6c707b8ffc22b3e7ull, 0xae8dedfac04e5284ull},
     -2,
     false},  // log(45/32)
};
constexpr int C_PI_2 = 0, C_LN2 = 1, C_INV_LN2 = 2, C_ATAN = 3, C_LOG = 11;  // atan(i/8), log(j/32)
constexpr int LOG_FIRST = 22;

// 2/pi * 2^768, truncated, lowest word first.
constexpr u64 TWO_OVER_PI[12] = {
    0x1ff897ffde05980full, 0x9c845f8bbdf9283bull, 0x3991d639835339f4ull, 0xe99c7026b45f7e41ull,
    0xe88235f52ebb4484ull, 0xfe1deb1cb129a73eull, 0x06492eea09d1921cull, 0xb7246e3a424dd2e0ull,
    0xfe5163abdebbc561ull, 0xdb6295993c439041ull, 0xfc2757d1f534ddc0ull, 0xa2f9836e4e441529ull};

template <int L>
constexpr big<L> constant(int i) {
    return resize<L>(CONSTANTS[i]);
}

// 1/n! and 1/(2k+1), at the constants' width, then cut.
template <int L>
constexpr std::array<big<L>, 64> inverse_factorials() {
    std::array<big<L>, 64> t{};
    big<CW> f = one<CW>();
    t[0] = resize<L>(f);
    for (int n = 1; n < 64; ++n) {
        f = div_small(f, static_cast<u64>(n));
        t[n] = resize<L>(f);
    }
    return t;
}
template <int L>
constexpr std::array<big<L>, 64> inverse_odds() {
    std::array<big<L>, 64> t{};
    for (int k = 0; k < 64; ++k)
        t[k] = resize<L>(div_small(one<CW>(), static_cast<u64>(2 * k + 1)));
    return t;
}

template <int L>
struct tables {
    static constexpr std::array<big<L>, 64> inv_fact = inverse_factorials<L>();
    static constexpr std::array<big<L>, 64> inv_odd = inverse_odds<L>();
    static constexpr big<L> pi_2 = constant<L>(C_PI_2);
    static constexpr big<L> ln2 = constant<L>(C_LN2);
};

// --- The functions on big numbers ---------------------------------------------------------------

// sin r and cos r for 0 <= r <= pi/4 (r^2 < 0.62, so every partial sum of the nested forms is
// positive).
template <int L>
big<L> sin_reduced(const big<L>& r) {
    const auto& f = tables<L>::inv_fact;
    const int n = 30;  // truncation below 2^-258
    const big<L> r2 = mul(r, r);
    big<L> h = f[2 * n - 1];
    for (int k = n - 2; k >= 0; --k) h = sub(f[2 * k + 1], mul(r2, h));
    return mul(r, h);
}
template <int L>
big<L> cos_reduced(const big<L>& r) {
    const auto& f = tables<L>::inv_fact;
    const int n = 30;  // truncation below 2^-258
    const big<L> r2 = mul(r, r);
    big<L> h = f[2 * n - 2];
    for (int k = n - 2; k >= 0; --k) h = sub(f[2 * k], mul(r2, h));
    return h;
}

// |x| = r + q * pi/2 (mod 2 pi) with |r| <= pi/4: the product of x's significand with 2/pi as
// a long integer; its bits below the point are r / (pi/2).
struct reduced_angle {
    int q;
    bool r_neg;
};
// For |x| = m 2^e: q, and in w the N words of the fraction r / (pi/2) below the point, at most
// a half.
template <int N>
reduced_angle quarter_turns(const float_parts& p, u64 (&w)[N]) {
    u64 prod[13];
    u64 carry = 0;
    for (int i = 0; i < 12; ++i) {
        const u128 t = static_cast<u128>(p.m) * TWO_OVER_PI[i] + carry;
        prod[i] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    prod[12] = carry;
    const int point = 768 - p.e;  // the bit of weight 1
    int q = static_cast<int>(bits_at(prod, point) & 3);
    for (int i = 0; i < N; ++i) w[i] = bits_at(prod, point - 64 * N + 64 * i);
    const bool r_neg = (w[N - 1] >> 63) != 0;
    if (r_neg) {  // past the half: the next multiple, and the fraction's complement
        q = (q + 1) & 3;
        u64 borrow = 0;
        for (int i = 0; i < N; ++i) {
            const u128 t = u128{0} - w[i] - borrow;
            w[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
    }
    return {q, r_neg};
}
template <int L>
reduced_angle reduce(float ax, big<L>& r) {
    if (ax < 0.78125f) {
        r = from_float<L>(ax);
        return {0, false};
    }
    u64 w[L + 2];
    const reduced_angle a = quarter_turns(parts_of(ax), w);
    r = mul(make_big<L>(w, -1, false), tables<L>::pi_2);
    return a;
}

template <int L>
big<L> trig_value(elementary_fn fn, float x) {
    big<L> r;
    const reduced_angle a = reduce<L>(std::fabs(x), r);
    const bool odd = (a.q & 1) != 0;
    const bool x_neg = std::signbit(x);
    big<L> v;
    bool neg;
    if (fn == elementary_fn::tan) {
        const big<L> s = sin_reduced(r), c = cos_reduced(r);
        v = odd ? divided(c, s) : divided(s, c);
        neg = (odd ? !a.r_neg : a.r_neg) != x_neg;
    } else if (fn == elementary_fn::sin) {
        v = odd ? cos_reduced(r) : sin_reduced(r);
        neg = (odd ? a.q == 3 : a.r_neg != (a.q == 2)) != x_neg;
    } else {
        v = odd ? sin_reduced(r) : cos_reduced(r);
        neg = odd ? (a.q == 1) != a.r_neg : a.q == 2;
    }
    v.neg = neg;
    return v;
}

// atan x = atan(i/8) + atan u with u = (x - i/8) / (1 + x i/8) and |u| <= 1/16, and for |x| > 1
// pi/2 - atan(1/x); the quotients are formed from the integers of x's significand.
template <int L>
big<L> atan_value(float x) {
    const float_parts p = parts_of(x);
    const bool above_one = std::fabs(x) > 1.0f;  // an infinity too: pi/2 - atan 0
    int i = 0;
    big<L> u{};
    if (!above_one) {
        const int s = -p.e;  // |x| = m / 2^s, s >= 23
        if (s <= 27) i = static_cast<int>((p.m + (u64{1} << (s - 4))) >> (s - 3));
        if (i == 0) {
            u = from_u64<L>(p.m, p.e);
        } else {  // s <= 27
            const int64_t num = static_cast<int64_t>(8 * p.m) - (static_cast<int64_t>(i) << s);
            const u64 den = (u64{8} << s) + static_cast<u64>(i) * p.m;
            u = fraction_of<L>(static_cast<u64>(num < 0 ? -num : num), den, num < 0);
        }
    } else if (!std::isinf(x)) {
        if (std::fabs(x) >= 16.0f) {  // 1/x = 2^-e / m
            u = scaled(fraction_of<L>(1, p.m), -p.e);
        } else {  // |x| = m / 2^s, 19 <= s <= 23
            const int s = -p.e;
            const u64 a = u64{8} << s;
            i = static_cast<int>((2 * a + p.m) / (2 * p.m));
            const int64_t num = static_cast<int64_t>(a) - static_cast<int64_t>(i * p.m);
            const u64 den = 8 * p.m + (static_cast<u64>(i) << s);
            u = fraction_of<L>(static_cast<u64>(num < 0 ? -num : num), den, num < 0);
        }
    }
    const auto& c = tables<L>::inv_odd;
    const int n = 33;  // truncation below 2^-258
    const big<L> u2 = mul(u, u);
    big<L> h = c[n - 1];
    for (int k = n - 2; k >= 0; --k) h = sub(c[k], mul(u2, h));
    big<L> v = mul(u, h);
    if (i != 0) v = add(constant<L>(C_ATAN + i - 1), v);
    if (above_one) v = sub(tables<L>::pi_2, v);
    v.neg = p.neg;
    return v;
}

// A value that settle() turns into an infinity or a zero.
template <int L>
big<L> beyond_range(bool above, bool neg) {
    big<L> v = one<L>();
    v.e = above ? 20000 : -20000;
    v.neg = neg;
    return v;
}

// e^z = 2^k * e^(f ln 2) with z / ln 2 = k + f, 0 <= f < 1; e^(f ln 2) as the 2^8-th power of
// its series at f ln 2 / 2^8.
template <int L>
big<L> exp_value(const big<L>& z) {
    if (is_zero(z)) return one<L>();
    if (z.e >= 14) return beyond_range<L>(!z.neg, false);
    const big<L + 1> w = mul(resize<L + 1>(z), constant<L + 1>(C_INV_LN2));
    u64 frac[L + 1];
    for (int i = 0; i <= L; ++i) frac[i] = w.m[i];
    int64_t whole = 0;
    if (w.e >= 0) {
        whole = static_cast<int64_t>(w.m[L] >> (63 - w.e));
        shl_words(frac, w.e + 1);
    } else {
        shr_words(frac, -w.e - 1);
    }
    int64_t k = whole;
    if (w.neg) {
        bool nonzero = false;
        for (u64 v : frac) nonzero = nonzero || v != 0;
        k = nonzero ? -whole - 1 : -whole;
        if (nonzero) {
            u64 borrow = 0;
            for (int i = 0; i <= L; ++i) {
                const u128 t = u128{0} - frac[i] - borrow;
                frac[i] = static_cast<u64>(t);
                borrow = static_cast<u64>(t >> 64) & 1;
            }
        }
    }
    const big<L> r = scaled(mul(make_big<L>(frac, -1, false), tables<L>::ln2), -8);
    const auto& f = tables<L>::inv_fact;
    const int n = 25;  // truncation below 2^-258
    big<L> h = f[n - 1];
    for (int j = n - 2; j >= 0; --j) h = add(f[j], mul(r, h));
    for (int j = 0; j < 8; ++j) h = mul(h, h);
    h.e += static_cast<int>(k);
    return h;
}

// A positive x as s 2^e with 1/sqrt 2 <= s < sqrt 2 and s = m / 2^g, m of 24 bits.
struct log_parts {
    u64 m;
    int g, e;
};
inline log_parts log_parts_of(float x) {
    float_parts p = parts_of(x);
    const int shift = std::countl_zero(p.m) - 40;  // to the 24th bit
    p.m <<= shift;
    p.e -= shift;
    const int g = p.m >= 11863284 ? 24 : 23;
    return {p.m, g, p.e + g};
}

// log x = e ln 2 + log(j/32) + 2 atanh t for x = s 2^e, 1/sqrt 2 <= s < sqrt 2, j = round(32 s)
// and t = (s - j/32) / (s + j/32), |t| < 1/88; no more than one bit cancels in the sums.
template <int L>
big<L> log_value(float x) {
    const log_parts p = log_parts_of(x);
    const int g = p.g, e = p.e;
    const u64 j = (64 * p.m + (u64{1} << g)) >> (g + 1);
    const int64_t num = static_cast<int64_t>(32 * p.m) - static_cast<int64_t>(j << g);
    const u64 den = 32 * p.m + (j << g);
    const big<L> t = fraction_of<L>(static_cast<u64>(num < 0 ? -num : num), den, num < 0);
    const auto& c = tables<L>::inv_odd;
    const int n = 21;  // truncation below 2^-258
    const big<L> t2 = mul(t, t);
    big<L> h = c[n - 1];
    for (int k = n - 2; k >= 0; --k) h = add(c[k], mul(t2, h));
    big<L> v = scaled(mul(t, h), 1);
    if (j != 32) v = add(constant<L>(C_LOG + static_cast<int>(j) - LOG_FIRST), v);
    if (e != 0)
        v = add(mul(from_u64<L>(static_cast<u64>(e < 0 ? -e : e), 0, e < 0), tables<L>::ln2), v);
    return v;
}

// |base|^power for a finite base other than 0 and +-1 and a finite power other than 0.
template <int L>
big<L> pow_value(float base, float power) {
    return exp_value(mul(log_value<L>(std::fabs(base)), from_float<L>(power)));
}

// --- The first pass of the one-argument functions: 128-bit fixed point -------------------------
//
// Numbers here are unsigned 128-bit integers with a fixed binary point: "at 2^F" means the
// integer is the value times 2^F. A product keeps the top 128 bits of the 256-bit product and
// drops the product of the two low words, so it is below the exact one by less than 3 units of
// its last place. Each function reduces its operand by a table of 64 or so of its values (made
// at the first call by the code above, at 256 bits) to an argument below 2^-7 or so, where a
// polynomial of degree 6 to 15 leaves a truncation error below 2^-122 of the value. Errors are
// counted in each function below; none is above 2^-102 of the value, well inside the 2^-94
// that settle() allows for (2^33 units of the 128-bit significand).

__extension__ typedef __int128 i128;

constexpr u128 mulhi(u128 a, u128 b) {
    const u64 ah = static_cast<u64>(a >> 64), al = static_cast<u64>(a);
    const u64 bh = static_cast<u64>(b >> 64), bl = static_cast<u64>(b);
    return static_cast<u128>(ah) * bh + ((static_cast<u128>(ah) * bl) >> 64) +
           ((static_cast<u128>(al) * bh) >> 64);
}

// v at 2^F (truncated), for a v below 2^(128 - F).
template <int L>
constexpr u128 to_fixed(const big<L>& v, int f) {
    if (is_zero(v)) return 0;
    const u128 top = (static_cast<u128>(v.m[L - 1]) << 64) | v.m[L - 2];
    const int shift = 127 - v.e - f;
    return shift >= 128 ? 0 : top >> shift;
}

// The value of v at 2^F as a normalized number.
constexpr big<2> from_fixed(u128 v, int f, bool neg) {
    big<2> r{};
    r.neg = neg;
    if (v == 0) return r;
    const int z = clz128(v);
    v <<= z;
    r.m[0] = static_cast<u64>(v);
    r.m[1] = static_cast<u64>(v >> 64);
    r.e = 127 - z - f;
    return r;
}

// A series' coefficients at 2^127.
template <int N, class Coefficient>
constexpr std::array<u128, N> coefficients(Coefficient c) {
    std::array<u128, N> a{};
    for (int k = 0; k < N; ++k) a[k] = to_fixed(c(k), 127);
    return a;
}
constexpr auto EXP_C = coefficients<9>([](int k) { return tables<CW>::inv_fact[k]; });
constexpr auto SIN_C = coefficients<7>([](int k) { return tables<CW>::inv_fact[2 * k + 1]; });
constexpr auto COS_C = coefficients<7>([](int k) { return tables<CW>::inv_fact[2 * k]; });
constexpr auto ATAN_C = coefficients<9>([](int k) { return tables<CW>::inv_odd[k]; });
constexpr auto LOG_EVEN_C = coefficients<8>([](int k) { return tables<CW>::inv_odd[k]; });
constexpr auto LOG_ODD_C =
    coefficients<8>([](int k) { return div_small(one<CW>(), static_cast<u64>(2 * k + 2)); });

constexpr u128 PI_2_127 = to_fixed(constant<CW>(C_PI_2), 127);
constexpr u128 LN2_120 = to_fixed(constant<CW>(C_LN2), 120);
constexpr u128 LN2_128 = to_fixed(constant<CW>(C_LN2), 128);
constexpr u128 LN2_4096_128 = to_fixed(scaled(constant<CW>(C_LN2), -12), 128);
constexpr u128 K4096_LN2_114 = to_fixed(scaled(constant<CW>(C_INV_LN2), 12), 114);

// c[0] - w (c[1] - w (c[2] - ...)) (ALTERNATE), or with + for all signs, for a w at 2^128 and the
// coefficients at 2^127. The terms from c[WIDE] on are summed at 64 bits (at 2^63), short by
// less than 3 units there, which the remaining WIDE products multiply by w^WIDE; the rest at
// 128 bits, short by less than 5 units at 2^127, since the errors before a step are multiplied
// by w < 2^-7. Each partial sum of the alternating form stays positive where w c[k+1] < c[k],
// as on every range below.
template <int WIDE, bool ALTERNATE, std::size_t N>
[[gnu::always_inline]] inline u128 series(const std::array<u128, N>& c, u128 w) {
    const u64 w64 = static_cast<u64>(w >> 64);
    u64 g = static_cast<u64>(c[N - 1] >> 64);
#pragma GCC unroll 16
    for (int k = static_cast<int>(N) - 2; k >= WIDE; --k) {
        const u64 gw = static_cast<u64>((static_cast<u128>(g) * w64) >> 64);
        const u64 ck = static_cast<u64>(c[k] >> 64);
        g = ALTERNATE ? ck - gw : ck + gw;
    }
    u128 h = static_cast<u128>(g) << 64;
#pragma GCC unroll 16
    for (int k = WIDE - 1; k >= 0; --k) h = ALTERNATE ? c[k] - mulhi(h, w) : c[k] + mulhi(h, w);
    return h;
}

// log(1 + r) / r at 2^127 for |r| at 2^128, |r| < 2^-7.4: the series to r^15 in its even and
// odd halves, 1 + u/3 + u^2/5 + ... and 1/2 + u/4 + u^2/6 + ... for u = r^2, which run side by
// side; each has its terms from u^WIDE on at 64 bits (below 2^-61.4 u^WIDE), the rest short by
// 5 units at 2^127, the truncation below 2^-122.
template <int WIDE>
u128 log1p_ratio(u128 r, bool r_neg) {
    const u128 u = mulhi(r, r);
    const u128 even = series<WIDE, false>(LOG_EVEN_C, u);
    const u128 odd = mulhi(r, series<WIDE, false>(LOG_ODD_C, u));
    return r_neg ? even + odd : even - odd;
}

// floor(a 2^128 / d) for a < d.
inline u128 fraction_128(u64 a, u64 d) {
    const u128 high = static_cast<u128>(a) << 64;
    const u64 q1 = static_cast<u64>(high / d), r1 = static_cast<u64>(high % d);
    const u64 q0 = static_cast<u64>((static_cast<u128>(r1) << 64) / d);
    return (static_cast<u128>(q1) << 64) | q0;
}

constexpr int LOG_J0 = -37, LOG_J1 = 53;  // the log table's indexes, round(128 (s - 1))

struct fast_tables {
    u128 exp2_64[64]{}, exp2_4096[64]{};   // 2^(j/64), 2^(j/4096) at 2^127
    u128 sin64[51]{}, cos64[51]{};         // sin(i/64), cos(i/64) at 2^128, from i = 1
    u128 atan64[65]{};                     // atan(i/64) at 2^127
    u64 log_c[LOG_J1 - LOG_J0 + 1]{};      // c_j 2^20, c_j near 1 / (1 + j/128)
    i128 log_t[LOG_J1 - LOG_J0 + 1]{};     // -log c_j at 2^120
    i128 log_t128[LOG_J1 - LOG_J0 + 1]{};  // and at 2^128

    fast_tables() {
        for (int j = 0; j < 64; ++j) {
            const big<SLOW> jln2 = mul(from_u64<SLOW>(static_cast<u64>(j), 0), tables<SLOW>::ln2);
            exp2_64[j] = to_fixed(exp_value(scaled(jln2, -6)), 127);
            exp2_4096[j] = to_fixed(exp_value(scaled(jln2, -12)), 127);
        }
        for (int i = 1; i <= 50; ++i) {
            const big<SLOW> a = from_u64<SLOW>(static_cast<u64>(i), -6);
            sin64[i] = to_fixed(sin_reduced(a), 128);
            cos64[i] = to_fixed(cos_reduced(a), 128);
        }
        for (int i = 1; i <= 64; ++i)
            atan64[i] = to_fixed(atan_value<SLOW>(static_cast<float>(i) / 64.0f), 127);
        for (int j = LOG_J0; j <= LOG_J1; ++j) {
            const u64 d = static_cast<u64>(128 + j);
            const u64 c = ((u64{1} << 27) + d / 2) / d;
            log_c[j - LOG_J0] = c;
            const big<SLOW> l = log_value<SLOW>(static_cast<float>(c) * 0x1p-20f);
            const i128 magnitude = static_cast<i128>(to_fixed(l, 120));
            log_t[j - LOG_J0] = l.neg ? magnitude : -magnitude;
            const i128 magnitude_128 = static_cast<i128>(to_fixed(l, 128));
            log_t128[j - LOG_J0] = l.neg ? magnitude_128 : -magnitude_128;
        }
    }
};

const fast_tables& fast() {
    static const fast_tables t;
    return t;
}

// 2^(n/4096) e^r for r = f ln 2/4096, f at 2^128: the tables for the first, the series to r^8 for
// the second (truncation below 2^-130, error below 5 units at 2^127, r short by 4 units at
// 2^128), the products short by 7 units at 2^127: a relative error below 2^-122.
big<2> exp_of_parts(int64_t n, u128 f) {
    const fast_tables& t = fast();
    const u128 r = mulhi(f, LN2_4096_128);
    const u128 h = series<5, false>(EXP_C, r);
    const int j = static_cast<int>(n & 4095);
    const u128 v = mulhi(t.exp2_64[j >> 6], t.exp2_4096[j & 63]) << 1;  // below 2^(4095/4096)
    big<2> out = from_fixed(mulhi(v, h) << 1, 127, false);
    out.e += static_cast<int>(n >> 12);
    return out;
}

// n and f of |v| 4096/ln 2 = n + f, 0 <= f < 1, for the bits w of |v| 4096/ln 2 with the bit of
// weight 1 at point, and v's sign: for a negative v, -n - 1 and 1 - f.
template <int N>
big<2> exp_of_bits(const u64 (&w)[N], int point, bool neg) {
    int64_t n = static_cast<int64_t>(bits_at(w, point));
    u128 f = (static_cast<u128>(bits_at(w, point - 64)) << 64) | bits_at(w, point - 128);
    if (neg) {
        n = -n;
        if (f != 0) {
            n -= 1;
            f = -f;
        }
    }
    return exp_of_parts(n, f);
}

// e^x for a float32 x, |x| <= 12000. 4096/ln 2 is short of its value by 2^-114, which moves f by
// |x| 2^-114 < 2^-100 and r by 2^-113, and f loses 2^-128: below 2^-112 of e^x in all.
big<2> exp_fast(float x) {
    const float_parts p = parts_of(x);
    // |x| 4096/ln 2 = m K 2^(e - 114), in four words (the lowest zero), its point at bit 178 - e.
    const u128 lo = static_cast<u128>(p.m) * static_cast<u64>(K4096_LN2_114);
    const u128 hi = static_cast<u128>(p.m) * static_cast<u64>(K4096_LN2_114 >> 64);
    const u128 mid = (lo >> 64) + static_cast<u64>(hi);
    const u64 w[4] = {0, static_cast<u64>(lo), static_cast<u64>(mid),
                      static_cast<u64>(hi >> 64) + static_cast<u64>(mid >> 64)};
    return exp_of_bits(w, 178 - p.e, p.neg);  // the point from 188 to 327, as |x| <= 12000
}

// e^z for a 128-bit z: the same from the 256-bit product of z's significand with 4096/ln 2.
// Where |z| < 2^14 the product moves f by 2^-100 and r by 2^-113 as above; z's own relative
// error d adds |z| d.
big<2> exp_wide(const big<2>& z) {
    if (z.e >= 14) return beyond_range<2>(!z.neg, false);
    const auto [hi, lo] = wide_product((static_cast<u128>(z.m[1]) << 64) | z.m[0], K4096_LN2_114);
    const u64 w[4] = {static_cast<u64>(lo), static_cast<u64>(lo >> 64), static_cast<u64>(hi),
                      static_cast<u64>(hi >> 64)};
    return exp_of_bits(w, 241 - z.e, z.neg);  // |z| K = product 2^(e - 241)
}

// For log x: e, j = round(128 (s - 1)) and r = s c_j - 1 (exact, its magnitude at 2^128).
struct log_reduction {
    int e, j;
    bool r_neg;
    u128 r;
};
[[gnu::always_inline]] inline log_reduction log_reduce(const fast_tables& t, float x) {
    const log_parts p = log_parts_of(x);
    const int g = p.g;
    const int64_t m = static_cast<int64_t>(p.m);
    const int j =
        static_cast<int>(((m << 7) - (int64_t{1} << (g + 7)) + (int64_t{1} << (g - 1))) >> g);
    const int64_t num = m * static_cast<int64_t>(t.log_c[j - LOG_J0]) - (int64_t{1} << (g + 20));
    const u128 r = static_cast<u128>(num < 0 ? -num : num) << (108 - g);
    return {p.e, j, num < 0, r};
}

// log x = e ln 2 - log c + log(1 + r) for x = s 2^e, 1/sqrt 2 <= s < sqrt 2, c = c_j for
// j = round(128 (s - 1)), and r = s c - 1, exact, |r| < 2^-7.4; log(1 + r) = r P(r) with P from
// log1p_ratio(), the terms from r^6 on at 64 bits (below 2^-105.8 in all). Where e = 0 and
// j = 0 the value is r P(r), with every bit of r: below 2^-105 of it. Elsewhere the sum at
// 2^120 is short by at most 150 units (e ln 2), 6 more and |r| 2^-105.8: below 2^-112, where
// the value is at least 2^-8 (e = 0) or ln 2 / 2: below 2^-104 of it.
big<2> log_fast(float x) {
    const fast_tables& t = fast();
    const auto [e, j, r_neg, r] = log_reduce(t, x);
    const u128 h = log1p_ratio<3>(r, r_neg);  // P at 2^127
    if (e == 0 && j == 0) {
        const int z = clz128(r);
        return from_fixed(mulhi(r << z, h), 127 + z, r_neg);
    }
    const i128 lp = static_cast<i128>(mulhi(r, h) >> 7);  // |log(1 + r)| at 2^120
    const i128 sum = static_cast<i128>(e) * static_cast<i128>(LN2_120) + t.log_t[j - LOG_J0] +
                     (r_neg ? -lp : lp);
    const bool neg = sum < 0;
    return from_fixed(static_cast<u128>(neg ? -sum : sum), 120, neg);
}

// log |x| for pow, with a relative error below 2^-117: the reduction of log_fast(), the series
// with the terms from r^8 on at 64 bits (below 2^-120 in all), log s at 2^128 (short
// by 8 units, below 2^-117 of it where j is not 0) and e ln 2 from ln 2 at 2^128 (short by
// |e| 2^-128 < 2^-120.8), the sum at 2^120 (2 units more): below 2^-117.5 of log x.
big<2> log_precise(float x) {
    const fast_tables& t = fast();
    const auto [e, j, r_neg, r] = log_reduce(t, x);
    const u128 h = log1p_ratio<4>(r, r_neg);
    if (e == 0 && j == 0) {
        const int z = clz128(r);
        return from_fixed(mulhi(r << z, h), 127 + z, r_neg);
    }
    const i128 lp = static_cast<i128>(mulhi(r, h) << 1);          // |log(1 + r)| at 2^128
    const i128 ls = t.log_t128[j - LOG_J0] + (r_neg ? -lp : lp);  // log s at 2^128
    if (e == 0) return from_fixed(static_cast<u128>(ls < 0 ? -ls : ls), 128, ls < 0);
    // |log x| = |e| ln 2 + log s with the sign of e, at 2^120
    const u64 ae = static_cast<u64>(e < 0 ? -e : e);
    const u128 lo = static_cast<u128>(static_cast<u64>(LN2_128)) * ae;
    const u128 hi = static_cast<u128>(static_cast<u64>(LN2_128 >> 64)) * ae;
    const i128 e_ln2 = static_cast<i128>((hi << 56) + (lo >> 8));
    const i128 ls120 = ls >> 8;
    return from_fixed(static_cast<u128>(e_ln2 + (e < 0 ? -ls120 : ls120)), 120, e < 0);
}

// n / d from a reciprocal of d: the double one, then a step of Newton's iteration, which leaves
// a relative error below 2^-102.8 (the square of the double's, below 2^-51.4) and 2^-121 from the
// products.
big<2> quotient_fast(const big<2>& n, const big<2>& d) {
    const u128 dm = (static_cast<u128>(d.m[1]) << 64) | d.m[0];  // d's significand at 2^128
    const double top = static_cast<double>(static_cast<u64>(dm >> 75)) * 0x1p-53;
    const u128 y0 = static_cast<u128>(static_cast<u64>((1.0 / top) * 0x1p52)) << 74;  // at 2^126
    const u128 dy = mulhi(dm, y0);
    constexpr u128 ONE_126 = u128{1} << 126;
    const u128 y1 =
        dy <= ONE_126 ? y0 + (mulhi(y0, ONE_126 - dy) << 2) : y0 - (mulhi(y0, dy - ONE_126) << 2);
    const u128 nm = (static_cast<u128>(n.m[1]) << 64) | n.m[0];  // n's significand at 2^127
    big<2> q = from_fixed(mulhi(nm, y1), 125, n.neg != d.neg);
    q.e += n.e - d.e - 1;
    return q;
}

// sin and cos of x: |x| = r + q pi/2 (mod 2 pi) as in reduce(), from 192 bits of the fraction;
// r = i/64 + t with |t| <= 2^-7, and sin(i/64 + t), cos(i/64 + t) from the tables and the series
// of sin t / t and cos t to t^12 (truncation below 2^-134, the terms from t^8 on at 64 bits:
// below 2^-117). r's relative error is below 2^-125, the sums' below 10 units at 2^127 where
// sin r > 2^-7 (i > 0); for i = 0, sin r = r (sin r / r) keeps r's bits: below 2^-115 of the
// value for both, below 2^-102 for their quotient.
big<2> trig_fast(elementary_fn fn, float x) {
    const float ax = std::fabs(x);
    const float_parts p = parts_of(ax);
    u128 rm;  // r = rm 2^(re - 127), normalized
    int re, q = 0;
    bool r_neg = false;
    if (ax < 0.78125f) {
        const int z = clz128(p.m);
        rm = static_cast<u128>(p.m) << z;
        re = p.e - z + 127;
    } else {
        u64 w[3];
        const reduced_angle a = quarter_turns(p, w);
        q = a.q;
        r_neg = a.r_neg;
        const int z = clz_words(w);  // the fraction is w / 2^192 < 1/2
        shl_words(w, z);
        const u128 prod_r = mulhi((static_cast<u128>(w[2]) << 64) | w[1], PI_2_127);
        const int zz = clz128(prod_r);
        rm = prod_r << zz;
        re = -z - zz;
    }
    const int sh = -(re + 1);
    const u128 rf = sh >= 128 ? 0 : rm >> sh;  // r at 2^128
    const int i = static_cast<int>((rf + (u128{1} << 121)) >> 122);
    big<2> s, c;
    if (i == 0) {
        const u128 u = mulhi(rf, rf);
        s = from_fixed(mulhi(rm, series<4, true>(SIN_C, u)), 126 - re, false);
        c = from_fixed(series<4, true>(COS_C, u), 127, false);
    } else {
        const fast_tables& t = fast();
        const u128 a = static_cast<u128>(i) << 122;
        const bool t_neg = rf < a;
        const u128 ta = t_neg ? a - rf : rf - a;
        const u128 u = mulhi(ta, ta);
        const u128 st = mulhi(ta, series<4, true>(SIN_C, u)), ct = series<4, true>(COS_C, u);
        const u128 sc = mulhi(t.sin64[i], ct), cs = mulhi(t.cos64[i], st);
        const u128 cc = mulhi(t.cos64[i], ct), ss = mulhi(t.sin64[i], st);
        s = from_fixed(t_neg ? sc - cs : sc + cs, 127, false);
        c = from_fixed(t_neg ? cc + ss : cc - ss, 127, false);
    }
    const bool odd = (q & 1) != 0;
    const bool x_neg = std::signbit(x);
    big<2> v;
    if (fn == elementary_fn::tan) {
        v = odd ? quotient_fast(c, s) : quotient_fast(s, c);
        v.neg = (odd ? !r_neg : r_neg) != x_neg;
    } else if (fn == elementary_fn::sin) {
        v = odd ? c : s;
        v.neg = (odd ? q == 3 : r_neg != (q == 2)) != x_neg;
    } else {
        v = odd ? s : c;
        v.neg = odd ? (q == 1) != r_neg : q == 2;
    }
    return v;
}

// atan x = atan(i/64) + atan u, u = (x - i/64) / (1 + x i/64), i = round(64 x), |u| <= 2^-7,
// and for |x| > 1 pi/2 - atan(1/x) the same way; atan u = u A(u^2) with the series A to u^17
// (truncation below 2^-130, the terms from u^9 on at 64 bits: below 2^-117). Where i = 0 and
// |x| <= 1, u = x and the value keeps its bits: below 2^-116 of it; elsewhere it is at least
// atan(1/128), the sums short by 12 units at 2^127 more: below 2^-115.
big<2> atan_fast(float x) {
    const bool x_neg = std::signbit(x);
    if (std::isinf(x)) return from_fixed(PI_2_127, 127, x_neg);
    const fast_tables& t = fast();
    const float_parts p = parts_of(x);
    const float ax = std::fabs(x);
    const int s = -p.e;  // |x| = m / 2^s
    if (ax < 0.0078125f) {
        const int z = clz128(p.m);
        const u128 um = static_cast<u128>(p.m) << z;  // x = um 2^(-s - z)
        const int f = s + z - 128;                    // x at 2^128 = um >> f
        const u128 uf = f >= 128 ? 0 : um >> f;
        return from_fixed(mulhi(um, series<4, true>(ATAN_C, mulhi(uf, uf))), s + z - 1, x_neg);
    }
    u128 uf;  // |u| at 2^128
    bool u_neg = false;
    u128 base = 0;  // atan(i/64) at 2^127
    if (ax <= 128.0f) {
        u64 num_a, den;
        int64_t num;
        int i;
        if (ax <= 1.0f) {  // 23 <= s <= 30
            i = static_cast<int>((64 * p.m + (u64{1} << (s - 1))) >> s);
            num = static_cast<int64_t>(64 * p.m) - (static_cast<int64_t>(i) << s);
            den = (u64{64} << s) + static_cast<u64>(i) * p.m;
        } else {  // 1/|x| = 2^s / m, 16 <= s <= 23
            i = static_cast<int>(((u64{128} << s) + p.m) / (2 * p.m));
            num = (int64_t{64} << s) - static_cast<int64_t>(static_cast<u64>(i) * p.m);
            den = 64 * p.m + (static_cast<u64>(i) << s);
        }
        u_neg = num < 0;
        num_a = static_cast<u64>(u_neg ? -num : num);
        uf = fraction_128(num_a, den);
        base = t.atan64[i];
    } else {  // u = 1/|x| = 2^s / m < 1/128
        const bool two_power = p.m == (u64{1} << 23);
        const u128 um = two_power ? u128{1} << 127 : fraction_128(u64{1} << 23, p.m);
        const int ue = two_power ? s - 23 : s - 24;  // u = um 2^(ue - 127)
        const int sh_u = -(ue + 1);
        uf = sh_u >= 128 ? 0 : um >> sh_u;
    }
    const u128 v = mulhi(uf, series<4, true>(ATAN_C, mulhi(uf, uf)));  // |atan u| at 2^127
    u128 a = u_neg ? base - v : base + v;
    if (ax > 1.0f) a = PI_2_127 - a;
    return from_fixed(a, 127, x_neg);
}

big<2> fast_value(elementary_fn fn, float x) {
    switch (fn) {
        case elementary_fn::atan:
            return atan_fast(x);
        case elementary_fn::exp:
            return exp_fast(x);
        case elementary_fn::log:
            return log_fast(x);
        default:
            return trig_fast(fn, x);
    }
}

// |base|^power = e^(power log |base|) for a finite base other than 0 and +-1 and a finite power
// other than 0: log |base| below 2^-117.5 of its value, the product 2^-126 more, and e^z below
// 2^-112 and |z| 2^-117 more, below 2^-103 of the power in all where it is in the range
// (|z| < 11400).
big<2> pow_fast(float base, float power) {
    return exp_wide(mul(log_precise(std::fabs(base)), from_float<2>(power)));
}

// |base|^n for a whole power n from -64 to 64 other than 0, where the odd part u of base's
// significand to the |n|-th fits in 128 bits (always so up to the 5th power): u^n exactly, and
// for a negative n 2^128 / u^|n| to 80 bits at least (where u^|n| < 2^48, always so for the
// -1st and -2nd powers), with a last bit set for the rest of the quotient, which is never 0:
// rounded once, that gives what the exact value gives.
bool whole_power(float ab, float power, big<2>& v) {
    const float magnitude = std::fabs(power);
    if (!(magnitude >= 1.0f && magnitude <= 64.0f) || std::floor(power) != power) return false;
    const int n = static_cast<int>(magnitude);
    const float_parts b = parts_of(ab);
    const int zeros = std::countr_zero(b.m);
    const u64 u = b.m >> zeros;  // |base| = u 2^a
    const int a = b.e + zeros;
    u128 acc = 1;
    for (int i = 0; i < n && u != 1; ++i) {
        const u128 lo = static_cast<u128>(static_cast<u64>(acc)) * u;
        const u128 hi = static_cast<u128>(static_cast<u64>(acc >> 64)) * u + (lo >> 64);
        if ((hi >> 64) != 0) return false;
        acc = (hi << 64) | static_cast<u64>(lo);
    }
    int scale = a * n;  // the weight of acc's last bit
    if (power < 0.0f) {
        if ((acc >> 48) != 0) return false;
        scale = -scale;
        if (acc != 1) {
            acc = fraction_128(1, static_cast<u64>(acc)) | 1;
            scale -= 128;
        }
    }
    u64 words[2] = {static_cast<u64>(acc), static_cast<u64>(acc >> 64)};
    v = make_big<2>(words, 127 + scale, false);
    return true;
}

// --- Rounding -----------------------------------------------------------------------------------

// Rounds v to the extended format. Unless forced, refuses (false) when v lies within 2^33 units
// of its last place from the middle between two extended numbers. Forced, a value exactly in
// the middle goes to the even one.
template <int L>
bool settle(const big<L>& v, soft_extended& out, bool force = false) {
    const uint16_t sign = v.neg ? soft_extended::SIGN_BIT : 0;
    if (is_zero(v)) {
        out = soft_extended::from_bits(sign, 0);
        return true;
    }
    const int biased = v.e + soft_extended::BIAS;
    if (biased >= soft_extended::EXP_MASK) {
        out = soft_extended::infinity(v.neg);
        return true;
    }
    const int shift = biased >= 1 ? 0 : 1 - biased;  // significant bits a subnormal lacks
    if (shift > 64) {
        out = soft_extended::from_bits(sign, 0);
        return true;
    }
    const int cut = 64 * L - 64 + shift;  // bits below the last place kept
    u64 w[L];
    for (int i = 0; i < L; ++i) w[i] = v.m[i];
    const u64 top = bits_at(w, cut);
    // rest = the bits below the cut; half = 2^(cut - 1)
    u64 rest[L] = {}, half[L] = {};
    for (int i = 0; i < L; ++i) {
        const int lo = 64 * i;
        if (cut >= lo + 64)
            rest[i] = w[i];
        else if (cut > lo)
            rest[i] = w[i] & ((u64{1} << (cut - lo)) - 1);
    }
    half[(cut - 1) / 64] = u64{1} << ((cut - 1) % 64);
    bool above = false, equal = true;
    for (int i = L - 1; i >= 0 && equal; --i) {
        if (rest[i] != half[i]) {
            above = rest[i] > half[i];
            equal = false;
        }
    }
    if (!force) {
        const u64(&hi)[L] = above ? rest : half;
        const u64(&lo)[L] = above ? half : rest;
        u64 diff[L];
        u64 borrow = 0;
        for (int i = 0; i < L; ++i) {
            const u128 t = static_cast<u128>(hi[i]) - lo[i] - borrow;
            diff[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
        bool near = (diff[0] >> (ERR_BITS + 1)) == 0;
        for (int i = 1; i < L; ++i) near = near && diff[i] == 0;
        if (near) return false;
    }
    const bool up = above || (equal && (top & 1) != 0);
    u64 significand = top + (up ? 1 : 0);
    int e = shift != 0 ? 0 : biased;
    if (shift == 0 && significand == 0) {  // carried out of the significand
        significand = soft_extended::INT_BIT;
        if (++e >= soft_extended::EXP_MASK) {
            out = soft_extended::infinity(v.neg);
            return true;
        }
    }
    if (shift != 0 && (significand & soft_extended::INT_BIT) != 0) e = 1;
    out = soft_extended::from_bits(static_cast<uint16_t>(sign | e), significand);
    return true;
}

// settle() for a 128-bit value in the normal range, the common case, in a few instructions:
// the same answer.
bool settle_normal(const big<2>& v, soft_extended& out) {
    const int biased = v.e + soft_extended::BIAS;
    if (is_zero(v) || biased < 1 || biased >= soft_extended::EXP_MASK - 1) return settle(v, out);
    constexpr u64 HALF = u64{1} << 63;
    const u64 rest = v.m[0];
    const u64 off = rest >= HALF ? rest - HALF : HALF - rest;
    if ((off >> (ERR_BITS + 1)) == 0) return false;
    const u64 significand = v.m[1] + (rest > HALF ? 1 : 0);
    const uint16_t sign = v.neg ? soft_extended::SIGN_BIT : 0;
    if (significand == 0)  // carried out of the significand
        out = soft_extended::from_bits(static_cast<uint16_t>(sign | (biased + 1)),
                                       soft_extended::INT_BIT);
    else
        out = soft_extended::from_bits(static_cast<uint16_t>(sign | biased), significand);
    return true;
}

// --- Special operands ---------------------------------------------------------------------------

soft_extended quiet_nan_of(float x) {
    return soft_extended(x) + soft_extended(x);
}

// The value for an operand the computation does not take, if x is one.
bool special_value(elementary_fn fn, float x, soft_extended& out) {
    const soft_extended ONE = soft_extended(1);
    if (std::isnan(x)) {
        out = quiet_nan_of(x);
        return true;
    }
    const bool inf = std::isinf(x);
    switch (fn) {
        case elementary_fn::sin:
        case elementary_fn::tan:
        case elementary_fn::cos:
            if (inf) {
                out = soft_extended::default_nan();
                return true;
            }
            if (x == 0.0f) {
                out = fn == elementary_fn::cos ? ONE : soft_extended(x);
                return true;
            }
            return false;
        case elementary_fn::atan:
            if (x == 0.0f) {
                out = soft_extended(x);
                return true;
            }
            return false;
        case elementary_fn::exp:
            if (x == 0.0f) {
                out = ONE;
                return true;
            }
            if (x > 12000.0f) {
                out = soft_extended::infinity();
                return true;
            }
            if (x < -12000.0f) {
                out = soft_extended();
                return true;
            }
            return false;
        case elementary_fn::log:
            if (x == 0.0f) {
                out = soft_extended::infinity(true);
                return true;
            }
            if (x < 0.0f) {
                out = soft_extended::default_nan();
                return true;
            }
            if (inf || x == 1.0f) {
                out = inf ? soft_extended::infinity() : soft_extended();
                return true;
            }
            return false;
    }
    return false;
}

template <int L>
big<L> value_of(elementary_fn fn, float x) {
    switch (fn) {
        case elementary_fn::atan:
            return atan_value<L>(x);
        case elementary_fn::exp:
            return exp_value(from_float<L>(x));
        case elementary_fn::log:
            return log_value<L>(x);
        default:
            return trig_value<L>(fn, x);
    }
}

// Whether a whole float32 is odd.
bool odd_whole(float v) {
    return std::fabs(v) < 16777216.0f && std::floor(v) == v && (static_cast<int64_t>(v) & 1) != 0;
}

// What pow gives where it does not compute: zeros, ones, infinities, NaNs, negative bases with
// powers that are not whole.
bool pow_special(float base, float power, soft_extended& out) {
    const soft_extended ONE = soft_extended(1);
    if (power == 0.0f || base == 1.0f) {
        out = ONE;
        return true;
    }
    if (std::isnan(base) || std::isnan(power)) {
        out = quiet_nan_of(std::isnan(base) ? base : power);
        return true;
    }
    const bool odd = odd_whole(power);
    const bool neg = std::signbit(base) && odd;
    const float ab = std::fabs(base);
    if (std::isinf(power)) {
        if (ab == 1.0f)
            out = ONE;
        else
            out = (ab > 1.0f) == (power > 0) ? soft_extended::infinity() : soft_extended();
        return true;
    }
    if (base == 0.0f || std::isinf(base)) {
        const bool large = (base != 0.0f) == (power > 0);
        out = large ? soft_extended::infinity(neg) : soft_extended::from_bits(neg ? 0x8000 : 0, 0);
        return true;
    }
    if (base < 0.0f && std::floor(power) != power) {
        out = soft_extended::default_nan();
        return true;
    }
    if (ab == 1.0f) {
        out = neg ? -ONE : ONE;
        return true;
    }
    return false;
}

// The power exactly, where it is a number of at most 128 significant bits: base = u 2^a with u
// odd and |power| = p / 2^k, with u a perfect 2^k-th power w^(2^k); then the power is
// w^(+-p) 2^(+-a p / 2^k), a number of few bits when w = 1 or the power is positive. Only such
// powers can lie exactly in the middle between two extended numbers (or two subnormals).
bool exact_power(float ab, float power, soft_extended& out) {
    float_parts b = parts_of(ab);
    while ((b.m & 1) == 0) {
        b.m >>= 1;
        ++b.e;
    }
    float_parts y = parts_of(std::fabs(power));
    while ((y.m & 1) == 0) {
        y.m >>= 1;
        ++y.e;
    }
    const bool two_power = b.m == 1;
    if (power < 0.0f && !two_power) return false;
    int k = 0;
    u64 p = y.m;
    if (y.e >= 0) {
        if (y.e > 20) return false;  // beyond the range, or not a power of few bits
        p <<= y.e;
    } else {
        k = -y.e;
    }
    if (k > (two_power ? 40 : 3) || (!two_power && p > 128)) return false;
    u64 w = b.m;
    for (int i = 0; i < k && w != 1; ++i) {
        const u64 root = static_cast<u64>(std::sqrt(static_cast<double>(w)));
        if (root * root != w) return false;
        w = root;
    }
    const int64_t a_p = static_cast<int64_t>(b.e) * static_cast<int64_t>(p);
    if (a_p % (int64_t{1} << k) != 0) return false;
    const int64_t scale = (a_p / (int64_t{1} << k)) * (power < 0.0f ? -1 : 1);
    if (scale > 20000 || scale < -20000) return false;
    u128 acc = 1;
    for (u64 i = 0; i < p && w != 1; ++i) {
        if (acc > (~u128{0} >> 1) / w) return false;
        acc *= w;
    }
    u64 words[2] = {static_cast<u64>(acc), static_cast<u64>(acc >> 64)};
    const big<SLOW> v = resize<SLOW>(make_big<2>(words, 127 + static_cast<int>(scale), false));
    return settle(v, out, true);
}

}  // namespace

soft_extended elementary(elementary_fn fn, float x, bool* hard) {
    soft_extended out;
    if (hard != nullptr) *hard = false;
    if (special_value(fn, x, out)) return out;
    if (settle_normal(fast_value(fn, x), out)) return out;
    if (hard != nullptr) *hard = true;
    const big<SLOW> v = value_of<SLOW>(fn, x);
    if (!settle(v, out)) settle(v, out, true);
    return out;
}

soft_extended elementary_pow(float base, float power, bool* hard) {
    soft_extended out;
    if (hard != nullptr) *hard = false;
    if (pow_special(base, power, out)) return out;
    const bool neg = base < 0.0f && odd_whole(power);
    big<2> fast;
    if (whole_power(std::fabs(base), power, fast)) {
        fast.neg = neg;
        settle(fast, out, true);
        return out;
    }
    fast = pow_fast(base, power);
    fast.neg = neg;
    if (settle_normal(fast, out)) return out;
    if (hard != nullptr) *hard = true;
    big<SLOW> v = pow_value<SLOW>(base, power);
    v.neg = neg;
    if (settle(v, out)) return out;
    if (exact_power(std::fabs(base), power, out)) return neg ? -out : out;
    settle(v, out, true);
    return out;
}
