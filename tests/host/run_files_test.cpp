// The files of a run against each other: the record, the trajectory, the keys file, the snapshot
// folder and the files the standard output and error go to. A run whose files would overwrite
// one another is refused with one line before anything is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "support/sanitizer.h"
#include "support/shell_run.h"

namespace fs = std::filesystem;

namespace {

// Runs a bash script in dir, with the program as $E, no display and no standard input.
command_result run_in(const fs::path& dir, const std::string& script) {
    std::string quoted;
    for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return run_shell("cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY E='" +
                     EULER3D_BINARY + "' bash -c '" + quoted + "' </dev/null 2>&1");
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The kind of file at path, not following a link: 'f' file, 'l' link, 'p' FIFO, 'c' device,
// 's' socket, 'd' folder, '-' nothing.
char kind(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return '-';
    return S_ISLNK(info.st_mode)    ? 'l'
           : S_ISREG(info.st_mode)  ? 'f'
           : S_ISFIFO(info.st_mode) ? 'p'
           : S_ISCHR(info.st_mode)  ? 'c'
           : S_ISSOCK(info.st_mode) ? 's'
           : S_ISDIR(info.st_mode)  ? 'd'
                                    : '?';
}

// One line, the program's.
void expect_one_line(const std::string& output, const std::string& message) {
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(output.rfind("euler3d: ", 0), 0u) << output;
    EXPECT_NE(output.find(message), std::string::npos) << output;
}

class RunFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("euler3d-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// A short run that writes rows and snapshots, and quits.
const std::string SHORT_RUN = "$E --headless --steps 20 --keys \"g\\nq\"";

TEST_F(RunFiles, ARecordIsMadeOnlyAsARegularFileAndWrittenThroughItsLinks) {
    ASSERT_EQ(run_in(dir,
                     "mkfifo fifo && python3 -c \"import socket; "
                     "socket.socket(socket.AF_UNIX).bind('sock')\"")
                  .status,
              0);
    const bool device = run_in(dir, "mknod null c 1 3").status == 0;  // root only
    const struct {
        std::string name;
        char kind;
        std::string message;
    } refused[] = {
        {"fifo", 'p', "cannot write the record file fifo: it is a FIFO, not a regular file"},
        {"sock", 's', "cannot write the record file sock: it is a socket, not a regular file"},
        {"null", 'c', "cannot write the record file null: it is a character device"},
    };
    for (const auto& c : refused) {
        if (c.kind == 'c' && !device) continue;
        SCOPED_TRACE(c.name);
        const command_result r = run_in(dir, "$E --headless --keys q --record " + c.name);
        EXPECT_EQ(r.status, 73);
        expect_one_line(r.output, c.message);
        EXPECT_EQ(kind(dir / c.name), c.kind) << "left as it was";
    }

    // A link is written through to the file it names, existing or not; the link stays.
    write_file(dir / "old.keys", "old");
    fs::create_symlink("old.keys", dir / "link.keys");
    fs::create_symlink("new.keys", dir / "dangling.keys");
    for (const std::string link : {"link.keys", "dangling.keys"}) {
        const command_result r = run_in(dir, "$E --headless --keys cq --record " + link);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(kind(dir / link), 'l') << link;
    }
    EXPECT_EQ(read_file(dir / "old.keys"), "cq");
    EXPECT_EQ(read_file(dir / "new.keys"), "cq");
}

TEST_F(RunFiles, AReadOnlyRecordFileIsRefusedAsAReadOnlyTrajectoryIs) {
    // As root every file is writable: the run is made as nobody there.
    const std::string as_user = ::getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 "
                                                  "--clear-groups "
                                                : "";
    fs::permissions(dir, fs::perms::all);
    write_file(dir / "precious", "precious");
    fs::permissions(dir / "precious",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (const std::string option : {"--record", "--trajectory"}) {
        SCOPED_TRACE(option);
        const command_result r =
            run_in(dir, as_user + "$E --headless --keys q " + option + " precious");
        EXPECT_EQ(r.status, 73);
        expect_one_line(r.output, "precious: Permission denied");
        EXPECT_EQ(read_file(dir / "precious"), "precious");
    }
}

TEST_F(RunFiles, ADanglingLinkIsCheckedAsTheFileItNames) {
    fs::create_directories(dir / "shots");
    fs::create_directories(dir / "sub");
    write_file(dir / "shots" / "0001.png", "an earlier picture");
    fs::create_symlink("shots/0002.png", dir / "into-shots.csv");
    fs::create_symlink("../shots/0003.txt", dir / "sub" / "up-into-shots.csv");
    fs::create_symlink("r.keys", dir / "at-record.csv");
    fs::create_symlink("shots/r.keys", dir / "record-into-shots");
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--snapshots shots --trajectory into-shots.csv", "lies in the snapshot folder shots"},
        {"--snapshots shots --trajectory sub/up-into-shots.csv", "lies in the snapshot folder"},
        {"--record r.keys --trajectory at-record.csv", "name the same file"},
        {"--snapshots shots --record record-into-shots", "lies in the snapshot folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const command_result r = run_in(dir, SHORT_RUN + " " + c.args);
        EXPECT_EQ(r.status, 64);
        expect_one_line(r.output, c.message);
        EXPECT_EQ(read_file(dir / "shots" / "0001.png"), "an earlier picture");
        for (const std::string made : {"shots/0002.png", "shots/0003.txt", "r.keys"})
            EXPECT_EQ(kind(dir / made), '-') << made;
    }
    // A link to a file that a run which cannot start made is left as it was: the file goes.
    fs::create_symlink("fresh.csv", dir / "to-fresh.csv");
    const command_result r = run_in(dir, "$E --window --keys q --trajectory to-fresh.csv");
    EXPECT_EQ(r.status, 69) << r.output;
    EXPECT_EQ(kind(dir / "fresh.csv"), '-');
    EXPECT_EQ(kind(dir / "to-fresh.csv"), 'l');
}

TEST_F(RunFiles, TheStandardOutputIsCheckedAsTheFileItIs) {
    fs::create_directories(dir / "shots");
    write_file(dir / "shots" / "0002.png", "an earlier picture");
    write_file(dir / "k.txt", "g\\nq");
    write_file(dir / "r.keys", "an earlier record");
    const std::string on_stdout = "--trajectory - (the standard output, " + dir.string();
    const struct {
        std::string script;
        std::string kept;  // the file that must stay as it was
        std::string message;
    } cases[] = {
        {"$E --headless --keys-file k.txt --trajectory - >>k.txt", "k.txt",
         on_stdout + "/k.txt) is the keys file"},
        {SHORT_RUN + " --snapshots shots --trajectory - >>shots/0002.png", "shots/0002.png",
         on_stdout + "/shots/0002.png) lies in the snapshot folder shots"},
        {SHORT_RUN + " --record r.keys --trajectory - >>r.keys", "r.keys",
         "--record and --trajectory name the same file r.keys (the standard output's)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string before = read_file(dir / c.kept);
        const command_result r = run_in(dir, c.script);
        EXPECT_EQ(r.status, 64);
        expect_one_line(r.output, c.message);
        EXPECT_EQ(read_file(dir / c.kept), before);
    }
}

TEST_F(RunFiles, NoFileOfTheRunIsTheStandardErrorOrAnotherOutput) {
    const struct {
        std::string redirect;  // of the standard output and error, in the case's folder
        std::string args;
        std::string err;  // the file the standard error goes to
        std::string message;
    } refused[] = {
        {">>out 2>>both.csv", "--trajectory both.csv", "both.csv", "the standard error goes to"},
        {">>out 2>>both.keys", "--record both.keys", "both.keys", "the standard error goes to"},
        {">>out 2>&1", "--trajectory -", "out", "the standard error goes to"},
        {">>t.csv 2>>out", "--trajectory t.csv", "out", "the standard output goes to"},
        {">>r.keys 2>>out", "--record r.keys", "out", "the standard output goes to"},
    };
    const std::string names[] = {"both.csv", "both.keys", "t.csv", "r.keys", "out"};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.redirect + " " + c.args);
        for (const std::string& name : names) write_file(dir / name, "old\n");
        const command_result r = run_in(dir, SHORT_RUN + " " + c.args + " " + c.redirect);
        EXPECT_EQ(r.status, 64);
        // The message went where the standard error goes; every file is as it was besides.
        const std::string err = read_file(dir / c.err);
        ASSERT_EQ(err.rfind("old\n", 0), 0u) << err;
        expect_one_line(err.substr(4), c.message);
        for (const std::string& name : names)
            if (name != c.err) {
                EXPECT_EQ(read_file(dir / name), "old\n") << name;
            }
    }
    // Streams that are no regular file may be shared: a pipe, /dev/null.
    for (const std::string& script :
         {SHORT_RUN + " --trajectory - 2>&1 | cat >rows.csv",
          SHORT_RUN + " --trajectory /dev/null 2>/dev/null >/dev/null"}) {
        const command_result r = run_in(dir, "set -o pipefail; " + script);
        EXPECT_EQ(r.status, 0) << script << "\n" << r.output;
    }
    EXPECT_EQ(read_file(dir / "rows.csv").rfind("run,step,t,x,y,z,px,py,color\n", 0), 0u);
}

TEST_F(RunFiles, ATrajectoryFileIsWrittenByOneRunAtATime) {
    // The lock is the kernel's flock, the same under the emulator, where the run started from a
    // child this test forks does not end.
    if (std::getenv("EULER3D_EMULATED") != nullptr)
        GTEST_SKIP() << "a run started from a forked child does not end under the emulator";
    // A run that lasts: 8000 steps at 2000 a second.
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::chdir(dir.c_str());
        const int null = ::open("/dev/null", O_RDWR);
        for (const int fd : {0, 1, 2}) ::dup2(null, fd);
        ::execl(EULER3D_BINARY, EULER3D_BINARY, "--headless", "--pace", "2000", "--keys", "g",
                "--trajectory", "t.csv", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The header is written once the file is the run's.
    for (int i = 0; i < 500 && read_file(dir / "t.csv").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(read_file(dir / "t.csv").empty());
    fs::create_hard_link(dir / "t.csv", dir / "t-link.csv");
    for (const std::string name : {"t.csv", "t-link.csv"}) {
        const command_result r = run_in(dir, "$E --headless --keys g --trajectory " + name);
        EXPECT_EQ(r.status, 73) << name;
        expect_one_line(r.output, "the trajectory file " + name +
                                      " is in use by another euler3d that is running; give "
                                      "each run a file of its own");
    }
    ::kill(first, SIGTERM);
    int raw = 0;
    ASSERT_EQ(::waitpid(first, &raw, 0), first);
    // The first run's rows, each whole and in their order.
    std::istringstream rows(read_file(dir / "t.csv"));
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row + "\n", "run,step,t,x,y,z,px,py,color\n");
    for (long step = 0; std::getline(rows, row); ++step)
        ASSERT_EQ(row.rfind("1," + std::to_string(step) + ",", 0), 0u) << row;
    // Once it has ended the file is free again.
    EXPECT_EQ(run_in(dir, SHORT_RUN + " --trajectory t.csv").status, 0);
}

TEST_F(RunFiles, AKeysFileInTheSnapshotFolderIsRefused) {
    fs::create_directories(dir / "shots");
    fs::create_directory_symlink("shots", dir / "shots-link");
    write_file(dir / "shots" / "0001.txt", "q");
    for (const std::string args : {"--keys-file shots/0001.txt --snapshots shots",
                                   "--keys-file shots/../shots/0001.txt --snapshots shots",
                                   "--keys-file shots-link/0001.txt --snapshots shots",
                                   "--keys-file shots/0001.txt --snapshots shots-link"}) {
        SCOPED_TRACE(args);
        const command_result r = run_in(dir, "$E --headless " + args);
        EXPECT_EQ(r.status, 64);
        expect_one_line(r.output, "lies in the snapshot folder");
        EXPECT_EQ(read_file(dir / "shots" / "0001.txt"), "q");
        EXPECT_EQ(kind(dir / "shots" / "0001.png"), '-');
    }
}

TEST_F(RunFiles, WhatARunThatFailsAtItsStartMadeIsRemoved) {
    command_result r = run_in(dir, "$E --headless --keys q --trajectory /dev/full --snapshots new");
    EXPECT_EQ(r.status, 73);
    expect_one_line(r.output, "No space left on device");
    EXPECT_EQ(kind(dir / "new"), '-');

    // A disk that is full from the start: no empty trajectory file, no empty folder.
    fs::create_directories(dir / "disk");
    r = run_in(dir,
               "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64k tmpfs "
               "disk 2>/dev/null || exit 77; cat /dev/zero >disk/fill 2>/dev/null; $E "
               "--headless --keys q --trajectory disk/t.csv --snapshots disk/shots 2>err; "
               "echo $? >status; ls -A disk >left'");
    if (r.status == 77 || r.output.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << r.output;
    EXPECT_EQ(read_file(dir / "status"), "73\n");
    expect_one_line(read_file(dir / "err"), "No space left on device");
    EXPECT_EQ(read_file(dir / "left"), "fill\n");
}

// --- Every pair of the run's files ----------------------------------------------------------

// What a path holds, not following links.
struct entry {
    char kind;
    std::string data;  // a file's bytes, a link's target
    bool operator==(const entry&) const = default;
};
using tree = std::map<std::string, entry>;

// A failure shows an entry by its kind, size and first bytes.
void PrintTo(const entry& e, std::ostream* os) {
    *os << e.kind << " of " << e.data.size()
        << " bytes: " << ::testing::PrintToString(e.data.substr(0, 24));
}

// Whether a file holds what it should; a failure shows the sizes and the first bytes.
::testing::AssertionResult holds(const fs::path& path, const std::string& expected) {
    const std::string text = read_file(path);
    if (text == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " holds " << text.size() << " bytes ("
           << ::testing::PrintToString(text.substr(0, 40)) << "), not " << expected.size() << " ("
           << ::testing::PrintToString(expected.substr(0, 40)) << ")";
}

tree tree_of(const fs::path& root) {
    tree t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        const char k = kind(e.path());
        t[name] = {k, k == 'f'   ? read_file(e.path())
                      : k == 'l' ? fs::read_symlink(e.path()).string()
                                 : std::string()};
    }
    return t;
}

// The path, relative to root, of the file a path given in root names: links followed, also a
// last one that names nothing yet.
std::string resolved(const fs::path& root, const std::string& given) {
    fs::path p = root / given;
    for (int hops = 0; hops < 40 && kind(p) == 'l'; ++hops) {
        const fs::path target = fs::read_symlink(p);
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return fs::weakly_canonical(p).lexically_relative(fs::canonical(root)).string();
}

// The run's paths: the keys file, the record, the trajectory, the standard output and error,
// the snapshot folder, and a file in that folder (a place only: no option names it).
enum role { KEYS, RECORD, TRAJECTORY, OUT, ERR, SHOTS, SHOT, ROLES };
const char* const ROLE_NAMES[ROLES] = {"keys",   "record",    "trajectory",   "stdout",
                                       "stderr", "snapshots", "snapshot file"};
const char* const DEFAULT_PATH[ROLES] = {"keys.txt", "rec.keys", "traj.csv",      "out.txt",
                                         "err.txt",  "shots",    "shots/0001.png"};
// How the second of a pair names the first's file.
enum form { SAME, DOTS, ABSOLUTE, HARD_LINK, SYMLINK, DANGLING, FORMS };
const char* const FORM_NAMES[FORMS] = {"the same path", "a .. form", "the absolute path",
                                       "a hard link",   "a symlink", "a dangling symlink"};

const std::string KEYS_TEXT = "g\\nq";

struct pair_case {
    std::string path[ROLES];
    bool used[ROLES] = {};
    bool trajectory_on_stdout = false;
    std::string description;
};

// The status of a case whose standard output or error cannot be opened (a folder): a shell
// would not start the program either.
constexpr int SHELL_REFUSED = 121;

// Runs the program in root as the case says; its exit status, or -1 when it did not end.
int run_case(const fs::path& root, const pair_case& c) {
    std::vector<std::string> args = {EULER3D_BINARY, "--headless", "--steps", "20"};
    if (c.used[KEYS]) {
        args.insert(args.end(), {"--keys-file", c.path[KEYS]});
    } else {
        args.insert(args.end(), {"--keys", KEYS_TEXT});
    }
    if (c.used[RECORD]) args.insert(args.end(), {"--record", c.path[RECORD]});
    if (c.trajectory_on_stdout) {
        args.insert(args.end(), {"--trajectory", "-"});
    } else if (c.used[TRAJECTORY]) {
        args.insert(args.end(), {"--trajectory", c.path[TRAJECTORY]});
    }
    if (c.used[SHOTS]) args.insert(args.end(), {"--snapshots", c.path[SHOTS]});
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(root.c_str()) != 0) ::_exit(120);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(c.path[OUT].c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        const int err = ::open(c.path[ERR].c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (in < 0 || out < 0 || err < 0) ::_exit(SHELL_REFUSED);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    for (int waited = 0; waited < 20000; waited += 2) {
        int raw = 0;
        if (::waitpid(child, &raw, WNOHANG) == child)
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

// What a run makes when its files are apart: the rows, the record and the snapshots' names.
struct apart_run {
    std::string rows, record;
    std::vector<std::string> shot_names;
};

// Makes the case in root: the files as a user may have them (some there from before, some
// not), and the second of the pair naming the first's file in the given form.
pair_case make_case(const fs::path& root, int a, int b, int f, std::mt19937& random) {
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; };
    fs::remove_all(root);
    fs::create_directories(root / "sub");
    pair_case c;
    for (int r = 0; r < ROLES; ++r) c.path[r] = DEFAULT_PATH[r];
    c.used[RECORD] = chance(0.6);
    c.used[TRAJECTORY] = chance(0.7);
    c.used[SHOTS] = chance(0.6);
    c.used[KEYS] = chance(0.6);
    c.used[a] = c.used[b] = true;
    if (a == SHOT) c.used[SHOTS] = true;
    c.trajectory_on_stdout =
        b != TRAJECTORY && a != TRAJECTORY && chance(a == OUT || b == OUT ? 0.5 : 0.2);
    if (c.trajectory_on_stdout) c.used[TRAJECTORY] = true;
    write_file(root / "keys.txt", KEYS_TEXT);
    write_file(root / "out.txt", "old out\n");
    write_file(root / "err.txt", "old err\n");
    if (chance(0.5)) write_file(root / "rec.keys", "old record\n");
    if (chance(0.5)) write_file(root / "traj.csv", "old rows\n");
    if (a == SHOT || chance(0.7)) {
        fs::create_directories(root / "shots");
        write_file(root / "shots" / "0001.png", "old picture\n");
    }
    const std::string first = c.path[a];
    if ((f == HARD_LINK || f == SYMLINK || b == KEYS) && kind(root / first) == '-')
        write_file(root / first, "made\n");
    if (b == KEYS && kind(root / first) == 'f') write_file(root / first, KEYS_TEXT);
    if (f == DANGLING) fs::remove_all(root / first);
    const std::string alias = std::string("alias-") + ROLE_NAMES[b];
    c.path[b] = f == SAME       ? first
                : f == DOTS     ? "sub/../" + first
                : f == ABSOLUTE ? (root / first).string()
                                : alias;
    if (f == HARD_LINK) fs::create_hard_link(root / first, root / alias);
    if (f == SYMLINK || f == DANGLING) fs::create_symlink(first, root / alias);
    // The shell opens the standard output and error before the program starts.
    for (const int stream : {OUT, ERR}) {
        const int fd = ::open((root / c.path[stream]).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (fd >= 0) ::close(fd);
    }
    c.description = std::string(ROLE_NAMES[b]) + " as " + FORM_NAMES[f] + " of the " +
                    ROLE_NAMES[a] + " (" + c.path[b] + ")";
    for (int r = 0; r < ROLES; ++r)
        if (c.used[r] || r == OUT || r == ERR)
            c.description += std::string("; ") + ROLE_NAMES[r] + " " + c.path[r];
    if (c.trajectory_on_stdout) c.description += "; --trajectory -";
    return c;
}

// A refused run: one line where the standard error goes (every path of that file has it added),
// and nothing else changed or made.
void expect_refused(const fs::path& root, const tree& before, const tree& after,
                    const std::string& err_file) {
    for (const auto& [path, was] : before) {
        const auto now = after.find(path);
        ASSERT_NE(now, after.end()) << path << " is gone";
        if (was == now->second) continue;
        EXPECT_TRUE(resolved(root, path) == err_file ||
                    (was.kind == 'f' && fs::equivalent(root / path, root / err_file)))
            << path << " changed";
        EXPECT_EQ(now->second.data.rfind(was.data, 0), 0u) << path;
        const std::string line =
            now->second.data.substr(std::min(was.data.size(), now->second.data.size()));
        EXPECT_EQ(line.rfind("euler3d: ", 0), 0u) << path << ": " << line.substr(0, 200);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1)
            << path << ": " << line.substr(0, 200);
    }
    for (const auto& [path, now] : after) EXPECT_TRUE(before.count(path)) << path << " was made";
}

// A run that went through: it changed or made only its own files, each as a run apart makes
// it, and left the keys file and the standard streams' files alone.
void expect_ran(const fs::path& root, const pair_case& c, const apart_run& apart,
                const tree& before, const tree& after) {
    const std::string out_file = resolved(root, c.path[OUT]);
    const std::string err_file = resolved(root, c.path[ERR]);
    const std::string shots = c.used[SHOTS] ? resolved(root, c.path[SHOTS]) : "";
    std::vector<std::string> own;
    if (c.used[RECORD]) own.push_back(resolved(root, c.path[RECORD]));
    if (c.used[TRAJECTORY])
        own.push_back(c.trajectory_on_stdout ? out_file : resolved(root, c.path[TRAJECTORY]));
    if (c.used[SHOTS]) {
        own.push_back(shots);
        for (const std::string& n : apart.shot_names) own.push_back((fs::path(shots) / n).string());
    }
    auto owned = [&](const std::string& p) {
        return std::find(own.begin(), own.end(), p) != own.end();
    };
    for (const auto& [path, was] : before) {
        const auto now = after.find(path);
        ASSERT_NE(now, after.end()) << path << " is gone";
        if (!owned(path)) {
            EXPECT_EQ(was, now->second) << path << " changed";
        }
    }
    for (const auto& [path, now] : after)
        EXPECT_TRUE(before.count(path) || owned(path)) << path << " was made";
    if (c.used[KEYS]) {
        EXPECT_TRUE(holds(root / resolved(root, c.path[KEYS]), KEYS_TEXT)) << "the keys";
    }
    EXPECT_TRUE(holds(root / err_file, before.at(err_file).data)) << "the standard error";
    EXPECT_TRUE(holds(root / out_file,
                      before.at(out_file).data + (c.trajectory_on_stdout ? apart.rows : "")))
        << "the standard output";
    if (c.used[RECORD]) {
        EXPECT_TRUE(holds(root / resolved(root, c.path[RECORD]), apart.record)) << "the record";
    }
    if (c.used[TRAJECTORY] && !c.trajectory_on_stdout) {
        EXPECT_TRUE(holds(root / resolved(root, c.path[TRAJECTORY]), apart.rows)) << "the rows";
    }
    for (const std::string& n : apart.shot_names) {
        if (c.used[SHOTS] && n.ends_with(".png")) {
            EXPECT_EQ(read_file(root / shots / n).rfind("\x89PNG", 0), 0u) << n;
        }
    }
}

// The failures this test has recorded so far.
int failures_so_far() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

TEST_F(RunFiles, EveryPairOfTheRunsFilesIsRefusedOrLeavesEveryOtherFileAsItWas) {
    // Under qemu-user the program started from a child this test forks does not end (as in the
    // trajectory lock's test); the checks are the host's own code, the same on every processor.
    if (std::getenv("EULER3D_EMULATED") != nullptr)
        GTEST_SKIP() << "a run started from a forked child does not end under the emulator";
    const fs::path apart_dir = dir / "apart";
    fs::create_directories(apart_dir);
    pair_case plain;
    for (int r = 0; r < ROLES; ++r) plain.path[r] = DEFAULT_PATH[r];
    std::fill(std::begin(plain.used), std::end(plain.used), true);
    write_file(apart_dir / "keys.txt", KEYS_TEXT);
    ASSERT_EQ(run_case(apart_dir, plain), 0) << read_file(apart_dir / "err.txt");
    apart_run apart{read_file(apart_dir / "traj.csv"), read_file(apart_dir / "rec.keys"), {}};
    ASSERT_EQ(apart.rows.rfind("run,step,t,x,y,z,px,py,color\n", 0), 0u);
    ASSERT_EQ(apart.record, "s20\n0.005\ng\nq");
    for (const auto& e : fs::directory_iterator(apart_dir / "shots"))
        apart.shot_names.push_back(e.path().filename());
    ASSERT_GT(apart.shot_names.size(), 4u);

    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("EULER3D_SEED")) seed = std::stoul(given);
    SCOPED_TRACE("EULER3D_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    int cases = 0, refused = 0, failed = 0;
    // Each pair in each form, three times over, with the other files drawn at random (once
    // where each run of the program is slow: under the address sanitizer).
#if defined(EULER3D_ASAN)
    const int rounds = 1;
#else
    const int rounds = 3;
#endif
    for (int round = 0; round < rounds; ++round) {
        for (int a = 0; a < ROLES; ++a) {
            for (int b = 0; b < ROLES; ++b) {
                for (int f = 0; f < FORMS && failed < 5; ++f) {
                    // A snapshot file is a place in the folder: no option names it.
                    if (a == b || b == SHOT || (a == SHOT && b == SHOTS)) continue;
                    // A folder has no hard link; a keys file is read, so it is there.
                    if ((f == HARD_LINK && a == SHOTS) ||
                        (f == DANGLING && (a == KEYS || b == KEYS)))
                        continue;
                    const fs::path root = dir / "case";
                    const pair_case c = make_case(root, a, b, f, random);
                    SCOPED_TRACE(c.description);
                    const tree before = tree_of(root);
                    const std::string err_file = resolved(root, c.path[ERR]);
                    const int status = run_case(root, c);
                    const tree after = tree_of(root);
                    if (status == SHELL_REFUSED) continue;
                    ++cases;
                    const int failures_before = failures_so_far();
                    if (status == 64 || status == 66 || status == 73) {
                        ++refused;
                        expect_refused(root, before, after, err_file);
                    } else {
                        EXPECT_EQ(status, 0) << read_file(root / err_file).substr(0, 200);
                        expect_ran(root, c, apart, before, after);
                    }
                    if (failures_so_far() > failures_before) ++failed;  // stops after 5
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(cases - refused, 0);
    std::printf("%d cases, %d refused (seed %u)\n", cases, refused, seed);
}

}  // namespace
