// The headless backend: when the keys of a script are typed, snapshots in memory and as
// numbered files, the end of the script, and the standard error copy.
#include "host/headless/headless.h"
#include "host/snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/display.h"
#include "machine/fpu.h"
#include "machine/heap.h"
#include "machine/process.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string row_text(const display_state& d, int row, int col, int length) {
    std::string text;
    for (int c = col; c < col + length; ++c) text += static_cast<char>(d.cells[row - 1][c - 1].ch);
    return text;
}

class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        gfx_set_mode(MODE_TEXT);
        machine_set_exit_hook(throw_exit);
        dir = fs::temp_directory_path() /
              ("euler3d-headless-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override {
        machine_set_backend(nullptr);
        machine_set_exit_hook(nullptr);
        console_reset();
        fs::remove_all(dir);
    }
    // Starts a headless backend on the script, keeping snapshots in memory.
    void start(const std::string& script, const std::string& snapshot_dir = "") {
        script_parse_result parsed = parse_key_script(script);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        headless_config config;
        config.keys = parsed.keys;
        config.snapshots = &snapshots;
        config.snapshot_dir = snapshot_dir;
        config.copy_stderr = false;
        config.stderr_capture = &captured;
        b = make_headless_backend(std::move(config));
        machine_set_backend(b.get());
    }
    // How many key tests a run makes until one finds a key (at most limit).
    static int tests_until_key(int limit = 1000) {
        for (int n = 1; n <= limit; ++n)
            if (con_kbhit()) return n;
        return -1;
    }

    fs::path dir;
    std::vector<display_state> snapshots;
    std::string captured;
    std::unique_ptr<backend> b;
};

TEST_F(Headless, KeysAreTypedOnlyWhenTheProgramWaits) {
    start("ab\\n{F1}");
    EXPECT_EQ(tests_until_key(50), -1);  // a run polling never gets an ordinary key
    EXPECT_EQ(con_getch(), 'a');
    EXPECT_EQ(con_getch(), 'b');
    EXPECT_EQ(con_getch(), KEY_ENTER);
    EXPECT_EQ(con_getch(), 0);
    EXPECT_TRUE(con_kbhit());  // the key's code waits in the queue: no second key typed
    EXPECT_EQ(con_getch(), KEY_F1);
}

TEST_F(Headless, DuringKeysArriveAtTheKeyTestAfterTheNthAndCountingRestarts) {
    start("{during 5}x{during 0}y{during 3}z{during 3}\\n{during 2}v");
    EXPECT_EQ(tests_until_key(), 6);  // after five steps
    EXPECT_EQ(con_getch(), 'x');
    EXPECT_EQ(tests_until_key(), 1);  // before the first step
    EXPECT_EQ(con_getch(), 'y');
    EXPECT_EQ(tests_until_key(), 4);
    EXPECT_EQ(con_getch(), 'z');
    // Two key tests, then a line read waits: the pending Enter is typed there, and the
    // count starts again from the wait.
    EXPECT_FALSE(con_kbhit());
    EXPECT_FALSE(con_kbhit());
    char line[8] = "x";
    con_read_line(line, sizeof line);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(tests_until_key(), 3);
    EXPECT_EQ(con_getch(), 'v');
}

TEST_F(Headless, APendingDuringKeyIsTypedWhenTheProgramWaits) {
    start("{during 100}y{during 3}z");
    EXPECT_FALSE(con_kbhit());
    EXPECT_EQ(con_getch(), 'y');  // the run ended before its 101st key test
    EXPECT_EQ(tests_until_key(), 4);
}

