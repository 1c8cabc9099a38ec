// The Euler run: the step arithmetic, the divergence guard, the colour by z, the key test in
// every step, the faults that end a run, and the pictures it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/setup.h"
#include "expr/expr.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/extended.h"
#include "machine/heap.h"
#include "machine/process.h"
#include "plot/plot.h"
#include "plot/plot_picture.h"
#include "support/program_run.h"

using namespace plot_picture;

namespace {

const box DEFAULT_BOX{278, 171, 279, 171, 11};

// A backend that counts the run's key tests and answers every wait with Enter.
struct counting_backend final : backend {
    long key_tests = 0;
    void wait_input(input_wait) override { kbd_push(KEY_ENTER); }
    void poll_input() override { ++key_tests; }
};

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// Runs the go command's three stages on the record as it stands, without the command loop,
// and gives the number of key tests the run made.
long plot_directly(ode_setup& setup) {
    display_reset();
    console_reset();
    counting_backend counter;
    machine_set_backend(&counter);
    plot_scales scales{};
    prepare_run(setup);
    draw_plot_screen(setup, scales);
    euler_run(setup, scales);
    machine_set_backend(nullptr);
    return counter.key_tests;
}

void set_formulas(ode_setup& setup, const char* f1, const char* f2, const char* f3) {
    std::strcpy(setup.f1_text, f1);
    std::strcpy(setup.f2_text, f2);
    std::strcpy(setup.f3_text, f3);
    setup.f1_tree = compile_expr(setup.f1_text, setup.token_buf);
    setup.f2_tree = compile_expr(setup.f2_text, setup.token_buf);
    setup.f3_tree = compile_expr(setup.f3_text, setup.token_buf);
}

void free_formulas(ode_setup& setup) {
    free_tree(setup.f1_tree);
    free_tree(setup.f2_tree);
    free_tree(setup.f3_tree);
    setup.f1_tree = setup.f2_tree = setup.f3_tree = nullptr;
}

// Ends of the program observed through the exit hook.
class FaultHook : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        machine_set_exit_hook(throw_exit);
    }
    void TearDown() override { machine_set_exit_hook(nullptr); }
    template <typename F>
    int status_of(F&& f) {
        try {
            f();
        } catch (const program_exit& e) {
            return e.status;
        }
        return -1;
    }
};

// The first step from the defaults, written out operation by operation.
struct first_step {
    float x, y, z;
};
first_step default_first_step() {
    const extended h = 0.005f;
    const float product = static_cast<float>(
        static_cast<double>(static_cast<extended>(2.6666f) * extended(-50.0)));  // 2.6666*z
    const float inner = static_cast<float>(static_cast<double>(product - extended(1.0)));  // - x*y
    const double f3 = static_cast<double>(extended(0.0) - inner);
    return {1.0f, static_cast<float>(extended(1.0) + h * extended(77.0)),
            static_cast<float>(extended(-50.0) + h * static_cast<extended>(f3))};
}

TEST(EulerRun, FirstDefaultStepDrawsTheInitialPointInTheColourOfTheNewZ) {
    ode_setup setup;
    program_run run = run_program(setup, "s1\n0.005\ng");
    const display_state& plot = first_plot(run);
    EXPECT_EQ(drawn_pixels(plot, &DEFAULT_BOX), (std::vector<pixel_at>{{278, 171, 2}}));
    const first_step expected = default_first_step();
    EXPECT_EQ(setup.x, expected.x);
    EXPECT_EQ(setup.y, expected.y);
    EXPECT_EQ(setup.z, expected.z);
    EXPECT_EQ(z_color(expected.z, 65.0f), 2);
    release_trees(setup);
}

