// The trajectory file: one row per computed step, with the point bit for bit, the pixel and its
// colour as the screen shows them, and only whole rows when the file takes no more.
#include "host/trajectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/setup.h"
#include "host/headless/headless.h"
#include "host/snapshot.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/extended.h"
#include "machine/process.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

struct row {
    long run = 0, step = 0;
    double t = 0;
    std::string t_text;
    float x = 0, y = 0, z = 0;
    std::string x_text, y_text, z_text;
    std::optional<int> px, py, color;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

float to_float(const std::string& text) {
    float v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(r.ec, std::errc()) << text;
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    return v;
}

double to_double(const std::string& text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(r.ec, std::errc()) << text;
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    return v;
}

std::optional<int> to_int(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
}

struct csv {
    std::string header;
    std::vector<row> rows;
    bool whole_rows = true;  // every line complete, the last one ended
};

csv read_csv(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    csv out;
    out.whole_rows = !text.empty() && text.back() == '\n';
    std::istringstream lines(text);
    std::getline(lines, out.header);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = split(line);
        if (f.size() != 9) {
            out.whole_rows = false;
            continue;
        }
        row r;
        r.run = std::stol(f[0]);
        r.step = std::stol(f[1]);
        r.t_text = f[2];
        r.t = to_double(f[2]);
        r.x_text = f[3];
        r.y_text = f[4];
        r.z_text = f[5];
        r.x = to_float(f[3]);
        r.y = to_float(f[4]);
        r.z = to_float(f[5]);
        r.px = to_int(f[6]);
        r.py = to_int(f[7]);
        r.color = to_int(f[8]);
        out.rows.push_back(r);
    }
    return out;
}

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A program run with a trajectory file of its own.
class Trajectory : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "euler3d-trajectory-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        path = dir / "trajectory.csv";
    }
    void TearDown() override {
        trace_set_sink(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the script with the trajectory written; the file is complete afterwards.
    program_run run(ode_setup& setup, const std::string& script) {
        std::string error;
        std::unique_ptr<trajectory_writer> writer = open_trajectory(path.string(), error);
        EXPECT_NE(writer, nullptr) << error;
        if (!writer) return {};
        trace_set_sink(writer.get());
        program_run result = run_program(setup, script);
        trace_set_sink(nullptr);
        flush_error.clear();
        flushed = writer->flush(flush_error);
        return result;
    }
    csv run_and_read(const std::string& script) {
        ode_setup setup{};
        last_run = run(setup, script);
        release_trees(setup);
        EXPECT_TRUE(flushed) << flush_error;
        return read_csv(path);
    }
    fs::path dir, path;
    program_run last_run;
    bool flushed = false;
    std::string flush_error;
};

TEST_F(Trajectory, TheDefaultRunHasARowPerStepWithThePointBitForBit) {
    const csv t = run_and_read("g");
    EXPECT_EQ(t.header, "run,step,t,x,y,z,px,py,color");
    ASSERT_TRUE(t.whole_rows);
    ASSERT_EQ(t.rows.size(), 8000u);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        ASSERT_EQ(t.rows[i].run, 1);
        ASSERT_EQ(t.rows[i].step, static_cast<long>(i));
    }
    // The first row is the start point and its pixel on the screen: the viewport's pixel
    // (278, 171) and the viewport's corner (139, 0).
    EXPECT_EQ(t.rows[0].x_text + "," + t.rows[0].y_text + "," + t.rows[0].z_text, "1,1,-50");
    EXPECT_EQ(t.rows[0].px, 417);
    EXPECT_EQ(t.rows[0].py, 171);
    EXPECT_EQ(t.rows[0].color, 2);
    // Row k is the point after k steps: a run of k steps leaves it in the record.
    for (const int k : {1, 2, 3, 500, 7999}) {
        ode_setup setup{};
        run_program(setup, "s" + std::to_string(k) + "\\n.005\\ng");
        const row& r = t.rows[static_cast<size_t>(k)];
        EXPECT_TRUE(same_bits(r.x, setup.x) && same_bits(r.y, setup.y) && same_bits(r.z, setup.z))
            << "step " << k << ": " << r.x_text << "," << r.y_text << "," << r.z_text;
        release_trees(setup);
    }
    // t is the step times the float32 H, exactly, as the shortest text of that double.
    EXPECT_EQ(t.rows[0].t_text, "0");
    EXPECT_EQ(t.rows[1].t_text, "0.004999999888241291");
    for (const row& r : t.rows) {
        ASSERT_EQ(r.t, static_cast<double>(0.005f) * static_cast<double>(r.step)) << r.t_text;
        char shortest[32];
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, r.t).ptr;
        ASSERT_EQ(r.t_text, std::string(shortest, end));
    }
    // Each value is the shortest text that reads back to it.
    for (const row& r : t.rows)
        for (const auto& [text, value] :
             {std::pair{r.x_text, r.x}, std::pair{r.y_text, r.y}, std::pair{r.z_text, r.z}}) {
            char shortest[32];
            const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
            ASSERT_EQ(text, std::string(shortest, end));
        }
}

