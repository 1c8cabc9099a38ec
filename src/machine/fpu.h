// Floating-point faults: the three that end the program (invalid operation, division by zero,
// overflow to float32), detected explicitly where the operations happen, so nothing depends on
// the processor's trap settings. Underflow and inexact results pass silently.
#pragma once

#include <cmath>
#include <limits>

#include "machine/extended.h"

enum class fp_fault : int {
    invalid = 1,         // "invalid", exit status 129
    divide_by_zero = 3,  // "divide by 0", exit status 131
    overflow = 4,        // "overflow", exit status 132
};

// Writes the fault's message on the console's standard error and ends the program with the
// fault's exit status (128 + number); the screen is left as it is.
[[noreturn]] void fp_raise(fp_fault fault);

// The fault's exit status and the message it writes.
int fp_fault_status(fp_fault fault);
const char* fp_fault_message(fp_fault fault);

// Narrows a double to float32, rounding to nearest. A finite value whose magnitude rounds
// beyond the float32 range is the overflow fault; an infinity stays an infinity.
inline float fp_narrow(double value) {
    float narrowed = static_cast<float>(value);
    if (std::isinf(narrowed) && !std::isinf(value)) [[unlikely]]
        fp_raise(fp_fault::overflow);
    return narrowed;
}
inline float fp_narrow(extended value) {
    float narrowed = static_cast<float>(value);
    if (std::isinf(narrowed) && !extended_isinf(value)) [[unlikely]]
        fp_raise(fp_fault::overflow);
    return narrowed;
}

// No operation of the program is given a NaN (none can be typed), so a NaN result means the
// operation was an invalid one (an infinity minus an infinity, zero times an infinity, ...).
inline extended fp_checked(extended result) {
    if (extended_isnan(result)) [[unlikely]]
        fp_raise(fp_fault::invalid);
    return result;
}
inline double fp_checked(double result) {
    if (std::isnan(result)) [[unlikely]]
        fp_raise(fp_fault::invalid);
    return result;
}
