// The command line of the euler3d binary: headless runs, snapshots and the errors of bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/endings.h"
#include "support/png_file.h"
#include "support/sanitizer.h"
#include "support/shell_run.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch path of its own and clears it before and after the test. The folder
// itself is not created here: tests that put files in it call create_directories first, while a
// test that just passes the path to --snapshots leaves making it to the program.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart, and the test name
        // keeps the tests of one process apart.
        dir = fs::temp_directory_path() /
              ("euler3d-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run with the same process id may have left files here, and tests that list or
        // count files would see them. remove_all on a path that does not exist is no error.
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
    // One slot more than the 25 rows expected: a 26th line then makes count 26 and fails the
    // check, while the bound in the loop keeps a longer file from writing past the array.
    std::string row[26];
    int count = 0;
    while (count < 26 && std::getline(rows, row[count])) ++count;
    // An ASSERT, because the substr calls below throw when their start lies past the end of a row,
    // as it would in a row that was never filled.
    ASSERT_EQ(count, 25);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(row[i].size(), 80u) << "row " << i + 1;
    EXPECT_EQ(row[1].substr(9, 14), "System of ODE:");
    EXPECT_EQ(row[3].substr(1, 25), "Press (f|s|i|w|v|t|c|g|q)");
    // The last row must hold something other than blanks after its first four columns; its wording
    // is left open.
    EXPECT_NE(row[24].substr(4).find_first_not_of(' '), std::string::npos);
    // The end screen is blank text: its dump is all blanks.
    std::string end = read_file(dir / "0002.txt");
    // The line end is in the set because the rows of the dump are separated by it; with a blank
    // alone, the first row's end would count as text.
    EXPECT_EQ(end.find_first_not_of(" \n"), std::string::npos);
}

TEST_F(CommandLine, ScriptUsedUpEndsWithTwo) {
    // The script holds two keys, so the third key read finds nothing. That gives status 2, where a
    // script that reaches q gives 0.
    command_result r = run_euler3d("--headless --keys cc --snapshots " + dir.string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(fs::exists(dir / "0004.png"));  // three key reads and the end
}

TEST_F(CommandLine, KeysFromAFile) {
    fs::create_directories(dir);
    // The stream is a temporary that ends with this statement, so the keys are flushed and closed
    // before the program starts and reads them. {F1} puts a named key between two plain ones;
    // status 0 shows that the q after it was still reached.
    std::ofstream(dir / "keys.txt") << "c{F1}q";
    command_result r = run_euler3d("--headless --keys-file " + (dir / "keys.txt").string());
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(CommandLine, BadInputGetsAMessageAndAStatus) {
    fs::create_directories(dir);
    // A regular file where a folder is expected. The table uses it both as the snapshot folder
    // itself and as the parent of one, which fail with different messages.
    std::ofstream(dir / "plain-file") << "x";
    // The message is a piece that must occur somewhere in the output, not the whole of it.
    struct bad_case {
        std::string args;
        int status;
        std::string message;
    };
    // In these rows 64 goes with a command line or script that is wrong in itself, 66 with a keys
    // file that cannot be read, 69 with a run that lacks --headless, and 73 with an output that
    // cannot be made or written. /dev/zero never ends, so its row can finish only if reading stops
    // at the length limit. The pace of twenty nines does not fit in 64 bits and has to be refused
    // like the other bad values.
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
        // Keys files that are no files, or far too long.
        {"--headless --keys-file " + dir.string(), 66,
         "cannot read the keys file '" + dir.string() + "': Is a directory"},
        {"--headless --keys-file ''", 66, "cannot read the keys file '': No such file"},
        {"--headless --keys-file /dev/zero", 64, "is longer than 4 MB"},
        {"--headless --keys '{" + std::string(5000, 'x') + "}'", 64,
         "unknown key name '{" + std::string(39, 'x') + "...'"},
        // Picture sizes.
        {"--headless --keys q --snapshot-size 1280x960", 64, "--snapshot-size needs --snapshots"},
        {"--headless --keys q --snapshots " + dir.string() + " --snapshot-size", 64,
         "--snapshot-size needs a size"},
        {"--headless --keys q --snapshots " + dir.string() + " --snapshot-size 1280", 64,
         "such as 1280x960"},
        {"--headless --keys q --snapshots " + dir.string() + " --snapshot-size 0x960", 64,
         "such as 1280x960"},
        {"--headless --keys q --snapshots " + dir.string() + " --snapshot-size 99999x960", 64,
         "such as 1280x960"},
        {"--headless --keys q --snapshots " + dir.string() + " --snapshot-size 12a0x960", 64,
         "such as 1280x960"},
        // Trajectory files.
        {"--headless --keys q --trajectory", 64, "--trajectory needs a file"},
        {"--headless --keys q --trajectory a.csv --trajectory b.csv", 64, "only once"},
        {"--headless --keys q --trajectory " + (dir / "no-such" / "t.csv").string(), 73,
         "cannot open the trajectory file " + (dir / "no-such" / "t.csv").string() +
             ": No such file or directory"},
        {"--headless --keys q --trajectory " + dir.string(), 73, "Is a directory"},
        {"--headless --keys q --trajectory /dev/full", 73, "No space left on device"},
        // Options given twice: the keys, the trajectory and these may be given once only.
        {"--headless --keys q --pace 5 --pace 6", 64, "give --pace only once"},
        {"--headless --keys q --snapshots " + dir.string() + " --snapshots " + dir.string(), 64,
         "give --snapshots only once"},
        {"--headless --keys q --snapshots " + dir.string() +
             " --snapshot-size 2x2 --snapshot-size 2x2",
         64, "give --snapshot-size only once"},
    };
    // The checks are EXPECTs and print the arguments, so one failing row is named and the rows
    // after it still run.
    for (const bad_case& c : cases) {
        command_result r = run_euler3d(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        // An instrumented build could print the right message and a sanitizer report as well; this
        // catches the report.
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
        // The script with a key name of 5000 characters is the hard case: echoed in full it would
        // break this limit, so its expected message cuts the name after the brace and 39 letters.
        EXPECT_LT(r.output.size(), 400u) << "a message of readable length: " << r.output;
    }
}

TEST_F(CommandLine, ASnapshotFolderHoldingAnyNameIsWritable) {
    // A folder whose contents happen to use the names a fixed probe would.
    fs::create_directories(dir / ".euler3d-probe");
    // Both names are taken by folders, so creating a plain file under either name would fail.
    fs::create_directories(dir / ".euler3d-probe-XXXXXX");
    command_result r = run_euler3d("--headless --keys q --snapshots " + dir.string());
    EXPECT_EQ(r.status, 0) << r.output;
    // The second picture is the one of the end screen, so the run went all the way through and did
    // not stop at the check of the folder.
    EXPECT_TRUE(fs::exists(dir / "0002.png"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // directory_iterator gives entries in no fixed order. Sorted by bytes, the names that start
    // with a dot come before those that start with a digit, and the shorter probe name before the
    // longer one it begins.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".euler3d-probe", ".euler3d-probe-XXXXXX",
                                               "0001.png", "0001.txt", "0002.png", "0002.txt"}))
        << "nothing else is left behind";
}

TEST_F(CommandLine, MemoryThatRunsOutEndsWithAMessageAnd71) {
#if defined(EULER3D_ASAN)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    fs::create_directories(dir);
    // Four million keys are still within the 4 MB a keys file may have, so it is the memory that
    // stops this run and not the check of the length.
    std::ofstream(dir / "keys.txt") << std::string(4000000, 'c');
    // The smallest address space in which the program starts: a 4 MB script does not fit.
    for (const int kb : {30000, 40000, 60000, 80000, 120000}) {
        // ulimit -v counts in kilobytes and binds the shell that sets it and the programs started
        // from there, so the test process keeps its own address space.
        const std::string limit = "ulimit -v " + std::to_string(kb) + "; ";
        // A trial with a script of one key. If even that fails under this limit, the program
        // cannot start at all and the limit says nothing about the long script, so the next larger
        // one is tried.
        if (run_shell(limit + EULER3D_BINARY + " --headless --keys q >/dev/null 2>&1").status != 0)
            continue;
        const command_result r = run_shell(limit + EULER3D_BINARY + " --headless --keys-file " +
                                           (dir / "keys.txt").string() + " 2>&1 </dev/null");
        EXPECT_EQ(r.status, 71) << r.output;
        // The whole output is compared: the one message, with nothing of an uncaught exception or
        // a shell's crash notice around it.
        EXPECT_EQ(r.output, "euler3d: out of memory\n");
        // The first limit that lets the program start decides. A larger one might have room for
        // the long script, and the run would then end in another way.
        return;
    }
    // Reached when the trial run failed under every limit of the list, so that this does not pass
    // for a success.
    GTEST_SKIP() << "the program does not start in any of the address space limits";
#endif
}

// Splits a text at its line ends, which are dropped. A final line end adds no empty line, so
// "a\nb\n" gives two lines, and so does "a\nb"; an empty text gives none. Callers that care
// whether the last row is complete therefore look at the last character themselves.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(CommandLine, TrajectoryFilesAndStandardOutput) {
    fs::create_directories(dir);
    const std::string csv = (dir / "t.csv").string();
    // The script has just the key g, so the run uses the settings the program starts with, and the
    // keys are used up when it is over, hence status 2.
    command_result r = run_euler3d("--headless --keys g --trajectory " + csv);
    EXPECT_EQ(r.status, 2) << r.output;
    std::vector<std::string> rows = lines_of(read_file(csv));
    // The header and 8000 rows, for steps 0 to 7999. It is an ASSERT because rows[0] and rows[1]
    // are read next.
    ASSERT_EQ(rows.size(), 8001u);
    EXPECT_EQ(rows[0], "run,step,t,x,y,z,px,py,color");
    // The first row is the start itself, before any step: run 1, step 0, time 0, at the point (1,
    // 1, -50).
    EXPECT_EQ(rows[1], "1,0,0,1,1,-50,417,171,2");

    // On the standard output, with nothing else there.
    r = run_shell(std::string(EULER3D_BINARY) + " --headless --keys g --trajectory - 2>/dev/null");
    EXPECT_EQ(r.status, 2);
    // Byte for byte the same as the file of the run before. The messages went to /dev/null, so
    // whatever else turned up here was written to the standard output among the rows.
    EXPECT_EQ(r.output, read_file(csv));

    // A fault part-way: the rows of the steps before it are all there.
    r = run_euler3d(
        "--headless --keys 'f1\\n1/(x-0.5)\\n0\\ni0\\n0\\n0\\ns10\\n.25\\ng' "
        "--trajectory " +
        csv);
    EXPECT_EQ(r.status, 131) << r.output;
    rows = lines_of(read_file(csv));
    // The header and the rows of steps 0 and 1. From (0, 0, 0) with step .25, x grows by .25 * 1
    // and y by .25 * 1/(0-0.5) = -0.5, which is the row checked below. At step 2 x is 0.5, the
    // second formula divides by 0, and that step gets no row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].substr(0, 12), "1,0,0,0,0,0,");
    EXPECT_EQ(rows[2].substr(0, 21), "1,1,0.25,0.25,-0.5,0,");  // the next step divides by 0

    // A file that cannot be made stops the program before it starts: no snapshot is saved.
    r = run_euler3d("--headless --keys q --snapshots " + (dir / "shots").string() +
                    " --trajectory " + (dir / "missing" / "t.csv").string());
    EXPECT_EQ(r.status, 73) << r.output;
    EXPECT_FALSE(fs::exists(dir / "shots" / "0001.png"));
}

