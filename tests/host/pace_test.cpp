// Pacing of a run: when the key tests of a run must wait, for a given clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/pace.h"

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t T0 = 1000 * MS;  // an arbitrary start on the monotonic clock

// Runs n key tests at the times the pacer asks for (or at once), starting at start; returns the
// time after the last one and the number of waits.
struct paced_run {
    uint64_t end;
    int waits;
};
paced_run run_tests(step_pacer& p, uint64_t start, int n) {
    uint64_t now = start;
    int waits = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t due = p.due_after_test(now);
        if (due != 0) {
            EXPECT_GT(due, now);
            now = due;
            ++waits;
        }
    }
    return {now, waits};
}

TEST(StepPacer, MaxIsNoPace) {
    EXPECT_FALSE(step_pacer(0).paced());
    EXPECT_FALSE(step_pacer(-3).paced());
    EXPECT_TRUE(step_pacer(1).paced());
}

TEST(StepPacer, StepsComeAtThePaceInSlicesOfAboutFiveMilliseconds) {
    const struct {
        long pace;
        int steps;
        uint64_t took;  // what the steps take on a clock that only moves while waiting
        int waits;
    } cases[] = {
        {4000, 8000, 2000 * MS, 400},  // 20 steps a slice
        {4000, 10, 0, 0},              // fewer than a slice: no wait yet
        {1000, 1000, 1000 * MS, 200},
        {100, 50, 500 * MS, 50},  // below one step a slice: every step waits
        {3, 3, 1000 * MS, 3},
        {1000000, 100000, 100 * MS, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pace) + " steps per second, " + std::to_string(c.steps));
        step_pacer p(c.pace);
        const paced_run r = run_tests(p, T0, c.steps);
        EXPECT_EQ(r.end - T0, c.took);
        EXPECT_EQ(r.waits, c.waits);
    }
}

TEST(StepPacer, ADueTimeIsCountedFromTheRunsFirstKeyTest) {
    step_pacer p(4000);
    for (int i = 1; i < 20; ++i) EXPECT_EQ(p.due_after_test(T0 + 1 * MS), 0u);
    // The 20th step is due 5 ms after the first key test, however long the steps took.
    EXPECT_EQ(p.due_after_test(T0 + 2 * MS), T0 + 1 * MS + 5 * MS);
    // Slow steps: the next slice is already due, no wait.
    for (int i = 1; i < 20; ++i) p.due_after_test(T0 + 20 * MS);
    EXPECT_EQ(p.due_after_test(T0 + 20 * MS), 0u);
    // A little lag is made up: the third slice, due at 16 ms, goes on at once too ...
    for (int i = 1; i < 20; ++i) p.due_after_test(T0 + 20 * MS);
    EXPECT_EQ(p.due_after_test(T0 + 20 * MS), 0u);
    // ... and the fourth waits for its time on the run's own clock.
    for (int i = 1; i < 20; ++i) p.due_after_test(T0 + 20 * MS);
    EXPECT_EQ(p.due_after_test(T0 + 20 * MS), T0 + 1 * MS + 20 * MS);
}

TEST(StepPacer, ARestartedRunDoesNotHurryAfterAWaitAtTheMenu) {
    step_pacer p(4000);
    run_tests(p, T0, 4000);  // one second of a run
    p.restart();
    // An hour later: the new run keeps the pace from its own first key test.
    const uint64_t later = T0 + 3600000 * MS;
    const paced_run r = run_tests(p, later, 4000);
    EXPECT_EQ(r.end - later, 1000 * MS);
    EXPECT_EQ(r.waits, 200);
}

TEST(StepPacer, AStallLongerThanTheLagAllowanceIsNotMadeUp) {
    step_pacer p(4000);
    run_tests(p, T0, 20);  // ends at T0 + 5 ms
    // The display stalled for two seconds: the run is 2 s behind and may hurry for at most
    // PACE_MAX_LAG_NS, then goes on at the pace.
    uint64_t now = T0 + 5 * MS + 2000 * MS;
    int at_once = 0;
    for (int i = 0; i < 4000; ++i) {
        const uint64_t due = p.due_after_test(now);
        if (due != 0) break;
        ++at_once;
    }
    // 250 ms at 4000 steps per second are 1000 steps, give or take two slices of 20.
    EXPECT_LE(at_once, static_cast<int>(PACE_MAX_LAG_NS / MS) * 4 + 40);
    EXPECT_GE(at_once, static_cast<int>(PACE_MAX_LAG_NS / MS) * 4 - 40);
}

}  // namespace
