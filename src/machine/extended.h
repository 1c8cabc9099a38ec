// The extended type the system computes in: a 64-bit significand, rounding to nearest. On x86
// it is the processor's own long double, for speed; everywhere else, and with the CMake option
// EULER3D_SOFT_EXTENDED, it is the software type with the same bits. The elementary functions
// come from the C library's long double: the x87's own where that is the format (also for the
// software type, converted exactly either way), otherwise the wider binary128 rounded once to the
// 64-bit significand. The square root is correctly rounded in both.
#pragma once

#include <cfloat>
#include <cmath>

#include "machine/soft_extended.h"

#if defined(EULER3D_SOFT_EXTENDED) || !(defined(__x86_64__) || defined(__i386__)) || \
    LDBL_MANT_DIG != 64
#define EULER3D_EXTENDED_IS_SOFT 1
using extended = soft_extended;
#else
#define EULER3D_EXTENDED_IS_SOFT 0
using extended = long double;
#endif

#if LDBL_MANT_DIG != 64 && LDBL_MANT_DIG != 113
#error "the elementary functions need a long double of 64 or 113 significant bits"
#endif

// True when extended is the software type.
inline constexpr bool EXTENDED_IS_SOFT = EULER3D_EXTENDED_IS_SOFT != 0;

inline bool extended_isnan(extended v) {
    using std::isnan;
    return isnan(v);
}
inline bool extended_isinf(extended v) {
    using std::isinf;
    return isinf(v);
}
inline extended extended_fabs(extended v) {
    using std::fabs;
    return fabs(v);
}
inline extended extended_sqrt(extended v) {
    using std::sqrt;
    return sqrt(v);
}

// The C library's long double functions on the extended value: exact conversions on x86, one
// rounding from binary128 elsewhere.
#define EULER3D_EXTENDED_FUNCTION(name, libm)               \
    inline extended name(extended v) {                      \
        return extended(libm(static_cast<long double>(v))); \
    }
EULER3D_EXTENDED_FUNCTION(extended_sin, sinl)
EULER3D_EXTENDED_FUNCTION(extended_cos, cosl)
EULER3D_EXTENDED_FUNCTION(extended_tan, tanl)
EULER3D_EXTENDED_FUNCTION(extended_atan, atanl)
EULER3D_EXTENDED_FUNCTION(extended_exp, expl)
EULER3D_EXTENDED_FUNCTION(extended_log, logl)
#undef EULER3D_EXTENDED_FUNCTION

inline extended extended_pow(extended base, extended power) {
    return extended(powl(static_cast<long double>(base), static_cast<long double>(power)));
}