TEST_F(CommandLine, RepeatedMessagesAreFoldedOnStandardError) {
    // The redirections work from left to right: standard error first goes where the standard
    // output points, which is captured, and then the standard output is dropped. Swapped, both
    // would go to /dev/null and the output would be empty.
    const command_result r = run_shell(std::string(EULER3D_BINARY) +
                                       " --headless --keys 'fsqrt(x)\\n0\\n0\\ni-5\\n0\\n0\\ngqq' "
                                       "2>&1 >/dev/null </dev/null");
    EXPECT_EQ(r.status, 0);
    // The start has x = -5, and the error comes once in each of the 8000 steps: the first is
    // printed, with one line on where it came from, and the other 7999 are folded into a count.
    EXPECT_EQ(r.output,
              "sqrt: DOMAIN error\neuler3d: sqrt: DOMAIN error came in run 1, step 0, evaluating "
              "F1 = sqrt(x) (said once a run)\nsqrt: DOMAIN error (repeated 7999 times)\n");
}

// The pixels that differ between two pictures of the same size, right of the panel: their
// bounding box's width and height.
std::pair<int, int> changed_extent(const png_file& a, const png_file& b) {
    // The bounds start inside out, so the first differing pixel sets all four. If no pixel
    // differs, the width comes out as -1 - INT32_MAX + 1, a large negative number that still fits
    // in an int, and a caller's lower bound on the width fails as it should.
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    // The scan leaves out the left three tenths, 192 columns of 640 or 384 of 1280. Both pictures
    // must have the same size, since b is read at the coordinates of a.
    for (int y = 0; y < static_cast<int>(a.height); ++y)
        for (int x = static_cast<int>(a.width * 3 / 10); x < static_cast<int>(a.width); ++x)
            if (a.at(x, y) != b.at(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Both bounds belong to the box, hence the added 1: columns 200 to 209 are 10 wide.
    return {right - left + 1, bottom - top + 1};
}

TEST_F(CommandLine, ASnapshotSizeOf4To3ShowsACircleAsTheOldScreenDid) {
    // One turn of a circle of radius 50, and the same screen without it.
    fs::create_directories(dir);
    // The system x' = y, y' = -x, z' = 0 from (50, 0, 0), which turns around the origin at
    // distance 50. Each \\n reaches the program as a backslash and an n, its way of writing Enter
    // in a script.
    const std::string circle = "fy\\n0-x\\n0\\ni50\\n0\\n0\\n";
    // Runs the circle with the given number of steps and returns the final picture. 1257 steps of
    // .005 cover a time of 6.285, just over one full turn of 2 pi; 0 steps leave the curve out.
    auto last_picture = [&](const std::string& steps, const std::string& size) {
        // Steps and size together name the folder, so the four calls write to four different ones:
        // "01280x960", "12571280x960", "0" and "1257".
        const fs::path shots = dir / (steps + size);
        const command_result r =
            run_euler3d("--headless --keys '" + circle + "s" + steps + "\\n.005\\ng' --snapshots " +
                        shots.string() + (size.empty() ? "" : " --snapshot-size " + size));
        EXPECT_EQ(r.status, 2) << r.output;
        // The sixth picture is the last: one at each key read for f, i, s and g, one at the read
        // that finds the script used up, and one at the end.
        return read_png(shots / "0006.png");
    };
    // Each size is drawn with and without the curve, because axes and texts are on the screen too;
    // comparing the two pictures leaves the curve alone.
    const png_file big_empty = last_picture("0", "1280x960");
    const png_file big = last_picture("1257", "1280x960");
    const png_file own_empty = last_picture("0", "");
    const png_file own = last_picture("1257", "");
    ASSERT_TRUE(big.ok && big_empty.ok && own.ok && own_empty.ok);
    ASSERT_EQ(big.width, 1280u);
    ASSERT_EQ(big.height, 960u);
    ASSERT_EQ(own.width, 640u);
    ASSERT_EQ(own.height, 350u);
    const auto [w, h] = changed_extent(big, big_empty);
    const auto [w0, h0] = changed_extent(own, own_empty);
    // Guards the division below, and fails when the pictures do not differ, since changed_extent
    // then gives a negative width.
    ASSERT_GT(w, 500);
    // The old screen at 4:3 made each pixel 480/350 times as tall as wide.
    const double shape = static_cast<double>(h) / w;
    // The box from the 640x350 picture is brought to 4:3 by stretching its height by 480/350,
    // about 1.371. The large picture must show the same proportion to within one percent.
    const double shape_at_4_to_3 = (h0 * 480.0 / 350.0) / w0;
    EXPECT_NEAR(shape / shape_at_4_to_3, 1.0, 0.01) << w << "x" << h << " vs " << w0 << "x" << h0;
    // A true circle: the view's two scales give 176/248 of the width, times 480/350.
    EXPECT_NEAR(shape / (176.0 / 248.0 * 480.0 / 350.0), 1.0, 0.01) << w << "x" << h;
}

// Starts the binary with these arguments, standard streams on /dev/null and the fatal signals
// at their default action; the process id, or -1.
pid_t spawn_euler3d(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv takes pointers to writable characters, so the path is copied into a string that lives
    // until the spawn is done.
    std::string binary = EULER3D_BINARY;
    argv.push_back(binary.data());
    // The pointers in argv point into these copies, so the vector must not change after the loop
    // that collects them.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    // A signal that the test process ignores would stay ignored in the program it starts, and a
    // test that sends it would wait for nothing. Setting each one back to its default rules that
    // out.
    for (const int sig : endings_fatal_signals()) sigaddset(&defaults, sig);
    // Blocked signals are inherited as well; with an empty mask none of them is held back in the
    // child.
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags posix_spawn takes no notice of the default set and the mask prepared
    // above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawn reports failure by its return value and may leave anything in pid then, so pid
    // is set to -1 again for the callers, who check for a positive id.
    if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Sends sig to a child of spawn_euler3d and waits for its end; gives its wait status.
int kill_and_wait(pid_t pid, int sig) {
    // A child that has already ended stays in the process table until it is waited for, so its id
    // cannot have passed to another process and the signal cannot hit a stranger.
    kill(pid, sig);
    int raw = 0;
    EXPECT_EQ(waitpid(pid, &raw, 0), pid);
    return raw;
}

// Whether sig ended the child; one that had finished first must have run out of keys (2).
bool ended_by(int raw, int sig) {
    if (WIFSIGNALED(raw)) {
        // Ending by a different signal, say a crash while handling this one, is a failure, though
        // it still counts as killed.
        EXPECT_EQ(WTERMSIG(raw), sig);
        return true;
    }
    // Finishing before the signal came is allowed, since the moment is a matter of timing. Any
    // other exit status would mean that the program ended through an error.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
    return false;
}

TEST_F(CommandLine, ARunKilledWhileItSavesSnapshotsLeavesNoTemporaryFile) {
    fs::create_directories(dir);
    const fs::path keys = dir / "keys.txt";
    // A long script of menu keys: the program takes a snapshot at each key read and so spends most
    // of its life saving files, which is when the signal should come.
    std::ofstream(keys) << std::string(3000, 'c');
    int killed = 0;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        for (const int ms : {20, 60, 100, 150, 220, 300}) {
            SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(ms) + " ms");
            const fs::path shots =
                dir / ("shots-" + std::to_string(sig) + "-" + std::to_string(ms));
            const pid_t pid =
                spawn_euler3d({"--headless", "--keys-file", keys.string(), "--snapshots", shots});
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            // Three signals at six moments make 18 runs; those that the signal ended are counted
            // for the check after the loops.
            if (ended_by(kill_and_wait(pid, sig), sig)) ++killed;
            std::vector<std::string> left;
            int last = 0;
            if (fs::exists(shots))
                for (const auto& e : fs::directory_iterator(shots)) {
                    const std::string name = e.path().filename();
                    if (name.find(".tmp.") != std::string::npos) left.push_back(name);
                    // Eight characters ending in .png leave four for the number, so 0012.png gives
                    // 12. The length is checked first because stoi throws on text that is no
                    // number.
                    if (name.size() == 8 && name.ends_with(".png"))
                        last = std::max(last, std::stoi(name.substr(0, 4)));
                }
            // front() on an empty vector would be an error, but the message after the check is
            // evaluated only when the check has failed, and then there is an element.
            EXPECT_TRUE(left.empty()) << left.front();
            // Every snapshot it saved is whole.
            if (last > 0) {
                char name[16];
                // The picture with the highest number is the one being saved nearest to the
                // signal, so it is the likeliest to be cut short.
                std::snprintf(name, sizeof name, "%04d.png", last);
                EXPECT_TRUE(read_png(shots / name).ok) << name;
            }
        }
    // Without this the test would pass on a machine where each run ends, or has not yet begun to
    // save, before its signal; at least 10 of the 18 must have been killed.
    EXPECT_GT(killed, 9) << "most runs were still saving snapshots when the signal came";
}

// Runs a shell script in a mount namespace of its own, with a tmpfs of this size at mount_point;
// false when that cannot be set up here. A user who is not root gets a user namespace as well
// (-r), where the kernel allows one.
bool run_on_tiny_filesystem(const fs::path& mount_point, const std::string& size,
                            const std::string& script, command_result& result) {
    // Mounting needs privileges: root needs just a mount namespace, while another user first
    // becomes root inside a user namespace.
    const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -Urm";
    // Status 77 is set aside for a failed mount, so the script should not end with it. The script
    // stands between single quotes and so must hold none itself; callers use double quotes. The
    // mount is private and goes away with the namespace, so whatever a test wants to look at later
    // has to be copied elsewhere by the script.
    const std::string command =
        unshare + " --propagation private sh -c 'mount -t tmpfs -o size=" + size + " tmpfs " +
        mount_point.string() + " 2>/dev/null || exit 77; " + script + "' </dev/null 2>&1";
    result = run_shell(command);
    // A failure of unshare itself shows by its name in the output, as the script has not run then.
    // The program's own status is not looked at here; the scripts write it to a file.
    return result.status != 77 && result.output.find("unshare:") == std::string::npos;
}

TEST_F(CommandLine, AFullDiskEndsWith73AndKeepsWholeFilesOnly) {
    // Two folders: disk gets the small file system mounted on it, and out stays on the ordinary
    // one, where the status, the messages and the copies survive the namespace.
    fs::create_directories(dir / "disk");
    fs::create_directories(dir / "out");
    std::ofstream(dir / "keys.txt") << std::string(300, 'c');
    const std::string bin = EULER3D_BINARY;
    const std::string disk = (dir / "disk").string(), out = (dir / "out").string();
    // Snapshots: the run stops at the first one that does not fit.
    command_result r;
    // The messages go to out and not to the full disk, where they could be lost. The status is
    // saved straight after the program, before cp replaces it, and cp then brings the snapshots
    // out before the mount disappears.
    if (!run_on_tiny_filesystem(dir / "disk", "256k",
                                bin + " --headless --keys-file " + (dir / "keys.txt").string() +
                                    " --snapshots " + disk + "/shots 2>" + out +
                                    "/stderr; echo $? >" + out + "/status; cp -a " + disk +
                                    "/shots " + out + "/",
                                r))
        GTEST_SKIP() << "no tmpfs can be mounted here: " << r.output;
    EXPECT_EQ(read_file(dir / "out" / "status"), "73\n") << r.output;
    const std::string err = read_file(dir / "out" / "stderr");
    EXPECT_NE(err.find("cannot write " + disk + "/shots/"), std::string::npos) << err;
    EXPECT_NE(err.find(": No space left on device"), std::string::npos) << err;
    int pictures = 0;
    for (const auto& e : fs::directory_iterator(dir / "out" / "shots")) {
        const std::string name = e.path().filename();
        // The picture that did not fit must not leave its unfinished file under a temporary name.
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
        if (name.ends_with(".png")) {
            ++pictures;
            EXPECT_TRUE(read_png(e.path()).ok) << name;
        } else {
            // What is not a picture is the text of a screen, complete with its 25 rows.
            EXPECT_EQ(lines_of(read_file(e.path())).size(), 25u) << name;
        }
    }
    // Shows that the disk filled up during the run and was not too small from the start, which
    // would make the checks in the loop hold for nothing.
    EXPECT_GT(pictures, 5);
    EXPECT_TRUE(fs::exists(dir / "out" / "shots" / "0001.png"));

    // A trajectory file: the rows that fitted, every one of them whole.
    ASSERT_TRUE(run_on_tiny_filesystem(dir / "disk", "48k",
                                       bin + " --headless --keys g --trajectory " + disk +
                                           "/t.csv 2>" + out + "/stderr; echo $? >" + out +
                                           "/status; cp " + disk + "/t.csv " + out + "/",
                                       r))
        << r.output;
    EXPECT_EQ(read_file(dir / "out" / "status"), "73\n") << r.output;
    EXPECT_EQ(read_file(dir / "out" / "stderr"), "euler3d: cannot write the trajectory file " +
                                                     disk + "/t.csv: No space left on device\n");
    const std::string csv = read_file(dir / "out" / "t.csv");
    // back() must not be called on an empty string, so an empty file ends the test here.
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n');
    const std::vector<std::string> rows = lines_of(csv);
    EXPECT_GT(rows.size(), 100u);
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 8) << rows[i];
        ASSERT_EQ(rows[i].rfind("1," + std::to_string(i - 1) + ",", 0), 0u) << rows[i];
    }
}

