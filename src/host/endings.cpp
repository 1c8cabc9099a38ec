// The endings of the program: the registry of what a fatal signal must set right, and the
// handlers that do it. Everything a handler touches is a fixed array or an atomic, and every
// call it makes is async-signal-safe.
#include "host/endings.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The handlers' way into ending_rows.
struct endings_access {
    static void write_out(ending_rows& rows);
};

namespace {

constexpr int TEMP_SLOTS = 16;
constexpr int ROW_SLOTS = 4;
// How long a signal's ending waits for a pipe or terminal to take the rows that wait.
constexpr long long ROWS_GRACE_NS = 2000000000LL;

struct temp_slot {
    std::atomic<int> in_use{0};  // 1 while path names a file to remove
    char path[PATH_MAX];
};
temp_slot temps[TEMP_SLOTS];
std::atomic<int> temp_claimed[TEMP_SLOTS];  // slots handed out, path written or not

std::atomic<ending_rows*> row_outputs[ROW_SLOTS];
std::atomic<void (*)()> terminal_restore{nullptr};

std::atomic<int> installed{0};
sigset_t fatal_set;  // the signals handled

// The signals whose default action ends the process and that can be caught.
std::vector<int> fatal_list() {
    std::vector<int> list = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                             SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                             SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                             SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
    std::sort(list.begin(), list.end());
    return list;
}

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

#ifndef __EMSCRIPTEN__
// The handlers. WebAssembly delivers no signals: the web build has none.
std::atomic<int> ending{0};  // a fatal signal's ending has begun
pid_t main_thread = 0;
pid_t main_process = 0;  // a child made by fork has only the thread that forked

// Signals a previous handler had (a sanitizer's), to pass a fault on to it.
struct sigaction previous[NSIG];

pid_t current_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The faults a thread causes itself (not sent by anyone): they are handled where they happen.
bool is_own_fault(int sig, const siginfo_t* info) {
    return info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE ||
                                 sig == SIGILL || sig == SIGTRAP || sig == SIGSYS);
}

// The kernel's SIGPIPE or SIGXFSZ for a write of this process: it comes as SI_USER from the
// process itself, which never sends them.
bool is_write_failure(int sig, const siginfo_t* info) {
    return (sig == SIGPIPE || sig == SIGXFSZ) && info->si_code == SI_USER &&
           info->si_pid == getpid();
}

void finish_everything() {
    if (void (*restore)() = terminal_restore.load()) restore();
    for (temp_slot& t : temps)
        if (t.in_use.load() != 0) unlink(t.path);
    for (auto& slot : row_outputs)
        if (ending_rows* rows = slot.load()) endings_access::write_out(*rows);
}

// Ends the process by sig with its default action.
[[noreturn]] void die_by(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // a signal whose default is not to end the process: not one of ours
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (is_write_failure(sig, info)) {
        errno = saved_errno;
        return;  // the write fails with EPIPE or EFBIG and its writer reports it
    }
    const bool own_fault = is_own_fault(sig, info);
    if (!own_fault && getpid() == main_process && current_thread() != main_thread) {
        // Taken on the main thread, which may be in the middle of writing rows just now.
        syscall(SYS_tgkill, getpid(), main_thread, sig);
        errno = saved_errno;
        return;
    }
    if (ending.exchange(1) == 0) finish_everything();
    // A fault goes on to a handler that was there first (a sanitizer's report).
    const struct sigaction& before = previous[sig];
    if (own_fault && (before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(sig, info, context);
    } else if (own_fault && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
               (before.sa_flags & SA_SIGINFO) == 0) {
        before.sa_handler(sig);
    }
    die_by(sig);
}

// A stack of its own for the handlers, so that a stack overflow still ends cleanly.
alignas(16) char signal_stack[64 * 1024];

void use_signal_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t ours{};
    ours.ss_sp = signal_stack;
    ours.ss_size = sizeof signal_stack;
    sigaltstack(&ours, nullptr);
}

#endif  // __EMSCRIPTEN__

// The end of the last whole row in data[from, limit): the bytes a write may take so that it
// ends a row. limit itself when no row ends there (a row longer than limit - from).
size_t row_end_within(const char* data, size_t from, size_t limit) {
    for (size_t i = limit; i > from; --i)
        if (data[i - 1] == '\n') return i;
    return limit;
}

// Waits until fd takes a write: with the signal mask wait_mask, or with none let in until
// deadline_ns. 1 when it does, 0 at the deadline, -1 with errno set.
int wait_writable(int fd, const void* wait_mask, long long deadline_ns) {
#ifdef __EMSCRIPTEN__
    // No signal comes there, and node's files have no poll: a write the pipe does not take
    // now (EAGAIN) is tried again.
    (void)fd;
    (void)wait_mask;
    (void)deadline_ns;
    return 1;
#else
    pollfd p{fd, POLLOUT, 0};
    if (wait_mask != nullptr) return ppoll(&p, 1, nullptr, static_cast<const sigset_t*>(wait_mask));
    const long long left = deadline_ns - now_ns();
    if (left <= 0) return 0;
    return poll(&p, 1, static_cast<int>(left / 1000000 + 1));
#endif
}

}  // namespace

