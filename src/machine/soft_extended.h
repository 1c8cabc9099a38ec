// Extended precision in software: the floating-point unit's 80-bit format (sign, 15-bit
// exponent biased by 16383, 64-bit significand with an explicit integer bit) and its arithmetic,
// built from integers, so that every processor computes the same bits as the x87 does.
//
// Every operation rounds once, to nearest with ties to even, at the 64th significant bit, and
// results too small for the format become subnormal with one rounding as well. Conversions from
// float32, double and binary128 and to them behave as the x87 (and the compilers' binary128
// conversions) do: exact where the target holds the value, otherwise one rounding from the value
// itself, never through an intermediate format. Special values follow the x87 too:
//   - an invalid operation (an infinity minus an infinity, zero times an infinity, 0/0, inf/inf,
//     the square root of a negative number, any operand in an encoding the x87 refuses:
//     unnormals, pseudo-infinities, pseudo-NaNs) gives the default NaN, sign set and significand
//     0xC000000000000000;
//   - a NaN operand comes back quieted; of two NaNs a quiet one wins over a signalling one, then
//     the larger significand, then the positive one;
//   - division of a nonzero number by zero gives an infinity with the sign of the quotient;
//   - overflow gives an infinity (round to nearest);
//   - pseudo-denormals (exponent field 0, integer bit set) are read as the x87 reads them.
// No flag is kept: the callers detect faults from the results, where they happen.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>

#if !defined(__SIZEOF_INT128__)
#error "soft_extended needs a compiler with unsigned __int128"
#endif

class soft_extended {
  public:
    __extension__ typedef unsigned __int128 u128;

    static constexpr int BIAS = 16383;
    static constexpr uint16_t EXP_MASK = 0x7FFF;
    static constexpr uint16_t SIGN_BIT = 0x8000;
    static constexpr uint64_t INT_BIT = 1ull << 63;
    static constexpr uint64_t QUIET_BIT = 1ull << 62;
    static constexpr uint64_t DEFAULT_NAN_SIGNIFICAND = INT_BIT | QUIET_BIT;

    // +0.
    constexpr soft_extended() = default;

    // Exact conversions.
    constexpr soft_extended(float value) : soft_extended(from_float(value)) {}
    constexpr soft_extended(double value) : soft_extended(from_double(value)) {}
    template <std::integral I>
    constexpr soft_extended(I value) : soft_extended(from_integer(value)) {}

    // The raw encoding: sign and exponent (bits 15 and 14..0, as bytes 8 and 9 of the x87's
    // memory image), and the significand with its integer bit (bytes 0 to 7).
    static constexpr soft_extended from_bits(uint16_t sign_exponent, uint64_t significand) {
        soft_extended r;
        r.se_ = sign_exponent;
        r.m_ = significand;
        return r;
    }
    constexpr uint16_t sign_exponent() const { return se_; }
    constexpr uint64_t significand() const { return m_; }

    // IEEE binary128 by its two 64-bit halves (hi holds the sign, the exponent and the top 48
    // bits of the fraction): exact one way, one rounding the other way.
    struct binary128_bits {
        uint64_t hi, lo;
    };
    static constexpr soft_extended from_binary128(binary128_bits bits);
    constexpr binary128_bits to_binary128() const;

    // The processor's own long double: the same format on x86 (copied), binary128 elsewhere
    // (converted as above).
    explicit soft_extended(long double value);
    explicit operator long double() const;