// The files of a folder by name, with their contents.
std::map<std::string, std::string> files_in(const fs::path& folder) {
    // A folder that does not exist gives an empty map, so two missing folders compare equal.
    // Callers need a check of their own that something was saved.
    std::map<std::string, std::string> files;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            files[e.path().filename()] = read_file(e.path());
    return files;
}

TEST_F(CommandLine, SettingsOnTheCommandLineGiveTheSnapshotsOfTheirKeys) {
    // Each row pairs options with the keys that make the same settings by hand. The s key asks for
    // the number of steps and the step size together, so the one that an option leaves out is
    // typed with its starting value: 0.005 in the first two rows, 8000 in the third.
    const struct {
        std::string options, keys;
    } cases[] = {
        {"--formulas y 0-x 0 --start 50,0,0 --steps 1257",
         "fy\\n0-x\\n0\\ns1257\\n0.005\\ni50\\n0\\n0\\n"},
        {"--formulas y 0-x 0 --start 50,0,0 --steps 1257 --keys g",
         "fy\\n0-x\\n0\\ns1257\\n0.005\\ni50\\n0\\n0\\ng"},
        {"--view 3 --half-widths 30,40,50 --title 'A title' --colour off --step-size .01 --keys g",
         "s8000\\n.01\\nw30\\n40\\n50\\nv3\\ntA title\\ncg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Both folders start empty for each case; files of the case before could otherwise stand
        // in for ones that were not written.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const command_result a =
            run_euler3d("--headless " + c.options + " --snapshots " + (dir / "a").string());
        const command_result b =
            run_euler3d("--headless --keys '" + c.keys + "' --snapshots " + (dir / "b").string());
        EXPECT_EQ(a.status, 2) << a.output;
        EXPECT_EQ(b.status, 2) << b.output;
        const auto shots = files_in(dir / "a");
        // A snapshot is a picture and a text, so this asks for at least four of them. It also
        // stops two empty folders from passing as equal.
        EXPECT_GT(shots.size(), 6u);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print the contents of all pictures
        // when they differ.
        EXPECT_TRUE(shots == files_in(dir / "b")) << "the snapshots differ";
    }
}

TEST_F(CommandLine, BadSettingsAndRecordsGet64AndOneLine) {
    // The folder has to exist for the row that puts the record file in it.
    fs::create_directories(dir / "shots");
    std::ofstream(dir / "keys.txt") << "q";
    const std::string keys_file = (dir / "keys.txt").string();
    // Many rows sit just past a limit: 60 characters against 59, 32768 and -32769 against the
    // 16-bit range, 40 against 39. 1e39 still fits a double but not a float, while 1e400 fits
    // neither. The three bytes after the 1 in a formula are the UTF-8 form of U+20AC, which the
    // message must name as one character. The record path with "/./" in it shows that the keys
    // file is recognised under another spelling.
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--formulas x y", "--formulas needs three formulas"},
        {"--formulas " + std::string(60, 'x') + " y z",
         "--formulas: F1 has 60 characters; the program takes at most 59"},
        {"--formulas x y " + std::string(70, '1'), "F3 has 70 characters"},
        {"--formulas x 'y\tz' 0", "--formulas: F2: a control character"},
        {"--formulas x y 1\xe2\x82\xac", "--formulas: F3: the character U+20AC"},
        {"--steps 32768", "--steps needs a whole number from -32768 to 32767"},
        {"--steps -32769", "from -32768 to 32767"},
        {"--steps 99999999999", "from -32768 to 32767"},
        {"--steps 12.7", "from -32768 to 32767 (the program keeps N in 16 bits), not '12.7'"},
        {"--steps ''", "--steps needs a whole number"},
        {"--steps abc", "--steps needs a whole number"},
        {"--steps", "--steps needs a value"},
        {"--step-size abc", "--step-size needs a number such as 0.005, -2.5 or 1e2, not 'abc'"},
        {"--step-size 0.01x", "not '0.01x'"},
        {"--step-size .", "not '.'"},
        {"--step-size 1e39", "--step-size: 1e39 is beyond the single-precision range"},
        {"--step-size 1e400", "beyond the single-precision range"},
        {"--step-size 0x10", "not '0x10'"},
        {"--step-size inf", "not 'inf'"},
        {"--start 1,2", "--start needs three numbers X,Y,Z, such as 1,1,-50, not '1,2'"},
        {"--start 1,2,3,4", "--start needs three numbers X,Y,Z"},
        {"--start 1,,3", "--start needs a number such as 0.005, -2.5 or 1e2, not ''"},
        {"--half-widths 65,65,6e5x", "--half-widths needs a number"},
        {"--half-widths 65,-1e39,65", "--half-widths: -1e39 is beyond the single-precision range"},
        {"--view 5", "--view needs 1 (x-y), 2 (y-z), 3 (z-x) or 4 (oblique), not '5'"},
        {"--view 12", "--view needs 1"},
        {"--title " + std::string(40, 't'),
         "--title has 40 characters; the program keeps at most 39"},
        {"--colour yes", "--colour needs on or off, not 'yes'"},
        {"--view 1 --view 2", "give --view only once"},
        // The session's file.
        {"--record", "--record needs a file"},
        {"--record a --record b", "give --record only once"},
        {"--keys-file " + keys_file + " --record " + keys_file,
         "is the keys file; it would overwrite the script"},
        {"--keys-file " + keys_file + " --record " + (dir / "." / "keys.txt").string(),
         "is the keys file; it would overwrite the script"},
        {"--keys q --snapshots " + (dir / "shots").string() + " --record " +
             (dir / "shots" / "r.keys").string(),
         "lies in the snapshot folder"},
        {"--keys q --trajectory " + (dir / "t").string() + " --record " + (dir / "t").string(),
         "--record and --trajectory name the same file"},
    };
    for (const auto& c : cases) {
        const command_result r = run_euler3d("--headless " + c.args);
        EXPECT_EQ(r.status, 64) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        // Exactly one line end: one message, with no second complaint or usage text after it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_EQ(r.output.rfind("euler3d: ", 0), 0u) << r.output;
    }
    // Files that cannot be made are refused before the program starts.
    for (const std::string& bad : {(dir / "missing" / "r.keys").string(), dir.string()}) {
        // The two targets fail for different reasons, a parent folder that is missing and a path
        // that is a folder, but begin with the same message.
        const command_result r = run_euler3d("--headless --keys q --record " + bad);
        EXPECT_EQ(r.status, 73) << r.output;
        EXPECT_NE(r.output.find("cannot write the record file " + bad), std::string::npos)
            << r.output;
    }
    // The last row of the table named this file as both trajectory and record, so it would exist
    // had that run opened either.
    EXPECT_FALSE(fs::exists(dir / "t")) << "nothing was started";
}