TEST_F(Trajectory, ARowsColourComesFromTheNextRowsZ) {
    // Each step draws the point it starts from in the colour of the z it reaches: row i's colour
    // is that of row i + 1's z, trunc((z + max z) * 9 / max z) in the extended format, 15 outside
    // 0 to 15. With max z 20 the Lorenz run also goes above and below the bands.
    for (const auto& [keys, max_z] :
         {std::pair{"g", 65.0f}, std::pair{"w65\\n65\\n20\\ng", 20.0f}}) {
        SCOPED_TRACE(keys);
        const csv t = run_and_read(keys);
        ASSERT_EQ(t.rows.size(), 8000u);
        std::map<int, int> seen;
        for (size_t i = 0; i + 1 < t.rows.size(); ++i) {
            using std::trunc;
            const extended m = max_z;
            const extended c = (extended(t.rows[i + 1].z) + m) * extended(9.0) / m;
            const int want = c >= extended(16) || c <= extended(-1)
                                 ? 15
                                 : static_cast<int>(static_cast<double>(trunc(c)));
            ASSERT_EQ(t.rows[i].color, want) << "row " << i << ", next z " << t.rows[i + 1].z_text;
            ++seen[want];
        }
        EXPECT_GT(seen.size(), 8u) << "the run goes through the colours";
    }
}

TEST_F(Trajectory, PixelsAndColoursAreThoseOfTheScreen) {
    // The plot screen without the trajectory, then with it.
    const display_state empty = run_program("s0\\n.005\\ng").last();
    const csv t = run_and_read("g");
    const display_state& plot = last_run.last();
    const int left = plot.vp_left, top = plot.vp_top;
    // The row that drew each pixel last gives the colour it has, at its place on the screen.
    std::map<std::pair<int, int>, int> last_colour;
    for (const row& r : t.rows) {
        ASSERT_TRUE(r.px && r.py && r.color) << "every step of the default run draws";
        last_colour[{*r.px, *r.py}] = *r.color;
    }
    for (const auto& [at, colour] : last_colour)
        EXPECT_EQ(plot.pixels[at.second][at.first], colour) << at.first << "," << at.second;
    // And every pixel the run changed in the plot area has a row.
    int changed = 0;
    for (int y = top; y <= plot.vp_bottom; ++y)
        for (int x = left; x <= plot.vp_right; ++x)
            if (plot.pixels[y][x] != empty.pixels[y][x]) {
                ++changed;
                EXPECT_EQ(last_colour.count({x, y}), 1u) << x << "," << y;
            }
    EXPECT_GT(changed, 1000);
}