    static constexpr soft_extended infinity(bool negative = false) {
        return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | EXP_MASK), INT_BIT);
    }
    static constexpr soft_extended default_nan() {
        return from_bits(SIGN_BIT | EXP_MASK, DEFAULT_NAN_SIGNIFICAND);
    }
    static constexpr soft_extended max_finite() { return from_bits(EXP_MASK - 1, ~0ull); }

    // One rounding, to nearest even; beyond the range an infinity, below it a subnormal or zero.
    explicit constexpr operator double() const;
    explicit constexpr operator float() const;
    // Truncation toward zero, for values whose whole part the integer type holds.
    template <std::integral I>
    explicit constexpr operator I() const {
        return static_cast<I>(to_int64_toward_zero());
    }

    friend constexpr soft_extended operator+(soft_extended a, soft_extended b) {
        return add(a, b, false);
    }
    friend constexpr soft_extended operator-(soft_extended a, soft_extended b) {
        return add(a, b, true);
    }
    friend constexpr soft_extended operator*(soft_extended a, soft_extended b);
    friend constexpr soft_extended operator/(soft_extended a, soft_extended b);
    constexpr soft_extended operator-() const { return from_bits(se_ ^ SIGN_BIT, m_); }
    constexpr soft_extended operator+() const { return *this; }
    constexpr soft_extended& operator+=(soft_extended b) { return *this = *this + b; }
    constexpr soft_extended& operator-=(soft_extended b) { return *this = *this - b; }
    constexpr soft_extended& operator*=(soft_extended b) { return *this = *this * b; }
    constexpr soft_extended& operator/=(soft_extended b) { return *this = *this / b; }

    // Comparisons as the x87 makes them: a NaN (or a refused encoding) is unordered with
    // everything, so only != holds; +0 equals -0.
    friend constexpr bool operator==(soft_extended a, soft_extended b) {
        return compare(a, b) == order::equal;
    }
    friend constexpr bool operator<(soft_extended a, soft_extended b) {
        return compare(a, b) == order::less;
    }
    friend constexpr bool operator>(soft_extended a, soft_extended b) {
        return compare(a, b) == order::greater;
    }
    friend constexpr bool operator<=(soft_extended a, soft_extended b) {
        const order o = compare(a, b);
        return o == order::less || o == order::equal;
    }
    friend constexpr bool operator>=(soft_extended a, soft_extended b) {
        const order o = compare(a, b);
        return o == order::greater || o == order::equal;
    }
    friend constexpr bool isunordered(soft_extended a, soft_extended b) {
        return compare(a, b) == order::unordered;
    }

    friend soft_extended sqrt(soft_extended a);
    friend constexpr soft_extended fabs(soft_extended a) {
        return from_bits(a.se_ & EXP_MASK, a.m_);
    }
    friend constexpr bool signbit(soft_extended a) { return (a.se_ & SIGN_BIT) != 0; }
    // A NaN, or an encoding the x87 refuses (which every operation turns into a NaN).
    friend constexpr bool isnan(soft_extended a) {
        const kind k = classify(a);
        return k == kind::nan || k == kind::invalid;
    }
    friend constexpr bool isinf(soft_extended a) { return classify(a) == kind::inf; }
    friend constexpr bool isfinite(soft_extended a) {
        const kind k = classify(a);
        return k == kind::zero || k == kind::finite;
    }
    // Whole parts, exactly; a NaN comes back quieted.
    friend constexpr soft_extended trunc(soft_extended a) { return a.whole_part(false); }
    friend constexpr soft_extended floor(soft_extended a) { return a.whole_part(true); }

  private:
    enum class kind : uint8_t { zero, finite, inf, nan, invalid };
    enum class order : uint8_t { less, equal, greater, unordered };

    // A finite nonzero value as m * 2^(e - BIAS - 63) with the integer bit of m set; e may lie
    // below 1 (a subnormal, normalized).
    struct parts {
        bool negative;
        int32_t e;
        uint64_t m;
    };

    uint64_t m_ = 0;
    uint16_t se_ = 0;

    static constexpr uint64_t HALF = 1ull << 63;

    static constexpr int clz128(u128 v) {
        const uint64_t hi = static_cast<uint64_t>(v >> 64);
        return hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<uint64_t>(v));
    }

    static constexpr kind classify(soft_extended a) {
        const uint16_t e = a.se_ & EXP_MASK;
        if (e == 0) return a.m_ == 0 ? kind::zero : kind::finite;  // pseudo-denormals too
        if ((a.m_ & INT_BIT) == 0) return kind::invalid;           // unnormal, pseudo-NaN/inf
        if (e == EXP_MASK) return (a.m_ << 1) == 0 ? kind::inf : kind::nan;
        return kind::finite;
    }

    // The x87's common case: a normal number (exponent 1 to 32766, integer bit set).
    static constexpr bool plain(soft_extended a) {
        return static_cast<uint16_t>((a.se_ & EXP_MASK) - 1) < EXP_MASK - 1 &&
               (a.m_ & INT_BIT) != 0;
    }

    // Unpacks a value that classify() calls finite.
    static constexpr parts unpack(soft_extended a) {
        const bool negative = (a.se_ & SIGN_BIT) != 0;
        int32_t e = a.se_ & EXP_MASK;
        uint64_t m = a.m_;
        if (e == 0) {
            // A denormal is m * 2^(1 - BIAS - 63), whatever its integer bit says.
            const int shift = std::countl_zero(m);
            m <<= shift;
            e = 1 - shift;
        }
        return {negative, e, m};
    }

    static constexpr soft_extended zero(bool negative) {
        return from_bits(negative ? SIGN_BIT : 0, 0);
    }
    static constexpr soft_extended quieted(soft_extended a) {
        return from_bits(a.se_, a.m_ | QUIET_BIT);
    }

    // The NaN that an operation on a and b gives when one of them is a NaN and neither is
    // refused: a quiet one before a signalling one, then the larger significand, then +.
    static constexpr soft_extended nan_of(soft_extended a, soft_extended b) {
        const bool a_nan = classify(a) == kind::nan;
        const bool b_nan = classify(b) == kind::nan;
        if (a_nan && b_nan) {
            const bool a_quiet = (a.m_ & QUIET_BIT) != 0;
            const bool b_quiet = (b.m_ & QUIET_BIT) != 0;
            if (a_quiet != b_quiet) return quieted(a_quiet ? a : b);
            if (a.m_ != b.m_) return quieted(a.m_ > b.m_ ? a : b);
            return quieted(signbit(a) ? b : a);
        }
        return quieted(a_nan ? a : b);
    }

    // Rounds sig * 2^(e - BIAS - 127), with bit 127 of sig set and every bit below the result's
    // last place that was shifted out already folded into bit 0, to nearest even.
    static constexpr soft_extended round_pack(bool negative, int32_t e, u128 sig) {
        if (e <= 0) [[unlikely]] {
            // Subnormal: the value on the grid of the smallest exponent, rounded once there.
            const int shift = 1 - e;
            sig =
                shift >= 128 ? u128{sig != 0} : (sig >> shift) | u128{(sig << (128 - shift)) != 0};
            e = 0;
        }
        uint64_t m = static_cast<uint64_t>(sig >> 64);
        const uint64_t rest = static_cast<uint64_t>(sig);
        if (rest > HALF || (rest == HALF && (m & 1) != 0)) {
            ++m;
            if (m == 0) {  // carried out of the significand
                m = INT_BIT;
                ++e;
            }
        }
        if (e == 0 && (m & INT_BIT) != 0) e = 1;  // a subnormal rounded up to the smallest normal
        if (e >= EXP_MASK) [[unlikely]]
            return infinity(negative);
        return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | e), m);
    }

    // Sum of two finite nonzero values (b's sign already flipped for a difference).
    static constexpr soft_extended add_parts(parts a, parts b) {
        if (a.e < b.e || (a.e == b.e && a.m < b.m)) {
            const parts t = a;
            a = b;
            b = t;
        }
        // Integer bit at 126: room for a carry above and 63 guard bits below.
        const u128 big = u128{a.m} << 63;
        u128 small = u128{b.m} << 63;
        const uint32_t d = static_cast<uint32_t>(a.e - b.e);
        if (d != 0) small = d >= 127 ? u128{1} : (small >> d) | u128{(small << (128 - d)) != 0};
        const u128 sum = a.negative == b.negative ? big + small : big - small;
        if (sum == 0) return zero(false);  // exact cancellation: +0 when rounding to nearest
        const int lz = clz128(sum);
        return round_pack(a.negative, a.e + 1 - lz, sum << lz);
    }

    // A finite value in its canonical encoding (a pseudo-denormal becomes what it reads as).
    static constexpr soft_extended canonical(soft_extended a) {
        const parts p = unpack(a);
        return round_pack(p.negative, p.e, u128{p.m} << 64);
    }

    static constexpr soft_extended add_special(soft_extended a, soft_extended b, bool subtract);

    // Rounds m + frac / 2^64 (frac the bits below the last place, exact or with a sticky bit 0)
    // at exponent e, for a result known to be normal before rounding.
    static constexpr soft_extended round_normal(uint16_t sign, int32_t e, uint64_t m,
                                                uint64_t frac) {
        // Branch-free: the direction of a rounding is as good as random.
        m += static_cast<uint64_t>((frac > HALF) | ((frac == HALF) & (m & 1)));
        if (m == 0) [[unlikely]] {  // carried out of the significand
            m = INT_BIT;
            ++e;
        }
        if (e >= EXP_MASK) [[unlikely]]
            return infinity(sign != 0);
        return from_bits(static_cast<uint16_t>(sign | e), m);
    }

    // The sum of two normal numbers (b's sign already flipped for a difference) in 64-bit
    // steps, where the result stays normal; the rest goes to add_parts.
    static constexpr soft_extended add_plain(uint16_t ase, uint64_t am, uint16_t bse, uint64_t bm) {
        // a the larger magnitude: exponent and significand compared as one number.
        const u128 key_a = (u128{static_cast<uint16_t>(ase & EXP_MASK)} << 64) | am;
        const u128 key_b = (u128{static_cast<uint16_t>(bse & EXP_MASK)} << 64) | bm;
        if (key_a < key_b) {
            const uint16_t ts = ase;
            ase = bse;
            bse = ts;
            const uint64_t tm = am;
            am = bm;
            bm = tm;
        }
        const int32_t ea = ase & EXP_MASK;
        const uint32_t d = static_cast<uint32_t>(ea - (bse & EXP_MASK));
        const uint16_t sign = ase & SIGN_BIT;
        // Below a quarter of a's last place (or of the last place below a power of two): a.
        if (d > 65) return from_bits(ase, am);
        const bool same = ((ase ^ bse) & SIGN_BIT) == 0;
        // b in a's last places: a whole part and 64 bits below it.
        uint64_t whole = 0, frac = 0;
        if (d == 0) {
            whole = bm;
        } else if (d < 64) {
            whole = bm >> d;
            frac = bm << (64 - d);
        } else if (same) {
            frac = d == 64 ? bm : (bm >> 1) | (bm & 1);  // a sticky bit where one falls out
        }
        if (same) {
            uint64_t m = am + whole;
            int32_t e = ea;
            if (m < am) {  // carry: one more bit above
                frac = (frac >> 1) | (frac & 1) | (m << 63);
                m = (m >> 1) | INT_BIT;
                ++e;
            }
            return round_normal(sign, e, m, frac);
        }
        if (d >= 2 && d < 64) {
            // a - b loses at most one bit at the top; the 64 bits below stay exact.
            uint64_t m = am - whole - static_cast<uint64_t>(frac != 0);
            frac = 0 - frac;
            int32_t e = ea;
            if ((m & INT_BIT) == 0) {
                m = (m << 1) | (frac >> 63);
                frac <<= 1;
                --e;
            }
            if (e >= 1) [[likely]]
                return round_normal(sign, e, m, frac);
        }
        return add_parts({(ase & SIGN_BIT) != 0, ea, am},
                         {(bse & SIGN_BIT) != 0, bse & EXP_MASK, bm});
    }

    static constexpr soft_extended add(soft_extended a, soft_extended b, bool subtract) {
        if (plain(a) && plain(b)) [[likely]]
            return add_plain(a.se_, a.m_, static_cast<uint16_t>(b.se_ ^ (subtract ? SIGN_BIT : 0)),
                             b.m_);
        return add_special(a, b, subtract);
    }

    static constexpr soft_extended mul_parts(bool negative, int32_t ae, uint64_t am, int32_t be,
                                             uint64_t bm) {
        const u128 product = u128{am} * bm;  // in [2^126, 2^128): exact
        uint64_t hi = static_cast<uint64_t>(product >> 64);
        uint64_t lo = static_cast<uint64_t>(product);
        int32_t e = ae + be - BIAS;
        if ((hi & INT_BIT) != 0) {
            ++e;
        } else {
            hi = (hi << 1) | (lo >> 63);
            lo <<= 1;
        }
        if (e >= 1) [[likely]]
            return round_normal(negative ? SIGN_BIT : 0, e, hi, lo);
        return round_pack(negative, e, (u128{hi} << 64) | lo);
    }

    static constexpr soft_extended div_parts(bool negative, int32_t ae, uint64_t am, int32_t be,
                                             uint64_t bm) {
        // The quotient to 65 bits and a sticky bit from the remainder.
        const u128 numerator = u128{am} << 64;
        u128 q = numerator / bm;
        u128 rest = numerator % bm;
        int32_t e = ae - be + BIAS;
        if (am < bm) {  // 64 bits so far: one more
            rest <<= 1;
            q <<= 1;
            if (rest >= bm) {
                rest -= bm;
                q |= 1;
            }
            --e;
        }
        return round_pack(negative, e, (q << 63) | u128{rest != 0});
    }

    static constexpr order compare(soft_extended a, soft_extended b) {
        const kind ka = classify(a);
        const kind kb = classify(b);
        if (ka == kind::nan || ka == kind::invalid || kb == kind::nan || kb == kind::invalid)
            return order::unordered;
        if (ka == kind::zero && kb == kind::zero) return order::equal;
        const bool na = signbit(a) && ka != kind::zero;
        const bool nb = signbit(b) && kb != kind::zero;
        if (na != nb) return na ? order::less : order::greater;
        // Same sign: order the magnitudes (a pseudo-denormal reads as exponent 1).
        auto key = [](soft_extended v, kind k) -> u128 {
            if (k == kind::zero) return 0;
            const uint16_t e = v.se_ & EXP_MASK;
            return (u128{e == 0 ? 0u : static_cast<unsigned>(e - 1)} << 63) + v.m_;
        };
        const u128 ma = key(a, ka);
        const u128 mb = key(b, kb);
        if (ma == mb) return order::equal;
        return (ma < mb) != na ? order::less : order::greater;
    }

    static constexpr soft_extended from_float(float value) {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        const bool negative = (bits >> 31) != 0;
        const uint32_t e = (bits >> 23) & 0xFF;
        const uint64_t frac = bits & 0x7FFFFF;
        if (e - 1 < 0xFE) [[likely]]  // normal
            return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | (e - 127 + BIAS)),
                             INT_BIT | (frac << 40));
        if (e == 0xFF) {
            if (frac == 0) return infinity(negative);
            return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | EXP_MASK),
                             INT_BIT | QUIET_BIT | (frac << 40));
        }
        return from_normalized(negative, e, frac, 23, 127);
    }

    static constexpr soft_extended from_double(double value) {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        const bool negative = (bits >> 63) != 0;
        const uint32_t e = (bits >> 52) & 0x7FF;
        const uint64_t frac = bits & ((1ull << 52) - 1);
        if (e - 1 < 0x7FE) [[likely]]  // normal
            return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | (e - 1023 + BIAS)),
                             INT_BIT | (frac << 11));
        if (e == 0x7FF) {
            if (frac == 0) return infinity(negative);
            return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | EXP_MASK),
                             INT_BIT | QUIET_BIT | (frac << 11));
        }
        return from_normalized(negative, e, frac, 52, 1023);
    }

    // A finite float32 or double of biased exponent e, fraction frac of frac_bits bits.
    static constexpr soft_extended from_normalized(bool negative, uint32_t e, uint64_t frac,
                                                   int frac_bits, int bias) {
        if (e == 0) {
            if (frac == 0) return zero(negative);
            // Subnormal: frac * 2^(1 - bias - frac_bits), normalized (always normal here).
            const int shift = std::countl_zero(frac);
            const int32_t ee = 1 - bias - frac_bits + 63 - shift + BIAS;
            return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | ee), frac << shift);
        }
        const int32_t ee = static_cast<int32_t>(e) - bias + BIAS;
        return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | ee),
                         INT_BIT | (frac << (63 - frac_bits)));
    }

    template <std::integral I>
    static constexpr soft_extended from_integer(I value) {
        if (value == 0) return zero(false);
        bool negative = false;
        uint64_t magnitude;
        if constexpr (std::is_signed_v<I>) {
            negative = value < 0;
            magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        } else {
            magnitude = static_cast<uint64_t>(value);
        }
        static_assert(sizeof(I) <= 8, "at most 64-bit integers convert exactly");
        const int shift = std::countl_zero(magnitude);
        return from_bits(static_cast<uint16_t>((negative ? SIGN_BIT : 0) | (BIAS + 63 - shift)),
                         magnitude << shift);
    }

    // m / 2^drop rounded to nearest even (drop >= 1).
    static constexpr uint64_t shift_round(uint64_t m, int drop) {
        if (drop >= 66) return 0;  // below a quarter of the last place
        const u128 wide = u128{m};
        const u128 q = wide >> drop;
        const u128 rest = wide & ((u128{1} << drop) - 1);
        const u128 half = u128{1} << (drop - 1);
        return static_cast<uint64_t>(q + u128{rest > half || (rest == half && (q & 1) != 0)});
    }

    // The bits of a binary format of frac_bits fraction bits and exponent bias, one rounding.
    static constexpr uint64_t narrow(soft_extended a, int frac_bits, int bias, int exp_max) {
        // A normal number that stays normal in the format: its significand rounded, with the
        // integer bit added into the exponent field so that a carry moves the exponent on (and
        // past the largest finite value gives the infinity).
        const int32_t e = (a.se_ & EXP_MASK) - BIAS + bias;
        if (plain(a) && e >= 1 && e < exp_max) [[likely]] {
            const int drop = 63 - frac_bits;
            const uint64_t q = a.m_ >> drop;
            const uint64_t rest = a.m_ & ((uint64_t{1} << drop) - 1);
            const uint64_t half = uint64_t{1} << (drop - 1);
            const uint64_t up = static_cast<uint64_t>((rest > half) | ((rest == half) & (q & 1)));
            const uint64_t sign = uint64_t{(a.se_ & SIGN_BIT) != 0}
                                  << (frac_bits + (exp_max == 0xFF ? 8 : 11));
            return sign | ((uint64_t(e - 1) << frac_bits) + q + up);
        }
        return narrow_special(a, frac_bits, bias, exp_max);
    }

    static constexpr uint64_t narrow_special(soft_extended a, int frac_bits, int bias,
                                             int exp_max) {
        const uint64_t sign = uint64_t{signbit(a)} << (frac_bits + (exp_max == 0xFF ? 8 : 11));
        const uint64_t inf_bits = sign | (uint64_t(exp_max) << frac_bits);
        switch (classify(a)) {
            case kind::zero:
                return sign;
            case kind::inf:
                return inf_bits;
            case kind::nan:
                return inf_bits | (uint64_t{1} << (frac_bits - 1)) |
                       ((a.m_ << 1) >> (64 - frac_bits));
            case kind::invalid:
                return (uint64_t{1} << (frac_bits + (exp_max == 0xFF ? 8 : 11))) |
                       (uint64_t(exp_max) << frac_bits) | (uint64_t{1} << (frac_bits - 1));
            case kind::finite:
                break;
        }
        const parts p = unpack(a);
        int32_t e = p.e - BIAS + bias;
        if (e >= 1) {
            uint64_t q = shift_round(p.m, 63 - frac_bits);  // in [2^frac_bits, 2^(frac_bits+1)]
            if (q >> (frac_bits + 1)) {
                q >>= 1;
                ++e;
            }
            if (e >= exp_max) return inf_bits;
            return sign | (uint64_t(e) << frac_bits) | (q & ((uint64_t{1} << frac_bits) - 1));
        }
        // Subnormal in the target, or zero; a carry into the smallest normal sets its exponent.
        const int drop = 63 - frac_bits + 1 - e;
        return sign | shift_round(p.m, drop);
    }

    constexpr int64_t to_int64_toward_zero() const {
        if (classify(*this) != kind::finite) return 0;
        const parts p = unpack(*this);
        const int32_t shift = BIAS + 63 - p.e;  // bits below the unit
        if (shift >= 64) return 0;
        const uint64_t whole = shift <= 0 ? p.m << (-shift) : p.m >> shift;
        return p.negative ? static_cast<int64_t>(0 - whole) : static_cast<int64_t>(whole);
    }

    constexpr soft_extended whole_part(bool toward_minus_infinity) const {
        const kind k = classify(*this);
        if (k == kind::nan) return quieted(*this);
        if (k == kind::invalid) return default_nan();
        if (k != kind::finite) return *this;
        const parts p = unpack(*this);
        const int32_t shift = BIAS + 63 - p.e;  // bits below the unit
        if (shift <= 0) return *this;           // already whole
        const bool up = toward_minus_infinity && p.negative;
        if (shift >= 64) return up ? soft_extended(-1) : zero(p.negative);
        const uint64_t mask = (uint64_t{1} << shift) - 1;
        uint64_t m = p.m & ~mask;
        int32_t e = p.e;
        if (up && (p.m & mask) != 0) {
            m += uint64_t{1} << shift;
            if (m == 0) {
                m = INT_BIT;
                ++e;
            }
        }
        if (m == 0) return zero(p.negative);
        return from_bits(static_cast<uint16_t>((p.negative ? SIGN_BIT : 0) | e), m);
    }
};