TEST_F(CommandLine, ARecordedSessionReplaysToTheSameScreensAndTrajectory) {
    fs::create_directories(dir);
    const std::string rec = (dir / "session.keys").string();
    // Settings, a run stopped part-way, a second one to the end, and the break at its end.
    command_result r = run_euler3d(
        "--headless --formulas y 0-x 0 --start 50,0,0 --keys 'g{during "
        "700}xs3000\\n.005\\ng{Break}' "
        "--record " +
        rec + " --trajectory " + (dir / "a.csv").string() + " --snapshots " + (dir / "a").string());
    // The script ends with {Break} and the status is 130. An ASSERT, since the replay below needs
    // the record of a session that ran to that point.
    ASSERT_EQ(r.status, 130) << r.output;
    // The settings given as options appear as the keys that would type them, in front of the keys
    // of the script, so the record alone is enough to repeat the session. Line ends stand as real
    // ones here and not as a backslash and an n.
    EXPECT_EQ(read_file(rec), "fy\n0-x\n0\ni50\n0\n0\ng{during 700}xs3000\n.005\ng{Break}");
    r = run_euler3d("--headless --keys-file " + rec + " --trajectory " + (dir / "b.csv").string() +
                    " --snapshots " + (dir / "b").string());
    EXPECT_EQ(r.status, 130) << r.output;
    EXPECT_TRUE(files_in(dir / "a") == files_in(dir / "b")) << "the screens differ";
    EXPECT_EQ(read_file(dir / "a.csv"), read_file(dir / "b.csv"));
    // The header, 700 rows of the run that x stopped and 3000 of the second one make 3701 lines.
    EXPECT_EQ(lines_of(read_file(dir / "a.csv")).size(), 1u + 700 + 3000);

    // Killed before its end, a session leaves no file and no temporary one.
    fs::remove(rec);
    const pid_t pid =
        spawn_euler3d({"--headless", "--keys", "g", "--pace", "2000", "--record", rec});
    ASSERT_GT(pid, 0);
    // At 2000 steps a second the run of 8000 steps lasts about 4 s, so a signal after 200 ms comes
    // well before its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int raw = kill_and_wait(pid, SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(raw)) << raw;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("session.keys"), std::string::npos) << e.path();
}

