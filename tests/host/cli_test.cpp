// The command line of the euler3d binary: headless runs, snapshots and the errors of bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/png_file.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define EULER3D_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EULER3D_ASAN 1
#endif
#endif

namespace {

struct command_result {
    int status;
    std::string output;  // standard output and standard error together
};

// Runs a shell command and collects its standard output.
command_result run_shell(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    int raw = pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

// Runs the binary through the shell with no standard input and no display.
command_result run_euler3d(const std::string& args) {
    return run_shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + EULER3D_BINARY + " " +
                     args + " </dev/null 2>&1");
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
    command_result r = run_euler3d("--headless --keys cc --snapshots " + dir.string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(fs::exists(dir / "0004.png"));  // three key reads and the end
}

TEST_F(CommandLine, KeysFromAFile) {
    fs::create_directories(dir);
    std::ofstream(dir / "keys.txt") << "c{F1}q";
    command_result r = run_euler3d("--headless --keys-file " + (dir / "keys.txt").string());
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(CommandLine, BadInputGetsAMessageAndAStatus) {
    fs::create_directories(dir);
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
    };
    for (const bad_case& c : cases) {
        command_result r = run_euler3d(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
        EXPECT_LT(r.output.size(), 400u) << "a message of readable length: " << r.output;
    }
}

TEST_F(CommandLine, ASnapshotFolderHoldingAnyNameIsWritable) {
    // A folder whose contents happen to use the names a fixed probe would.
    fs::create_directories(dir / ".euler3d-probe");
    fs::create_directories(dir / ".euler3d-probe-XXXXXX");
    command_result r = run_euler3d("--headless --keys q --snapshots " + dir.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "0002.png"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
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
    std::ofstream(dir / "keys.txt") << std::string(4000000, 'c');
    // The smallest address space in which the program starts: a 4 MB script does not fit.
    for (const int kb : {30000, 40000, 60000, 80000, 120000}) {
        const std::string limit = "ulimit -v " + std::to_string(kb) + "; ";
        if (run_shell(limit + EULER3D_BINARY + " --headless --keys q >/dev/null 2>&1").status != 0)
            continue;
        const command_result r = run_shell(limit + EULER3D_BINARY + " --headless --keys-file " +
                                           (dir / "keys.txt").string() + " 2>&1 </dev/null");
        EXPECT_EQ(r.status, 71) << r.output;
        EXPECT_EQ(r.output, "euler3d: out of memory\n");
        return;
    }
    GTEST_SKIP() << "the program does not start in any of the address space limits";
#endif
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(CommandLine, TrajectoryFilesAndStandardOutput) {
    fs::create_directories(dir);
    const std::string csv = (dir / "t.csv").string();
    command_result r = run_euler3d("--headless --keys g --trajectory " + csv);
    EXPECT_EQ(r.status, 2) << r.output;
    std::vector<std::string> rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 8001u);
    EXPECT_EQ(rows[0], "run,step,t,x,y,z,px,py,color");
    EXPECT_EQ(rows[1], "1,0,0,1,1,-50,417,171,2");

    // On the standard output, with nothing else there.
    r = run_shell(std::string(EULER3D_BINARY) + " --headless --keys g --trajectory - 2>/dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, read_file(csv));

    // A fault part-way: the rows of the steps before it are all there.
    r = run_euler3d(
        "--headless --keys 'f1\\n1/(x-0.5)\\n0\\ni0\\n0\\n0\\ns10\\n.25\\ng' "
        "--trajectory " +
        csv);
    EXPECT_EQ(r.status, 131) << r.output;
    rows = lines_of(read_file(csv));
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
    const command_result r = run_shell(std::string(EULER3D_BINARY) +
                                       " --headless --keys 'fsqrt(x)\\n0\\n0\\ni-5\\n0\\n0\\ngqq' "
                                       "2>&1 >/dev/null </dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "sqrt: DOMAIN error\nsqrt: DOMAIN error (repeated 7999 times)\n");
}

// The pixels that differ between two pictures of the same size, right of the panel: their
// bounding box's width and height.
std::pair<int, int> changed_extent(const png_file& a, const png_file& b) {
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    for (int y = 0; y < static_cast<int>(a.height); ++y)
        for (int x = static_cast<int>(a.width * 3 / 10); x < static_cast<int>(a.width); ++x)
            if (a.at(x, y) != b.at(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return {right - left + 1, bottom - top + 1};
}

TEST_F(CommandLine, ASnapshotSizeOf4To3ShowsACircleAsTheOldScreenDid) {
    // One turn of a circle of radius 50, and the same screen without it.
    fs::create_directories(dir);
    const std::string circle = "fy\\n0-x\\n0\\ni50\\n0\\n0\\n";
    auto last_picture = [&](const std::string& steps, const std::string& size) {
        const fs::path shots = dir / (steps + size);
        const command_result r =
            run_euler3d("--headless --keys '" + circle + "s" + steps + "\\n.005\\ng' --snapshots " +
                        shots.string() + (size.empty() ? "" : " --snapshot-size " + size));
        EXPECT_EQ(r.status, 2) << r.output;
        return read_png(shots / "0006.png");
    };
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
    ASSERT_GT(w, 500);
    // The old screen at 4:3 made each pixel 480/350 times as tall as wide.
    const double shape = static_cast<double>(h) / w;
    const double shape_at_4_to_3 = (h0 * 480.0 / 350.0) / w0;
    EXPECT_NEAR(shape / shape_at_4_to_3, 1.0, 0.01) << w << "x" << h << " vs " << w0 << "x" << h0;
    // A true circle: the view's two scales give 176/248 of the width, times 480/350.
    EXPECT_NEAR(shape / (176.0 / 248.0 * 480.0 / 350.0), 1.0, 0.01) << w << "x" << h;
}

// Starts the binary with these arguments, standard streams on /dev/null and the ending signals
// at their default action; the process id, or -1.
pid_t spawn_euler3d(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string binary = EULER3D_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return pid;
}

TEST_F(CommandLine, ARunKilledWhileItSavesSnapshotsLeavesNoTemporaryFile) {
    fs::create_directories(dir);
    const fs::path keys = dir / "keys.txt";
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
            kill(pid, sig);
            int raw = 0;
            ASSERT_EQ(waitpid(pid, &raw, 0), pid);
            // It ends by the signal, unless it had finished before.
            if (WIFSIGNALED(raw)) {
                EXPECT_EQ(WTERMSIG(raw), sig);
                ++killed;
            } else {
                EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
            }
            std::vector<std::string> left;
            int last = 0;
            if (fs::exists(shots))
                for (const auto& e : fs::directory_iterator(shots)) {
                    const std::string name = e.path().filename();
                    if (name.find(".tmp.") != std::string::npos) left.push_back(name);
                    if (name.size() == 8 && name.ends_with(".png"))
                        last = std::max(last, std::stoi(name.substr(0, 4)));
                }
            EXPECT_TRUE(left.empty()) << left.front();
            // Every snapshot it saved is whole.
            if (last > 0) {
                char name[16];
                std::snprintf(name, sizeof name, "%04d.png", last);
                EXPECT_TRUE(read_png(shots / name).ok) << name;
            }
        }
    EXPECT_GT(killed, 9) << "most runs were still saving snapshots when the signal came";
}

// Runs a shell script as root in a mount namespace of its own, with a tmpfs of this size at
// mount_point; false when that cannot be set up here.
bool run_on_tiny_filesystem(const fs::path& mount_point, const std::string& size,
                            const std::string& script, command_result& result) {
    const std::string command =
        "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=" + size + " tmpfs " +
        mount_point.string() + " 2>/dev/null || exit 77; " + script + "' </dev/null 2>&1";
    result = run_shell(command);
    return result.status != 77 && result.output.find("unshare:") == std::string::npos;
}

TEST_F(CommandLine, AFullDiskEndsWith73AndKeepsWholeFilesOnly) {
    fs::create_directories(dir / "disk");
    fs::create_directories(dir / "out");
    std::ofstream(dir / "keys.txt") << std::string(300, 'c');
    const std::string bin = EULER3D_BINARY;
    const std::string disk = (dir / "disk").string(), out = (dir / "out").string();
    // Snapshots: the run stops at the first one that does not fit.
    command_result r;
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
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
        if (name.ends_with(".png")) {
            ++pictures;
            EXPECT_TRUE(read_png(e.path()).ok) << name;
        } else {
            EXPECT_EQ(lines_of(read_file(e.path())).size(), 25u) << name;
        }
    }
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
    std::map<std::string, std::string> files;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            files[e.path().filename()] = read_file(e.path());
    return files;
}

TEST_F(CommandLine, SettingsOnTheCommandLineGiveTheSnapshotsOfTheirKeys) {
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
        fs::remove_all(dir);
        fs::create_directories(dir);
        const command_result a =
            run_euler3d("--headless " + c.options + " --snapshots " + (dir / "a").string());
        const command_result b =
            run_euler3d("--headless --keys '" + c.keys + "' --snapshots " + (dir / "b").string());
        EXPECT_EQ(a.status, 2) << a.output;
        EXPECT_EQ(b.status, 2) << b.output;
        const auto shots = files_in(dir / "a");
        EXPECT_GT(shots.size(), 6u);
        EXPECT_TRUE(shots == files_in(dir / "b")) << "the snapshots differ";
    }
}

TEST_F(CommandLine, BadSettingsAndRecordsGet64AndOneLine) {
    fs::create_directories(dir / "shots");
    std::ofstream(dir / "keys.txt") << "q";
    const std::string keys_file = (dir / "keys.txt").string();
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
        {"--keys-file " + keys_file + " --record " + keys_file, "would write over the keys file"},
        {"--keys-file " + keys_file + " --record " + (dir / "." / "keys.txt").string(),
         "would write over the keys file"},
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
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_EQ(r.output.rfind("euler3d: ", 0), 0u) << r.output;
    }
    // Files that cannot be made are refused before the program starts.
    for (const std::string& bad : {(dir / "missing" / "r.keys").string(), dir.string()}) {
        const command_result r = run_euler3d("--headless --keys q --record " + bad);
        EXPECT_EQ(r.status, 73) << r.output;
        EXPECT_NE(r.output.find("cannot write the record file " + bad), std::string::npos)
            << r.output;
    }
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
    ASSERT_EQ(r.status, 130) << r.output;
    EXPECT_EQ(read_file(rec), "fy\n0-x\n0\ni50\n0\n0\ng{during 700}xs3000\n.005\ng{Break}");
    r = run_euler3d("--headless --keys-file " + rec + " --trajectory " + (dir / "b.csv").string() +
                    " --snapshots " + (dir / "b").string());
    EXPECT_EQ(r.status, 130) << r.output;
    EXPECT_TRUE(files_in(dir / "a") == files_in(dir / "b")) << "the screens differ";
    EXPECT_EQ(read_file(dir / "a.csv"), read_file(dir / "b.csv"));
    EXPECT_EQ(lines_of(read_file(dir / "a.csv")).size(), 1u + 700 + 3000);

    // Killed before its end, a session leaves no file and no temporary one.
    fs::remove(rec);
    const pid_t pid =
        spawn_euler3d({"--headless", "--keys", "g", "--pace", "2000", "--record", rec});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw)) << raw;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("session.keys"), std::string::npos) << e.path();
}

TEST_F(CommandLine, AFaultSaysWhereItCameFromAfterItsMessage) {
    const command_result r = run_shell(std::string(EULER3D_BINARY) +
                                       " --headless --formulas 1 '1/(x-0.5)' 0 --start 0,0,0 "
                                       "--steps 10 --step-size .25 --keys g 2>&1 >/dev/null");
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
    EXPECT_EQ(version.output.rfind("euler3d ", 0), 0u) << version.output;
}

}  // namespace