TEST(EulerRun, StepCountGivesTheKeyTestsAndPixels) {
    struct steps_case {
        int16_t steps;
        long key_tests;
        bool draws;
    };
    const steps_case cases[] = {
        {0, 0, false}, {-1, 0, false}, {-32768, 0, false}, {1, 1, true}, {7, 7, true},
    };
    for (const steps_case& c : cases) {
        ode_setup setup;
        setup_defaults(setup);
        setup.steps = c.steps;
        EXPECT_EQ(plot_directly(setup), c.key_tests) << c.steps;
        std::vector<pixel_at> drawn = drawn_pixels(display(), &DEFAULT_BOX);
        EXPECT_EQ(!drawn.empty(), c.draws) << c.steps;
        if (c.steps == 1) {
            EXPECT_EQ(drawn, (std::vector<pixel_at>{{278, 171, 2}}));
        }
        EXPECT_EQ(display().mode, MODE_GRAPHICS);
        free_formulas(setup);
    }
}

TEST(EulerRun, ZeroStepsShowPressEnterAtOnceOnThePlotScreen) {
    program_run run = run_program("s0\n0.005\ng");
    const display_state& plot = first_plot(run);
    EXPECT_EQ(read_text(plot, 1, 1, 11, 12), "Press Enter");
    EXPECT_EQ(drawn_pixels(plot, &DEFAULT_BOX), std::vector<pixel_at>{});
}

TEST(EulerRun, EulerUpdateRoundsOnceFromExtendedPrecision) {
    // 1 + 2^-24 + 2^-60 is exact in extended precision and rounds up to float32; a double
    // sum would round to the halfway point first and then to 1.
    const double f = std::ldexp(1.0, -24) + std::ldexp(1.0, -60);
    EXPECT_EQ(euler_update(1.0f, 1.0f, f), 1.0f + std::ldexp(1.0f, -23));
    EXPECT_EQ(euler_update(1.0f, 0.005f, 77.0),
              static_cast<float>(extended(1.0) + static_cast<extended>(0.005f) * extended(77.0)));
    // The product with H's float32 value, not with 0.005.
    EXPECT_EQ(euler_update(0.0f, 0.005f, 1e6),
              static_cast<float>(static_cast<extended>(0.005f) * extended(1e6)));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(euler_update(inf, 0.005f, 1.0), inf);  // an infinite point stays infinite
}

TEST_F(FaultHook, EulerUpdateFaults) {
    const double inf = std::numeric_limits<double>::infinity();
    // A new coordinate beyond float32 is the overflow fault; 0 x infinity is invalid.
    EXPECT_EQ(status_of([] { euler_update(3e38f, 1.0f, 1e38); }), 132);
    EXPECT_EQ(status_of([] { euler_update(0.0f, 0.005f, 1e300); }), 132);
    EXPECT_EQ(status_of([&] { euler_update(1.0f, 0.0f, inf); }), 129);
    EXPECT_EQ(status_of([&] { euler_update(-std::numeric_limits<float>::infinity(), 1.0f, inf); }),
              129);
    // A logarithm of zero as a whole formula gives -DBL_MAX, which no float32 can hold.
    EXPECT_EQ(status_of([] { euler_update(1.0f, 0.005f, -DBL_MAX); }), 132);
    EXPECT_EQ(status_of([] { euler_update(FLT_MAX, 1.0f, 0.0); }), -1);  // no fault
}

TEST(EulerRun, DivergenceGuardUsesTrueMagnitudes) {
    const float inf = std::numeric_limits<float>::infinity();
    struct guard_case {
        float x, y, z;
        bool frozen;
    };
    const guard_case cases[] = {
        {1, 1, -50, false},
        {4999.99f, 0, 0, false},
        {5000, 0, 0, true},
        {-5000, 0, 0, true},
        {0, -4999.5f, -0.99f, false},
        {2500.9f, 2499.9f, 0.9f, false},  // 2500 + 2499 + 0
        {2500, 2500, 0, true},
        {70000, 0, 0, true},
        {20000, 20000, 0, true},
        {65536, 1, 0, true},
        {0, 0, inf, true},
        {-inf, 0, 0, true},
        {FLT_MAX, FLT_MAX, FLT_MAX, true},
    };
    for (const guard_case& c : cases)
        EXPECT_EQ(diverged(c.x, c.y, c.z), c.frozen) << c.x << " " << c.y << " " << c.z;
}