TEST_F(CommandLine, AFaultSaysWhereItCameFromAfterItsMessage) {
    const command_result r = run_shell(std::string(EULER3D_BINARY) +
                                       " --headless --formulas 1 '1/(x-0.5)' 0 --start 0,0,0 "
                                       "--steps 10 --step-size .25 --keys g 2>&1 >/dev/null");
    // The steps can be followed by hand: x goes 0, 0.25, 0.5, and y goes 0, -0.5, then -0.5 + .25
    // * 1/(0.25-0.5) = -1.5. At step 2 the second formula divides by 0, which is the point and the
    // formula the message names.
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(r.output,
              "\nrun-time error M6103: MATH\n- floating-point error: divide by 0\n"
              "euler3d: the fault came in run 1, step 2, from the point (0.5, -1.5, 0), evaluating "
              "F2 = 1/(x-0.5)\n");
}

TEST_F(CommandLine, HelpAndVersion) {
    command_result help = run_euler3d("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--headless"), std::string::npos);
    EXPECT_NE(help.output.find("{during N}"), std::string::npos);
    command_result version = run_euler3d("--version");
    EXPECT_EQ(version.status, 0);
    // The text must begin with the program's name; the number after it is left open, so a new
    // version does not break the test.
    EXPECT_EQ(version.output.rfind("euler3d ", 0), 0u) << version.output;
}

// Runs a command under bash (for ulimit, PIPESTATUS and process substitution).
command_result run_bash(const std::string& script) {
    // Inside single quotes the shell has no escape for a single quote, so each one closes the
    // quotes, adds an escaped quote and opens them again: it's becomes it'\''s. The rest reaches
    // bash unchanged.
    std::string quoted;
    for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return run_shell("bash -c '" + quoted + "' </dev/null 2>&1");
}

// The rows of a trajectory text after its header are whole and numbered without a gap: every
// line has nine fields, a run's steps count up from 0 and the runs count up by one. Checks the
// text from its first line end on when only_tail (the text is the end of a file).
void expect_whole_rows(const std::string& text, bool only_tail = false) {
    // An ASSERT in a helper leaves the helper and not the test that called it. Callers that must
    // stop after a failure have to ask for it with HasFailure.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n') << "the file ends inside a row";
    std::vector<std::string> rows = lines_of(text);
    size_t first = 0;
    // Row 0 is never checked as data: in a whole text it is the header, and in a tail it is just
    // where the cut happened to fall.
    if (only_tail) {
        first = 1;  // cut where the tail begins
    } else {
        ASSERT_EQ(rows[0], "run,step,t,x,y,z,px,py,color");
        first = 1;
    }
    // -1 means that no row has been read yet. The first one is taken as it comes, since a tail may
    // begin in the middle of a run, and each later row is compared with the one before it.
    long run = -1, step = -1;
    for (size_t i = first; i < rows.size(); ++i) {
        ASSERT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 8)
            << "row " << i << ": " << rows[i];
        const long r = std::stol(rows[i]);
        // stol stops at the first character that is no digit, so a row "1,42,0.0042" gives run 1
        // from its start and step 42 from just after the first comma.
        const long k = std::stol(rows[i].substr(rows[i].find(',') + 1));
        if (run >= 0) {
            // After run 1, step 7, the next row must be run 1, step 8, or run 2, step 0. A lost,
            // doubled or joined row fits neither.
            const bool next_step = r == run && k == step + 1;
            const bool next_run = r == run + 1 && k == 0;
            ASSERT_TRUE(next_step || next_run)
                << "row " << i << ": " << rows[i] << " after " << run << "," << step;
        }
        run = r;
        step = k;
    }
}

