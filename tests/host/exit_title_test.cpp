// The title of the screen a window keeps after a fault.
#include <gtest/gtest.h>

#include <string>

#include "host/exit_title.h"
#include "machine/fpu.h"
#include "support/program_run.h"

namespace {

// Checks which exit statuses keep a window's screen and how its title is worded. Most messages
// come from real runs through run_program and go from there into exit_screen_title; the last
// checks pass theirs in by hand.
TEST(ExitTitle, OnlyFaultsAndInsufficientMemoryKeepTheScreen) {
    // 1 is the status of a run out of memory, and 129, 131 and 132 are the invalid, divide by 0
    // and overflow faults below. 130 lies among them and must still give false, so a plain range
    // would not do.
    for (int status : {1, 129, 131, 132}) EXPECT_TRUE(exit_keeps_screen(status)) << status;
    for (int status : {0, 2, 64, 73, 130}) EXPECT_FALSE(exit_keeps_screen(status)) << status;
}

TEST(ExitTitle, SaysWhatHappenedTheStatusAndHowToLeave) {
    const struct {
        const char* script;
        int status;
        const char* title;
    } cases[] = {
        {"f1/y\\n0\\n0\\ni1\\n0\\n0\\ng", 131,
         "euler3d: run-time error M6103, divide by 0, status 131; press a key or close the window"},
        {"i1e39\\n", 132,
         "euler3d: run-time error M6104, overflow, status 132; press a key or close the window"},
        {"fx-x/0*0\\n0\\n0\\ng", 129,
         "euler3d: run-time error M6101, invalid, status 129; press a key or close the window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const program_run run = run_program(c.script);
        ASSERT_EQ(run.status, c.status);
        EXPECT_EQ(exit_screen_title(run.status, run.exit_message.c_str()), c.title);
    }
    const program_run memory = [] {
        // The setup belongs to this lambda, so its trees are released here, after the run and
        // before the result goes out.
        ode_setup setup{};
        program_run run = run_program(setup, "g", 0);
        release_trees(setup);
        return run;
    }();
    ASSERT_EQ(memory.status, 1);
    EXPECT_EQ(exit_screen_title(memory.status, memory.exit_message.c_str()),
              "euler3d: Insufficient memory!, status 1; press a key or close the window");
    // Without a message the title falls back to the status alone.
    EXPECT_EQ(exit_screen_title(132, nullptr),
              "euler3d: status 132; press a key or close the window");
    // The page's line under the screen: the same without how to leave.
    EXPECT_EQ(
        exit_screen_summary(131, "run-time error M6103: MATH\n- floating-point error: divide by 0"),
        "euler3d: run-time error M6103, divide by 0, status 131");
}

}  // namespace