// --- Out-of-line parts of the arithmetic (still inline and constexpr) --------------------------

constexpr soft_extended soft_extended::add_special(soft_extended a, soft_extended b,
                                                   bool subtract) {
    const kind ka = classify(a);
    const kind kb = classify(b);
    if (ka == kind::invalid || kb == kind::invalid) return default_nan();
    if (ka == kind::nan || kb == kind::nan) return nan_of(a, b);
    const bool na = signbit(a);
    const bool nb = signbit(b) != subtract;
    if (ka == kind::inf || kb == kind::inf) {
        if (ka == kind::inf && kb == kind::inf && na != nb) return default_nan();
        return ka == kind::inf ? infinity(na) : infinity(nb);
    }
    if (ka == kind::zero && kb == kind::zero) return zero(na && nb);
    if (kb == kind::zero) return canonical(a);
    if (ka == kind::zero) return canonical(subtract ? -b : b);
    parts pa = unpack(a);
    parts pb = unpack(b);
    pb.negative = nb;
    return add_parts(pa, pb);
}

constexpr soft_extended operator*(soft_extended a, soft_extended b) {
    using se = soft_extended;
    const bool negative = signbit(a) != signbit(b);
    if (se::plain(a) && se::plain(b)) [[likely]]
        return se::mul_parts(negative, a.se_ & se::EXP_MASK, a.m_, b.se_ & se::EXP_MASK, b.m_);
    const se::kind ka = se::classify(a);
    const se::kind kb = se::classify(b);
    if (ka == se::kind::invalid || kb == se::kind::invalid) return se::default_nan();
    if (ka == se::kind::nan || kb == se::kind::nan) return se::nan_of(a, b);
    if (ka == se::kind::inf || kb == se::kind::inf) {
        if (ka == se::kind::zero || kb == se::kind::zero) return se::default_nan();
        return se::infinity(negative);
    }
    if (ka == se::kind::zero || kb == se::kind::zero) return se::zero(negative);
    const se::parts pa = se::unpack(a);
    const se::parts pb = se::unpack(b);
    return se::mul_parts(negative, pa.e, pa.m, pb.e, pb.m);
}

