// The Euler run: one step per pixel, the divergence guard, the colour by z and a key test in
// every step. The step is taken through the formulas compiled for the run, with the update,
// colour and pixel formed in double precision wherever that gives the same bits; the trees and
// the extended forms (euler_update, z_color, project_point) remain the reference, and take over
// wherever a fault or a close rounding could make a difference.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "driver/driver.h"
#include "expr/compiled.h"
#include "expr/expr.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/extended.h"
#include "machine/fpu.h"
#include "machine/soft_extended.h"
#include "machine/trace.h"
#include "machine/truncate.h"
#include "plot/plot.h"

bool diverged(float x, float y, float z) {
    // True magnitudes: a coordinate of 70000 counts as 70000, an infinity as infinite.
    const double sum = std::fabs(std::trunc(static_cast<double>(x))) +
                       std::fabs(std::trunc(static_cast<double>(y))) +
                       std::fabs(std::trunc(static_cast<double>(z)));
    return sum >= DIVERGENCE_LIMIT;
}

float euler_update(float old, float h, double f) {
    // Product and sum in extended precision, rounded once when stored as float32.
    const extended sum =
        static_cast<extended>(old) + static_cast<extended>(h) * static_cast<extended>(f);
    return fp_narrow(fp_checked(sum));
}

int16_t z_color(float z, float max_z) {
    // The window's z range from -max_z upward walks the ramp in bands of max_z / 9.
    const extended index = fp_checked((static_cast<extended>(z) + max_z) *
                                      static_cast<extended>(Z_COLOR_FACTOR) / max_z);
    // Truncation toward zero; anything outside 0..15, however far, is colour 15. The test is
    // made on the real value, so no out-of-range value is ever converted.
    if (index > extended(-1) && index < extended(16)) return static_cast<int16_t>(index);
    return 15;
}

namespace {

// euler_update's extended product and sum, rounded once to float32, without its checks. From a
// finite old, h and f the result is euler_update's whenever it is finite; it is an infinity or
// a NaN when f is one, when h is not finite or when the sum overflows float32.
[[gnu::noinline]] float software_update(float old, float h, double f) {
    const soft_extended sum = soft_extended(old) + soft_extended(h) * soft_extended(f);
    return static_cast<float>(sum);
}

// With the software extended type, the update from double arithmetic where that decides the
// float32: s = old + h f in double is within B = 2^-51 (|h f| + |s|) of the extended sum (each
// of the two double roundings errs by at most 2^-53 of its operands, the extended ones by 2^-64,
// with room to spare), so when the whole interval s - B .. s + B lies strictly inside the
// rounding interval of r = float32(s), the extended sum rounds to r as well. Elsewhere (beside
// a rounding point, a result that is not a normal float32 or not finite, a cancellation that
// leaves too few bits) the extended form decides.
[[gnu::always_inline]] inline float double_update(float old, float h, double f) {
    const double product = static_cast<double>(h) * f;
    const double sum = static_cast<double>(old) + product;
    const float rounded = static_cast<float>(sum);
    const uint32_t bits = std::bit_cast<uint32_t>(rounded);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent - 1 < 254) [[likely]] {
        // Half the distances to the neighbours above and below |r| (a quarter of the last place
        // below a power of two), and how far |s| lies from |r|, exactly (the two are close).
        const double half_up = std::bit_cast<double>(uint64_t{exponent + 1023 - 127 - 24} << 52);
        const double half_down = (bits & 0x7FFFFF) != 0 ? half_up : half_up * 0.5;
        const double magnitude = std::fabs(sum);
        const double off = magnitude - std::fabs(static_cast<double>(rounded));
        const double bound = (std::fabs(product) + magnitude) * 0x1p-51;
        if (off + bound < half_up && bound - off < half_down) [[likely]]
            return rounded;
    }
    return software_update(old, h, f);
}

// In the extended type E of the run: the build's own, or for the benchmark the other one.
template <class E = extended>
[[gnu::always_inline]] inline float extended_update(float old, float h, double f) {
    if constexpr (std::is_same_v<E, soft_extended>) {
        return double_update(old, h, f);
    } else {
        const E sum = static_cast<E>(old) + static_cast<E>(h) * static_cast<E>(f);
        return static_cast<float>(sum);
    }
}

// euler_update as the step forms it, with its checks only where the result is not finite.
[[gnu::always_inline]] inline float step_update(float old, float h, double f) {
    const float rounded = extended_update(old, h, f);
    if (std::fabs(rounded) <= FLT_MAX) [[likely]]
        return rounded;
    return euler_update(old, h, f);
}

