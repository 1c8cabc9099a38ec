// The elementary functions of the formula language on float32 operands, correctly rounded: the
// exact value rounded once to nearest even at the 64th significant bit of the extended format
// (subnormal, infinite or zero where the format says so). They are computed from integers only,
// so every processor and WebAssembly give the same bits.
//
// Each function first runs at 128 bits, with a proven bound on its error; when that
// approximation lies too near the middle between two extended numbers to settle the rounding,
// it runs again at 256 bits, which settles it for every float32 operand.
#pragma once

#include "machine/soft_extended.h"

enum class elementary_fn : int { sin, cos, tan, atan, exp, log };

// The function's value; special operands give what IEEE arithmetic gives (sin of an infinity
// is a NaN, log of 0 is -infinity, log of a negative number a NaN, exp beyond the range an
// infinity or 0). With `hard`, tells whether the operand was a hard case, one that the 128-bit
// approximation could not settle.
soft_extended elementary(elementary_fn fn, float x, bool* hard = nullptr);

// base to the power power; a negative base with a whole power gives the signed power, with any
// other power a NaN; 0 to a negative power is an infinity.
soft_extended elementary_pow(float base, float power, bool* hard = nullptr);
