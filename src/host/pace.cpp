// Pacing of a run: a steady number of key tests per second, kept in slices.
#include "host/pace.h"

#include <time.h>

#include <cerrno>

namespace {

constexpr uint64_t SECOND_NS = 1000000000;

}  // namespace

bool parse_pace(std::string_view text, int64_t& pace) {
    if (text == "max") {
        pace = 0;
        return true;
    }
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return false;
    pace = value;
    return true;
}

step_pacer::step_pacer(int64_t steps_per_second)
    : per_second_(steps_per_second > 0 ? steps_per_second : 0),
      per_slice_(per_second_ / static_cast<int64_t>(SECOND_NS / PACE_SLICE_NS)) {
    if (per_slice_ < 1) per_slice_ = 1;
}

uint64_t step_pacer::due_after_test(uint64_t now) {
    if (!started_) {
        started_ = true;
        start_ = now;
        tests_ = 0;
        left_ = per_slice_;
    }
    ++tests_;
    if (--left_ > 0) return 0;
    left_ = per_slice_;
    // The time at which this many steps are due since the start; a run has at most 32767
    // steps, so the product stays far inside 64 bits.
    const uint64_t due = start_ + tests_ * SECOND_NS / static_cast<uint64_t>(per_second_);
    if (now < due) return due;
    if (now - due > PACE_MAX_LAG_NS) start_ += now - due - PACE_MAX_LAG_NS;
    return 0;
}

void sleep_until_ns(uint64_t due) {
#ifdef __EMSCRIPTEN__
    // Emscripten's clock_nanosleep takes an absolute time for a relative one: sleep for what
    // is left instead.
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t at =
            static_cast<uint64_t>(now.tv_sec) * SECOND_NS + static_cast<uint64_t>(now.tv_nsec);
        if (at >= due) return;
        const timespec left{static_cast<time_t>((due - at) / SECOND_NS),
                            static_cast<long>((due - at) % SECOND_NS)};
        nanosleep(&left, nullptr);
    }
#endif
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(due / SECOND_NS);
    ts.tv_nsec = static_cast<long>(due % SECOND_NS);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