constexpr soft_extended operator/(soft_extended a, soft_extended b) {
    using se = soft_extended;
    const bool negative = signbit(a) != signbit(b);
    if (se::plain(a) && se::plain(b)) [[likely]]
        return se::div_parts(negative, a.se_ & se::EXP_MASK, a.m_, b.se_ & se::EXP_MASK, b.m_);
    const se::kind ka = se::classify(a);
    const se::kind kb = se::classify(b);
    if (ka == se::kind::invalid || kb == se::kind::invalid) return se::default_nan();
    if (ka == se::kind::nan || kb == se::kind::nan) return se::nan_of(a, b);
    if (ka == se::kind::inf)
        return kb == se::kind::inf ? se::default_nan() : se::infinity(negative);
    if (kb == se::kind::inf) return se::zero(negative);
    if (kb == se::kind::zero)
        return ka == se::kind::zero ? se::default_nan() : se::infinity(negative);
    if (ka == se::kind::zero) return se::zero(negative);
    const se::parts pa = se::unpack(a);
    const se::parts pb = se::unpack(b);
    return se::div_parts(negative, pa.e, pa.m, pb.e, pb.m);
}

inline soft_extended sqrt(soft_extended a) {
    using se = soft_extended;
    using u128 = se::u128;
    const se::kind k = se::classify(a);
    if (k == se::kind::invalid) return se::default_nan();
    if (k == se::kind::nan) return se::quieted(a);
    if (k == se::kind::zero) return a;  // sqrt(-0) is -0
    if (signbit(a)) return se::default_nan();
    if (k == se::kind::inf) return a;
    const se::parts p = se::unpack(a);
    // a = n * 2^(2t) with n = m * 2^63 or m * 2^64 in [2^126, 2^128), so sqrt(a) = sqrt(n) * 2^t.
    const int32_t unbiased = p.e - se::BIAS - 63;  // a = m * 2^unbiased
    const int extra = (unbiased & 1) != 0 ? 63 : 64;
    const u128 n = u128{p.m} << extra;
    const int32_t t = (unbiased - extra) / 2;  // exact: unbiased - extra is even
    // The whole square root r of n, from a double estimate and one Newton step, then corrected.
    const double estimate = std::sqrt(static_cast<double>(n));  // IEEE: the same everywhere
    uint64_t r = estimate >= 0x1p64 ? ~0ull : static_cast<uint64_t>(estimate);
    if (r < (1ull << 63)) r = 1ull << 63;
    const u128 newton = (u128{r} + n / r) >> 1;
    r = newton > ~0ull ? ~0ull : static_cast<uint64_t>(newton);
    while (u128{r} * r > n) --r;
    while (r != ~0ull && u128{r + 1} * (r + 1) <= n) ++r;
    const u128 rest = n - u128{r} * r;  // n lies between r^2 and (r + 1)^2 = r^2 + 2r + 1
    // Halfway would be r^2 + r + 1/4, which no whole n is: rest > r means above it.
    const u128 low = rest > r ? (u128{1} << 63) | 1 : u128{rest != 0};
    return se::round_pack(false, t + 63 + se::BIAS, (u128{r} << 64) | low);
}

