// The Euler run's own forms of the step's pieces against the reference pieces (euler_update,
// z_color, project_point), and whole runs against a run made of the reference pieces only: the
// same trajectory, pixels, messages and ending, bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/setup.h"
#include "expr/expr.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/heap.h"
#include "machine/process.h"
#include "machine/trace.h"
#include "plot/plot.h"
#include "support/bits.h"
#include "support/program_run.h"

namespace {

using support::bits;

// Faults that would end the program are made comparable here: throw_exit, set as the exit hook,
// turns an ending into a program_exit exception, which outcome_of and run_once catch and keep as a
// status. The tests of single pieces call a fast form and its reference with the same arguments.
// For whole runs, run_once plays one case in a chosen form and collects its results, and
// expect_same_run holds them against the reference run. The hook, display, console, backend and
// trace sink are shared by the whole process, so they are set or reset before use, and the hook,
// backend and sink are taken out again afterwards.
[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// The hook must be in place before a piece can fault, otherwise the ending would not arrive as an
// exception. RunDifferential sets only the hook, because run_once resets the display and console
// itself.
class WithExitHook : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        machine_set_exit_hook(throw_exit);
    }
    void TearDown() override { machine_set_exit_hook(nullptr); }
};

// How one update came out: its float32, or the status it ended the program with.
struct update_outcome {
    // -1 means that the update returned; value then holds its bits. After an ending, value is 0,
    // so two endings are equal when their statuses are.
    int status;
    uint32_t value;
    bool operator==(const update_outcome&) const = default;
};

// Comparing bits rather than floats tells -0 from 0 and lets a NaN equal the same NaN.
template <typename F>
update_outcome outcome_of(F&& f) {
    try {
        return {-1, bits(f())};
    } catch (const program_exit& e) {
        return {e.status, 0};
    }
}

using EulerFast = WithExitHook;

TEST_F(EulerFast, UpdateMatchesTheExtendedOneEvenBesideTheRoundingPoints) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-60, 60);
    const float steps[] = {0.005f, 0.1f, 1.0f, 3e-7f, 1e-30f, 0.0f, -0.005f};
    long naive_wrong = 0;  // cases where a plain double update would give another float32
    for (int i = 0; i < 200000; ++i) {
        const float h = steps[i % 7];
        // The integer division keeps the exponent between -15 and 15, while f below reaches
        // exponents from -60 to 60, so either term of the sum can dominate.
        const float old = static_cast<float>(std::ldexp(unit(random), scale(random) / 4));
        double f = std::ldexp(unit(random), scale(random));
        // A step of 0 is left out because the aim divides by h.
        if (i % 3 == 0 && h != 0.0f) {
            // Aim h * f at a point halfway between two float32 values next to old + h * f,
            // then a few double steps beside it: where double rounding would decide wrongly.
            const float a = static_cast<float>(static_cast<double>(old) + h * f);
            // With its neighbour b, a spans one float32 gap. The point between them needs only one
            // more bit than a float32, so a double holds it exactly: for a = 1 it is 1 + 2^-24.
            const float b = std::nextafter(a, std::numeric_limits<float>::infinity());
            const double midpoint = (static_cast<double>(a) + b) / 2;
            f = (midpoint - old) / h;
            // i % 7 also picked h, so the shift goes with the step size: 1e-30f moves f by one
            // double, -0.005f by three, and the first four steps stay at the computed quotient.
            for (int k = i % 7; k > 3; --k) f = std::nextafter(f, 0.0);
        }
        const update_outcome fast = outcome_of([&] { return run_euler_update(old, h, f); });
        const update_outcome exact = outcome_of([&] { return euler_update(old, h, f); });
        ASSERT_EQ(fast, exact) << old << " + " << h << " * " << f;
        // This rounds twice, first to double and then to float32. When the first rounding lands
        // exactly on a midpoint, the second no longer knows on which side the true sum lay.
        const float naive = static_cast<float>(static_cast<double>(old) + h * f);
        // Only updates that returned count; after an ending exact.value is no result.
        if (exact.status == -1 && bits(naive) != exact.value) ++naive_wrong;
    }
    // The hard cases are really met: there a double update alone would be wrong.
    EXPECT_GT(naive_wrong, 1000);
}

