// The software extended type's raw encoding, and the x87 itself as the reference it is compared
// with, for the table test and the fuzz target alike.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/soft_extended.h"

namespace x87_reference {

// The explicit integer bit of the significand.
inline constexpr uint64_t J = 1ull << 63;

// The raw encoding: sign and exponent, significand.
struct raw {
    uint16_t se;
    uint64_t m;
    bool operator==(const raw&) const = default;
};

inline raw bits_of(soft_extended v) {
    return {v.sign_exponent(), v.significand()};
}
inline soft_extended soft(raw r) {
    return soft_extended::from_bits(r.se, r.m);
}
// The encodings the x87 takes as numbers: the integer bit set exactly when the exponent is not
// zero.
inline bool canonical(raw r) {
    const int e = r.se & 0x7FFF;
    return e == 0 ? (r.m & J) == 0 : (r.m & J) != 0;
}
inline std::string hex(raw r) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", r.se, static_cast<unsigned long long>(r.m));
    return text;
}
// Comparisons as bits: ==, <, <=, >, >=, unordered.
inline unsigned soft_compare(soft_extended a, soft_extended b) {
    return (a == b) | (a < b) << 1 | (a <= b) << 2 | (a > b) << 3 | (a >= b) << 4 |
           isunordered(a, b) << 5;
}

#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
inline constexpr bool HAVE_X87 = true;
using LD = long double;
inline LD hw(raw r) {
    LD v = 0;
    std::memcpy(&v, &r.m, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &r.se, 2);
    return v;
}
inline raw bits_of(LD v) {
    raw r;
    std::memcpy(&r.m, &v, 8);
    std::memcpy(&r.se, reinterpret_cast<const char*>(&v) + 8, 2);
    return r;
}
// Each operation in a function the compiler cannot see through, on the x87 itself.
[[gnu::noinline]] inline LD hw_add(LD a, LD b) {
    return a + b;
}
[[gnu::noinline]] inline LD hw_sub(LD a, LD b) {
    return a - b;
}
[[gnu::noinline]] inline LD hw_mul(LD a, LD b) {
    return a * b;
}
[[gnu::noinline]] inline LD hw_div(LD a, LD b) {
    return a / b;
}
[[gnu::noinline]] inline LD hw_sqrt(LD a) {
    LD r;
    __asm__("fsqrt" : "=t"(r) : "0"(a));
    return r;
}
[[gnu::noinline]] inline double hw_to_double(LD a) {
    return static_cast<double>(a);
}
[[gnu::noinline]] inline float hw_to_float(LD a) {
    return static_cast<float>(a);
}
[[gnu::noinline]] inline LD hw_from_double(double d) {
    return d;
}
[[gnu::noinline]] inline LD hw_from_float(float f) {
    return f;
}
[[gnu::noinline]] inline __float128 hw_to_binary128(LD a) {
    return static_cast<__float128>(a);
}
[[gnu::noinline]] inline LD hw_from_binary128(__float128 q) {
    return static_cast<LD>(q);
}
// A binary128 value as soft_extended keeps its words (high, low), and back.
inline soft_extended::binary128_bits words_of(__float128 q) {
    uint64_t words[2];
    std::memcpy(words, &q, sizeof words);
    return {words[1], words[0]};
}
inline __float128 float128_of(soft_extended::binary128_bits bits) {
    const uint64_t words[2] = {bits.lo, bits.hi};
    __float128 q;
    std::memcpy(&q, words, sizeof q);
    return q;
}
[[gnu::noinline]] inline unsigned hw_compare(LD a, LD b) {
    return (a == b) | (a < b) << 1 | (a <= b) << 2 | (a > b) << 3 | (a >= b) << 4 |
           __builtin_isunordered(a, b) << 5;
}
#else
inline constexpr bool HAVE_X87 = false;
#endif

}  // namespace x87_reference