constexpr soft_extended::operator double() const {
    return std::bit_cast<double>(narrow(*this, 52, 1023, 0x7FF));
}

constexpr soft_extended::operator float() const {
    return std::bit_cast<float>(static_cast<uint32_t>(narrow(*this, 23, 127, 0xFF)));
}

constexpr soft_extended soft_extended::from_binary128(binary128_bits bits) {
    const bool negative = (bits.hi >> 63) != 0;
    const int32_t e = static_cast<int32_t>((bits.hi >> 48) & EXP_MASK);
    const u128 frac = (u128{bits.hi & ((1ull << 48) - 1)} << 64) | bits.lo;  // 112 bits
    const uint16_t sign = negative ? SIGN_BIT : 0;
    if (e == EXP_MASK) {
        if (frac == 0) return infinity(negative);
        return from_bits(sign | EXP_MASK, INT_BIT | QUIET_BIT | static_cast<uint64_t>(frac >> 49));
    }
    if (e == 0) {
        if (frac == 0) return zero(negative);
        // Subnormal: frac * 2^(1 - BIAS - 112); extended has no more range below, so it rounds
        // into extended's subnormals or to zero.
        const int lz = clz128(frac);
        return round_pack(negative, 1 - (lz - 15), frac << lz);
    }
    return round_pack(negative, e, ((u128{1} << 112) | frac) << 15);
}

