// PNG snapshots of the menu and of the default plot: the indexed-colour writer against the
// former true-colour one, each writing a file as a headless run does.
//
// Prints the time per snapshot of each and the ratio of the new writer to the former one.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "driver/driver.h"
#include "driver/setup.h"
#include "expr/expr.h"
#include "host/snapshot.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "plot/plot.h"

namespace {

// The "Press Enter" wait at the end of the run gets Enter at once.
struct quiet_backend final : backend {
    void wait_input(input_wait) override { kbd_push(KEY_ENTER); }
    void poll_input() override {}
};

// The two screens a headless run saves most: the menu and the default plot.
struct screens {
    display_state menu{};
    display_state plot{};
    screens() {
        quiet_backend keys;
        display_reset();
        console_reset();
        machine_set_backend(&keys);
        ode_setup setup{};
        setup_defaults(setup);
        gfx_set_mode(MODE_TEXT);
        gfx_set_background(1);
        gfx_clear(0);
        draw_menu();
        menu = display();
        plot_scales scales{};
        prepare_run(setup);
        draw_plot_screen(setup, scales);
        euler_run(setup, scales);
        plot = display();
        free_tree(setup.f1_tree);
        free_tree(setup.f2_tree);
        free_tree(setup.f3_tree);
        machine_set_backend(nullptr);
    }
};

const screens& the_screens() {
    static const screens s;
    return s;
}

std::string bench_dir() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "euler3d-bench-XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr) std::abort();
        return t;
    }();
    return dir;
}

std::map<std::string, double>& seconds_per_snapshot() {
    static std::map<std::string, double> s;
    return s;
}

using writer = bool (*)(const display_state&, const std::string&, std::string&);

bool indexed(const display_state& d, const std::string& path, std::string& error) {
    return write_png_snapshot(d, path, error);
}

bool scaled_4x3(const display_state& d, const std::string& path, std::string& error) {
    return write_png_snapshot(d, 1280, 960, path, error);
}

void run(benchmark::State& state, const char* name, writer write, bool plot) {
    const display_state& d = plot ? the_screens().plot : the_screens().menu;
    const std::string path = bench_dir() + "/" + name + ".png";
    std::string error;
    for (auto _ : state)
        if (!write(d, path, error)) state.SkipWithError(error.c_str());
}

void BM_SnapshotTrueColourMenu(benchmark::State& s) {
    run(s, "truecolour-menu", write_png_truecolor_snapshot, false);
}
void BM_SnapshotIndexedMenu(benchmark::State& s) {
    run(s, "indexed-menu", indexed, false);
}
void BM_SnapshotTrueColourPlot(benchmark::State& s) {
    run(s, "truecolour-plot", write_png_truecolor_snapshot, true);
}
void BM_SnapshotIndexedPlot(benchmark::State& s) {
    run(s, "indexed-plot", indexed, true);
}
void BM_Snapshot1280x960Plot(benchmark::State& s) {
    run(s, "scaled-plot", scaled_4x3, true);
}
BENCHMARK(BM_SnapshotTrueColourMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotIndexedMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotTrueColourPlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotIndexedPlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot1280x960Plot)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per snapshot for the ratios printed at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One run's time, or the median of repeated ones.
        for (const Run& r : runs)
            if (!r.error_occurred && (r.aggregate_name.empty() || r.aggregate_name == "median"))
                seconds_per_snapshot()[r.run_name.function_name] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
};

void print_ratio(const char* what, const std::string& fresh, const std::string& former) {
    auto& s = seconds_per_snapshot();
    if (s.count(fresh) == 0 || s.count(former) == 0) return;
    std::printf("%-6s indexed %.3f ms, true colour %.3f ms: ratio %.3f\n", what, s[fresh] * 1e3,
                s[former] * 1e3, s[fresh] / s[former]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio("menu", "BM_SnapshotIndexedMenu", "BM_SnapshotTrueColourMenu");
    print_ratio("plot", "BM_SnapshotIndexedPlot", "BM_SnapshotTrueColourPlot");
    for (const char* name :
         {"truecolour-menu", "indexed-menu", "truecolour-plot", "indexed-plot", "scaled-plot"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(bench_dir() + "/" + name + ".png", ec);
        if (!ec) std::printf("%-16s %8ju bytes\n", name, static_cast<uintmax_t>(size));
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(bench_dir());
    return 0;
}