TEST_F(EulerFast, UpdateKeepsTheFaultsAndTheSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct update_case {
        float old, h;
        double f;
    };
    // No expected results are listed, as the reference supplies them. The remarks only say why a
    // case is here: in the first, 3e38 + 1e38 = 4e38 is above the largest float32, about 3.4e38.
    const update_case cases[] = {
        {3e38f, 1.0f, 1e38},       // overflow
        {0.0f, 0.005f, 1e300},     // overflow
        {1.0f, 0.005f, -DBL_MAX},  // overflow
        {1.0f, inf, 0.0},          // invalid
        {1.0f, nan, 1.0},          // invalid
        {1.0f, inf, 1.0},          // an infinite point, no fault
        {FLT_MAX, 1.0f, 0.0},      // no fault
        {0.0f, 0.005f, -1e-320},   // the product underflows in double, not in extended
        {-0.0f, 0.005f, 0.0},      // signs of zero
        {0.0f, -0.005f, 0.0},     {-0.0f, 1e-30f, -1e-300},
        {1e-45f, 1.0f, -1e-45},   {1.0f, 0.0f, 1e308},
    };
    for (const update_case& c : cases) {
        const update_outcome fast = outcome_of([&] { return run_euler_update(c.old, c.h, c.f); });
        const update_outcome exact = outcome_of([&] { return euler_update(c.old, c.h, c.f); });
        EXPECT_EQ(fast, exact) << c.old << " + " << c.h << " * " << c.f;
    }
}

TEST_F(EulerFast, ColourMatchesTheExtendedOneAtEveryBandEdge) {
    const float half_widths[] = {65.0f, 0.001f, 1.0f, 7.0f, 9.0f, 0.1f, 123.456f, 1e30f, 3e38f};
    std::mt19937 random(9);
    for (float m : half_widths) {
        // Worked out once for each half width and handed in, whereas z_color starts from m itself.
        // The two ways must still choose the same colour.
        const double factor = Z_COLOR_FACTOR / static_cast<double>(m);
        std::vector<float> zs;
        for (int k = -12; k <= 20; ++k) {
            // Edges lie a ninth of m apart, from -21/9 to 11/9 of m. With m = 9 they are the whole
            // numbers from -21 to 11.
            const float edge = static_cast<float>((k - 9) * static_cast<double>(m) / 9.0);
            // The first round adds the edge itself twice, the next three its neighbours, so three
            // float32 values on each side of the edge are tried.
            float below = edge, above = edge;
            for (int u = 0; u < 4; ++u) {
                zs.push_back(below);
                zs.push_back(above);
                below = std::nextafter(below, -FLT_MAX);
                above = std::nextafter(above, FLT_MAX);
            }
        }
        // Reaches 1.3 times the half width, so values beyond both ends of the range are drawn as
        // well.
        std::uniform_real_distribution<float> across(-1.3f, 1.3f);
        for (int i = 0; i < 2000; ++i) zs.push_back(across(random) * m);
        for (float z : {0.0f, -0.0f, FLT_MAX, -FLT_MAX, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 1e-45f})
            zs.push_back(z);
        for (float z : zs)
            ASSERT_EQ(run_z_color(z, m, factor), z_color(z, m)) << "z " << z << " max_z " << m;
    }
}