TEST_F(CommandLine, AppendingOnAFullDiskKeepsEveryByteTheFileHeld) {
    fs::create_directories(dir / "disk");
    fs::create_directories(dir / "out");
    std::string old;
    // These 2500 lines take up almost 49,000 bytes, about three quarters of the 64k disk, so the
    // new rows start to fit and then run out of room.
    for (int i = 1; i <= 2500; ++i) old += "old," + std::to_string(i) + ",1,1,-50,,,\n";
    std::ofstream(dir / "old.csv", std::ios::binary) << old;
    const std::string disk = (dir / "disk").string(), out = (dir / "out").string();
    // Text written before into the same redirection, then the rows on standard output.
    command_result r;
    // The braces give printf and the program the same append redirection, so the rows must follow
    // the text already there. The script uses double quotes around the keys because
    // run_on_tiny_filesystem wraps it in single ones. 32767 steps need far more room than is left.
    if (!run_on_tiny_filesystem(dir / "disk", "64k",
                                "cp " + (dir / "old.csv").string() + " " + disk +
                                    "/old.csv; { printf \"text before\\n\"; " + EULER3D_BINARY +
                                    " --headless --keys \"s32767\\n0.0001\\ngq\" --trajectory -; "
                                    "echo $? >" +
                                    out + "/status; } >>" + disk + "/old.csv 2>" + out +
                                    "/stderr; cp " + disk + "/old.csv " + out + "/",
                                r))
        GTEST_SKIP() << "no tmpfs can be mounted here: " << r.output;
    EXPECT_EQ(read_file(dir / "out" / "status"), "73\n") << r.output;
    EXPECT_EQ(read_file(dir / "out" / "stderr"),
              "euler3d: cannot write the trajectory file (standard output): No space left on "
              "device\n");
    const std::string text = read_file(dir / "out" / "old.csv");
    const std::string before = old + "text before\n";
    // An ASSERT, because the substr below throws when the file is shorter than what it held
    // before. A program that shortened the file too far to drop a broken last row would fail here.
    ASSERT_EQ(text.substr(0, before.size()), before) << "every byte the file held is kept";
    const std::string added = text.substr(before.size());
    expect_whole_rows(added);
    // Some rows did fit, so the check of whole rows had something to look at.
    EXPECT_GT(lines_of(added).size(), 100u);
}

