// The default 8000-step Lorenz plot, run headless, against the same Euler steps with the three
// formulas written by hand in C++ with the same float32 / extended arithmetic: the whole run
// with its checks, key test, colour and pixel, and the bare step without any check, the limit.
//
// Prints the time per step of each and the ratios of the plot run to the hand-written ones,
// from the medians of repeated, interleaved runs, and the ratio of the fastest repetitions. The
// plot run and the bare step run once more in each extended type, the software one and (on x86)
// the x87's, for the cost of the software type beside the hardware. The formulas "sin(x)*y" and
// "exp(0-z)" are timed with the program's own elementary functions against the same formulas
// with the x87's library functions (x86 only), and so is each function alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "driver/setup.h"
#include "expr/expr.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/extended.h"
#include "machine/fpu.h"
#include "machine/soft_extended.h"
#include "plot/plot.h"

namespace {

// No keys arrive during a run; the "Press Enter" wait at its end gets Enter at once.
struct quiet_backend final : backend {
    void wait_input(input_wait) override { kbd_push(KEY_ENTER); }
    void poll_input() override {}
};

// The record with the default formulas compiled and the plot screen drawn.
struct plot_fixture {
    quiet_backend keys;
    ode_setup setup{};
    plot_scales scales{};
    plot_fixture() {
        display_reset();
        console_reset();
        machine_set_backend(&keys);
        setup_defaults(setup);
        prepare_run(setup);
        draw_plot_screen(setup, scales);
    }
    ~plot_fixture() {
        free_tree(setup.f1_tree);
        free_tree(setup.f2_tree);
        free_tree(setup.f3_tree);
        machine_set_backend(nullptr);
    }
    void restart() {
        setup.x = setup.x0;
        setup.y = setup.y0;
        setup.z = setup.z0;
    }
};

// One operation of a formula: extended precision on float32 operands, rounded to double.
inline double add(float l, float r) {
    return static_cast<double>(fp_checked(static_cast<extended>(l) + r));
}
inline double sub(float l, float r) {
    return static_cast<double>(fp_checked(static_cast<extended>(l) - r));
}
inline double mul(float l, float r) {
    return static_cast<double>(fp_checked(static_cast<extended>(l) * r));
}

// The default formulas as the tree builder groups them, every operand narrowed to float32.
inline double lorenz_f1(double x, double y, double) {  // 10*(y-x)
    return mul(10.0f, fp_narrow(sub(fp_narrow(y), fp_narrow(x))));
}
inline double lorenz_f2(double x, double y, double z) {  // 28*x-(y+x*z)
    return sub(fp_narrow(mul(28.0f, fp_narrow(x))),
               fp_narrow(add(fp_narrow(y), fp_narrow(mul(fp_narrow(x), fp_narrow(z))))));
}
inline double lorenz_f3(double x, double y, double z) {  // 0-(2.6666*z-x*y)
    return sub(0.0f, fp_narrow(sub(fp_narrow(mul(2.6666f, fp_narrow(z))),
                                   fp_narrow(mul(fp_narrow(x), fp_narrow(y))))));
}

// The whole step of the run (key test, guard, update, colour, pixel) with the formulas by hand.
void hand_written_run(ode_setup& setup, const plot_scales& scales) {
    const float h = setup.step_h;
    for (int16_t step = 0; step < setup.steps; ++step) {
        if (con_kbhit()) break;
        if (diverged(setup.x, setup.y, setup.z)) continue;
        const float old_x = setup.x;
        const float old_y = setup.y;
        const float old_z = setup.z;
        setup.x = euler_update(old_x, h, lorenz_f1(old_x, old_y, old_z));
        setup.y = euler_update(old_y, h, lorenz_f2(old_x, old_y, old_z));
        setup.z = euler_update(old_z, h, lorenz_f3(old_x, old_y, old_z));
        if (setup.color_on != 0) gfx_set_color(z_color(setup.z, setup.max_z));
        const plot_pixel pixel = project_point(setup, scales, setup.view, old_x, old_y, old_z);
        if (pixel.visible) gfx_set_pixel(pixel.px, pixel.py);
    }
}

// The limit: the Euler step of the three default formulas written out by hand, float32 state
// and extended operations (in LD, an extended type) as the program has them, and no checks at
// all (no guard, no fault tests, nothing drawn).
template <class LD>
void bare_steps(ode_setup& setup) {
    const LD h = setup.step_h;
    float x = setup.x, y = setup.y, z = setup.z;
    for (int16_t step = 0; step < setup.steps; ++step) {
        const float ox = x, oy = y, oz = z;
        const auto f32 = [](LD v) { return static_cast<float>(static_cast<double>(v)); };
        const double f1 = static_cast<double>(LD{10.0f} * f32(LD{oy} - ox));
        const double f2 =
            static_cast<double>(LD{f32(LD{28.0f} * ox)} - f32(LD{oy} + f32(LD{ox} * oz)));
        const double f3 =
            static_cast<double>(LD{0.0f} - f32(f32(LD{2.6666f} * oz) - f32(LD{ox} * oy)));
        x = static_cast<float>(ox + h * f1);
        y = static_cast<float>(oy + h * f2);
        z = static_cast<float>(oz + h * f3);
    }
    setup.x = x;
    setup.y = y;
    setup.z = z;
}

struct end_point {
    float x, y, z;
    bool operator==(const end_point&) const = default;
};
end_point end_of(const ode_setup& setup) {
    return {setup.x, setup.y, setup.z};
}

void set_step_counter(benchmark::State& state, const plot_fixture& f) {
    state.counters["step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * f.setup.steps,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A whole run of the plot (with its pixels) each iteration.
template <void (*run)(ode_setup&, const plot_scales&)>
void run_benchmark(benchmark::State& state) {
    plot_fixture f;
    for (auto _ : state) {
        f.restart();
        run(f.setup, f.scales);
        benchmark::DoNotOptimize(f.setup.x);
    }
    set_step_counter(state, f);
}
void BM_PlotRun(benchmark::State& state) {
    run_benchmark<euler_run>(state);
}
void BM_PlotRunSoftware(benchmark::State& state) {
    run_benchmark<euler_run_software>(state);
}
#if LDBL_MANT_DIG == 64
void BM_PlotRunX87(benchmark::State& state) {
    run_benchmark<euler_run_x87>(state);
}
#endif
void BM_HandWrittenRun(benchmark::State& state) {
    run_benchmark<hand_written_run>(state);
}

template <class LD>
void bare_step_benchmark(benchmark::State& state) {
    plot_fixture f;
    for (auto _ : state) {
        f.restart();
        bare_steps<LD>(f.setup);
        benchmark::DoNotOptimize(f.setup.x);
    }
    set_step_counter(state, f);
}
void BM_BareStep(benchmark::State& state) {
    bare_step_benchmark<extended>(state);
}
void BM_BareStepSoftware(benchmark::State& state) {
    bare_step_benchmark<soft_extended>(state);
}
#if LDBL_MANT_DIG == 64
constexpr bool HAVE_X87 = true;
void BM_BareStepX87(benchmark::State& state) {
    bare_step_benchmark<long double>(state);
}
#else
constexpr bool HAVE_X87 = false;
#endif

// Points where the formulas with functions are evaluated: of the size a trajectory has.
struct function_points {
    std::vector<float> x, y, z;
    function_points() {
        std::mt19937 rng(27);
        std::uniform_real_distribution<float> coordinate(-30.0f, 30.0f);
        for (int i = 0; i < 4096; ++i) {
            x.push_back(coordinate(rng));
            y.push_back(coordinate(rng));
            z.push_back(coordinate(rng) * 0.1f);
        }
    }
};

// "sin(x)*y" and "exp(0-z)" as the evaluator computes them, with the functions of Lib.
struct own_functions {
    static double sin_of(float v) { return static_cast<double>(extended_sin(v)); }
    static double exp_of(float v) { return static_cast<double>(extended_exp(v)); }
};
#if LDBL_MANT_DIG == 64
struct x87_functions {
    static double sin_of(float v) { return static_cast<double>(sinl(v)); }
    static double exp_of(float v) { return static_cast<double>(expl(v)); }
};
#endif
template <class Lib>
double function_formulas(const function_points& p, std::size_t i) {
    const double f1 = static_cast<double>(fp_narrow(Lib::sin_of(p.x[i]))) * p.y[i];
    const double f2 = Lib::exp_of(fp_narrow(sub(0.0f, p.z[i])));
    return f1 + f2;
}

// The time of one function call: calls_per_iteration in each iteration.
void set_call_counter(benchmark::State& state, std::size_t calls_per_iteration) {
    state.counters["call"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(calls_per_iteration),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Lib>
void function_benchmark(benchmark::State& state) {
    const function_points points;
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < points.x.size(); ++i) sum += function_formulas<Lib>(points, i);
        benchmark::DoNotOptimize(sum);
    }
    set_call_counter(state, points.x.size() * 2);  // two function calls per point
}
void BM_FunctionFormulas(benchmark::State& state) {
    function_benchmark<own_functions>(state);
}
#if LDBL_MANT_DIG == 64
void BM_FunctionFormulasX87(benchmark::State& state) {
    function_benchmark<x87_functions>(state);
}
#endif

// Each function alone, the program's against the x87 library's, on the operands of the points
// above (their magnitudes for log and the power 2.5).
struct function_case {
    const char* name;
    bool positive;
    double (*own)(float);
};
const function_case FUNCTION_CASES[] = {
    {"sin", false, [](float v) { return static_cast<double>(extended_sin(v)); }},
    {"cos", false, [](float v) { return static_cast<double>(extended_cos(v)); }},
    {"tan", false, [](float v) { return static_cast<double>(extended_tan(v)); }},
    {"atan", false, [](float v) { return static_cast<double>(extended_atan(v)); }},
    {"exp", false, [](float v) { return static_cast<double>(extended_exp(v)); }},
    {"log", true, [](float v) { return static_cast<double>(extended_log(v)); }},
    {"x^3", false, [](float v) { return static_cast<double>(extended_pow(v, 3.0f)); }},
    {"x^2.5", true, [](float v) { return static_cast<double>(extended_pow(v, 2.5f)); }},
};
#if LDBL_MANT_DIG == 64
// The same, in the same order, from the x87's library.
double (*const X87_FUNCTIONS[])(float) = {
    [](float v) { return static_cast<double>(sinl(v)); },
    [](float v) { return static_cast<double>(cosl(v)); },
    [](float v) { return static_cast<double>(tanl(v)); },
    [](float v) { return static_cast<double>(atanl(v)); },
    [](float v) { return static_cast<double>(expl(v)); },
    [](float v) { return static_cast<double>(logl(v)); },
    [](float v) { return static_cast<double>(powl(v, 3.0L)); },
    [](float v) { return static_cast<double>(powl(v, 2.5L)); },
};
static_assert(std::size(X87_FUNCTIONS) == std::size(FUNCTION_CASES));
#endif

void each_function_benchmark(benchmark::State& state, double (*f)(float),
                             const std::vector<float>* operands) {
    for (auto _ : state) {
        double sum = 0;
        for (const float v : *operands) sum += f(v);
        benchmark::DoNotOptimize(sum);
    }
    set_call_counter(state, operands->size());
}

// The fastest repetition beside the median: on a shared machine the plot run, which is bound by
// how many instructions it can issue, slows down for seconds at a time while a neighbour is busy,
// and the bare step, bound by the latency of its x87 chain, does not; the fastest runs show the
// cost of each undisturbed.
double fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_PlotRun)->ComputeStatistics("min", fastest);
BENCHMARK(BM_HandWrittenRun)->ComputeStatistics("min", fastest);
BENCHMARK(BM_BareStep)->ComputeStatistics("min", fastest);
BENCHMARK(BM_PlotRunSoftware)->ComputeStatistics("min", fastest);
BENCHMARK(BM_BareStepSoftware)->ComputeStatistics("min", fastest);
BENCHMARK(BM_FunctionFormulas)->ComputeStatistics("min", fastest);
#if LDBL_MANT_DIG == 64
BENCHMARK(BM_PlotRunX87)->ComputeStatistics("min", fastest);
BENCHMARK(BM_BareStepX87)->ComputeStatistics("min", fastest);
BENCHMARK(BM_FunctionFormulasX87)->ComputeStatistics("min", fastest);
#endif

// The three must reach the same last point, bit for bit, or the comparison means nothing.
bool same_results() {
    plot_fixture f;
    f.restart();
    euler_run(f.setup, f.scales);
    const end_point plotted = end_of(f.setup);
    f.restart();
    hand_written_run(f.setup, f.scales);
    const end_point by_hand = end_of(f.setup);
    f.restart();
    bare_steps<extended>(f.setup);
    const end_point steps_only = end_of(f.setup);
    f.restart();
    bare_steps<soft_extended>(f.setup);
    const end_point in_software = end_of(f.setup);
    f.restart();
    euler_run_software(f.setup, f.scales);
    const end_point run_in_software = end_of(f.setup);
    bool same_in_x87 = true;
#if LDBL_MANT_DIG == 64
    f.restart();
    bare_steps<long double>(f.setup);
    same_in_x87 = end_of(f.setup) == plotted;
    f.restart();
    euler_run_x87(f.setup, f.scales);
    same_in_x87 = same_in_x87 && end_of(f.setup) == plotted;
#endif
    std::printf("last point after %d steps: (%a, %a, %a)\n", f.setup.steps, plotted.x, plotted.y,
                plotted.z);
    return plotted == by_hand && plotted == steps_only && plotted == in_software &&
           plotted == run_in_software && same_in_x87;
}

// Keeps the time per step of every benchmark (the median when repeated) for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto step = run.counters.find("step");
            if (step == run.counters.end()) step = run.counters.find("call");
            if (step == run.counters.end()) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median[name] = step->second.value;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                min[name] = step->second.value;
            else if (run.run_type == Run::RT_Iteration)
                single[name] = step->second.value;
        }
    }
    // Seconds per step of one benchmark (the median when repeated), or 0 when it did not run.
    double per_step(const std::string& name) const {
        if (auto m = median.find(name); m != median.end()) return m->second;
        if (auto s = single.find(name); s != single.end()) return s->second;
        return 0.0;
    }
    // The fastest repetition's seconds per step, or 0 when not repeated.
    double fastest_per_step(const std::string& name) const {
        auto m = min.find(name);
        return m != min.end() ? m->second : 0.0;
    }

  private:
    std::map<std::string, double> median;
    std::map<std::string, double> min;
    std::map<std::string, double> single;
};

}  // namespace