void endings_access::write_out(ending_rows& rows) {
    if (rows.failed_.load() != 0) return;
    rows.write_waiting(nullptr, now_ns() + ROWS_GRACE_NS);
}

void endings_install() {
    if (installed.exchange(1) != 0) return;
#ifndef __EMSCRIPTEN__  // which delivers no signals: the program ends only by its own exit
    main_thread = current_thread();
    main_process = getpid();
    sigemptyset(&fatal_set);
    for (const int sig : fatal_list()) sigaddset(&fatal_set, sig);
    use_signal_stack();
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    // Nothing else runs while the ending is under way.
    sigfillset(&sa.sa_mask);
    for (const int sig : fatal_list()) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) continue;
        previous[sig] = old;
        sigaction(sig, &sa, nullptr);
    }
#endif
}

std::vector<int> endings_fatal_signals() {
    return fatal_list();
}

int endings_add_temp(const char* path) {
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        int free_slot = 0;
        if (!temp_claimed[i].compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(temps[i].path, path, length + 1);
        temps[i].in_use.store(1);
        return i;
    }
    return -1;
}

void endings_drop_temp(int slot) {
    if (slot < 0 || slot >= TEMP_SLOTS) return;
    temps[slot].in_use.store(0);
    temp_claimed[slot].store(0);
}

void endings_set_terminal_restore(void (*restore)()) {
    terminal_restore.store(restore);
}

ending_rows::ending_rows(int fd, size_t capacity)
    : fd_(fd), buffer_(new char[capacity]), capacity_(capacity) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        regular_ = true;
        const int flags = fcntl(fd, F_GETFL);
        const off_t at = lseek(fd, 0, SEEK_CUR);
        // Appended to, the rows go after whatever the file holds then; otherwise from here.
        floor_ = (flags >= 0 && (flags & O_APPEND) != 0) || at < 0 ? info.st_size : at;
    }
    for (int i = 0; i < ROW_SLOTS; ++i) {
        ending_rows* none = nullptr;
        if (row_outputs[i].compare_exchange_strong(none, this)) {
            slot_ = i;
            break;
        }
    }
}

ending_rows::~ending_rows() {
    if (slot_ >= 0) row_outputs[slot_].store(nullptr);
    delete[] buffer_;
}

int ending_rows::write_waiting(const void* wait_mask, long long deadline_ns) {
    while (written_.load() < committed_.load()) {
        const size_t from = written_.load();
        size_t to = committed_.load();
        if (!regular_) {
            // A pipe or terminal takes at most PIPE_BUF bytes at once for sure: wait until it
            // has room, then write whole rows of at most that much, so that the write neither
            // blocks with the signals held back nor ends inside a row.
            const int ready = wait_writable(fd_, wait_mask, deadline_ns);
            if (ready == 0) return ETIMEDOUT;
            if (ready < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (to - from > PIPE_BUF) to = row_end_within(buffer_, from, from + PIPE_BUF);
        }
        const ssize_t n = write(fd_, buffer_ + from, to - from);
        if (n > 0) {
            written_.store(from + static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (wait_mask == nullptr && now_ns() >= deadline_ns) return ETIMEDOUT;
            continue;
        }
        const int err = n < 0 ? errno : ENOSPC;
        failed_.store(err);
        cut_back();
        return err;
    }
    return 0;
}

void ending_rows::cut_back() {
    if (!regular_) return;
    const size_t written = written_.load();
    size_t whole = written;
    while (whole > 0 && buffer_[whole - 1] != '\n') --whole;
    const size_t partial = written - whole;
    if (partial == 0) return;
    struct stat info {};
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    // Only the end of the file is cut, and only bytes this object wrote.
    if (at < 0 || fstat(fd_, &info) != 0 || info.st_size != at) return;
    const off_t cut = at - static_cast<off_t>(partial);
    if (cut < floor_) return;
    if (ftruncate(fd_, cut) == 0) lseek(fd_, cut, SEEK_SET);
}

int ending_rows::flush() {
    if (const int err = failed_.load()) {
        written_.store(0);
        committed_.store(0);
        return err;
    }
    sigset_t open_mask;
    pthread_sigmask(SIG_BLOCK, &fatal_set, &open_mask);
    const int err = write_waiting(&open_mask, 0);
    // Written or dropped: the buffer starts afresh.
    written_.store(0);
    committed_.store(0);
    pthread_sigmask(SIG_SETMASK, &open_mask, nullptr);
    return err;
}
