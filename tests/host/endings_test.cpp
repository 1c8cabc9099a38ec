// The endings: rows that wait are written out and temporary files removed by every fatal signal,
// a write that fails keeps what a file held before, and the kernel's own SIGPIPE and SIGXFSZ
// are write errors. Each case that installs the handlers or ends by a signal runs in a child.
#include "host/endings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rows "1,row\n", "2,row\n", ... of about the given total size.
std::string numbered_rows(size_t bytes) {
    std::string text;
    for (long i = 1; text.size() < bytes; ++i) text += std::to_string(i) + ",row of the test\n";
    return text;
}

// Appends text to the output as rows, in pieces of at most 40 bytes (whole rows each).
void append_rows(ending_rows& out, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at) + 1;
        char* p = out.row_space(end - at);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, text.data() + at, end - at);
        out.row_done(end - at);
        at = end;
    }
}

// Runs body in a child process; its wait status.
int in_child(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int raw = 0;
    waitpid(child, &raw, 0);
    return raw;
}

// Runs body in a child process and sends the child sig once body has called ready(); the
// child's wait status.
int in_child_signalled(int sig,
                       const std::function<void(const std::function<void()>& ready)>& body) {
    int ready_pipe[2];
    if (pipe(ready_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return -1;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ready_pipe[0]);
        body([&] { (void)!write(ready_pipe[1], "r", 1); });
        _exit(0);
    }
    close(ready_pipe[1]);
    char c;
    const bool ready = read(ready_pipe[0], &c, 1) == 1;
    close(ready_pipe[0]);
    EXPECT_TRUE(ready) << "the child ended before it was ready";
    if (ready) kill(child, sig);
    int raw = 0;
    waitpid(child, &raw, 0);
    return raw;
}

// A signal the test runner ignores would stay ignored by the handlers.
void default_action(int sig) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
}

// Every case here ends a child by a signal it raises itself, which qemu-user does not deliver
// (the child spins); the command-line tests kill the real program from outside instead, and run
// under the emulator too.
class Endings : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("EULER3D_EMULATED") != nullptr)
            GTEST_SKIP() << "a signal a process raises itself is not delivered under the emulator";
        std::string tmpl = (fs::temp_directory_path() / "euler3d-endings-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // No core for the signals whose default dumps one.
        getrlimit(RLIMIT_CORE, &core);
        rlimit none{0, core.rlim_max};
        setrlimit(RLIMIT_CORE, &none);
    }
    void TearDown() override {
        setrlimit(RLIMIT_CORE, &core);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    rlimit core{};
};

TEST_F(Endings, EveryFatalSignalWritesTheWaitingRowsAndRemovesTheTemporaryFiles) {
    const std::string rows = numbered_rows(30000);
    const std::vector<int> signals = endings_fatal_signals();
    ASSERT_GE(signals.size(), 22u);
    for (const int sig : signals) {
        SCOPED_TRACE("signal " + std::to_string(sig) + " (" + strsignal(sig) + ")");
        const fs::path file = dir / ("rows-" + std::to_string(sig) + ".csv");
        const fs::path temp = dir / ("picture-" + std::to_string(sig) + ".png.tmp");
        const int raw = in_child([&] {
            default_action(sig);
            endings_install();
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ending_rows out(fd, 64 * 1024);
            append_rows(out, "header\n");
            if (out.flush() != 0) _exit(10);
            append_rows(out, rows);  // waiting, not flushed
            const int slot = endings_add_temp(temp.c_str());
            std::ofstream(temp) << "half a picture";
            (void)slot;
            raise(sig);
            _exit(11);  // not reached
        });
        ASSERT_TRUE(WIFSIGNALED(raw)) << "status " << raw;
        EXPECT_EQ(WTERMSIG(raw), sig);
        EXPECT_EQ(read_file(file), "header\n" + rows);
        EXPECT_FALSE(fs::exists(temp));
    }
}