TEST_F(Trajectory, StepsThatDrawNothingHaveEmptyPixelFields) {
    // Off the window at the start: clipped until the trajectory comes in.
    csv t = run_and_read("i100\\n0\\n0\\ng");
    ASSERT_EQ(t.rows.size(), 8000u);
    EXPECT_FALSE(t.rows[0].px || t.rows[0].py || t.rows[0].color);
    const display_state& plot = last_run.last();
    size_t drawn = 0;
    for (const row& r : t.rows) {
        EXPECT_EQ(r.px.has_value(), r.color.has_value());
        EXPECT_EQ(r.py.has_value(), r.color.has_value());
        if (!r.px) continue;
        ++drawn;
        EXPECT_TRUE(*r.px >= plot.vp_left && *r.px <= plot.vp_right) << *r.px;
        EXPECT_TRUE(*r.py >= plot.vp_top && *r.py <= plot.vp_bottom) << *r.py;
    }
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, t.rows.size());

    // A view that gives no pixel: every step is a row, none with a pixel.
    t = run_and_read("v5\\ng");
    ASSERT_EQ(t.rows.size(), 8000u);
    for (const row& r : t.rows) ASSERT_FALSE(r.px || r.py || r.color) << r.step;

    // Without colour every pixel is drawn in 15.
    t = run_and_read("cg");
    ASSERT_EQ(t.rows.size(), 8000u);
    for (const row& r : t.rows) ASSERT_EQ(r.color, 15) << r.step;
}

TEST_F(Trajectory, RunsAreNumberedAndEndWhereTheRunEnds) {
    // Stopped by a key after 100 steps, then a second, full run.
    csv t = run_and_read("g{during 100}xg");
    ASSERT_TRUE(t.whole_rows);
    ASSERT_EQ(t.rows.size(), 8100u);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(t.rows[i].run, 1);
    for (size_t i = 100; i < t.rows.size(); ++i) {
        ASSERT_EQ(t.rows[i].run, 2);
        ASSERT_EQ(t.rows[i].step, static_cast<long>(i - 100));
    }
    EXPECT_EQ(t.rows[100].t_text, "0") << "each run's time starts at 0";
    // Both runs start from the initial point and take the same steps.
    for (size_t i = 0; i < 100; ++i) {
        ASSERT_EQ(t.rows[i].x_text, t.rows[100 + i].x_text);
        ASSERT_EQ(t.rows[i].z_text, t.rows[100 + i].z_text);
    }

    // The time of another step size: the float32 nearest 0.1, times the step.
    t = run_and_read("s3\\n0.1\\ng");
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[1].t_text, "0.10000000149011612");
    EXPECT_EQ(t.rows[2].t_text, "0.20000000298023224");

    // A run that ends before its first step still counts.
    t = run_and_read("g{during 0}xg{during 3}x");
    ASSERT_EQ(t.rows.size(), 3u);
    for (const row& r : t.rows) EXPECT_EQ(r.run, 2);

    // A point that reaches the limit takes no more steps: the rows stop, the run goes on.
    ode_setup setup{};
    run(setup, "fx\\n0\\n0\\ni1\\n0\\n0\\ng");
    release_trees(setup);
    t = read_csv(path);
    ASSERT_FALSE(t.rows.empty());
    EXPECT_LT(t.rows.size(), 8000u);
    EXPECT_LT(t.rows.back().x, 5000.0f);
    EXPECT_GE(setup.x, 5000.0f);
    for (size_t i = 0; i < t.rows.size(); ++i) ASSERT_EQ(t.rows[i].step, static_cast<long>(i));
}

TEST_F(Trajectory, AFileThatTakesNoMoreKeepsWholeRowsAndEndsWith73) {
    // The file may not grow beyond a limit that falls inside a row of the second block.
    constexpr rlim_t LIMIT = 100000;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < LIMIT) GTEST_SKIP() << "file size limit";
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    ode_setup setup{};
    const program_run r = run(setup, "g");
    const std::string err = ::testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    release_trees(setup);

    EXPECT_EQ(r.status, TRAJECTORY_FAILED_STATUS);
    EXPECT_NE(err.find("cannot write the trajectory file " + path.string() + ": File too large"),
              std::string::npos)
        << err;
    EXPECT_FALSE(flushed) << "the failure stays";
    EXPECT_NE(flush_error.find("File too large"), std::string::npos) << flush_error;
    const csv t = read_csv(path);
    EXPECT_TRUE(t.whole_rows) << "no row cut in half";
    EXPECT_LE(fs::file_size(path), LIMIT);
    EXPECT_GT(t.rows.size(), 1000u) << "the rows written before stay";
    for (size_t i = 0; i < t.rows.size(); ++i) ASSERT_EQ(t.rows[i].step, static_cast<long>(i));
    EXPECT_LT(t.rows.size(), 8000u) << "the run ended there";
}

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

