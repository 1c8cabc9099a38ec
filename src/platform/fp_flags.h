// The sticky exception flags of the SSE unit (MXCSR). An invalid operation, a division by zero
// or an overflow in a float or double operation sets its flag and leaves it set until it is
// cleared, so a whole series of operations can be checked with one test at its end. The x87
// unit (long double) keeps flags of its own, which these do not read.
#pragma once

#include <cstdint>

// The MXCSR flag bits of the three faults: invalid, divide by zero, overflow.
inline constexpr uint32_t FP_SSE_FAULT_FLAGS = 0x01u | 0x04u | 0x08u;
// All six flag bits (the three above, denormal operand, underflow, inexact).
inline constexpr uint32_t FP_SSE_ALL_FLAGS = 0x3Fu;

// Whether a fault flag is up. The three values are the results the test is about: they are
// inputs of the read, so every operation that leads to them has run before the flags are read.
// The memory clobber does the same for results that were stored rather than kept.
inline bool fp_sse_faults_after(double a, double b = 0.0, double c = 0.0) {
    uint32_t csr;
    asm volatile("stmxcsr %0" : "=m"(csr) : "x"(a), "x"(b), "x"(c) : "memory");
    return (csr & FP_SSE_FAULT_FLAGS) != 0;
}

// Lowers every flag; the masks and the rounding mode stay as they are.
inline void fp_sse_flags_clear() {
    uint32_t csr;
    asm volatile("stmxcsr %0" : "=m"(csr) : : "memory");
    csr &= ~FP_SSE_ALL_FLAGS;
    asm volatile("ldmxcsr %0" : : "m"(csr) : "memory");
}
