// Monotonic clocks for the backends' pacing (blinking, presenting, key timeouts).
#pragma once

#include <time.h>

#include <cstdint>

// Nanoseconds of the monotonic clock.
inline uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A cheaper clock of a few milliseconds' resolution, for the key test of every step.
inline uint64_t coarse_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