// A cheap form of the guard for the common case: a point whose magnitudes add up, in float32
// with its roundings, to less than 4999 is finite and certainly below the limit (the roundings
// are far below the margin). Every other point goes through diverged().
bool near_origin(float x, float y, float z) {
    return std::fabs(x) + std::fabs(y) + std::fabs(z) < 4999.0f;
}

// Registers of the three shaped formulas together: 0, x, y, z, then their constants.
inline constexpr int STEP_REGS = 4 + 3 * SHAPE_MAX_NODES;

// The three formulas compiled once for the run.
struct compiled_step {
    bool usable;  // all three compiled
    bool shaped;  // all three have their shape's function
    compiled_formula f1, f2, f3;
    // With shaped: one set of registers for the three, so that a step stores its point once,
    // and each formula's leaves in it.
    float regs[STEP_REGS];
    uint8_t leaves[3][SHAPE_MAX_NODES];
};

// Moves the constants of a shaped formula's leaves into the step's registers.
void share_registers(const compiled_formula& formula, compiled_step& step, int& next,
                     uint8_t* leaves) {
    for (int i = 0; i < SHAPE_MAX_NODES; ++i) {
        const uint8_t reg = formula.leaf_regs[i];
        if (reg <= 3) {
            leaves[i] = reg;  // 0, x, y or z
        } else {
            step.regs[next] = formula.regs[reg];
            leaves[i] = static_cast<uint8_t>(next++);
        }
    }
}

void compile_step(const ode_setup& setup, compiled_step& step) {
    const bool f1 = compile_run_formula(setup.f1_tree, step.f1);
    const bool f2 = compile_run_formula(setup.f2_tree, step.f2);
    const bool f3 = compile_run_formula(setup.f3_tree, step.f3);
    step.usable = f1 && f2 && f3;
    step.shaped = step.usable && step.f1.shaped != nullptr && step.f2.shaped != nullptr &&
                  step.f3.shaped != nullptr;
    for (float& reg : step.regs) reg = 0.0f;
    if (!step.shaped) return;
    int next = 4;
    share_registers(step.f1, step, next, step.leaves[0]);
    share_registers(step.f2, step, next, step.leaves[1]);
    share_registers(step.f3, step, next, step.leaves[2]);
}

// The Euler update through the compiled formulas, at a finite point. False when an evaluation
// or an update would end the program: then the trees take the step from the same old point.
template <class E>
[[gnu::always_inline]] inline bool compiled_update(ode_setup& setup, compiled_step& step, float h,
                                                   float old_x, float old_y, float old_z) {
    // A formula that faults gives an infinity or a NaN, and so does its update; one test of the
    // three new coordinates finds that, an overflow and a step size that is not finite. (A sum
    // of huge finite ones may fail it too; the trees then compute the same step.)
    double f1, f2, f3;
    if (step.shaped) [[likely]] {
        step.regs[1] = old_x;
        step.regs[2] = old_y;
        step.regs[3] = old_z;
        f1 = step.f1.shaped(step.regs, step.leaves[0]);
        f2 = step.f2.shaped(step.regs, step.leaves[1]);
        f3 = step.f3.shaped(step.regs, step.leaves[2]);
    } else {
        f1 = eval_compiled(step.f1, old_x, old_y, old_z);
        f2 = eval_compiled(step.f2, old_x, old_y, old_z);
        f3 = eval_compiled(step.f3, old_x, old_y, old_z);
    }
    const float x = extended_update<E>(old_x, h, f1);
    const float y = extended_update<E>(old_y, h, f2);
    const float z = extended_update<E>(old_z, h, f3);
    if (!(std::fabs(x) + std::fabs(y) + std::fabs(z) <= FLT_MAX)) [[unlikely]]
        return false;
    setup.x = x;
    setup.y = y;
    setup.z = z;
    return true;
}

// A whole pixel coordinate cut toward zero, when it lies in the signed 16-bit range. The value
// comes from a finite point and is finite; the conversion gives INT32_MIN beyond the int32
// range, which the range test refuses as well.
[[gnu::always_inline]] inline bool run_coordinate(double value, int16_t& coordinate) {
    const int32_t whole = truncate_to_int32(value);
    if (static_cast<uint32_t>(whole + 32768) > 65535u) return false;
    coordinate = static_cast<int16_t>(whole);
    return true;
}