TEST_F(EulerFast, PixelMatchesTheProjectionInEveryView) {
    ode_setup setup;
    setup_defaults(setup);
    std::mt19937 random(13);
    std::uniform_real_distribution<float> near(-200.0f, 200.0f);
    const float half_widths[] = {65.0f, 0.001f, 20000.0f};
    for (float w : half_widths) {
        setup.max_x = setup.max_y = setup.max_z = w;
        plot_scales scales{};
        // Has to follow the new half widths, because the scales are computed from the setup.
        compute_scales(setup, scales);
        for (char view : {'1', '2', '3', '4', '0', 'x'}) {
            // run_pixel takes the view from the setup and project_point takes it as an argument,
            // so both must be given the same one.
            setup.view = view;
            for (int i = 0; i < 3000; ++i) {
                // Points spread over four half widths each way (near 200 * w / 50), so many fall
                // outside the plotted range. Every tenth z is 40000 whatever w is.
                const float x = near(random) * w / 50, y = near(random) * w / 50,
                            z = i % 10 == 0 ? 40000.0f : near(random) * w / 50;
                const plot_pixel a = run_pixel(setup, scales, x, y, z);
                const plot_pixel b = project_point(setup, scales, view, x, y, z);
                ASSERT_EQ(a.visible, b.visible) << view << " " << x << " " << y << " " << z;
                // The coordinates of an invisible pixel are not compared; only its being invisible
                // has to agree.
                if (a.visible) {
                    ASSERT_EQ(a.px, b.px) << view << " " << x << " " << y << " " << z;
                    ASSERT_EQ(a.py, b.py) << view << " " << x << " " << y << " " << z;
                }
            }
        }
    }
}

TEST_F(EulerFast, PixelMatchesTheProjectionAtTheEndsOfThe16BitRange) {
    // With scales of 1, a coordinate c is the pixel 275 + c across and 174 - c down: values
    // beside -32768 and 32767, and far beyond the int32 range.
    ode_setup setup;
    setup_defaults(setup);
    setup.view = '1';
    // Set by hand instead of through compute_scales, so that a coordinate moves the pixel by
    // exactly its own amount.
    const plot_scales scales{1.0f, 1.0f};
    const double ends[] = {-32768.0,     -32769.0, 32767.0, 32768.0, -2147483648.0,
                           2147483648.0, 1e10,     -1e10,   0.0};
    for (double end : ends) {
        for (double offset : {-1.5, -1.0, -0.75, -0.25, 0.0, 0.25, 0.75, 1.0, 1.5}) {
            // Solved backwards from the wanted pixel: for 32767 + 0.75, x is 32767.75 - 275 =
            // 32492.75, which float32 holds exactly. At the ends near 2^31 and 1e10, float32
            // values lie more than 1.5 apart, so the offsets there mostly vanish in the rounding.
            const auto x = static_cast<float>(end + offset - PLOT_CENTER_X);
            const auto y = static_cast<float>(PLOT_CENTER_Y - (end + offset));
            // Takes the place of y, so the pixel reaches an end across, down, or in both
            // directions at once.
            for (float v : {0.0f, x, y}) {
                const plot_pixel a = run_pixel(setup, scales, x, v, 0.0f);
                const plot_pixel b = project_point(setup, scales, '1', x, v, 0.0f);
                ASSERT_EQ(a.visible, b.visible) << x << " " << v;
                if (a.visible) {
                    ASSERT_EQ(a.px, b.px) << x;
                    ASSERT_EQ(a.py, b.py) << v;
                }
            }
        }
    }
}

// --- Whole runs --------------------------------------------------------------------------------

// Enter at every wait; a key arrives after key_after key tests (never when negative).
struct run_backend final : backend {
    long key_after = -1;
    long key_tests = 0;
    std::string stderr_seen;
    void wait_input(input_wait) override { kbd_push(KEY_ENTER); }
    void poll_input() override {
        // The count before this test is compared: with key_after = 1234, the first 1234 tests find
        // no key and the next one gets it. The count starts at 0, so -1 never matches.
        if (key_tests++ == key_after) kbd_push('k');
    }
    void stderr_text(const char* t) override { stderr_seen += t; }
};