TEST_F(CommandLine, ClosedStandardDescriptorsAreNotTakenByTheProgramsFiles) {
    fs::create_directories(dir);
    const std::string bin = EULER3D_BINARY, csv = (dir / "t.csv").string();
    // A newly opened file gets the lowest free descriptor. With standard error closed the
    // trajectory could become descriptor 2, and each message would land among its rows. The cases
    // therefore provoke messages, and rows is the number of data rows expected beside the header:
    // 5 steps, or 2 before the division by 0.
    const struct {
        const char* name;
        std::string keys;
        std::string redirections;
        size_t rows;
    } cases[] = {
        {"a domain error, stderr closed", "fsqrt(0-1)\\n1\\n1\\ns5\\n0.01\\ngq", "2>&-", 5},
        {"a fault, stderr closed", "f1\\n1/(x-0.5)\\n0\\ni0\\n0\\n0\\ns10\\n.25\\ng", "2>&-", 2},
        {"all three closed", "fsqrt(0-1)\\n1\\n1\\ns5\\n0.01\\ngq", "<&- >&- 2>&-", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is left out of account; what counts here is the contents of the file.
        run_shell(bin + " --headless --keys '" + c.keys + "' --trajectory " + csv + " " +
                  c.redirections);
        const std::string text = read_file(csv);
        EXPECT_EQ(text.find("sqrt"), std::string::npos) << text;
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
        expect_whole_rows(text);
        EXPECT_EQ(lines_of(text).size(), c.rows + 1);
    }
    // The standard output named as the trajectory, closed: an error, not rows into nowhere.
    const command_result r =
        run_shell(bin + " --headless --keys g --trajectory - 2>&1 >&- </dev/null");
    // Standard error is pointed at the captured output before the standard output is closed, so
    // the message still arrives while the program finds descriptor 1 missing.
    EXPECT_EQ(r.status, 73);
    EXPECT_EQ(r.output,
              "euler3d: cannot write the trajectory file (standard output): the standard output "
              "is closed\n");
}

TEST_F(CommandLine, AFileSizeLimitIsAWriteError) {
    fs::create_directories(dir);
    const std::string bin = EULER3D_BINARY, csv = (dir / "t.csv").string();
    // bash counts ulimit -f in units of 1024 bytes, so the limit is 64 KB. Writing past it raises
    // SIGXFSZ, which by default ends the process; status 73 and the message show that the program
    // gets the write error instead and reports it.
    command_result r = run_bash("ulimit -f 64; " + bin +
                                " --headless --keys \"s32767\\n0.0001\\ng\" --trajectory " + csv);
    EXPECT_EQ(r.status, 73) << r.output;
    EXPECT_EQ(r.output, "euler3d: cannot write the trajectory file " + csv + ": File too large\n");
    const std::string text = read_file(csv);
    // The file stays within the limit, and the next check wants more than half of it filled, so
    // the rows were kept and not thrown away with the failed write.
    EXPECT_LE(text.size(), 64u * 1024);
    EXPECT_GT(text.size(), 32u * 1024);
    expect_whole_rows(text);

    const fs::path shots = dir / "shots";
    // The same limit against a picture of 4000x3000, which is too large for it already at the
    // first snapshot.
    r = run_bash("ulimit -f 64; " + bin + " --headless --keys g --snapshots " + shots.string() +
                 " --snapshot-size 4000x3000");
    EXPECT_EQ(r.status, 73) << r.output;
    EXPECT_EQ(r.output,
              "euler3d: cannot write " + (shots / "0001.png").string() + ": File too large\n");
    // Nothing is left behind: not even the folder, which was made for the run.
    EXPECT_FALSE(fs::exists(shots));
}

// The core limit of this process (and so of the programs it starts) set to nothing while it
// lives: the signals whose default dumps a core dump none.
struct no_core_dumps {
    no_core_dumps() {
        getrlimit(RLIMIT_CORE, &saved);
        // The hard limit is kept as it is: lowering it could not be undone without privileges, and
        // the destructor could then not restore the old soft limit.
        rlimit none{0, saved.rlim_max};
        setrlimit(RLIMIT_CORE, &none);
    }
    ~no_core_dumps() { setrlimit(RLIMIT_CORE, &saved); }
    rlimit saved{};
};

// The last bytes of a file (all of it when it is shorter).
std::string tail_of(const fs::path& path, size_t bytes) {
    // Opened at its end, so tellg gives the size. The file must exist, as a failed open gives -1
    // here; the caller checks that first.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<size_t>(in.tellg());
    // Sizes are unsigned, so the difference is taken only when it is positive. With a limit of
    // 4096, a file of 10000 bytes is read from 5904 on.
    const size_t from = size > bytes ? size - bytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    std::string text(size - from, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

TEST_F(CommandLine, AnyFatalSignalLeavesWholeRowsWholeSnapshotsAndNoTemporaryFile) {
    // A named object, so the limit stays in force until the test returns, whichever way it does.
    const no_core_dumps no_cores;
    fs::create_directories(dir);
    const fs::path keys = dir / "keys.txt";
    // Runs of 2000 steps one after another, a snapshot at each "Press Enter".
    std::ofstream(keys) << "s2000\n0.0001\n" << std::string(300, 'g');
    // qemu-user takes a fault signal (SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGTRAP) that arrives
    // from outside now and then for a fault of the code it translates, and ends the program with
    // another signal; under the emulator those are left out.
    const bool emulated = std::getenv("EULER3D_EMULATED") != nullptr;
    const std::vector<int> faults = {SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGTRAP};
    std::vector<int> signals;
    // Signals below the real-time range are all taken; of the real-time ones just the first and
    // the last, which keeps a round short.
    for (const int sig : endings_fatal_signals())
        if ((sig < SIGRTMIN || sig == SIGRTMIN || sig == SIGRTMAX) &&
            !(emulated && std::ranges::find(faults, sig) != faults.end()))
            signals.push_back(sig);
    const unsigned seed = std::random_device{}();
    // The seed appears in a failure's trace, so the same sequence of delays can be tried again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment_ms(0, 150);
    const auto start = std::chrono::steady_clock::now();
    int runs = 0, killed = 0;
    // Every signal once, then more rounds while the time allows.
    for (int round = 0;
         round == 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(4); ++round)
        for (const int sig : signals) {
            const int ms = moment_ms(random);
            SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(ms) + " ms");
            // Each run has a folder of its own, so files and locks of the run before cannot affect
            // it, and a number that never repeats.
            const fs::path run_dir = dir / ("run-" + std::to_string(runs++));
            fs::create_directories(run_dir);
            const fs::path csv = run_dir / "t.csv", shots = run_dir / "shots";
            const pid_t pid =
                spawn_euler3d({"--headless", "--keys-file", keys.string(), "--snapshots",
                               shots.string(), "--trajectory", csv.string()});
            ASSERT_GT(pid, 0);
            // From the moment the trajectory file is there, the program is under way (a signal
            // before its start would find the sanitizers' handlers in an instrumented build).
            for (int i = 0; i < 400 && !fs::exists(csv); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A random delay up to 150 ms moves the signal over the different things the program
            // does: steps, rows being written, pictures being saved.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (ended_by(kill_and_wait(pid, sig), sig)) ++killed;
            // The trajectory ends with a whole row; a file killed before it was made has none.
            if (fs::exists(csv) && fs::file_size(csv) > 0) {
                // Reading just the last 4 KB keeps the check short for long files. If the tail is
                // as long as the file, it is the whole file and must begin with the header;
                // otherwise the part up to the first line end is cut off as a piece of a row.
                const std::string tail = tail_of(csv, 4096);
                if (tail.size() == fs::file_size(csv))
                    expect_whole_rows(tail);
                else
                    expect_whole_rows(tail.substr(tail.find('\n') + 1), true);
            }
            int last = 0;
            if (fs::exists(shots))
                for (const auto& e : fs::directory_iterator(shots)) {
                    const std::string name = e.path().filename();
                    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
                    // The probe used to test the folder must be gone too, even when the signal
                    // comes early.
                    EXPECT_EQ(name.find(".euler3d-probe"), std::string::npos) << name;
                    if (name.size() == 8 && name.ends_with(".png"))
                        last = std::max(last, std::stoi(name.substr(0, 4)));
                }
            if (last > 0) {
                char name[16];
                std::snprintf(name, sizeof name, "%04d.png", last);
                EXPECT_TRUE(read_png(shots / name).ok) << name;
            }
            fs::remove_all(run_dir);
            // Also catches failures inside expect_whole_rows, whose ASSERTs do not end this
            // function. Going on would bury the first failure under those of the following rounds.
            if (::testing::Test::HasFailure()) return;
        }
    // As the delays are random, some runs may finish first, but when half or more do, the test no
    // longer shows what a signal does.
    EXPECT_GT(killed, runs / 2) << "most runs were still writing when the signal came";
}

TEST_F(CommandLine, AFatalSignalDuringARunKeepsTheRowsOfItsFinishedSteps) {
    const no_core_dumps no_cores;
    fs::create_directories(dir);
    // 2000 steps a second: after 0.4 s some 800 rows (36 KB) wait, less than a buffer's worth.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        const fs::path csv = dir / ("t-" + std::to_string(sig) + ".csv");
        const pid_t pid = spawn_euler3d(
            {"--headless", "--pace", "2000", "--keys", "g", "--trajectory", csv.string()});
        ASSERT_GT(pid, 0);
        // The full run would take about 4 s at this pace, so each signal comes near its first
        // tenth.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int raw = kill_and_wait(pid, sig);
        // Unlike ended_by, no early finish is accepted here: the program must have died of this
        // very signal, so its parent still sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << raw;
        const std::string text = read_file(csv);
        expect_whole_rows(text);
        const size_t rows = lines_of(text).size() - 1;
        // About 800 rows are due by then; 200 leaves room for a slow start. If rows that wait in
        // memory were lost with the process, far fewer would be found.
        EXPECT_GT(rows, 200u) << "the rows of the steps finished before the signal";
        // Fewer than the 8000 of a full run, so the signal did come in the middle.
        EXPECT_LT(rows, 8000u);
    }
}

TEST_F(CommandLine, ADisplayThatCannotBeHadLeavesTheTrajectoryFileAsItWas) {
    fs::create_directories(dir);
    const fs::path kept = dir / "p.csv", fresh = dir / "new.csv";
    for (const std::string display : {"--window", "--terminal", ""}) {
        SCOPED_TRACE("display '" + display + "'");
        // Written anew for each display, so a turn that damaged the file does not carry over to
        // the next one.
        std::ofstream(kept) << "precious\n";
        command_result r = run_euler3d(display + " --keys q --trajectory " + kept.string());
        EXPECT_EQ(r.status, 69) << r.output;
        // Opening a trajectory normally replaces what the file held, so this shows that the file
        // is left alone until the display is known to work.
        EXPECT_EQ(read_file(kept), "precious\n");
        r = run_euler3d(display + " --keys q --trajectory " + fresh.string());
        EXPECT_EQ(r.status, 69) << r.output;
        EXPECT_FALSE(fs::exists(fresh)) << "a file made for the run is removed again";
    }
}

TEST_F(CommandLine, ATrajectoryThatIsAFileOfTheRunIsRefusedBeforeAnythingIsWritten) {
    fs::create_directories(dir / "shots");
    std::ofstream(dir / "shots" / "0001.png") << "an earlier picture";
    std::ofstream(dir / "keys.txt") << "q";
    // A hard link is the same file under an unrelated name, so comparing paths, even resolved
    // ones, would not find it. The link to the folder below is the other case, where resolving the
    // path is enough.
    fs::create_hard_link(dir / "keys.txt", dir / "keys-link.txt");
    fs::create_directory_symlink(dir / "shots", dir / "shots-link");
    const std::string d = dir.string();
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--snapshots " + d + "/new-shots --trajectory " + d + "/new-shots/0001.png",
         "lies in the snapshot folder"},
        {"--snapshots " + d + "/shots --trajectory " + d + "/shots/0001.png",
         "lies in the snapshot folder"},
        {"--snapshots " + d + "/shots --trajectory " + d + "/shots/../shots/t.csv",
         "lies in the snapshot folder"},
        {"--snapshots " + d + "/shots-link --trajectory " + d + "/shots/t.csv",
         "lies in the snapshot folder"},
        {"--snapshots " + d + "/shots --trajectory " + d + "/shots", "lies in the snapshot folder"},
        {"--keys-file " + d + "/keys.txt --trajectory " + d + "/keys.txt", "is the keys file"},
        {"--keys-file " + d + "/keys.txt --trajectory " + d + "/keys-link.txt", "is the keys file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A row with a keys file brings its own script; the others need one here, as the keys may
        // be given once only.
        const std::string keys = c.args.find("--keys-file") == std::string::npos ? "--keys g " : "";
        const command_result r = run_euler3d("--headless " + keys + c.args);
        EXPECT_EQ(r.status, 64) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir / "shots" / "0001.png"), "an earlier picture");
        EXPECT_EQ(read_file(dir / "keys.txt"), "q");
        // The refusal must come before the snapshot folder is made, not merely before the first
        // picture is saved.
        EXPECT_FALSE(fs::exists(dir / "new-shots"));
        EXPECT_FALSE(fs::exists(dir / "shots" / "t.csv"));
    }
    // Beside the folder is fine.
    const command_result r = run_euler3d("--headless --keys q --snapshots " + d +
                                         "/new-shots --trajectory " + d + "/new-shots.csv");
    // The trajectory new-shots.csv begins with the name of the folder new-shots, so a plain
    // comparison of the beginnings of the paths would refuse it by mistake.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "new-shots" / "0001.png"));
}