// The step's pixel in view View ('1' to '4', or 0 for any other view, which gives none): the
// view is fixed for the run, so each view has its own loop.
template <char View>
[[gnu::always_inline]] inline plot_pixel step_pixel(const ode_setup& setup,
                                                    const plot_scales& scales, float x, float y,
                                                    float z) {
    double h, v;
    if constexpr (View == '1') {
        h = x;
        v = y;
    } else if constexpr (View == '2') {
        h = y;
        v = z;
    } else if constexpr (View == '3') {
        h = z;
        v = x;
    } else if constexpr (View == '4') {
        const float t =
            static_cast<float>(-static_cast<double>(z) / static_cast<double>(setup.sqrt2));
        h = static_cast<double>(x) + t;
        v = static_cast<double>(y) + t;
    } else {
        return plot_pixel{false, 0, 0};
    }
    int16_t px = 0;
    int16_t py = 0;
    const bool in_x = run_coordinate(h * static_cast<double>(scales.scale_x) + PLOT_CENTER_X, px);
    const bool in_y = run_coordinate(PLOT_CENTER_Y - v * static_cast<double>(scales.scale_y), py);
    return plot_pixel{in_x && in_y, px, py};
}

// The colour where the double form decides it, else -1: then z_color, the extended form, does.
[[gnu::always_inline]] inline int16_t step_color(float z, float max_z, double factor_by_max) {
    // The index in double, within 2^-45 of the extended one for any index below 17 in
    // magnitude (a few roundings of relative size 2^-53 each; the sum of two float32 values is
    // rounded once, so there is no cancellation). Inside a band 0..15 and away from its ends by
    // more than that, it cuts to the same colour; everywhere else the extended form decides.
    constexpr double MARGIN = 0x1p-40;
    const double index = (static_cast<double>(z) + static_cast<double>(max_z)) * factor_by_max;
    // Beyond the int32 range the conversion gives INT32_MIN, which is no colour either.
    const int32_t whole = truncate_to_int32(index);  // toward zero
    const double fraction = index - whole;
    if (static_cast<uint32_t>(whole) < 16u && fraction > MARGIN && fraction < 1.0 - MARGIN)
        [[likely]]
        return static_cast<int16_t>(whole);
    return -1;
}

// Calls f with the view as a constant ('1' to '4', or 0 for any other view).
template <class F>
decltype(auto) with_view(char view, F&& f) {
    switch (view) {
        case '1':
            return f(std::integral_constant<char, '1'>{});
        case '2':
            return f(std::integral_constant<char, '2'>{});
        case '3':
            return f(std::integral_constant<char, '3'>{});
        case '4':
            return f(std::integral_constant<char, '4'>{});
        default:
            return f(std::integral_constant<char, 0>{});
    }
}

}  // namespace

plot_pixel run_pixel(const ode_setup& setup, const plot_scales& scales, float x, float y, float z) {
    return with_view(setup.view, [&](auto view) {
        return step_pixel<decltype(view)::value>(setup, scales, x, y, z);
    });
}

int16_t run_z_color(float z, float max_z, double factor_by_max) {
    const int16_t c = step_color(z, max_z, factor_by_max);
    return c >= 0 ? c : z_color(z, max_z);
}

float run_euler_update(float old, float h, double f) {
    return step_update(old, h, f);
}

