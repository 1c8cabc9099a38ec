// The command line of the euler3d binary: headless runs, snapshots and the errors of bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Starts the built euler3d program as a child process and judges it from outside, by its exit
// status, its printed text and the files it leaves. The fixture sets a folder path for the running
// test, which serves for snapshots, key files or deliberately wrong paths. A test passes its
// options to the run helper and compares the returned status and text, and reads dumps back from
// the folder where the screen matters. A file the program is to read must exist before the run.
struct command_result {
    int status;
    std::string output;  // standard output and standard error together
};

// Runs the binary through the shell with no standard input and no display.
command_result run_euler3d(const std::string& args) {
    // Without the two display variables a run lacking --headless finds no display even on a
    // desktop, which the cases with status 69 rely on. The shell splits args into words, so a
    // value with special characters brings its own quotes, as '{Bogus}q' does. popen reads
    // standard output alone, hence the 2>&1 for the messages.
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + EULER3D_BINARY + " " +
                          args + " </dev/null 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    // pclose returns a wait status, not an exit code; anything but a normal exit becomes -1, which
    // no test expects.
    int raw = pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run side by side apart. The folder is cleared
        // but not created: the snapshot tests leave that to the program, the others create it
        // themselves.
        dir = fs::temp_directory_path() /
              ("euler3d-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(CommandLine, HeadlessQuitSavesTheMenuAndExitsZero) {
    command_result r = run_euler3d("--headless --keys q --snapshots " + dir.string());
    EXPECT_EQ(r.status, 0) << r.output;
    // The menu at its key read (0001), and the screen at the end (0002).
    EXPECT_TRUE(fs::exists(dir / "0001.png"));
    EXPECT_TRUE(fs::exists(dir / "0002.png"));
    EXPECT_FALSE(fs::exists(dir / "0003.png"));
    std::string text = read_file(dir / "0001.txt");
    std::istringstream rows(text);
    // One slot more than the 25 rows expected, so a 26th line is counted and fails the check too.
    std::string row[26];
    int count = 0;
    while (count < 26 && std::getline(rows, row[count])) ++count;
    ASSERT_EQ(count, 25);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(row[i].size(), 80u) << "row " << i + 1;
    EXPECT_EQ(row[1].substr(9, 14), "System of ODE:");
    EXPECT_EQ(row[3].substr(1, 25), "Press (f|s|i|w|v|t|c|g|q)");
    EXPECT_NE(row[24].substr(4).find_first_not_of(' '), std::string::npos);
    // The end screen is blank text: its dump is all blanks.
    std::string end = read_file(dir / "0002.txt");
    EXPECT_EQ(end.find_first_not_of(" \n"), std::string::npos);
}

TEST_F(CommandLine, ScriptUsedUpEndsWithTwo) {
    // Neither c quits, so the third key read finds the script empty and the status is 2 instead of
    // 0.
    command_result r = run_euler3d("--headless --keys cc --snapshots " + dir.string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(fs::exists(dir / "0004.png"));  // three key reads and the end
}

TEST_F(CommandLine, KeysFromAFile) {
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program starts.
    std::ofstream(dir / "keys.txt") << "c{F1}q";
    command_result r = run_euler3d("--headless --keys-file " + (dir / "keys.txt").string());
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(CommandLine, BadInputGetsAMessageAndAStatus) {
    fs::create_directories(dir);
    // A plain file where a folder is wanted, used below both as the snapshot folder itself and as
    // its parent.
    std::ofstream(dir / "plain-file") << "x";
    struct bad_case {
        std::string args;
        int status;
        std::string message;
    };
    const bad_case cases[] = {
        {"--bogus", 64, "unknown option '--bogus'"},
        {"--headless --keys", 64, "--keys needs a value"},
        {"--snapshots " + dir.string(), 64, "--snapshots needs --headless"},
        {"--keys q", 69, "--headless"},
        {"--headless --pace", 64, "--pace needs a positive whole number"},
        {"--headless --pace 0", 64, "--pace needs a positive whole number"},
        {"--headless --pace -5", 64, "--pace needs a positive whole number"},
        {"--headless --pace 4k", 64, "--pace needs a positive whole number"},
        {"--headless --pace 99999999999999999999", 64, "--pace needs a positive whole number"},
        {"--headless --keys-file " + (dir / "missing.txt").string(), 66,
         "cannot read the keys file"},
        {"--headless --keys '{Bogus}q'", 64, "bad key script"},
        {"--headless --keys q --snapshots " + (dir / "plain-file" / "sub").string(), 73,
         "snapshot folder"},
        {"--headless --keys q --snapshots " + (dir / "plain-file").string(), 73, "not a folder"},
        {"", 69, "--headless"},
    };
    for (const bad_case& c : cases) {
        command_result r = run_euler3d(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        // A sanitizer report fails the case even when status and message fit.
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    }
}

TEST_F(CommandLine, HelpAndVersion) {
    command_result help = run_euler3d("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--headless"), std::string::npos);
    EXPECT_NE(help.output.find("{during N}"), std::string::npos);
    command_result version = run_euler3d("--version");
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match at the very start alone.
    EXPECT_EQ(version.output.rfind("euler3d ", 0), 0u) << version.output;
}

}  // namespace
