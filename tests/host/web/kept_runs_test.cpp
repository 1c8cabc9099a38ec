// The page's kept runs: the settings and rows of the last runs, how each ended, and the
// trajectory file's text written in chunks, the same bytes as --trajectory writes.
#include "host/web/kept_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plot/plot.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// Both sinks hear the same run.
struct tee final : trace_sink {
    trace_sink* a;
    trace_sink* b;
    tee(trace_sink* first, trace_sink* second) : a(first), b(second) {}
    void run_begins() override {
        a->run_begins();
        b->run_begins();
    }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        a->step_done(x, y, z, has_pixel, px, py);
        b->step_done(x, y, z, has_pixel, px, py);
    }
};

std::string all_chunks(kept_runs::csv_cursor cursor, size_t room) {
    std::string out;
    std::vector<char> chunk(room);
    for (size_t n; (n = cursor.next(chunk.data(), room)) != 0;) {
        EXPECT_EQ(chunk[n - 1], '\n') << "a chunk ends with a whole row";
        out.append(chunk.data(), n);
    }
    return out;
}

// Runs the script with the store as the sink, as the page does: the running run ends where the
// program next waits, or where it ends.
program_run run_kept(ode_setup& setup, kept_runs& store, const std::string& script) {
    trace_set_sink(&store);
    program_run run = run_program(setup, script);
    trace_set_sink(nullptr);
    if (run.status == 2)
        store.program_waits();  // the script ran out at a key read
    else
        store.program_ends(run.status == 130);
    return run;
}

TEST(KeptRuns, TheCsvInChunksIsTheTrajectoryFileByteForByte) {
    char tmpl[] = "/tmp/euler3d-kept-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path path = dir / "trajectory.csv";
    std::string error;
    std::unique_ptr<trajectory_writer> writer = open_trajectory(path.string(), error);
    ASSERT_NE(writer, nullptr) << error;
    ode_setup setup{};
    kept_runs store(&setup);
    tee both(writer.get(), &store);
    trace_set_sink(&both);
    // A stopped run, a run of another size with colour, one in the oblique view.
    run_program(setup, "g{during 100}xs300\\n0.1\\ncg{Enter}v4\\ng");
    trace_set_sink(nullptr);
    release_trees(setup);
    ASSERT_TRUE(writer->flush(error)) << error;
    writer.reset();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    fs::remove_all(dir);

    ASSERT_EQ(store.runs().size(), 3u);
    for (const size_t room : {TRAJECTORY_ROW_MAX + 40, size_t{1000}, size_t{1} << 20})
        EXPECT_EQ(all_chunks(store.csv(0), room), file.str()) << "chunks of " << room;

    // One run's rows: the header, then the lines of its run.
    std::string second = TRAJECTORY_HEADER;
    std::istringstream lines(file.str());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("2,", 0) == 0) second += line + "\n";
    ASSERT_GT(second.size(), std::string(TRAJECTORY_HEADER).size());
    EXPECT_EQ(all_chunks(store.csv(store.runs()[1].id), 4096), second);

    // A run removed is in no CSV; an id that is not kept gives the header alone.
    const uint32_t first_id = store.runs()[0].id;
    EXPECT_TRUE(store.remove(first_id));
    EXPECT_FALSE(store.remove(first_id));
    EXPECT_EQ(store.find(first_id), nullptr);
    EXPECT_EQ(all_chunks(store.csv(0), 4096).find("\n1,"), std::string::npos);
    EXPECT_EQ(all_chunks(store.csv(first_id), 4096), TRAJECTORY_HEADER);
}