TEST_F(Endings, ATemporaryFileDroppedStaysAndAnotherIsRemoved) {
    const fs::path kept = dir / "kept", removed = dir / "removed";
    const int raw = in_child([&] {
        default_action(SIGTERM);
        endings_install();
        const int a = endings_add_temp(kept.c_str());
        const int b = endings_add_temp(removed.c_str());
        if (a < 0 || b < 0 || a == b) _exit(10);
        std::ofstream(kept) << "renamed into place";
        std::ofstream(removed) << "being written";
        endings_drop_temp(a);
        raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(removed));
    // A path too long for the registry is refused, not cut.
    EXPECT_EQ(endings_add_temp(std::string(PATH_MAX, 'x').c_str()), -1);
}

TEST_F(Endings, RowsThroughAPipeArriveWholeAndInOrder) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string rows = numbered_rows(200000);
    std::string got;
    // A reader slower than the writer: the pipe fills up and takes the rows in pieces.
    std::thread reader([&] {
        char buf[1000];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(n));
            if (got.size() % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    {
        ending_rows out(p[1], 256 * 1024);
        EXPECT_FALSE(out.regular());
        append_rows(out, rows);
        EXPECT_EQ(out.waiting(), rows.size());
        EXPECT_EQ(out.flush(), 0);
        EXPECT_EQ(out.waiting(), 0u);
    }
    close(p[1]);
    reader.join();
    close(p[0]);
    EXPECT_EQ(got, rows);
}

TEST_F(Endings, AFileThatTakesPartOfTheRowsKeepsWhatItHeldAndWholeRowsOnly) {
    const std::string before = "what the file held before, without an end of line";
    const std::string rows = numbered_rows(20000);
    const struct {
        const char* name;
        bool append;
        rlim_t limit;  // the file-size limit while the rows are written
    } cases[] = {
        {"appended, the limit inside the rows", true, 9000},
        {"written after the old bytes, the limit inside the rows", false, 9000},
        {"appended, the limit inside the old bytes", true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "partial.csv";
        std::ofstream(file, std::ios::binary) << before;
        const int raw = in_child([&] {
            signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
            const int fd =
                c.append ? open(file.c_str(), O_WRONLY | O_APPEND) : open(file.c_str(), O_WRONLY);
            if (!c.append) lseek(fd, 0, SEEK_END);
            ending_rows out(fd, 64 * 1024);
            append_rows(out, rows);
            rlimit small{c.limit, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &small);
            const int err = out.flush();
            append_rows(out, "1,after the failure\n");
            const int again = out.flush();
            _exit(err == EFBIG && again == EFBIG ? 0 : 12);
        });
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
        const std::string text = read_file(file);
        ASSERT_EQ(text.substr(0, before.size()), before);
        const std::string added = text.substr(before.size());
        EXPECT_EQ(rows.substr(0, added.size()), added) << "the rows written, nothing else";
        EXPECT_TRUE(added.empty() || added.back() == '\n') << "no row cut in half";
        if (c.limit > before.size())
            EXPECT_GT(added.size(), 0u);
        else
            EXPECT_EQ(added, "");
    }
}

TEST_F(Endings, TheKernelsSignalsForAWriteAreWriteErrorsAndTheSameSentByAnotherEndTheProgram) {
    const int raw = in_child([&] {
        default_action(SIGPIPE);
        endings_install();
        int p[2];
        if (pipe(p) != 0) _exit(10);
        close(p[0]);
        ending_rows out(p[1], 1024);
        append_rows(out, "1,nobody reads this\n");
        _exit(out.flush() == EPIPE ? 0 : 11);
    });
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "survived its EPIPE: " << raw;

    const fs::path file = dir / "limited.csv";
    const int limited = in_child([&] {
        default_action(SIGXFSZ);
        endings_install();
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        rlimit small{100, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &small);
        ending_rows out(fd, 64 * 1024);
        append_rows(out, numbered_rows(1000));
        _exit(out.flush() == EFBIG ? 0 : 13);
    });
    EXPECT_TRUE(WIFEXITED(limited) && WEXITSTATUS(limited) == 0)
        << "survived its EFBIG: " << limited;

    for (const int sig : {SIGPIPE, SIGXFSZ}) {
        const int status = in_child_signalled(sig, [&](const std::function<void()>& ready) {
            default_action(sig);
            endings_install();
            ready();
            for (;;) pause();
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    }
}

TEST_F(Endings, ASignalThatAnotherThreadGetsIsTakenOnTheMainThread) {
    const fs::path marker = dir / "still-running";
    const fs::path file = dir / "rows.csv";
    const int status = in_child_signalled(SIGTERM, [&](const std::function<void()>& ready) {
        default_action(SIGTERM);
        endings_install();
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ending_rows out(fd, 1024);
        // A thread that takes any signal, while the main thread holds SIGTERM back as it does
        // while it writes rows.
        std::atomic<bool> started{false};
        std::thread worker([&] {
            started = true;
            for (;;) pause();
        });
        worker.detach();
        while (!started) std::this_thread::yield();
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);
        ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Still here: the worker handed the signal on instead of ending the process.
        std::ofstream(marker) << "yes";
        append_rows(out, "1,the last row\n");
        pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
        _exit(20);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(read_file(file), "1,the last row\n");
}

}  // namespace