// Keeps each step as bits, so that runs with NaN points can still be equal. A step done before an
// ending stays recorded, which shows whether two forms stopped at the same step.
struct recorder final : trace_sink {
    int runs = 0;
    std::vector<std::vector<uint32_t>> steps;
    void run_begins() override { ++runs; }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        steps.push_back({bits(x), bits(y), bits(z), has_pixel, static_cast<uint32_t>(px),
                         static_cast<uint32_t>(py)});
    }
};

// Rows are filled by position, so the order of the fields matters, and a row may stop after z0 to
// take the defaults. The formulas are plain pointers: their text must outlive the case.
struct run_case {
    const char* f1;
    const char* f2;
    const char* f3;
    float x0, y0, z0;
    float h = 0.005f;
    int16_t steps = 2000;
    char view = '1';
    float half_width = 65.0f;
    long key_after = -1;
};

// status stays -1 when the run came to its end without ending the program.
struct run_result {
    int status = -1;
    std::string stderr_text;
    recorder trace;
    uint32_t x = 0, y = 0, z = 0;
    std::vector<uint8_t> pixels;
};

// The run's forms: euler_run, the reference run, and euler_run with its updates in the software
// extended type and in the x87's (the benchmark's two).
enum class run_form { compiled, reference, software, x87 };

// Plays one case from a fresh screen and console. Compiling, drawing and running all sit inside
// the try, since an ending there is a result too. Reading the results and cleaning up come after
// the catch, so they happen however the run ended.
run_result run_once(const run_case& c, run_form form) {
    run_result result;
    display_reset();
    console_reset();
    run_backend keys;
    keys.key_after = c.key_after;
    machine_set_backend(&keys);
    // The sink lies inside the local result and the backend is a local as well, so both are
    // unhooked before the return; a later run would otherwise reach objects that are gone.
    trace_set_sink(&result.trace);
    ode_setup setup;
    setup_defaults(setup);
    try {
        std::snprintf(setup.f1_text, FORMULA_SIZE, "%s", c.f1);
        std::snprintf(setup.f2_text, FORMULA_SIZE, "%s", c.f2);
        std::snprintf(setup.f3_text, FORMULA_SIZE, "%s", c.f3);
        compile_formula(setup.f1_text, setup.f1_tree, setup.token_buf);
        compile_formula(setup.f2_text, setup.f2_tree, setup.token_buf);
        compile_formula(setup.f3_text, setup.f3_tree, setup.token_buf);
        setup.x0 = c.x0;
        setup.y0 = c.y0;
        setup.z0 = c.z0;
        setup.step_h = c.h;
        setup.steps = c.steps;
        setup.view = c.view;
        setup.max_x = setup.max_y = setup.max_z = c.half_width;
        // Starts at zero and passes through draw_plot_screen before the run gets it, so the screen
        // must be drawn first.
        plot_scales scales{};
        prepare_run(setup);
        draw_plot_screen(setup, scales);
        switch (form) {
            case run_form::compiled:
                euler_run(setup, scales);
                break;
            case run_form::reference:
                euler_run_reference(setup, scales);
                break;
            case run_form::software:
                euler_run_software(setup, scales);
                break;
            case run_form::x87:
#if LDBL_MANT_DIG == 64
                // Built only where long double has a 64-bit mantissa. expect_same_run asks for
                // this form under the same condition.
                euler_run_x87(setup, scales);
#endif
                break;
        }
    } catch (const program_exit& e) {
        result.status = e.status;
    }
    result.stderr_text = keys.stderr_seen;
    // Read from the setup after the catch, so a run cut short gives the point it had reached.
    result.x = bits(setup.x);
    result.y = bits(setup.y);
    result.z = bits(setup.z);
    const display_state& d = display();
    // Copied because the next run resets the display. Using sizeof as the element count relies on
    // a pixel being one byte.
    result.pixels.assign(&d.pixels[0][0], &d.pixels[0][0] + sizeof d.pixels);
    release_trees(setup);
    trace_set_sink(nullptr);
    machine_set_backend(nullptr);
    return result;
}

