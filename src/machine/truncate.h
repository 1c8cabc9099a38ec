// A double cut toward zero to a 32-bit integer, with INT32_MIN for a value beyond the int32
// range or a NaN: the result of the SSE2 conversion, which x86 gives in one instruction and
// every other processor by the plain form.
#pragma once

#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The plain form, the same on every processor.
constexpr int32_t truncate_to_int32_plain(double value) {
    return value > -2147483649.0 && value < 2147483648.0 ? static_cast<int32_t>(value)
                                                         : std::numeric_limits<int32_t>::min();
}

inline int32_t truncate_to_int32(double value) {
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(value));
#else
    return truncate_to_int32_plain(value);
#endif
}