TEST_F(Headless, ScriptUsedUpEndsWithTwoAfterALastSnapshot) {
    start("a");
    EXPECT_EQ(con_getch(), 'a');
    gfx_text_position(3, 3);
    gfx_out_text("after the key");
    // A line read does not save a snapshot; the end does.
    EXPECT_EQ(exit_status_of([] {
                  char line[8];
                  con_read_line(line, sizeof line);
              }),
              EXIT_SCRIPT_USED_UP);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(row_text(snapshots[0], 3, 3, 13), std::string(13, ' '));
    EXPECT_EQ(row_text(snapshots[1], 3, 3, 13), "after the key");
    // The end is saved once, however often the ending is asked for.
    EXPECT_EQ(exit_status_of([] { machine_exit(0); }), 0);
    EXPECT_EQ(snapshots.size(), 2u);
}

TEST_F(Headless, EveryKeyReadSavesASnapshotBeforeTheKeyIsTaken) {
    start("xy");
    con_getch();
    gfx_out_text("1");
    con_getch();
    EXPECT_EQ(exit_status_of([] { con_getch(); }), EXIT_SCRIPT_USED_UP);
    ASSERT_EQ(snapshots.size(), 4u);  // three key reads and the end
    EXPECT_EQ(snapshots[0].cells[0][0].ch, ' ');
    EXPECT_EQ(snapshots[1].cells[0][0].ch, '1');
}

TEST_F(Headless, TheBreakKeyEndsTheProgramWith130) {
    start("{Break}");
    EXPECT_EQ(exit_status_of([] { con_getch(); }), EXIT_BREAK);
    EXPECT_EQ(snapshots.size(), 2u);  // the key read and the end

    console_reset();
    snapshots.clear();
    start("{during 3}{Break}");
    EXPECT_EQ(exit_status_of([] { tests_until_key(); }), EXIT_BREAK);
    EXPECT_EQ(snapshots.size(), 1u);
}

TEST_F(Headless, SnapshotFilesAreNumberedWithTextWhileInTextMode) {
    fs::create_directories(dir);
    start("ab", dir.string());
    con_getch();
    gfx_text_position(2, 4);
    gfx_out_text("second");
    con_getch();
    gfx_set_mode(MODE_GRAPHICS);
    EXPECT_EQ(exit_status_of([] { machine_exit(0); }), 0);

    const std::string png_signature = "\x89PNG\r\n\x1a\n";
    for (const char* name : {"0001.png", "0002.png", "0003.png"})
        EXPECT_EQ(file_text(dir / name).substr(0, 8), png_signature) << name;
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(file_text(dir / "0001.txt"), text_dump(snapshots[0]));
    EXPECT_EQ(file_text(dir / "0002.txt"), text_dump(snapshots[1]));
    EXPECT_NE(file_text(dir / "0002.txt"), file_text(dir / "0001.txt"));
    EXPECT_FALSE(fs::exists(dir / "0003.txt"));  // the graphics screen has no text file
    EXPECT_FALSE(fs::exists(dir / "0004.png"));
}

