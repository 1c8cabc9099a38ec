// MPFR's correctly rounded values in the extended format (64-bit significand, the format's
// exponent range and subnormals), for comparing the program's elementary functions with.
#pragma once

#include <mpfr.h>

#include <cstdint>

#include "machine/elementary.h"
#include "machine/soft_extended.h"

namespace mpfr_reference {

// One MPFR number at 64 bits in the extended format's range, and the rounding into it.
class extended_context {
  public:
    extended_context() {
        mpfr_init2(value_, 64);
        mpfr_init2(arg_, 24);
        mpfr_init2(arg2_, 24);
    }
    ~extended_context() {
        mpfr_clear(value_);
        mpfr_clear(arg_);
        mpfr_clear(arg2_);
    }
    extended_context(const extended_context&) = delete;
    extended_context& operator=(const extended_context&) = delete;

    soft_extended function(elementary_fn fn, float x) {
        range r;
        mpfr_set_flt(arg_, x, MPFR_RNDN);
        int t = 0;
        switch (fn) {
            case elementary_fn::sin:
                t = mpfr_sin(value_, arg_, MPFR_RNDN);
                break;
            case elementary_fn::cos:
                t = mpfr_cos(value_, arg_, MPFR_RNDN);
                break;
            case elementary_fn::tan:
                t = mpfr_tan(value_, arg_, MPFR_RNDN);
                break;
            case elementary_fn::atan:
                t = mpfr_atan(value_, arg_, MPFR_RNDN);
                break;
            case elementary_fn::exp:
                t = mpfr_exp(value_, arg_, MPFR_RNDN);
                break;
            case elementary_fn::log:
                t = mpfr_log(value_, arg_, MPFR_RNDN);
                break;
        }
        mpfr_subnormalize(value_, t, MPFR_RNDN);
        return bits_of(value_);
    }

    soft_extended power(float base, float exponent) {
        range r;
        mpfr_set_flt(arg_, base, MPFR_RNDN);
        mpfr_set_flt(arg2_, exponent, MPFR_RNDN);
        const int t = mpfr_pow(value_, arg_, arg2_, MPFR_RNDN);
        mpfr_subnormalize(value_, t, MPFR_RNDN);
        return bits_of(value_);
    }

  private:
    // MPFR's exponents for the extended format: 0.1b * 2^e, subnormals down to 2^-16445.
    struct range {
        mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
        range() {
            mpfr_set_emin(-16444);
            mpfr_set_emax(16384);
        }
        ~range() {
            mpfr_set_emin(emin);
            mpfr_set_emax(emax);
        }
    };

    static soft_extended bits_of(const mpfr_t v) {
        const uint16_t sign = mpfr_signbit(v) ? soft_extended::SIGN_BIT : 0;
        if (mpfr_nan_p(v)) return soft_extended::default_nan();
        if (mpfr_inf_p(v)) return soft_extended::infinity(sign != 0);
        if (mpfr_zero_p(v)) return soft_extended::from_bits(sign, 0);
        // v = 0.m * 2^e with 64 bits of m: m * 2^(e - 64), the integer bit at 2^(e - 1).
        mpfr_exp_t e = 0;
        mpz_t m;
        mpz_init(m);
        e = mpfr_get_z_2exp(m, v);  // |v| = |m| * 2^e
        mpz_abs(m, m);
        uint64_t sig = 0;
        mpz_export(&sig, nullptr, -1, sizeof sig, 0, 0, m);
        mpz_clear(m);
        // normalize to 64 bits
        while ((sig & soft_extended::INT_BIT) == 0) {
            sig <<= 1;
            --e;
        }
        long biased = static_cast<long>(e) + 63 + soft_extended::BIAS;
        if (biased <= 0) {
            sig >>= 1 - biased;
            biased = 0;
        }
        return soft_extended::from_bits(static_cast<uint16_t>(sign | biased), sig);
    }

    mpfr_t value_, arg_, arg2_;
};

// Same number, or both NaNs.
inline bool same(soft_extended a, soft_extended b) {
    if (isnan(a) || isnan(b)) return isnan(a) && isnan(b);
    return a.sign_exponent() == b.sign_exponent() && a.significand() == b.significand();
}

}  // namespace mpfr_reference