TEST_F(CommandLine, ASnapshotFolderInUseByAnotherRunIsRefused) {
    fs::create_directories(dir);
    const fs::path shots = dir / "shots";
    // A run that lasts: 8000 steps at 2000 a second.
    const pid_t first = spawn_euler3d(
        {"--headless", "--pace", "2000", "--keys", "g", "--snapshots", shots.string()});
    ASSERT_GT(first, 0);
    // Waits up to 2 s for the first picture, which shows that the first run has the folder in use.
    // Starting the second run earlier could let it win the folder.
    for (int i = 0; i < 100 && !fs::exists(shots / "0001.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(shots / "0001.png"));
    // The time of the last change is kept because a second run could write an identical picture,
    // which a comparison of contents would miss.
    const auto before = fs::last_write_time(shots / "0001.png");
    command_result r = run_euler3d("--headless --keys q --snapshots " + shots.string());
    EXPECT_EQ(r.status, 73) << r.output;
    EXPECT_EQ(r.output, "euler3d: the snapshot folder '" + shots.string() +
                            "' is in use by another euler3d that is running; give each run a "
                            "folder of its own\n");
    EXPECT_EQ(fs::last_write_time(shots / "0001.png"), before) << "the first run's snapshot";
    kill(first, SIGTERM);
    int raw = 0;
    // The first run is surely gone only after this wait; going on straight after kill could find
    // the folder still in use.
    ASSERT_EQ(waitpid(first, &raw, 0), first);
    // Once that run has ended, the folder may be used again, and nothing was left in it.
    r = run_euler3d("--headless --keys q --snapshots " + shots.string());
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shots)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    // Exactly the two snapshots of the run with q. A lock file or a leftover of the killed run
    // would show up as an additional name.
    EXPECT_EQ(names, (std::vector<std::string>{"0001.png", "0001.txt", "0002.png", "0002.txt"}));
}

TEST_F(CommandLine, AFifoThatNobodyOpensEndsWithAMessageAndOneThatIsOpenedWorks) {
    fs::create_directories(dir);
    const std::string d = dir.string(), bin = EULER3D_BINARY;
    ASSERT_EQ(mkfifo((dir / "t.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "k.fifo").c_str(), 0600), 0);
    // Both at once, each bounded in case it waits for ever.
    run_shell("(timeout 30 " + bin + " --headless --keys q --trajectory " + d + "/t.fifo 2>" + d +
              "/t.err; echo $? >" + d + "/t.status) & (timeout 30 " + bin +
              " --headless --keys-file " + d + "/k.fifo 2>" + d + "/k.err; echo $? >" + d +
              "/k.status) & wait");
    // The program itself gave up after 5 s; had timeout stopped it after 30 s, the status would be
    // 124. Both runs wait side by side, so the test takes about 5 s for the two.
    EXPECT_EQ(read_file(dir / "t.status"), "73\n");
    EXPECT_EQ(read_file(dir / "t.err"), "euler3d: cannot open the trajectory file " + d +
                                            "/t.fifo: it is a FIFO that no program opened for "
                                            "reading within 5 s\n");
    EXPECT_EQ(read_file(dir / "k.status"), "66\n");
    EXPECT_EQ(read_file(dir / "k.err"), "euler3d: cannot read the keys file '" + d +
                                            "/k.fifo': it is a FIFO that no program wrote to "
                                            "within 5 s\n");
    // With the other end there, they carry the rows and the keys.
    const command_result r = run_shell("cat " + d + "/t.fifo >" + d + "/rows & printf g >" + d +
                                       "/k.fifo & " + bin + " --headless --keys-file " + d +
                                       "/k.fifo --trajectory " + d + "/t.fifo; echo $?; wait");
    // The one line is the status printed by echo: 2, as the keys from the FIFO were used up. The
    // wait at the end of the command lets cat finish writing, so the file of rows is complete when
    // it is read below.
    EXPECT_EQ(r.output, "2\n");
    expect_whole_rows(read_file(dir / "rows"));
    EXPECT_EQ(lines_of(read_file(dir / "rows")).size(), 8001u);
}

TEST_F(CommandLine, APipeWhoseReaderHasGoneEndsWith73AndAMessage) {
    fs::create_directories(dir);
    const std::string d = dir.string();
    const command_result r =
        run_shell("(" + std::string(EULER3D_BINARY) + " --headless --keys g --trajectory - 2>" + d +
                  "/err; echo $? >" + d + "/status) | head -1");
    // head leaves after the header, which closes the reading end while the program still has rows
    // to write.
    EXPECT_EQ(r.output, "run,step,t,x,y,z,px,py,color\n");
    // The status is written inside the parentheses because the pipeline as a whole reports that of
    // head. SIGPIPE would end the program without a word by default; 73 and the message below show
    // that it sees the failed write and reports it.
    EXPECT_EQ(read_file(dir / "status"), "73\n");
    EXPECT_EQ(read_file(dir / "err"),
              "euler3d: cannot write the trajectory file (standard output): Broken pipe\n");
}

TEST_F(CommandLine, MessagesShowTheControlCharactersTheyEchoAsText) {
    // bash turns \\e and \\a inside $'...' into the bytes 1B and 07. The messages must show these
    // as the four characters \x1B and \x07.
    const struct {
        std::string args, shown;
    } cases[] = {
        {"$'--bogus\\e[2J\\e]0;title\\a'", "unknown option '--bogus\\x1B[2J\\x1B]0;title\\x07'"},
        {"--headless --keys q --trajectory $'/no-such-folder/\\e[31mred.csv'",
         "cannot open the trajectory file /no-such-folder/\\x1B[31mred.csv"},
        {"--headless --keys-file $'/no-such-file\\e[1A'",
         "cannot read the keys file "
         "'/no-such-file\\x1B[1A'"},
    };
    for (const auto& c : cases) {
        const command_result r = run_bash(std::string(EULER3D_BINARY) + " " + c.args);
        // The rows fail for different reasons and with different statuses, so the check just asks
        // for a failure.
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        // No raw byte of either kind may be left: a terminal would act on it, for instance by
        // clearing the screen or changing its title, instead of showing it.
        EXPECT_EQ(r.output.find_first_of("\x1b\x07"), std::string::npos) << r.output;
    }
}

}  // namespace