TEST_F(Headless, ASnapshotThatCannotBeWrittenEndsWith73AndSaysWhy) {
    fs::create_directories(dir);
    std::ofstream(dir / "plain-file") << "x";
    const fs::path bad = dir / "plain-file" / "sub";
    start("ab", bad.string());
    ::testing::internal::CaptureStderr();
    const int status = exit_status_of([] { con_getch(); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 73);
    const std::string file = (bad / "0001.png").string();
    const size_t at = err.find(file);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(file, at + 1), std::string::npos) << "said once: " << err;
    EXPECT_NE(err.find("Not a directory"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST_F(Headless, StandardErrorIsCapturedAndCopiedWithoutCarriageReturns) {
    headless_config config;
    config.stderr_capture = &captured;
    config.copy_stderr = true;
    b = make_headless_backend(std::move(config));
    machine_set_backend(b.get());
    ::testing::internal::CaptureStderr();
    con_write_stderr("log: SING error\r\n");
    con_write_stderr("\r\nsecond\r\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "log: SING error\n\nsecond\n");
    EXPECT_EQ(captured, "log: SING error\r\n\r\nsecond\r\n");
}

TEST_F(Headless, RepeatedMessagesAreCountedInTheCopyAtTheNextKeyReadAndAtTheEnd) {
    headless_config config;
    config.keys = parse_key_script("a").keys;
    config.stderr_capture = &captured;
    config.copy_stderr = true;
    b = make_headless_backend(std::move(config));
    machine_set_backend(b.get());
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) con_write_stderr("sqrt: DOMAIN error\r\n");
    EXPECT_EQ(con_getch(), 'a');
    for (int i = 0; i < 5; ++i) con_write_stderr("log: SING error\r\n");
    EXPECT_EQ(exit_status_of([] { machine_exit(0); }), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "sqrt: DOMAIN error\nsqrt: DOMAIN error (repeated 2 times)\n"
              "log: SING error\nlog: SING error (repeated 4 times)\n");
    EXPECT_EQ(captured.size(), 3 * 20 + 5 * 17u) << "the console's own copy keeps every one";
}

// The fixture that later tests drive the whole program with: how a run ends, what it keeps,
// and that the platform is left as a test without a run finds it.
TEST(ProgramRun, ReportsHowTheProgramEnded) {
    struct ending {
        const char* script;
        int status;
        size_t snapshots;
    };
    for (const ending& e : {ending{"q", 0, 2}, ending{"cc", 2, 4}, ending{"c{Break}", 130, 3},
                            ending{"s{Break}", 130, 2}}) {
        program_run run = run_program(e.script);
        EXPECT_EQ(run.status, e.status) << e.script;
        EXPECT_EQ(run.snapshots.size(), e.snapshots) << e.script;
        EXPECT_EQ(run.stderr_text, "") << e.script;
        EXPECT_EQ(run.exit_message, "") << e.script;
        EXPECT_EQ(machine_backend(), nullptr) << e.script;
    }
}

TEST(ProgramRun, AFaultIsSeenWithItsStandardErrorAndExitMessage) {
    ode_setup setup{};
    program_run run = run_program(setup, "s50\\n1e39\\n");
    EXPECT_EQ(run.status, 132);
    EXPECT_EQ(run.stderr_text, fp_fault_message(fp_fault::overflow));
    EXPECT_EQ(run.exit_message, "run-time error M6104: MATH\n- floating-point error: overflow");
    EXPECT_EQ(setup.steps, 50);
    EXPECT_EQ(setup.step_h, 0.005f);  // the value that overflowed was not stored
    // The screen at the end shows the message below the typed number.
    EXPECT_EQ(row_text(run.last(), 16, 1, 26), "run-time error M6104: MATH");
    release_trees(setup);
    // The next run starts afresh: no message is left over.
    EXPECT_EQ(run_program("q").exit_message, "");
}

TEST(ProgramRun, ReleaseTreesFreesWhatQuitDidNotGiveBack) {
    const long before = heap_live_blocks();
    {
        // A run stopped before its first step, then the script runs out: the trees are left.
        ode_setup setup{};
        program_run run = run_program(setup, "g{during 0}x");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(setup.f1_tree, nullptr);
        EXPECT_GT(heap_live_blocks(), before);
        release_trees(setup);
        EXPECT_EQ(setup.f1_tree, nullptr);
        EXPECT_EQ(heap_live_blocks(), before);
    }
    {
        // Quit gave them back already: releasing again frees nothing twice.
        ode_setup setup{};
        program_run run = run_program(setup, "g{during 0}xq");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(heap_live_blocks(), before);
        release_trees(setup);
        EXPECT_EQ(setup.f1_tree, nullptr);
        EXPECT_EQ(heap_live_blocks(), before);
    }
}

TEST(ProgramRun, AHeapLimitMakesTheCompilationFail) {
    ode_setup setup{};
    program_run run = run_program(setup, "g", 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.exit_message, "Insufficient memory!");
    release_trees(setup);
    void* block = heap_alloc(1);
    EXPECT_NE(block, nullptr) << "the limit ends with the run";
    heap_free(block);
}

}  // namespace