TEST(EulerRun, AFarInitialPointIsFrozenFromTheFirstStep) {
    for (float x0 : {70000.0f, 20000.0f}) {
        ode_setup setup;
        setup_defaults(setup);
        setup.x0 = x0;
        setup.y0 = x0 == 20000.0f ? 20000.0f : 0.0f;
        setup.z0 = 0.0f;
        EXPECT_EQ(plot_directly(setup), 8000) << x0;  // the counter still runs to N
        EXPECT_EQ(setup.x, setup.x0) << x0;
        EXPECT_EQ(setup.y, setup.y0) << x0;
        EXPECT_EQ(drawn_pixels(display(), nullptr), std::vector<pixel_at>{}) << x0;
        free_formulas(setup);
    }
}

TEST(EulerRun, GrowingPointFreezesAtTheLimitWhileTheCounterRunsOn) {
    ode_setup setup;
    setup_defaults(setup);
    set_formulas(setup, "x", "0", "0");
    setup.x0 = 1.0f;
    setup.y0 = 0.0f;
    setup.z0 = 0.0f;
    setup.max_x = 20000.0f;  // x up to about 18000 would be visible
    EXPECT_EQ(plot_directly(setup), 8000);

    // The points the run goes through: x grows by 1 + H until it reaches 5000.
    const float scale_x = static_cast<float>(248.0 / 20000.0);
    std::vector<int> columns;
    float x = 1.0f;
    while (std::trunc(x) < 5000.0f) {
        columns.push_back(static_cast<int>(static_cast<double>(x) * scale_x + 275.0));
        x = static_cast<float>(static_cast<extended>(x) +
                               static_cast<extended>(0.005f) * static_cast<extended>(x));
    }
    EXPECT_EQ(setup.x, x);
    EXPECT_EQ(setup.y, 0.0f);
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<pixel_at> expected;
    for (int px : columns) expected.push_back({px, 174, 9});  // z = 0 is colour 9
    // The box at (1, 0) lies on the axis at (275,173)-(275,174); the first pixel covers half.
    const box marker{275, 173, 275, 174, 11};
    EXPECT_EQ(drawn_pixels(display(), &marker), expected);
    EXPECT_LT(columns.back(), 340);  // nothing beyond the limit
    free_formulas(setup);
}