int main(int argc, char** argv) {
    // Without options: 15 repeated, interleaved runs, so the medians and the ratios hold up on a
    // busy machine.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=15";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) args.insert(args.end(), {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (!same_results()) {
        std::fprintf(stderr, "the hand-written steps do not reach the plot run's last point\n");
        return 1;
    }
    const function_points points;
    std::vector<float> magnitudes;
    for (const float v : points.x) magnitudes.push_back(std::fabs(v));
    for (std::size_t i = 0; i < std::size(FUNCTION_CASES); ++i) {
        const function_case& c = FUNCTION_CASES[i];
        const std::vector<float>* operands = c.positive ? &magnitudes : &points.x;
        benchmark::RegisterBenchmark((std::string("BM_Own/") + c.name).c_str(),
                                     each_function_benchmark, c.own, operands)
            ->ComputeStatistics("min", fastest);
#if LDBL_MANT_DIG == 64
        benchmark::RegisterBenchmark((std::string("BM_X87/") + c.name).c_str(),
                                     each_function_benchmark, X87_FUNCTIONS[i], operands)
            ->ComputeStatistics("min", fastest);
#endif
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double run = reporter.per_step("BM_PlotRun");
    const double by_hand = reporter.per_step("BM_HandWrittenRun");
    const double bare = reporter.per_step("BM_BareStep");
    if (run > 0.0) std::printf("time per step: plot run %.1f ns\n", run * 1e9);
    if (run > 0.0 && by_hand > 0.0)
        std::printf("hand-written run %.1f ns, ratio plot run / hand-written run: %.2f\n",
                    by_hand * 1e9, run / by_hand);
    if (run > 0.0 && bare > 0.0)
        std::printf("bare step %.1f ns, ratio plot run / bare step: %.2f (the aim: 1.2 or less)\n",
                    bare * 1e9, run / bare);
    const double run_fastest = reporter.fastest_per_step("BM_PlotRun");
    const double bare_fastest = reporter.fastest_per_step("BM_BareStep");
    if (run_fastest > 0.0 && bare_fastest > 0.0)
        std::printf("fastest repetitions: plot run %.1f ns, bare step %.1f ns, ratio %.2f\n",
                    run_fastest * 1e9, bare_fastest * 1e9, run_fastest / bare_fastest);
    std::printf("the plot run computes in %s\n",
                EXTENDED_IS_SOFT ? "the software extended type" : "the x87's long double");
    const double run_soft = reporter.per_step("BM_PlotRunSoftware");
    const double run_x87 = reporter.per_step("BM_PlotRunX87");
    if (HAVE_X87 && run_soft > 0.0 && run_x87 > 0.0)
        std::printf(
            "plot run with the software extended type %.1f ns, with the x87's %.1f ns, "
            "ratio software / x87: %.2f (the aim: 2 or less)\n",
            run_soft * 1e9, run_x87 * 1e9, run_soft / run_x87);
    const double soft = reporter.per_step("BM_BareStepSoftware");
    const double x87 = reporter.per_step("BM_BareStepX87");
    if (HAVE_X87 && soft > 0.0 && x87 > 0.0)
        std::printf(
            "bare step with every operation in the software extended type %.1f ns, in "
            "the x87's %.1f ns, ratio software / x87: %.2f\n",
            soft * 1e9, x87 * 1e9, soft / x87);
    const double own_call = reporter.per_step("BM_FunctionFormulas");
    const double x87_call = reporter.per_step("BM_FunctionFormulasX87");
    if (HAVE_X87 && own_call > 0.0 && x87_call > 0.0)
        std::printf(
            "\"sin(x)*y\" and \"exp(0-z)\" per function call: the program's own functions "
            "%.1f ns, the x87's library %.1f ns, ratio own / x87: %.2f (the aim: 1.5 or less)\n",
            own_call * 1e9, x87_call * 1e9, own_call / x87_call);
    for (const function_case& c : FUNCTION_CASES) {
        const double own = reporter.per_step(std::string("BM_Own/") + c.name);
        const double lib = reporter.per_step(std::string("BM_X87/") + c.name);
        if (own > 0.0 && lib > 0.0)
            std::printf("%s per call: own %.1f ns, the x87's library %.1f ns, ratio %.2f\n", c.name,
                        own * 1e9, lib * 1e9, own / lib);
    }
    return 0;
}
