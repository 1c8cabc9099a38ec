// --fit: the half-widths from a run of the settings put the whole trajectory inside the frame,
// in every view, and fill a good part of it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the program headless through a shell, captures its standard error and exit status, and
// judges the fit from those and from the trajectory file. The first test has the file list the
// pixel of each step, splits its rows into fields and holds each pixel against the frame's bounds,
// view by view. The other two need no file: the messages and the status decide.
struct run_output {
    int status = -1;
    std::string stderr_text;
};

run_output run_headless(const std::string& args) {
    // The order of the redirections matters: 2>&1 first points the standard error at the pipe, and
    // only then does >/dev/null drop the standard output.
    const std::string command =
        std::string(EULER3D_BINARY) + " --headless " + args + " 2>&1 >/dev/null </dev/null";
    run_output r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.stderr_text.append(buf, n);
    const int raw = pclose(pipe);
    // A program ended by a signal has no exit status and gives -1, the same as a pipe that did not
    // open.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream in(row);
    std::string f;
    while (std::getline(in, f, ',')) out.push_back(f);
    // getline gives no field after a closing comma: "7," yields just "7". The empty one is added
    // here, so a row that ends in empty cells keeps its full count.
    if (!row.empty() && row.back() == ',') out.emplace_back();
    return out;
}

// The frame's inside on the 640 x 350 screen: x 182 to 638, y 1 to 347.
constexpr int LEFT = 182, RIGHT = 638, TOP = 1, BOTTOM = 347;

TEST(Fit, TheRoesslerSystemFitsTheFrameInEveryView) {
    const std::filesystem::path csv = std::filesystem::temp_directory_path() /
                                      ("euler3d-fit-" + std::to_string(::getpid()) + ".csv");
    for (const char view : {'1', '2', '3', '4'}) {
        // A file left from the view before would otherwise be read if this run wrote none.
        std::filesystem::remove(csv);
        const run_output r = run_headless(
            "--usual --formulas '-y-z' 'x+0.2y' '0.2+z(x-5.7)' --start 1,1,0 --step-size 0.02 "
            "--steps 8000 --fit --view " +
            std::string(1, view) + " --trajectory " + csv.string() + " --keys gqq");
        ASSERT_EQ(r.status, 0) << r.stderr_text;
        EXPECT_NE(r.stderr_text.find("euler3d: --fit: max x = "), std::string::npos)
            << r.stderr_text;
        std::ifstream in(csv);
        std::string row;
        std::getline(in, row);  // the header
        // Each extreme starts beyond the opposite edge of the screen, so the first pixel replaces
        // all four.
        int rows = 0, xmin = 640, xmax = -1, ymin = 350, ymax = -1;
        while (std::getline(in, row)) {
            const std::vector<std::string> f = fields(row);
            ASSERT_EQ(f.size(), 9u) << row;
            // This has to stop the test before std::stoi, which throws on an empty string.
            ASSERT_FALSE(f[6].empty() || f[7].empty()) << "view " << view << ": no pixel: " << row;
            const int px = std::stoi(f[6]), py = std::stoi(f[7]);
            EXPECT_TRUE(px >= LEFT && px <= RIGHT && py >= TOP && py <= BOTTOM)
                << "view " << view << ": outside the frame: " << row;
            xmin = std::min(xmin, px), xmax = std::max(xmax, px);
            ymin = std::min(ymin, py), ymax = std::max(ymax, py);
            ++rows;
        }
        EXPECT_EQ(rows, 8000) << "view " << view;
        // Both end pixels count, so the frame is 457 columns by 347 rows, and 0.6 of it means at
        // least 275 columns or 209 rows. The larger share decides, as a flat or narrow figure can
        // fill only one direction.
        const double width_used = (xmax - xmin + 1) / double(RIGHT - LEFT + 1);
        const double height_used = (ymax - ymin + 1) / double(BOTTOM - TOP + 1);
        EXPECT_GE(std::max(width_used, height_used), 0.6)
            << "view " << view << ": " << width_used << " of the width, " << height_used
            << " of the height";
    }
    std::filesystem::remove(csv);
}

// With x' = 1 and H = 0.25, x goes 0, 0.25, 0.5: steps 0 and 1 complete, and step 2 divides by
// zero, hence 2 points. The keys hold no g, so the faulting run is the fit's own and the program
// still quits with status 0.
TEST(Fit, ARunThatFaultsFitsThePointsBeforeTheFault) {
    const run_output r = run_headless(
        "--formulas 1 '1/(x-0.5)' 0 --start 0,0,0 --steps 10 --step-size .25 --fit --keys q");
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("for the 2 points of the run"), std::string::npos)
        << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("up to the fault that ended it"), std::string::npos)
        << r.stderr_text;
    // The fit says nothing of the fault itself: no message of the program's is shown.
    EXPECT_EQ(r.stderr_text.find("run-time error"), std::string::npos) << r.stderr_text;
}

TEST(Fit, FitAndHalfWidthsExcludeEachOther) {
    const run_output r = run_headless("--fit --half-widths 1,1,1 --keys q");
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.stderr_text,
              "euler3d: --fit and --half-widths exclude each other (see euler3d --help)\n");
}

}  // namespace