namespace {

// The Euler update by the trees, each piece marked before it is formed, so that a fault that
// ends the program in it can be reported with its place.
void reference_update(ode_setup& setup, float h, int16_t step, float old_x, float old_y,
                      float old_z) {
    trace_piece(run_piece::f1, step, old_x, old_y, old_z);
    const double f1 = eval_tree(setup.f1_tree, old_x, old_y, old_z);
    trace_piece(run_piece::x, step, old_x, old_y, old_z);
    setup.x = euler_update(old_x, h, f1);
    trace_piece(run_piece::f2, step, old_x, old_y, old_z);
    const double f2 = eval_tree(setup.f2_tree, old_x, old_y, old_z);
    trace_piece(run_piece::y, step, old_x, old_y, old_z);
    setup.y = euler_update(old_y, h, f2);
    trace_piece(run_piece::f3, step, old_x, old_y, old_z);
    const double f3 = eval_tree(setup.f3_tree, old_x, old_y, old_z);
    trace_piece(run_piece::z, step, old_x, old_y, old_z);
    setup.z = euler_update(old_z, h, f3);
}

// The run's steps in one view, the updates in the extended type E.
template <char View, class E>
void run_steps(ode_setup& setup, const plot_scales& scales, compiled_step& compiled) {
    const float h = setup.step_h;
    const int16_t steps = setup.steps;
    const bool color_on = setup.color_on != 0;
    const float max_z = setup.max_z;
    const double color_factor = Z_COLOR_FACTOR / static_cast<double>(max_z);
    for (int16_t step = 0; step < steps; ++step) {
        if (con_kbhit()) break;  // the key stays for the "Press Enter" wait
        // A point that reached the limit stays frozen: the run only counts and tests keys.
        const bool near = near_origin(setup.x, setup.y, setup.z);
        if (!near && diverged(setup.x, setup.y, setup.z)) continue;
        // All three derivatives at the point where the step starts.
        const float old_x = setup.x;
        const float old_y = setup.y;
        const float old_z = setup.z;
        // The trees give the reference step, every message and fault in its place; the compiled
        // formulas give the same step wherever no fault ends it.
        if (!compiled.usable || !near ||
            !compiled_update<E>(setup, compiled, h, old_x, old_y, old_z))
            reference_update(setup, h, step, old_x, old_y, old_z);
        if (color_on) {
            int16_t color = step_color(setup.z, max_z, color_factor);
            if (color < 0) [[unlikely]] {
                trace_piece(run_piece::colour, step, old_x, old_y, old_z);
                color = z_color(setup.z, max_z);
            }
            gfx_set_color(color);
        }
        // The pixel is the point at the start of the step, in the colour of the new z.
        const plot_pixel pixel = step_pixel<View>(setup, scales, old_x, old_y, old_z);
        if (pixel.visible) gfx_set_pixel(pixel.px, pixel.py);
        trace_step_done(old_x, old_y, old_z, pixel.visible, pixel.px, pixel.py);
    }
}

// What the run is given, for the trace.
trace_run run_of(const ode_setup& setup) {
    return {setup.step_h, {setup.f1_text, setup.f2_text, setup.f3_text},
            setup.steps,  setup.x,
            setup.y,      setup.z,
            setup.view};
}

template <class E>
void euler_run_in(ode_setup& setup, const plot_scales& scales) {
    trace_run_begins(run_of(setup));
    compiled_step compiled;
    compile_step(setup, compiled);
    with_view(setup.view,
              [&](auto view) { run_steps<decltype(view)::value, E>(setup, scales, compiled); });
    trace_run_ends(setup.x, setup.y, setup.z);
    press_enter_wait(setup);
}

}  // namespace

void euler_run(ode_setup& setup, const plot_scales& scales) {
    euler_run_in<extended>(setup, scales);
}

void euler_run_software(ode_setup& setup, const plot_scales& scales) {
    euler_run_in<soft_extended>(setup, scales);
}

#if LDBL_MANT_DIG == 64
void euler_run_x87(ode_setup& setup, const plot_scales& scales) {
    euler_run_in<long double>(setup, scales);
}
#endif

// The run made of the reference pieces alone (tree evaluation, update, colour and projection),
// step by step in the plain order: what euler_run must equal, bit for bit.
void euler_run_reference(ode_setup& setup, const plot_scales& scales) {
    const float h = setup.step_h;
    trace_run_begins(run_of(setup));
    for (int16_t step = 0; step < setup.steps; ++step) {
        if (con_kbhit()) break;
        if (diverged(setup.x, setup.y, setup.z)) continue;
        const float old_x = setup.x;
        const float old_y = setup.y;
        const float old_z = setup.z;
        setup.x = euler_update(old_x, h, eval_tree(setup.f1_tree, old_x, old_y, old_z));
        setup.y = euler_update(old_y, h, eval_tree(setup.f2_tree, old_x, old_y, old_z));
        setup.z = euler_update(old_z, h, eval_tree(setup.f3_tree, old_x, old_y, old_z));
        if (setup.color_on != 0) gfx_set_color(z_color(setup.z, setup.max_z));
        const plot_pixel pixel = project_point(setup, scales, setup.view, old_x, old_y, old_z);
        if (pixel.visible) gfx_set_pixel(pixel.px, pixel.py);
        trace_step_done(old_x, old_y, old_z, pixel.visible, pixel.px, pixel.py);
    }
    trace_run_ends(setup.x, setup.y, setup.z);
    press_enter_wait(setup);
}
