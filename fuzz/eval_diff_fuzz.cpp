// Differential fuzz target for the Euler run's compiled formulas: the input gives up to three
// formulas, a start point, a step size, a view, a z half-width and a number of steps. Each formula
// that compiles is evaluated both ways at points taken from the input (value bits, or a NaN
// exactly where the tree ends the program with a fault); then a short run goes through euler_run,
// through euler_run with its updates in the software extended type, and through a plain run made
// of the reference pieces only (eval_tree, euler_update, z_color, project_point), and all must
// leave the same trajectory, pixels, messages and ending. A difference stops the fuzzer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/setup.h"
#include "expr/compiled.h"
#include "expr/expr.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/heap.h"
#include "machine/process.h"
#include "machine/trace.h"
#include "plot/plot.h"
#include "support/bits.h"

namespace {

// Settings bytes before the formula texts.
constexpr size_t HEADER = 24;
constexpr size_t MAX_INPUT = HEADER + 3 * FORMULA_SIZE;
constexpr int MAX_STEPS = 400;

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// Enter at every wait (the run's "Press Enter"); no key during a run.
struct enter_backend final : backend {
    std::string stderr_seen;
    void wait_input(input_wait) override { kbd_push(KEY_ENTER); }
    void poll_input() override {}
    void stderr_text(const char* t) override { stderr_seen += t; }
};

// Every step that passed the guard, as the run reports it.
struct step_record {
    uint32_t x, y, z;
    bool has_pixel;
    int16_t px, py;
    bool operator==(const step_record&) const = default;
};

using support::bits;

struct recorder final : trace_sink {
    int runs = 0;
    std::vector<step_record> steps;
    void run_begins() override { ++runs; }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        steps.push_back({bits(x), bits(y), bits(z), has_pixel, px, py});
    }
};

// What one run left.
struct run_result {
    int status = -1;  // -1: returned
    std::string stderr_text;
    recorder trace;
    uint32_t x = 0, y = 0, z = 0;
    std::vector<uint8_t> pixels;
};

struct settings {
    float x0, y0, z0, h, max_z;
    char view;
    int16_t color_on;
    int16_t steps;
    std::string formulas[3];
};

// euler_run, the reference run, or euler_run with its updates in the software extended type.
enum class run_form { compiled, reference, software };

run_result run_once(const settings& s, run_form form) {
    run_result result;
    display_reset();
    console_reset();
    enter_backend keys;
    machine_set_backend(&keys);
    trace_set_sink(&result.trace);
    ode_setup setup;
    setup_defaults(setup);
    expr_node** trees[3] = {&setup.f1_tree, &setup.f2_tree, &setup.f3_tree};
    char* texts[3] = {setup.f1_text, setup.f2_text, setup.f3_text};
    try {
        for (int i = 0; i < 3; ++i) {
            std::snprintf(texts[i], FORMULA_SIZE, "%s", s.formulas[i].c_str());
            compile_formula(texts[i], *trees[i], setup.token_buf);
        }
        setup.x0 = s.x0;
        setup.y0 = s.y0;
        setup.z0 = s.z0;
        setup.step_h = s.h;
        setup.max_z = s.max_z;
        setup.view = s.view;
        setup.color_on = s.color_on;
        setup.steps = s.steps;
        plot_scales scales{};
        prepare_run(setup);
        draw_plot_screen(setup, scales);
        if (form == run_form::compiled)
            euler_run(setup, scales);
        else if (form == run_form::software)
            euler_run_software(setup, scales);
        else
            euler_run_reference(setup, scales);
    } catch (const program_exit& e) {
        result.status = e.status;
    }
    result.stderr_text = keys.stderr_seen;
    result.x = bits(setup.x);
    result.y = bits(setup.y);
    result.z = bits(setup.z);
    const display_state& d = display();
    result.pixels.assign(&d.pixels[0][0], &d.pixels[0][0] + sizeof d.pixels);
    for (expr_node** tree : trees) {
        free_tree(*tree);
        *tree = nullptr;
    }
    trace_set_sink(nullptr);
    machine_set_backend(nullptr);
    return result;
}