TEST(EulerRun, ColourIndexBandsAndOutOfRange) {
    const float m = 65.0f;
    // Inside each band k, from (k - 9)m/9 to just below (k - 8)m/9.
    for (int k = 0; k <= 15; ++k) {
        const float low = static_cast<float>((k - 9) * 65.0 / 9.0);
        const float mid = static_cast<float>((k - 8.5) * 65.0 / 9.0);
        EXPECT_EQ(z_color(std::nextafter(low, 1e9f), m), k) << "band " << k;
        EXPECT_EQ(z_color(mid, m), k) << "band " << k;
    }
    struct color_case {
        float z, max_z;
        int16_t color;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const color_case cases[] = {
        {-65, m, 0},          {0, m, 9},           {-70, m, 0},
        {-72.2f, m, 0},       {-72.3f, m, 15},     {-75, m, 15},
        {50.55f, m, 15},      {51, m, 15},         {65000, m, 15},
        {FLT_MAX, m, 15},     {-FLT_MAX, m, 15},   {inf, m, 15},
        {-inf, m, 15},        {-7.3f, m, 7},       {0.5f, 1.0f, 13},
        {-0.001f, 0.001f, 0}, {1e30f, 0.001f, 15}, {-1e30f, 0.001f, 15},
        {7, 9, 15},  // exactly 16
    };
    for (const color_case& c : cases) EXPECT_EQ(z_color(c.z, c.max_z), c.color) << c.z;
}

TEST(EulerRun, PixelColourFollowsTheNewZOrStaysWhite) {
    struct run_color {
        float z0;
        int16_t color_on;
        uint8_t color;
    };
    const run_color cases[] = {
        {0, 1, 9},   {-70, 1, 0},   {-75, 1, 15}, {4000, 1, 15},
        {30, 1, 13}, {-7.3f, 1, 7}, {0, 0, 15},   {-70, 0, 15},
    };
    for (const run_color& c : cases) {
        ode_setup setup;
        setup_defaults(setup);
        set_formulas(setup, "0", "0", "0");  // the point stays where it starts
        setup.x0 = setup.y0 = 0.0f;
        setup.z0 = c.z0;
        setup.steps = 1;
        setup.color_on = c.color_on;
        plot_directly(setup);
        EXPECT_EQ(vp_pixel(display(), 275, 174), c.color) << c.z0 << " colour " << c.color_on;
        free_formulas(setup);
    }
}

TEST(EulerRun, AllThreeDerivativesAreTakenAtTheStartOfTheStep) {
    // Each formula reads the coordinate the one before it has just updated.
    ode_setup setup;
    setup_defaults(setup);
    set_formulas(setup, "1", "x", "y+1");
    setup.x0 = setup.y0 = setup.z0 = 0.0f;
    setup.step_h = 1.0f;
    setup.steps = 2;
    plot_directly(setup);
    EXPECT_EQ(setup.x, 2.0f);
    EXPECT_EQ(setup.y, 1.0f);  // 0 + x at (0,0,0), then + x at (1,0,1)
    EXPECT_EQ(setup.z, 2.0f);  // 0 + (y + 1) at y = 0, then again at y = 0
    free_formulas(setup);
}

TEST(EulerRun, KeyTypedAheadEndsTheRunBeforeItsFirstStep) {
    // The 'q' stops the run, is taken by "Press Enter" and only leads to the menu.
    program_run run = run_program("g{during 0}q");
    const display_state& plot = first_plot(run);
    EXPECT_EQ(drawn_pixels(plot, &DEFAULT_BOX), std::vector<pixel_at>{});
    EXPECT_EQ(read_text(plot, 1, 1, 11, 12), "Press Enter");
    EXPECT_EQ(run.status, 2);  // the script ran out at the menu: the 'q' did not quit
    EXPECT_EQ(run.last().mode, MODE_TEXT);
}

TEST(EulerRun, GoKeyDuringARunStartsAgainFromTheInitialPoint) {
    program_run stopped = run_program("g{during 100}g");
    std::vector<const display_state*> plots = plot_shots(stopped);
    ASSERT_GE(plots.size(), 2u);
    // The stopped run shows what 100 steps draw, the next run the whole default plot.
    program_run hundred = run_program("s100\n0.005\ng");
    program_run full = run_program("g");
    EXPECT_FALSE(drawn_pixels(*plots[0], &DEFAULT_BOX).empty());
    EXPECT_EQ(differing_pixels(*plots[0], first_plot(hundred), 179, 0), 0);
    EXPECT_GT(differing_pixels(*plots[0], first_plot(full), 179, 0), 0);
    EXPECT_EQ(differing_pixels(*plots[1], first_plot(full)), 0);
}

TEST(EulerRun, TypedDefaultFormulasGiveTheSamePictureAsTheBuiltInOnes) {
    program_run built_in = run_program("g");
    program_run typed = run_program("f10*(y-x)\n28*x-y-x*z\n-2.6666*z+x*y\ng");
    const display_state& a = first_plot(built_in);
    const display_state& b = first_plot(typed);
    EXPECT_EQ(differing_pixels(a, b), 0);
    EXPECT_EQ(differing_pixels(a, built_in.last()), 0);
    // A full plot: thousands of trajectory pixels in several colours.
    std::vector<pixel_at> drawn = drawn_pixels(a, &DEFAULT_BOX);
    EXPECT_GT(drawn.size(), 2000u);
}

TEST(EulerRun, FaultEndsTheRunWithThePlotScreenLeftAndNoPixel) {
    struct fault_case {
        const char* settings;
        int status;
        const char* line2;
        const char* line3;
    };
    // Half-widths of 200 would show the initial point (100, 0, 0) at px 399.
    const fault_case cases[] = {
        {"fexp(x)\n\n\ni100\n0\n0\nw200\n65\n65\n", 132, "run-time error M6104: MATH",
         "- floating-point error: overflow"},
        {"f1/y\n\n\ni1\n0\n0\n", 131, "run-time error M6103: MATH",
         "- floating-point error: divide by 0"},
        {"f0/y\n\n\ni1\n0\n0\n", 129, "run-time error M6101: MATH",
         "- floating-point error: invalid"},
    };
    for (const fault_case& c : cases) {
        program_run run = run_program(std::string(c.settings) + "g");
        program_run still = run_program(std::string(c.settings) + "s0\n0.005\ng");
        EXPECT_EQ(run.status, c.status) << c.settings;
        const display_state& end = run.last();
        ASSERT_EQ(end.mode, MODE_GRAPHICS) << c.settings;
        // The message stands behind the view name: on rows 21 and 22 from column 1.
        EXPECT_EQ(read_text(end, 21, 1, static_cast<int>(std::strlen(c.line2)), 15), c.line2);
        EXPECT_EQ(read_text(end, 22, 1, static_cast<int>(std::strlen(c.line3)), 15), c.line3);
        EXPECT_NE(run.stderr_text.find(c.line3), std::string::npos) << c.settings;
        // Apart from the message, the plot is that of a run of no steps.
        const display_state& reference = first_plot(still);
        EXPECT_EQ(differing_pixels(end, reference, 179, 0, 639, 279), 0) << c.settings;
        EXPECT_EQ(differing_pixels(end, reference, 179, 308, 639, 348), 0) << c.settings;
        long press_enter_pixels = 0;  // "Press Enter" was never written
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 88; ++x) press_enter_pixels += end.pixels[y][x] == 12;
        EXPECT_EQ(press_enter_pixels, 0) << c.settings;
    }
}

