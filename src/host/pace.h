// Pacing of a run for the eye: the key test that every step makes is held back so that the
// steps come at a steady rate. The backends keep the pace; the program never knows of it.
#pragma once

#include <cstdint>
#include <string_view>

// The steps are counted in slices of about this long; the wait comes once per slice.
inline constexpr uint64_t PACE_SLICE_NS = 5000000;
// A run that falls further behind than this (a display that stalled) is not made to rush.
inline constexpr uint64_t PACE_MAX_LAG_NS = 250000000;

// A pace as the command line and a link give it: a positive whole number of steps per second, or
// "max" (0). False when the text is neither.
bool parse_pace(std::string_view text, int64_t& pace);
// Why a pace was refused, in one line.
inline constexpr const char* PACE_ERROR =
    "--pace needs a positive whole number of steps per second, or max";

class step_pacer {
  public:
    // steps_per_second 0: no pace, as fast as it goes.
    explicit step_pacer(int64_t steps_per_second = 0);
    bool paced() const { return per_second_ > 0; }
    // A key read or a line read: the clock starts again at the next key test, so a run that
    // begins after a long wait at the menu does not hurry to make up for it.
    void restart() { started_ = false; }
    // Counts one key test at time now (nanoseconds, monotonic). Returns the time the caller
    // waits for before the step goes on, or 0 when it goes on at once.
    uint64_t due_after_test(uint64_t now);

  private:
    int64_t per_second_;
    int64_t per_slice_;  // key tests per slice, at least 1
    int64_t left_ = 0;   // key tests left in the slice
    bool started_ = false;
    uint64_t start_ = 0;  // when the first key test of the run came
    uint64_t tests_ = 0;  // key tests since then
};

// Sleeps until the monotonic clock reaches due (nanoseconds), without spinning.
void sleep_until_ns(uint64_t due);