[[noreturn]] void fail(const char* what, const settings& s) {
    std::fprintf(stderr, "eval_diff_fuzz: %s for '%s' / '%s' / '%s'\n", what, s.formulas[0].c_str(),
                 s.formulas[1].c_str(), s.formulas[2].c_str());
    std::abort();
}

float float_at(const uint8_t* data, size_t offset) {
    float f;
    std::memcpy(&f, data + offset, sizeof f);
    return f;
}

// One formula both ways at one finite point.
void compare_at(const expr_node* tree, compiled_formula& formula, float x, float y, float z,
                const settings& s) {
    const double fast = eval_compiled(formula, x, y, z);
    int status = -1;
    double value = 0.0;
    try {
        value = eval_tree(tree, x, y, z);
    } catch (const program_exit& e) {
        status = e.status;
    }
    if (std::isnan(fast)) {
        if (status != 129 && status != 131 && status != 132)
            fail("the compiled formula gave up where the tree does not fault", s);
    } else if (status != -1) {
        fail("the tree faults where the compiled formula gave a value", s);
    } else if (bits(fast) != bits(value)) {
        fail("the compiled value differs from the tree's", s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        machine_set_exit_hook(throw_exit);
        heap_set_limit(-1);
        return true;
    }();
    (void)ready;
    if (size < HEADER || size > MAX_INPUT) return 0;

    settings s;
    s.x0 = float_at(data, 0);
    s.y0 = float_at(data, 4);
    s.z0 = float_at(data, 8);
    s.h = float_at(data, 12);
    s.max_z = float_at(data, 16);
    s.view = static_cast<char>('0' + data[20] % 6);  // '0' and '5' are no view
    s.color_on = static_cast<int16_t>(data[21] & 1);
    s.steps = static_cast<int16_t>((data[22] | (data[23] << 8)) % (MAX_STEPS + 1));
    std::string text(reinterpret_cast<const char*>(data + HEADER), size - HEADER);
    for (int i = 0, start = 0; i < 3; ++i) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (static_cast<size_t>(start) <= text.size())
            s.formulas[i] = text.substr(start, end - start).substr(0, FORMULA_SIZE - 1);
        start = static_cast<int>(end) + 1;
    }
    for (std::string& f : s.formulas)
        if (f.find('\0') != std::string::npos) f.resize(f.find('\0'));

    // Each formula at points made from the input's numbers.
    enter_backend quiet;
    machine_set_backend(&quiet);
    const float p[] = {s.x0, s.y0, s.z0, s.h, s.max_z, 1.0f, -50.0f, 0.0f};
    for (const std::string& f : s.formulas) {
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* tree = nullptr;
        try {
            tree = compile_expr(f.c_str(), token_buf);
        } catch (const program_exit&) {
            continue;  // a constant beyond float32
        }
        // The shape's function where the formula has one, and the register program alone.
        for (compiled_forms forms :
             {compiled_forms::shaped_and_program, compiled_forms::program_only}) {
            compiled_formula formula;
            if (!compile_run_formula(tree, formula, forms)) break;
            for (int k = 0; k < 8; ++k) {
                const float x = p[k], y = p[(k + 1) % 8], z = p[(k + 3) % 8];
                if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
                    compare_at(tree, formula, x, y, z, s);
            }
        }
        free_tree(tree);
    }
    machine_set_backend(nullptr);

    // A short run each way.
    const run_result plain = run_once(s, run_form::reference);
    for (const run_form form : {run_form::compiled, run_form::software}) {
        const run_result fast = run_once(s, form);
        if (fast.status != plain.status) fail("the runs end differently", s);
        if (fast.stderr_text != plain.stderr_text) fail("the runs write different messages", s);
        if (fast.trace.runs != plain.trace.runs || fast.trace.steps != plain.trace.steps)
            fail("the runs take different steps", s);
        if (fast.x != plain.x || fast.y != plain.y || fast.z != plain.z)
            fail("the runs end at different points", s);
        if (fast.pixels != plain.pixels) fail("the runs draw different pictures", s);
    }
    return 0;
}