constexpr soft_extended::binary128_bits soft_extended::to_binary128() const {
    const uint64_t sign = uint64_t{signbit(*this)} << 63;
    switch (classify(*this)) {
        case kind::zero:
            return {sign, 0};
        case kind::inf:
            return {sign | (uint64_t{EXP_MASK} << 48), 0};
        case kind::nan: {
            const u128 frac = (u128{m_ & ~INT_BIT} << 49) | (u128{1} << 111);
            return {sign | (uint64_t{EXP_MASK} << 48) | static_cast<uint64_t>(frac >> 64),
                    static_cast<uint64_t>(frac)};
        }
        case kind::invalid:
            return {(1ull << 63) | (uint64_t{EXP_MASK} << 48) | (1ull << 47), 0};
        case kind::finite:
            break;
    }
    const uint16_t e = se_ & EXP_MASK;
    // Same exponent range: a normal keeps its exponent, and a denormal's bits shifted into the
    // 112-bit fraction are binary128's own subnormal (a pseudo-denormal's integer bit lands in
    // the exponent's lowest bit, making it the normal it reads as).
    const u128 frac = u128{e == 0 ? m_ : m_ & ~INT_BIT} << 49;
    return {sign | (uint64_t{e} << 48) | static_cast<uint64_t>(frac >> 64),
            static_cast<uint64_t>(frac)};
}

inline soft_extended::soft_extended(long double value) {
#if LDBL_MANT_DIG == 64
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof bytes);
    std::memcpy(&m_, bytes, 8);
    std::memcpy(&se_, bytes + 8, 2);
#elif LDBL_MANT_DIG == 113
    static_assert(sizeof(long double) == 16);
    uint64_t words[2];
    std::memcpy(words, &value, sizeof words);
    constexpr bool little = std::endian::native == std::endian::little;
    *this = from_binary128({words[little ? 1 : 0], words[little ? 0 : 1]});
#else
    *this = soft_extended(static_cast<double>(value));
#endif
}

inline soft_extended::operator long double() const {
#if LDBL_MANT_DIG == 64
    long double value = 0;
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &m_, 8);
    std::memcpy(bytes + 8, &se_, 2);
    std::memcpy(&value, bytes, sizeof bytes);
    return value;
#elif LDBL_MANT_DIG == 113
    const binary128_bits bits = to_binary128();
    constexpr bool little = std::endian::native == std::endian::little;
    const uint64_t words[2] = {little ? bits.lo : bits.hi, little ? bits.hi : bits.lo};
    long double value;
    std::memcpy(&value, words, sizeof value);
    return value;
#else
    return static_cast<double>(*this);
#endif
}