// Plays the reference once and each other form from the same case. The checks are EXPECTs, so one
// failing form still reports everything that differs and the remaining forms still run.
void expect_same_run(const run_case& c) {
    SCOPED_TRACE(std::string(c.f1) + " / " + c.f2 + " / " + c.f3);
    const run_result plain = run_once(c, run_form::reference);
    std::vector<run_form> forms = {run_form::compiled, run_form::software};
    if (LDBL_MANT_DIG == 64) forms.push_back(run_form::x87);
    for (const run_form form : forms) {
        SCOPED_TRACE(form == run_form::compiled   ? "euler_run"
                     : form == run_form::software ? "euler_run_software"
                                                  : "euler_run_x87");
        const run_result fast = run_once(c, form);
        EXPECT_EQ(fast.status, plain.status);
        EXPECT_EQ(fast.stderr_text, plain.stderr_text);
        EXPECT_EQ(fast.trace.runs, plain.trace.runs);
        EXPECT_EQ(fast.trace.steps, plain.trace.steps);
        EXPECT_EQ(fast.x, plain.x);
        EXPECT_EQ(fast.y, plain.y);
        EXPECT_EQ(fast.z, plain.z);
        EXPECT_TRUE(fast.pixels == plain.pixels) << "the pictures differ";
    }
}

const float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

class RunDifferential : public ::testing::TestWithParam<run_case> {
  protected:
    void SetUp() override { machine_set_exit_hook(throw_exit); }
    void TearDown() override { machine_set_exit_hook(nullptr); }
};

TEST_P(RunDifferential, SameTrajectoryPixelsMessagesAndEnding) {
    expect_same_run(GetParam());
}

// After the start point come the step, the number of steps, the view, the half width and
// key_after. The row's index is part of its test name, so a row put in the middle renames the ones
// behind it.
const run_case RUN_CASES[] = {
    {"10*(y-x)", "28*x-y-x*z", "-2.6666*z+x*y", 1, 1, -50, 0.005f, 8000},
    {"10*(y-x)", "28*x-y-x*z", "-2.6666*z+x*y", 1, 1, -50, 0.005f, 8000, '4'},
    {"10*(y-x)", "28*x-y-x*z", "-2.6666*z+x*y", 1, 1, -50, 0.005f, 8000, '2', 30.0f},
    {"10*(y-x)", "28*x-y-x*z", "-2.6666*z+x*y", 1, 1, -50, 0.005f, 8000, '7'},
    {"10*(y-x)", "28*x-y-x*z", "-2.6666*z+x*y", 1, 1, -50, 0.005f, 8000, '1', 65.0f, 1234},
    {"10*(y-x)", "28*x-y-x*z", "-2.6666*z+x*y", 1, 1, -50, 0.1f, 3000},  // diverges
    {"x", "0", "0", 1, 0, 0, 0.005f, 8000, '1', 20000.0f},               // frozen at 5000
    {"x", "y", "z", 70000, 0, 0},
    {"x", "y", "z", 2500, 2499, 0.9f},
    {"1/y", "x", "z", 1, 0, 0},  // divide by zero in the first step
    {"x/y", "0", "0", 0, 0, 0},  // zero by zero
    {"y/x", "1", "-x", 1, 2, 3, 0.5f},
    {"1/(z-2)", "x/y*z", "y/x/z", 1, 0.5f, 2.2f, 0.01f},
    {"(x*x)*1", "y", "z", 3e19f, 1, 1},             // an inner overflow
    {"x*x*x*x*x", "y", "z", 2, 1, 1, 0.5f},         // grows until it overflows
    {"x*1000000000000", "y", "z", 1, 1, 1, 1e30f},  // the update overflows
    {"x+0.0000001", "y-1000000", "z+x*0.000000001", 1, 1, 1},
    {"0.13/2.99", "x/3", "1/z", 3, 7, 11},
    {"sqrt(0-1)+x", "sin(y)", "log(z)", 1, 1, 1, 0.005f, 40},  // messages: the trees step
    {"log(z)+1", "y", "z", 0, 0, 0},
    {"exp(x)", "y", "z", 100, 0, 0, 0.005f, 10, '1', 200.0f},
    {"(x)(y)", "1+(x)(y)", "x-y+z-1", 1, 2, 3},
    {"-x+", "x*", "2^", 1, 2, 3},
    {"", "", "", 1, 2, 3},  // no F1: the default formulas
    {"0", "0", "1", 0, 0, -65},
    {"x", "y", "z", NaN, 1, 1},
    {"0", "0", "0", INF, 1, 1},
    {"1", "1", "1", 0, 0, 0, NaN},
    {"1", "1", "1", 0, 0, 0, INF},
    {"y", "-x", "0", 1, 0, 0, 0.0f},
};