size_t lines_in(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

TEST_F(Trajectory, TheRowsAreInTheFileWhenTheProgramWaitsAndBeforeItEnds) {
    std::string error;
    std::unique_ptr<trajectory_writer> writer = open_trajectory(path.string(), error);
    ASSERT_NE(writer, nullptr) << error;
    std::vector<display_state> snapshots;
    headless_config config;
    config.keys = parse_key_script("ab\\n").keys;
    config.snapshots = &snapshots;
    config.copy_stderr = false;
    std::unique_ptr<backend> b =
        backend_with_trajectory(make_headless_backend(std::move(config)), *writer);
    display_reset();
    console_reset();
    machine_set_backend(b.get());
    machine_set_exit_hook(throw_exit);
    auto steps = [&](int n) {
        for (int i = 0; i < n; ++i) writer->step_done(1.0f, 2.0f, 3.0f, false, 0, 0);
    };
    writer->run_begins();
    steps(10);
    EXPECT_EQ(lines_in(path), 1u) << "rows wait in the buffer during a run";
    EXPECT_EQ(con_getch(), 'a');  // a key read
    EXPECT_EQ(lines_in(path), 11u);
    steps(5);
    char line[8];
    con_read_line(line, sizeof line);  // a line read
    EXPECT_EQ(lines_in(path), 16u);
    steps(2);
    EXPECT_EQ(exit_status_of([] { machine_exit(0); }), 0);  // the ending
    EXPECT_EQ(lines_in(path), 18u);
    EXPECT_EQ(snapshots.size(), 2u) << "the backend itself also ended: its last snapshot";
    machine_set_backend(nullptr);
    machine_set_exit_hook(nullptr);
}

TEST_F(Trajectory, AFileThatFailsAtTheEndingChangesTheStatusAfterTheBackendEnded) {
    std::string error;
    std::unique_ptr<trajectory_writer> writer = open_trajectory(path.string(), error);
    ASSERT_NE(writer, nullptr) << error;
    std::vector<display_state> snapshots;
    headless_config config;
    config.snapshots = &snapshots;
    config.copy_stderr = false;
    std::unique_ptr<backend> b =
        backend_with_trajectory(make_headless_backend(std::move(config)), *writer);
    display_reset();
    console_reset();
    machine_set_backend(b.get());
    machine_set_exit_hook(throw_exit);
    writer->run_begins();
    for (int i = 0; i < 1000; ++i) writer->step_done(1.5f, 2.0f, 3.0f, false, 0, 0);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    const int status = exit_status_of([] { machine_exit(0); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    machine_set_backend(nullptr);
    machine_set_exit_hook(nullptr);

    EXPECT_EQ(status, TRAJECTORY_FAILED_STATUS) << "a quit is no success when rows were lost";
    EXPECT_NE(err.find("cannot write the trajectory file"), std::string::npos) << err;
    EXPECT_EQ(snapshots.size(), 1u) << "the backend ended first";
    EXPECT_TRUE(read_csv(path).whole_rows);
    EXPECT_LE(fs::file_size(path), 2000u);
}

TEST_F(Trajectory, AFileThatCannotBeOpenedOrWrittenIsAnErrorAtOnce) {
    fs::create_directory(dir / "folder");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {{dir / "missing" / "t.csv", "No such file or directory"},
                 {dir / "folder", "Is a directory"},
                 {"/dev/full", "No space left on device"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(open_trajectory(c.path.string(), error), nullptr) << c.path;
        EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
