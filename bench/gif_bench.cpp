// What the GIF of a run costs the run: the default 8000-step plot with the steps kept as the page
// keeps them, against the same with the GIF recorder in front of them (a frame every 160 steps,
// as the page and --gif make it, and a frame every step), the GIF finished each time.
//
// Prints the time of a run of each and the ratios to the run without the GIF, from the medians
// of repeated, interleaved runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "driver/setup.h"
#include "expr/expr.h"
#include "host/gif.h"
#include "host/trajectory.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/trace.h"
#include "plot/plot.h"

namespace {

struct quiet_backend final : backend {
    void wait_input(input_wait) override { kbd_push(KEY_ENTER); }
    void poll_input() override {}
};

// The steps kept as values, as the page keeps its runs.
struct kept_steps final : trace_sink {
    void run_begins() override { steps.clear(); }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        steps.push_back(trajectory_step_of(x, y, z, has_pixel, px, py));
    }
    std::vector<trajectory_step> steps;
};

// The plot screen of the defaults, drawn once; each run starts from the initial point on it.
struct plot_fixture {
    quiet_backend keys;
    ode_setup setup{};
    plot_scales scales{};
    display_state screen{};
    plot_fixture() {
        display_reset();
        console_reset();
        machine_set_backend(&keys);
        setup_defaults(setup);
        prepare_run(setup);
        draw_plot_screen(setup, scales);
        screen = display();
    }
    ~plot_fixture() {
        free_tree(setup.f1_tree);
        free_tree(setup.f2_tree);
        free_tree(setup.f3_tree);
        machine_set_backend(nullptr);
        trace_set_sink(nullptr);
    }
    void restart() {
        display() = screen;
        ++display().generation;
        setup.x = setup.x0;
        setup.y = setup.y0;
        setup.z = setup.z0;
    }
};

void BM_RunKept(benchmark::State& state) {
    plot_fixture f;
    kept_steps kept;
    trace_set_sink(&kept);
    for (auto _ : state) {
        f.restart();
        euler_run(f.setup, f.scales);
        benchmark::DoNotOptimize(kept.steps.data());
    }
}

// every: steps a frame.
void gif_run(benchmark::State& state, int every) {
    plot_fixture f;
    kept_steps kept;
    gif_recorder gif({every, GIF_DEFAULT_FPS}, &kept);
    trace_set_sink(&gif);
    size_t bytes = 0;
    for (auto _ : state) {
        f.restart();
        euler_run(f.setup, f.scales);
        gif.key_read_begins();  // the run has ended: its GIF is made whole
        bytes = gif.last_gif().size();
    }
    state.counters["gif_bytes"] = static_cast<double>(bytes);
}
void BM_RunKeptWithGif(benchmark::State& state) {
    gif_run(state, GIF_DEFAULT_EVERY);
}
void BM_RunKeptWithGifEveryStep(benchmark::State& state) {
    gif_run(state, 1);
}

BENCHMARK(BM_RunKept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunKeptWithGif)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunKeptWithGifEveryStep)->Unit(benchmark::kMicrosecond);

// Keeps the real time of a run of every benchmark (the median when repeated).
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !median.count(name))
                single[name] = run.GetAdjustedRealTime();
        }
    }
    double time(const std::string& name) const {
        if (auto m = median.find(name); m != median.end()) return m->second;
        if (auto s = single.find(name); s != single.end()) return s->second;
        return 0.0;
    }

  private:
    std::map<std::string, double> median, single;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) args.insert(args.end(), {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double kept = reporter.time("BM_RunKept");
    const double gif = reporter.time("BM_RunKeptWithGif");
    const double every = reporter.time("BM_RunKeptWithGifEveryStep");
    if (kept > 0.0 && gif > 0.0)
        std::printf("a run with its GIF (a frame every %d steps) takes %.2f times as long\n",
                    GIF_DEFAULT_EVERY, gif / kept);
    if (kept > 0.0 && every > 0.0)
        std::printf("a run with a GIF frame every step takes %.2f times as long\n", every / kept);
    return 0;
}