// The formulas and the start point, as a test's parameter is shown.
void PrintTo(const run_case& c, std::ostream* os) {
    *os << "F1=" << c.f1 << " F2=" << c.f2 << " F3=" << c.f3 << " from (" << c.x0 << ", " << c.y0
        << ", " << c.z0 << "), H=" << c.h << ", N=" << c.steps << ", view " << c.view;
}

// The case's number and its three formulas, with every character that a test name cannot
// hold written as a letter code.
std::string run_case_name(const ::testing::TestParamInfo<run_case>& info) {
    // The index keeps names unique, which the formulas alone would not: several rows share them,
    // and different characters can get the same letter.
    std::string name = "case" + std::to_string(info.index);
    for (const char* f : {info.param.f1, info.param.f2, info.param.f3}) {
        name += '_';
        // "10*(y-x)" becomes 10TQyMxQ, the point in "0.5" becomes X, and an empty formula leaves
        // only its underscore.
        for (const char* p = f; *p != '\0'; ++p) {
            const char c = *p;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                name += c;
            else if (c == '+')
                name += "P";
            else if (c == '-')
                name += "M";
            else if (c == '*')
                name += "T";
            else if (c == '/')
                name += "D";
            else if (c == '^')
                name += "E";
            else if (c == '(' || c == ')')
                name += "Q";
            else
                name += "X";
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Runs, RunDifferential, ::testing::ValuesIn(RUN_CASES), run_case_name);

TEST(RunDifferentialGenerated, ShortRunsOfGeneratedFormulas) {
    // Set by hand because this test has no fixture; it is taken out again at the end.
    machine_set_exit_hook(throw_exit);
    // Tokens are joined without regard to grammar, so many texts are malformed, and all forms must
    // treat those alike too. Minus and times stand here twice and are drawn twice as often as the
    // others.
    static const char* const TOKENS[] = {"x", "y", "z", "1", "2", "10", "0.5", "28", "2.6666",
                                         "+", "-", "*", "/", "-", "*",  "(",   ")",  "1000"};
    // The fixed seed lets a failing formula come up again on the next run.
    std::mt19937 random(21);
    std::uniform_real_distribution<float> start(-20.0f, 20.0f);
    // The case below points into these strings, so they must stay unchanged until expect_same_run
    // has returned.
    std::vector<std::string> texts(3);
    for (int i = 0; i < 300; ++i) {
        for (std::string& text : texts) {
            text.clear();
            const int length = 1 + static_cast<int>(random() % 12);
            for (int k = 0; k < length; ++k) text += TOKENS[random() % std::size(TOKENS)];
            // Leaves room for the terminating zero, so run_once copies the text whole and the
            // trace shows exactly what was compiled.
            text.resize(std::min<size_t>(text.size(), FORMULA_SIZE - 1));
        }
        // Values in braces are evaluated from left to right, so the three draws go to x0, y0 and
        // z0 in that order.
        run_case c{texts[0].c_str(),
                   texts[1].c_str(),
                   texts[2].c_str(),
                   start(random),
                   start(random),
                   start(random),
                   0.01f,
                   300};
        c.view = "12340"[i % 5];  // every view's loop, and a view that draws nothing
        expect_same_run(c);
    }
    machine_set_exit_hook(nullptr);
}

}  // namespace
