// The extended type the system computes in: a 64-bit significand, rounding to nearest. On x86
// it is the processor's own long double, for speed; everywhere else, and with the CMake option
// EULER3D_SOFT_EXTENDED, it is the software type with the same bits. The elementary functions
// are the program's own (machine/elementary.h), correctly rounded on every build; so is the
// square root.
#pragma once

#include <cfloat>
#include <cmath>

#include "machine/elementary.h"
#include "machine/soft_extended.h"

#if defined(EULER3D_SOFT_EXTENDED) || !(defined(__x86_64__) || defined(__i386__)) || \
    LDBL_MANT_DIG != 64
#define EULER3D_EXTENDED_IS_SOFT 1
using extended = soft_extended;
#else
#define EULER3D_EXTENDED_IS_SOFT 0
using extended = long double;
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

// The elementary functions of the formula language on float32 operands: the program's own,
// correctly rounded, the same bits on every processor.
inline extended extended_of(soft_extended v) {
    return static_cast<extended>(v);
}
inline extended extended_sin(float v) {
    return extended_of(elementary(elementary_fn::sin, v));
}
inline extended extended_cos(float v) {
    return extended_of(elementary(elementary_fn::cos, v));
}
inline extended extended_tan(float v) {
    return extended_of(elementary(elementary_fn::tan, v));
}
inline extended extended_atan(float v) {
    return extended_of(elementary(elementary_fn::atan, v));
}
inline extended extended_exp(float v) {
    return extended_of(elementary(elementary_fn::exp, v));
}
inline extended extended_log(float v) {
    return extended_of(elementary(elementary_fn::log, v));
}
inline extended extended_pow(float base, float power) {
    return extended_of(elementary_pow(base, power));
}
