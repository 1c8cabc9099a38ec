// The Euler run: one step per pixel, the divergence guard, the colour by z and a key test in
// every step.
#include <cmath>
#include <cstdint>

#include "driver/driver.h"
#include "expr/expr.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/fpu.h"
#include "platform/trace.h"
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
    const long double sum =
        static_cast<long double>(old) + static_cast<long double>(h) * static_cast<long double>(f);
    return fp_narrow(fp_checked(sum));
}

int16_t z_color(float z, float max_z) {
    // The window's z range from -max_z upward walks the ramp in bands of max_z / 9.
    const long double index = fp_checked((static_cast<long double>(z) + max_z) *
                                         static_cast<long double>(Z_COLOR_FACTOR) / max_z);
    // Truncation toward zero; anything outside 0..15, however far, is colour 15. The test is
    // made on the real value, so no out-of-range value is ever converted.
    if (index > -1.0L && index < 16.0L) return static_cast<int16_t>(index);
    return 15;
}

void euler_run(ode_setup& setup, const plot_scales& scales) {
    const float h = setup.step_h;
    trace_run_begins();
    for (int16_t step = 0; step < setup.steps; ++step) {
        if (con_kbhit()) break;  // the key stays for the "Press Enter" wait
        // A point that reached the limit stays frozen: the run only counts and tests keys.
        if (diverged(setup.x, setup.y, setup.z)) continue;
        // All three derivatives at the point where the step starts.
        const float old_x = setup.x;
        const float old_y = setup.y;
        const float old_z = setup.z;
        setup.x = euler_update(old_x, h, eval_tree(setup.f1_tree, old_x, old_y, old_z));
        setup.y = euler_update(old_y, h, eval_tree(setup.f2_tree, old_x, old_y, old_z));
        setup.z = euler_update(old_z, h, eval_tree(setup.f3_tree, old_x, old_y, old_z));
        if (setup.color_on != 0) gfx_set_color(z_color(setup.z, setup.max_z));
        // The pixel is the point at the start of the step, in the colour of the new z.
        const plot_pixel pixel = project_point(setup, scales, setup.view, old_x, old_y, old_z);
        if (pixel.visible) gfx_set_pixel(pixel.px, pixel.py);
        trace_step_done(old_x, old_y, old_z, pixel.visible, pixel.px, pixel.py);
    }
    press_enter_wait(setup);
}
