// The options of the explorer on the command line: --rewrite, --usual and --fit, their values,
// their repeats and their statuses, and what --help says of every option.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// What one run of the program leaves behind. The status stays -1 unless the run ends by a normal
// exit, so a run that never started cannot match a row that expects 0 or 64.
struct result {
    int status = -1;
    std::string out;  // standard output and error
};

// Runs the program through the shell and waits for it to end. The shell splits args, so a formula
// with characters such as * or ( needs its own single quotes inside the string.
result run(const std::string& args) {
    // Both streams go into the one pipe, so an expected text of "" means silence on standard error
    // too. Input from /dev/null gives end of file at once, so a run cannot wait for a terminal.
    const std::string command = std::string(EULER3D_BINARY) + " " + args + " 2>&1 </dev/null";
    result r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    // The pipe is closed only after end of file: closing it sooner could lose output or end a
    // program that is still writing. The value is a wait status, not an exit code, hence the
    // macros below.
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(CommandLineTable, TheExplorersOptionsGetTheirStatusesAndOneLine) {
    const struct {
        const char* args;
        int status;
        // The whole output, compared byte for byte with its final newline.
        const char* out;
    } rows[] = {
        {"--rewrite 'x+0.2y'", 0, "x+0.2*y\n"},
        {"--rewrite '-x^2+3x*-y'", 0, "(-x^2)+(3*x)*(-y)\n"},
        {"--rewrite '10*(y-x)'", 0, "10*(y-x)\n"},
        {"--rewrite 'tanh(x)'", 64, "euler3d: no rewrite of tanh(x): the language has no 'tanh'\n"},
        {"--rewrite", 64,
         "euler3d: --rewrite comes first and takes one formula (see euler3d --help)\n"},
        {"--rewrite x y", 64,
         "euler3d: --rewrite comes first and takes one formula (see euler3d --help)\n"},
        {"--headless --rewrite x", 64,
         "euler3d: --rewrite comes first and takes one formula (see euler3d --help)\n"},
        {"--headless --usual --keys q", 64,
         "euler3d: --usual needs --formulas (see euler3d --help)\n"},
        {"--headless --usual --usual --formulas x y z --keys q", 64,
         "euler3d: give --usual only once (see euler3d --help)\n"},
        {"--headless --usual --formulas x 'cot(y)' z --keys q", 64,
         "euler3d: --usual: F2 = cot(y) has no rewrite: the language has no 'cot' (see euler3d "
         "--help)\n"},
        {"--headless --usual --formulas '2x' '-y' 'xy' --keys q", 0, ""},
        {"--headless --fit --fit --keys q", 64,
         "euler3d: give --fit only once (see euler3d --help)\n"},
        // A number beyond float32 ends the program when it is compiled: no rewrite, no fit.
        {"--rewrite 1000000000000000000000000000000000000000*x", 64,
         "euler3d: no rewrite of 1000000000000000000000000000000000000000*x: the number "
         "1000000000000000000000000000000000000000 is beyond the single-precision range: the "
         "program ends with the overflow fault when it compiles the formula\n"},
        {"--headless --fit --formulas x 1000000000000000000000000000000000000000 z --keys q", 64,
         "euler3d: --fit: F2: the number 1000000000000000000000000000000000000000 is beyond the "
         "single-precision range: the program ends with the overflow fault when it compiles the "
         "formula (see euler3d --help)\n"},
    };
    for (const auto& row : rows) {
        const result r = run(row.args);
        // The output goes into the message because a wrong status is mostly explained by what the
        // program printed. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(r.status, row.status) << row.args << ": " << r.out;
        EXPECT_EQ(r.out, row.out) << row.args;
    }
}

TEST(CommandLineTable, HelpNamesEveryOptionThatTheCommandLineTakes) {
    const result help = run("--help");
    ASSERT_EQ(help.status, 0);
    // The options the command line takes, each on a line of its own.
    for (const char* option :
         {"--window",      "--terminal", "--headless",  "--keys",          "--keys-file",
          "--record",      "--pace",     "--snapshots", "--snapshot-size", "--trajectory",
          "--explain",     "--rewrite",  "--help",      "--version",       "--formulas",
          "--usual",       "--fit",      "--steps",     "--step-size",     "--start",
          "--half-widths", "--view",     "--title",     "--colour"}) {
        // The newline and two spaces tie the match to the start of a line, and the space after the
        // name keeps a longer option from standing in: "--keys " is not found in "--keys-file".
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos)
            << option << " has no line of its own in --help";
    }
    // Every line fits 80 columns but the one of the exit statuses that always ran over.
    size_t start = 0, long_lines = 0;
    while (start < help.out.size()) {
        const size_t end = help.out.find('\n', start);
        // The newline is not counted: a line of 80 bytes passes and one of 81 is long.
        if (end - start > 80) ++long_lines;
        start = end + 1;
    }
    EXPECT_LE(long_lines, 1u);
}

}  // namespace
