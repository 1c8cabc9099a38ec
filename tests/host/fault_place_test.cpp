// Where a fault came from: each piece of a run's step, the colour, a prompt's answer and the plot
// screen, with the run, the step and the point.
#include "host/fault_place.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/setup.h"
#include "host/exit_title.h"
#include "support/program_run.h"

namespace {

TEST(FaultPlace, SaysTheRunStepPointAndPiece) {
    const struct {
        const char* script;
        int status;
        const char* place;
    } cases[] = {
        {"f1/y\\n0\\n0\\ni1\\n0\\n0\\ng", 131,
         "in run 1, step 0, from the point (1, 0, 0), evaluating F1 = 1/y"},
        {"f1\\n1/(x-0.5)\\n0\\ni0\\n0\\n0\\ns10\\n.25\\ng", 131,
         "in run 1, step 2, from the point (0.5, -1.5, 0), evaluating F2 = 1/(x-0.5)"},
        {"f0\\n0\\nx/y\\ni0\\n0\\n0\\ng", 129,
         "in run 1, step 0, from the point (0, 0, 0), evaluating F3 = x/y"},
        // An operand narrowed to float32 inside a formula.
        {"fexp(x)*2\\n0\\n0\\ni100\\n0\\n0\\ng", 132,
         "in run 1, step 0, from the point (100, 0, 0), evaluating F1 = exp(x)*2"},
        {"fexp(x)\\n0\\n0\\ni100\\n0\\n0\\ng", 132,
         "in run 1, step 0, from the point (100, 0, 0), storing the new x (x + H*F1)"},
        {"f0\\nexp(y)\\n0\\ni0\\n100\\n0\\ng", 132,
         "in run 1, step 0, from the point (0, 100, 0), storing the new y (y + H*F2)"},
        // The update faults some steps into the run: the fast path hands the step over.
        {"f1\\n0\\nexp((x-0.05)*2000)\\ni0\\n0\\n0\\ns10\\n.05\\ng", 132,
         "in run 1, step 2, from the point (0.1, 0, 0.05), storing the new z (z + H*F3)"},
        {"w65\\n65\\n1e400\\ng", 129,
         "in run 1, step 0, from the point (1, 1, -50), forming the colour of the new z"},
        // The second run, stopped by nothing: the count goes on.
        {"s5\\n.005\\ngxw65\\n65\\n1e400\\ng", 129,
         "in run 2, step 0, from the point (1, 1, -50), forming the colour of the new z"},
        {"i1e39\\n", 132, "in the number typed at \"Initial X =\": 1e39"},
        {"w1\\n\\n  -2e40\\n", 132, "in the number typed at \"max y =\": -2e40"},
        {"s5\\n1e39\\n", 132, "in the number typed at \"Step Size H =\": 1e39"},
        {"fx\\n1+99999999999999999999999999999999999999999\\n", 132,
         "in the formula typed at \"F2=\": 1+99999999999999999999999999999999999999999"},
        {"w1e400\\n65\\n65\\ni1e400\\n0\\n0\\ng", 129, "while drawing the plot screen of run 1"},
        // No fault: nothing to say.
        {"q", 0, ""},
        {"g", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ode_setup setup{};
        const program_run run = run_program(setup, c.script);
        ASSERT_EQ(run.status, c.status);
        EXPECT_EQ(fault_place(run.status), c.place);
        EXPECT_EQ(fault_place_line(run.status),
                  *c.place == '\0' ? "" : std::string("euler3d: the fault came ") + c.place + "\n");
        // The window's title says it between the fault and how to leave.
        if (run.status > 128) {
            std::string title = exit_screen_title(run.status, run.exit_message.c_str());
            title.insert(title.find("press a key"), std::string(c.place) + "; ");
            EXPECT_EQ(
                exit_screen_title(run.status, run.exit_message.c_str(), fault_place(run.status)),
                title);
        }
        release_trees(setup);
    }
}

}  // namespace
