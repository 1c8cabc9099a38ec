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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct shell_result {
    int status;
    std::string output;  // standard output and error, where the script did not send them
};

// Runs a bash script in dir, with the program as $E, no display and no standard input.
shell_result run_in(const fs::path& dir, const std::string& script) {
    std::string quoted;
    for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "cd '" + dir.string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY E='" + EULER3D_BINARY +
                                "' bash -c '" + quoted + "' </dev/null 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    const int raw = pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
        const shell_result r = run_in(dir, "$E --headless --keys q --record " + c.name);
        EXPECT_EQ(r.status, 73);
        expect_one_line(r.output, c.message);
        EXPECT_EQ(kind(dir / c.name), c.kind) << "left as it was";
    }

    // A link is written through to the file it names, existing or not; the link stays.
    write_file(dir / "old.keys", "old");
    fs::create_symlink("old.keys", dir / "link.keys");
    fs::create_symlink("new.keys", dir / "dangling.keys");
    for (const std::string link : {"link.keys", "dangling.keys"}) {
        const shell_result r = run_in(dir, "$E --headless --keys cq --record " + link);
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
        const shell_result r =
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
        const shell_result r = run_in(dir, SHORT_RUN + " " + c.args);
        EXPECT_EQ(r.status, 64);
        expect_one_line(r.output, c.message);
        EXPECT_EQ(read_file(dir / "shots" / "0001.png"), "an earlier picture");
        for (const std::string made : {"shots/0002.png", "shots/0003.txt", "r.keys"})
            EXPECT_EQ(kind(dir / made), '-') << made;
    }
    // A link to a file that a run which cannot start made is left as it was: the file goes.
    fs::create_symlink("fresh.csv", dir / "to-fresh.csv");
    const shell_result r = run_in(dir, "$E --window --keys q --trajectory to-fresh.csv");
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
        const shell_result r = run_in(dir, c.script);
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
        const shell_result r = run_in(dir, SHORT_RUN + " " + c.args + " " + c.redirect);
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
        const shell_result r = run_in(dir, "set -o pipefail; " + script);
        EXPECT_EQ(r.status, 0) << script << "\n" << r.output;
    }
    EXPECT_EQ(read_file(dir / "rows.csv").rfind("run,step,t,x,y,z,px,py,color\n", 0), 0u);
}

TEST_F(RunFiles, ATrajectoryFileIsWrittenByOneRunAtATime) {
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
    for (int i = 0; i < 200 && read_file(dir / "t.csv").size() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(read_file(dir / "t.csv").size(), 1000u);
    fs::create_hard_link(dir / "t.csv", dir / "t-link.csv");
    for (const std::string name : {"t.csv", "t-link.csv"}) {
        const shell_result r = run_in(dir, "$E --headless --keys g --trajectory " + name);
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
        const shell_result r = run_in(dir, "$E --headless " + args);
        EXPECT_EQ(r.status, 64);
        expect_one_line(r.output, "lies in the snapshot folder");
        EXPECT_EQ(read_file(dir / "shots" / "0001.txt"), "q");
        EXPECT_EQ(kind(dir / "shots" / "0001.png"), '-');
    }
}

TEST_F(RunFiles, WhatARunThatFailsAtItsStartMadeIsRemoved) {
    shell_result r = run_in(dir, "$E --headless --keys q --trajectory /dev/full --snapshots new");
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

}  // namespace
