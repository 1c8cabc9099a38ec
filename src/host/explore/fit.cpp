// The fit: the reference pieces of the run (tree evaluation, update, guard) step by step, the
// view's pixel of every point, and the half-widths grown until every pixel lies in the frame.
#include "host/explore/fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "host/explore/start_over.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/fpu.h"
#include "machine/process.h"
#include "plot/plot.h"

namespace {

// Inside the frame: viewport px 43 to 499 (the frame's edges at 42 and 500), py 1 to 347.
constexpr int FRAME_LEFT = 43, FRAME_RIGHT = 499, FRAME_TOP = 1, FRAME_BOTTOM = 347;
constexpr double MARGIN = 1.04;

// Keeps the console's standard error to itself and turns the program's end into an exception.
struct quiet_backend final : backend {
    void wait_input(input_wait) override { machine_exit(EXIT_SCRIPT_USED_UP); }
    void poll_input() override {}
};

// Where a fault in the fitting run goes back to: a jump, not an exception, so that the page's
// build (which catches none) fits a run that faults too. The frames it passes hold nothing to
// release: the trees' evaluation and the run's own arithmetic.
std::jmp_buf fault_return;

[[noreturn]] void jump_back(int status) {
    std::longjmp(fault_return, status == 0 ? -1 : status);
}

std::string number(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

struct point3 {
    float x, y, z;
};

bool all_in_frame(const ode_setup& setup, const std::vector<point3>& points) {
    plot_scales scales{};
    compute_scales(setup, scales);
    for (const point3& p : points) {
        const plot_pixel px = project_point(setup, scales, setup.view, p.x, p.y, p.z);
        if (!px.visible || px.px < FRAME_LEFT || px.px > FRAME_RIGHT || px.py < FRAME_TOP ||
            px.py > FRAME_BOTTOM)
            return false;
    }
    return true;
}

// A half-width of at least the program's smallest.
float at_least(double v) {
    return static_cast<float>(std::max(v, 0.01));
}

}  // namespace

window_fit fit_window(ode_setup& setup) {
    window_fit fit;
    // Static: what the run changes must be there after a jump back from a fault.
    static std::vector<point3> points;
    static float zmin, zmax;
    points.clear();
    zmin = INFINITY;
    zmax = -INFINITY;
    backend* previous = machine_backend();
    quiet_backend quiet;
    machine_set_backend(&quiet);
    machine_set_exit_hook(jump_back);
    if (setjmp(fault_return) == 0) {
        prepare_run(setup);
        for (int16_t step = 0; step < setup.steps; ++step) {
            if (diverged(setup.x, setup.y, setup.z)) continue;
            const float x = setup.x, y = setup.y, z = setup.z;
            setup.x = euler_update(x, setup.step_h, eval_tree(setup.f1_tree, x, y, z));
            setup.y = euler_update(y, setup.step_h, eval_tree(setup.f2_tree, x, y, z));
            setup.z = euler_update(z, setup.step_h, eval_tree(setup.f3_tree, x, y, z));
            points.push_back({x, y, z});
            // The pixel takes the colour of the new z.
            zmin = std::min(zmin, setup.z);
            zmax = std::max(zmax, setup.z);
        }
    } else {
        fit.faulted = true;
    }
    machine_set_exit_hook(nullptr);
    machine_set_backend(previous);
    fit.steps = static_cast<long>(points.size());

    // The view's two coordinates of every point, as the projection forms them.
    double hmin = 0, hmax = 0, vmin = 0, vmax = 0;
    const float sqrt2 = setup.sqrt2;
    for (const point3& p : points) {
        double h = 0, v = 0;
        switch (setup.view) {
            case '1':
                h = p.x, v = p.y;
                break;
            case '2':
                h = p.y, v = p.z;
                break;
            case '3':
                h = p.z, v = p.x;
                break;
            default: {
                const float t = static_cast<float>(-static_cast<double>(p.z) / sqrt2);
                h = static_cast<double>(p.x) + t;
                v = static_cast<double>(p.y) + t;
            }
        }
        hmin = std::min(hmin, h), hmax = std::max(hmax, h);
        vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    }
    // The centre (275, 174) is the origin: right of it 224 pixels lie in the frame, left of it
    // 232; above and below it 173.
    setup.max_x = at_least(
        std::max(hmax * 248 / (FRAME_RIGHT - 275), -hmin * 248 / (275 - FRAME_LEFT)) * MARGIN);
    setup.max_y = at_least(std::max(vmax, -vmin) * 176 / (174 - FRAME_TOP) * MARGIN);
    for (int grow = 0; grow < 50 && !all_in_frame(setup, points); ++grow) {
        setup.max_x = at_least(setup.max_x * 1.01);
        setup.max_y = at_least(setup.max_y * 1.01);
    }
    // Colours: index trunc((z + max_z) * 9 / max_z) runs 0 to 15 for z from -max_z to just
    // under 7/9 max_z.
    const double factor = Z_COLOR_FACTOR;
    double zneed = 0;
    if (zmin <= zmax) zneed = std::max(-static_cast<double>(zmin), zmax * factor / (16 - factor));
    setup.max_z = at_least(zneed * MARGIN);
    fit.max_x = setup.max_x;
    fit.max_y = setup.max_y;
    fit.max_z = setup.max_z;
    fit.note = "--fit: max x = " + number(fit.max_x) + ", max y = " + number(fit.max_y) +
               ", max z = " + number(fit.max_z) + " for the " + std::to_string(fit.steps) +
               " points of the run (view " + std::string(1, setup.view) + ": across " +
               number(static_cast<float>(hmin)) + " to " + number(static_cast<float>(hmax)) +
               ", up " + number(static_cast<float>(vmin)) + " to " +
               number(static_cast<float>(vmax)) + ", z " + number(zmin <= zmax ? zmin : 0.0f) +
               " to " + number(zmin <= zmax ? zmax : 0.0f) + ")" +
               (fit.faulted ? ", up to the fault that ended it" : "");
    return fit;
}

window_fit fit_start_over_record() {
    ode_setup copy = start_over_record();
    const bool own_trees = copy.f1_tree == nullptr;  // the fit compiles the defaults
    const window_fit fit = fit_window(copy);
    if (own_trees) {
        free_tree(copy.f1_tree);
        free_tree(copy.f2_tree);
        free_tree(copy.f3_tree);
    }
    return fit;
}

std::vector<script_key> fit_keys_now(bool waiting_for_key, std::string& note) {
    if (!waiting_for_key) {
        note = "fit: only at the menu or at \"Press Enter\", not during a run or at a prompt";
        return {};
    }
    const window_fit fit = fit_start_over_record();
    note = fit.note.substr(2);  // without the leading "--"
    std::string keys;
    if (con_last_read().prompt.find("Press Enter") != std::string::npos) keys += '\x1b';
    keys += 'w';
    for (const float v : {fit.max_x, fit.max_y, fit.max_z}) keys += float_answer(v) + '\r';
    std::vector<script_key> typed;
    for (const char ch : keys) typed.push_back({{static_cast<uint8_t>(ch), 0}, 1, false, -1});
    return typed;
}

void setup_from_settings(const command_line_settings& s, ode_setup& setup) {
    setup = ode_setup{};
    setup_defaults(setup);
    if (s.have_formulas) {
        char* texts[3] = {setup.f1_text, setup.f2_text, setup.f3_text};
        expr_node** trees[3] = {&setup.f1_tree, &setup.f2_tree, &setup.f3_tree};
        for (int k = 0; k < 3; ++k) {
            std::strncpy(texts[k], s.formulas[k].c_str(), FORMULA_SIZE - 1);
            texts[k][FORMULA_SIZE - 1] = '\0';
            compile_formula(texts[k], *trees[k], setup.token_buf);
        }
    }
    if (s.have_steps) setup.steps = scan_int_text(s.steps.c_str()).value;
    if (s.have_step_size) setup.step_h = fp_narrow(scan_float_text(s.step_size.c_str()).value);
    if (s.have_start) {
        setup.x0 = fp_narrow(scan_float_text(s.start[0].c_str()).value);
        setup.y0 = fp_narrow(scan_float_text(s.start[1].c_str()).value);
        setup.z0 = fp_narrow(scan_float_text(s.start[2].c_str()).value);
    }
    if (s.have_view) setup.view = s.view;
}