TEST(EulerRun, EvaluationMessagesGoOnThePlotScreenAndTheRunGoesOn) {
    program_run run = run_program("fsqrt(0-1)\n\n\ns8\n0.005\ng");
    const std::string message = "sqrt: DOMAIN error";
    std::string expected_stderr;
    for (int i = 0; i < 8; ++i) expected_stderr += message + "\r\n";
    EXPECT_EQ(run.stderr_text, expected_stderr);
    const display_state& plot = first_plot(run);
    // The first behind the view name, then one per row; the bottom row takes the rest.
    EXPECT_EQ(read_text(plot, 20, 2, 8, 3), "x-y view");
    EXPECT_EQ(read_text(plot, 20, 10, 18, 15), message);
    for (int row = 21; row <= 25; ++row) EXPECT_EQ(read_text(plot, row, 1, 18, 15), message) << row;
    // The point stays (1, 1, -50): its pixel is drawn in colour 2 over the box.
    EXPECT_EQ(vp_pixel(plot, 278, 171), 2);
    EXPECT_EQ(read_text(plot, 1, 1, 11, 12), "Press Enter");
}

long count_nodes(const expr_node* node) {
    return node == nullptr ? 0 : 1 + count_nodes(node->left) + count_nodes(node->right);
}

TEST(EulerRun, GoWithoutF1ReplacesAllThreeFormulasAndGivesBackTheOldTrees) {
    const long before = heap_live_blocks();
    ode_setup setup;
    program_run run = run_program(setup, "f\nx+y\nz\ns0\n0.005\ng");
    EXPECT_STREQ(setup.f1_text, DEFAULT_F1);
    EXPECT_STREQ(setup.f2_text, DEFAULT_F2);
    EXPECT_STREQ(setup.f3_text, DEFAULT_F3);
    const long nodes =
        count_nodes(setup.f1_tree) + count_nodes(setup.f2_tree) + count_nodes(setup.f3_tree);
    EXPECT_EQ(nodes, 5 + 9 + 8);
    EXPECT_EQ(heap_live_blocks() - before, nodes);  // "x+y" and "z" were given back
    const display_state& plot = first_plot(run);
    EXPECT_EQ(read_text(plot, 5, 2, 10, 4), "28*x-y-x*z");
    release_trees(setup);
    EXPECT_EQ(heap_live_blocks(), before);
}

}  // namespace