TEST(KeptRuns, EachRunKeepsItsSettingsAndHowItEnded) {
    const struct {
        const char* script;
        run_ending ending;
        long rows;  // -1: fewer than N, more than none
    } cases[] = {
        {"g", run_ending::finished, 8000},
        {"g{during 100}x", run_ending::stopped, 100},
        {"g{during 100}{Break}", run_ending::stopped, 100},
        {"fx\\n0\\n0\\ni1\\n0\\n0\\ng", run_ending::guard, -1},
        {"s0\\n0.01\\ng", run_ending::no_step, 0},
        {"f1/y\\n0\\n0\\ni1\\n0\\n0\\ng", run_ending::fault, 0},
    };
    for (const auto& c : cases) {
        ode_setup setup{};
        kept_runs store(&setup);
        run_kept(setup, store, c.script);
        release_trees(setup);
        ASSERT_EQ(store.runs().size(), 1u) << c.script;
        const kept_run& run = store.runs()[0];
        EXPECT_STREQ(run_ending_name(run.ending), run_ending_name(c.ending)) << c.script;
        if (c.rows >= 0)
            EXPECT_EQ(static_cast<long>(run.rows.size()), c.rows) << c.script;
        else
            EXPECT_TRUE(!run.rows.empty() && run.rows.size() < static_cast<size_t>(run.steps))
                << c.script << ": " << run.rows.size();
    }

    ode_setup setup{};
    kept_runs store(&setup);
    run_kept(setup, store,
             "tA \"title\" \\\\ "
             "\xcf\x80\\nfy\\n0-x\\n0\\ns300\\n0.01\\ni50\\n1\\n2\\nw60\\n70\\n0\\nv2\\ncg");
    release_trees(setup);
    ASSERT_EQ(store.runs().size(), 1u);
    const kept_run& run = store.runs()[0];
    EXPECT_EQ(run.number, 1);
    EXPECT_EQ(run.formulas[0], "y");
    EXPECT_EQ(run.formulas[1], "0-x");
    EXPECT_EQ(run.formulas[2], "0");
    EXPECT_EQ(run.steps, 300);
    EXPECT_EQ(run.step_h, 0.01f);
    EXPECT_EQ(run.start[0], 50.0f);
    EXPECT_EQ(run.start[1], 1.0f);
    EXPECT_EQ(run.start[2], 2.0f);
    EXPECT_EQ(run.half_widths[0], 60.0f);
    EXPECT_EQ(run.half_widths[1], 70.0f);
    EXPECT_EQ(run.half_widths[2], HALF_WIDTH_FALLBACK) << "the half-width the run used";
    EXPECT_EQ(run.view, '2');
    EXPECT_EQ(run.title, "A \"title\" \\ \xe3");  // pi is code 227
    EXPECT_EQ(store.json(),
              "[{\"id\":1,\"number\":1,\"formulas\":[\"y\",\"0-x\",\"0\"],\"steps\":300,"
              "\"stepH\":0.009999999776482582,\"start\":[50,1,2],\"halfWidths\":[60,70,0."
              "10000000149011612],"
              "\"view\":\"2\",\"title\":\"A \\\"title\\\" \\\\ \xcf\x80\",\"color\":false,"
              "\"rows\":300,\"ending\":\"finished\"}]");
    EXPECT_FALSE(run.color) << "c turned the colour by z off";
    EXPECT_EQ(run.rows.capacity(), 300u) << "one allocation of N rows";
    // The rows are the steps' values: the first is the start.
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows[0].x, 50.0f);
    EXPECT_EQ(run.rows[0].y, 1.0f);
}

TEST(KeptRuns, KeepsTheLastRunsAndTellsWhatHappens) {
    std::vector<std::pair<uint32_t, run_event>> events;
    ode_setup setup{};
    kept_runs store(&setup, [&](uint32_t id, run_event e) { events.emplace_back(id, e); });
    std::string script;
    const size_t runs = KEPT_RUNS_MAX + 2;
    for (size_t i = 0; i < runs; ++i) script += "g{during 5}x";
    run_kept(setup, store, script);
    release_trees(setup);

    ASSERT_EQ(store.runs().size(), KEPT_RUNS_MAX);
    EXPECT_EQ(store.dropped(), 2);
    EXPECT_EQ(store.runs().front().number, 3) << "the numbers count every run of the session";
    EXPECT_EQ(store.runs().back().number, static_cast<long>(runs));
    for (const kept_run& run : store.runs()) {
        EXPECT_EQ(run.rows.size(), 5u);
        EXPECT_EQ(run.ending, run_ending::stopped);
    }
    // Each run: begin, end; the third and fourth begin after the store dropped the first two.
    std::vector<std::pair<uint32_t, run_event>> expected;
    for (uint32_t id = 1; id <= runs; ++id) {
        if (id > KEPT_RUNS_MAX) expected.emplace_back(id - KEPT_RUNS_MAX, run_event::dropped);
        expected.emplace_back(id, run_event::begin);
        expected.emplace_back(id, run_event::end);
    }
    EXPECT_EQ(events, expected);

    // Rows pending are told once, for the running run only.
    kept_runs live(&setup);
    trace_run_begins({0.01f, {"x", "y", "z"}});
    EXPECT_EQ(live.take_rows_pending(), 0u);
    trace_set_sink(&live);
    trace_run_begins({0.01f, {"x", "y", "z"}});
    trace_step_done(1, 2, 3, false, 0, 0);
    trace_set_sink(nullptr);
    const uint32_t id = live.runs().back().id;
    EXPECT_EQ(live.take_rows_pending(), id);
    EXPECT_EQ(live.take_rows_pending(), 0u);
    EXPECT_EQ(live.runs().back().formulas[1], "y");
    live.program_waits();
    EXPECT_EQ(live.runs().back().ending, run_ending::stopped);
}

}  // namespace
