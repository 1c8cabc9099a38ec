// The host's notes in a headless run: on the standard error, beside the program's own messages,
// for formulas read otherwise than usual, an empty F1, the runs that stop early or draw nothing,
// and the first domain message of a run.
#include "host/explore/session_notes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// The standard error of a headless run with these arguments (quoted for the shell).
std::string headless_stderr(const std::string& args, int& status) {
    const std::string command =
        std::string(EULER3D_BINARY) + " --headless " + args + " 2>&1 >/dev/null </dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST(SessionNotes, HeadlessRunsSayWhyTheyStoppedAndWhatAFormulaComputes) {
    const struct {
        const char* args;
        const char* stderr_text;
    } rows[] = {
        // The divergence guard: Lorenz at H = 0.02.
        {"--step-size 0.02 --keys gqq",
         "euler3d: the point (421.261, -20889.049, 8392.464) reached |x|+|y|+|z| >= 5000 at step "
         "24 of run 1; the run drew nothing more\n"},
        // The same with the trajectory kept: its backend passes the notes on.
        {"--step-size 0.02 --trajectory /dev/null --keys gqq",
         "euler3d: the point (421.261, -20889.049, 8392.464) reached |x|+|y|+|z| >= 5000 at step "
         "24 of run 1; the run drew nothing more\n"},
        // A start past the guard takes no step.
        {"--start 5000,0,0 --keys gqq",
         "euler3d: run 1 took no step: the start (5000, 0, 0) has |x|+|y|+|z| >= 5000, past the "
         "divergence guard\n"},
        // N of 0 or less (40000 wraps to -25536).
        {"--steps -25536 --keys gqq",
         "euler3d: run 1 took no step: N is -25536 (a run of N = 0 or less takes none; N above "
         "32767 wraps below 0)\n"},
        {"--keys 's0\\n0.005\\ngqq'",
         "euler3d: run 1 took no step: N is 0 (a run of N = 0 or less takes none; N above 32767 "
         "wraps below 0)\n"},
        // No view.
        {"--keys 'v5\\ngqq'",
         "euler3d: run 1 drew nothing: the view is '5', and only 1 to 4 choose one\n"},
        // A run that takes its steps says nothing; nor does one stopped by a key.
        {"--steps 100 --keys gqq", ""},
        {"--keys 'g{during 10}xq'", ""},
        // Formulas as typed at f, and from --formulas.
        {"--keys 'fx+0.2y\\nx\\ny\\nq'",
         "euler3d: F1 = x+0.2y is computed as (x + 0.2), not as usually read, (x + (0.2 * y)); "
         "type x+0.2*y for that\n"},
        {"--formulas x 'tanh(x)' z --keys q",
         "euler3d: F2 = tanh(x) is computed as tan(0); the language has no 'tanh'\n"},
        {"--formulas '10*(y-x)' '28*x-y-x*z' '-2.6666*z+x*y' --keys q", ""},
        {"--keys 'f\\n\\n\\nq'",
         "euler3d: F1 is empty: the first g will compile the three default formulas (the Lorenz "
         "system) in place of all three\n"},
        // The first domain message of each run, with its place.
        {"--formulas 'sqrt(x)' 0 0 --start -5,0,0 --steps 3 --keys ggqq",
         "sqrt: DOMAIN error\n"
         "euler3d: sqrt: DOMAIN error came in run 1, step 0, evaluating F1 = sqrt(x) (said once "
         "a run)\n"
         "sqrt: DOMAIN error (repeated 2 times)\n"
         "sqrt: DOMAIN error\n"
         "euler3d: sqrt: DOMAIN error came in run 2, step 0, evaluating F1 = sqrt(x) (said once "
         "a run)\n"
         "sqrt: DOMAIN error (repeated 2 times)\n"},
    };
    for (const auto& row : rows) {
        int status = -1;
        EXPECT_EQ(headless_stderr(row.args, status), row.stderr_text) << row.args;
        EXPECT_EQ(status, 0) << row.args;
    }
}

TEST(SessionNotes, TheStopNoteOfARunSummary) {
    run_summary full;
    full.run = 2;
    full.steps = 100;
    full.taken = 100;
    full.pixels = 100;
    full.ended = true;
    EXPECT_EQ(run_stop_note(full), "");
    run_summary diverged = full;
    diverged.taken = 7;
    diverged.x = -3000;
    diverged.y = 1500.5f;
    diverged.z = 600;
    EXPECT_EQ(run_stop_note(diverged),
              "the point (-3000, 1500.5, 600) reached |x|+|y|+|z| >= 5000 at step 7 of run 2; the "
              "run drew nothing more");
    // The same point, but a key stopped the run first.
    run_summary by_key = diverged;
    by_key.key_waiting = true;
    EXPECT_EQ(run_stop_note(by_key), "");
    // 4999.9 in all is not past the guard, which counts whole parts.
    run_summary near = diverged;
    near.x = -3000.9f;
    near.y = 1399.9f;
    EXPECT_EQ(run_stop_note(near), "");
}

TEST(SessionNotes, OnlyFormulaPromptsGetFormulaNotes) {
    EXPECT_EQ(formula_line_note("    F3= ", "2x"),
              "F3 = 2x is computed as 2, not as usually read, (2 * x); type 2*x for that");
    EXPECT_EQ(formula_line_note("    Enter title ( < 30 chars.) ", "2x"), "");
    EXPECT_EQ(formula_line_note("    F2= ", ""), "");
    EXPECT_EQ(formula_line_note("    F1= ", "x-y"), "");
}

}  // namespace
