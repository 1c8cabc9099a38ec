// The controlling terminal: raw mode, the alternate screen, and its restore on every way out.
#include "host/term/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/endings.h"

namespace {

constexpr int IN_FD = 0;
constexpr int OUT_FD = 1;

// Back to the terminal's defaults: attributes, visible cursor, the Alt key as it was, main
// screen (which also puts the cursor back where it was), the title it had.
constexpr char RESTORE_SEQ[] = "\033[0m\033[?25h\033[?1036;1039r\033[?1049l\033[23;0t";
// The alternate screen, cleared, the cursor hidden; Alt and Meta send Esc before the key (xterm
// sends a character of its own for Alt+S otherwise), with the terminal's own setting saved; the
// title kept, for the notes that go there when no line is free below the screen.
constexpr char ENTER_SEQ[] =
    "\033[?1049h\033[0m\033[?25l\033[2J\033[H\033[?1036;1039s\033[?1036;1039h\033[22;0t";

termios saved_modes;
termios raw_modes;
std::atomic<int> active{0};
std::atomic<int> resized{0};
// Suspending: the terminal was given back for the stop, and the process has gone on since.
std::atomic<int> suspended{0};
std::atomic<int> continued{0};
int wake_pipe[2] = {-1, -1};
bool handlers_installed = false;

void write_all(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(OUT_FD, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{OUT_FD, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return;  // the terminal is gone
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void on_resize(int) {
    const int saved_errno = errno;
    resized.store(1);
    if (wake_pipe[1] >= 0) {
        const char c = 'r';
        [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &c, 1);
    }
    errno = saved_errno;
}

void restore_at_exit() {
    tty_restore();
}

void wake_reader() {
    if (wake_pipe[1] >= 0) {
        const char c = 'c';
        [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &c, 1);
    }
}

// --- Suspending (Ctrl-Z, SIGTSTP, SIGCONT) -----------------------------------------------------

// Raw mode and the alternate screen again after a stop. From a background process group the
// change of modes stops the process (SIGTTOU) until it is in the foreground again.
void reenter_after_stop() {
    ::tcsetattr(IN_FD, TCSADRAIN, &raw_modes);
    write_all(ENTER_SEQ, sizeof ENTER_SEQ - 1);
}

// SIGTSTP: the terminal is given back as it was, the process stops as the signal's default
// would have it, and when it goes on the terminal is taken again and the screen is to be drawn
// again in full. Async-signal-safe calls only.
void on_stop_signal(int sig) {
    const int saved_errno = errno;
    if (active.load() != 0 && suspended.exchange(1) == 0) {
        write_all(RESTORE_SEQ, sizeof RESTORE_SEQ - 1);
        ::tcsetattr(IN_FD, TCSADRAIN, &saved_modes);
    }
    struct sigaction dfl {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    struct sigaction own {};
    ::sigaction(sig, &dfl, &own);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, sig);
    ::sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    ::raise(sig);  // stops here until SIGCONT
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    ::sigaction(sig, &own, nullptr);
    if (suspended.exchange(0) != 0 && active.load() != 0) reenter_after_stop();
    continued.store(1);
    wake_reader();
    errno = saved_errno;
}

// SIGCONT: also after a stop that gave the terminal no chance (SIGSTOP), raw mode and the
// alternate screen are taken again (the shell may have changed the modes meanwhile).
void on_continue_signal(int) {
    const int saved_errno = errno;
    if (active.load() != 0 && suspended.load() == 0) reenter_after_stop();
    continued.store(1);
    wake_reader();
    errno = saved_errno;
}

void install_suspend_handlers() {
    struct sigaction old {};
    // A shell without job control may have the stop signals ignored: then nothing stops.
    if (::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = on_stop_signal;
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTSTP, &sa, nullptr);
    }
    struct sigaction cont {};
    sigemptyset(&cont.sa_mask);
    cont.sa_handler = on_continue_signal;
    cont.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &cont, nullptr);
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    if (::pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // Every fatal signal puts the terminal back before it ends the program.
    endings_install();
    endings_set_terminal_restore(tty_restore);
    struct sigaction winch {};
    sigemptyset(&winch.sa_mask);
    winch.sa_handler = on_resize;
    winch.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &winch, nullptr);
    install_suspend_handlers();
    std::atexit(restore_at_exit);
}

}  // namespace

bool tty_enter(std::string& error) {
    if (active.load() != 0) return true;
    if (::tcgetattr(IN_FD, &saved_modes) != 0) {
        error = std::string("standard input is no terminal: ") + std::strerror(errno);
        return false;
    }
    // A job in the background may not change the terminal's modes: the system would stop it
    // (SIGTTOU) at the first try, and again at every try after SIGCONT.
    const pid_t foreground = ::tcgetpgrp(IN_FD);
    if (foreground > 0 && foreground != ::getpgrp()) {
        error =
            "it was started in the background of this terminal (another job has the "
            "terminal's foreground); start it in the foreground (timeout needs "
            "--foreground)";
        return false;
    }
    termios& raw = raw_modes;
    raw = saved_modes;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    install_handlers();
    // The restore must be armed before the modes change, so no signal finds them half done.
    active.store(1);
    if (::tcsetattr(IN_FD, TCSANOW, &raw) != 0) {
        active.store(0);
        error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
        return false;
    }
    write_all(ENTER_SEQ, sizeof ENTER_SEQ - 1);
    return true;
}

void tty_restore() {
    if (active.exchange(0) == 0) return;
    // Put back also by a job that is in the background by now: with SIGTTOU held back the
    // system lets it change the modes instead of stopping it.
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &before);
    write_all(RESTORE_SEQ, sizeof RESTORE_SEQ - 1);
    ::tcsetattr(IN_FD, TCSADRAIN, &saved_modes);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool tty_active() {
    return active.load() != 0;
}

void tty_write(const char* data, size_t size) {
    write_all(data, size);
}

long tty_read(char* buf, size_t size, int timeout_ms) {
    pollfd p[2] = {{IN_FD, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int count = wake_pipe[0] >= 0 ? 2 : 1;
    int n = ::poll(p, static_cast<nfds_t>(count), timeout_ms);
    if (n < 0) return 0;  // a signal: the caller looks at what it changed
    if (count == 2 && (p[1].revents & POLLIN) != 0) {
        char drain[64];
        while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return 0;
    const ssize_t got = ::read(IN_FD, buf, size);
    if (got < 0) return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
    if (got == 0) return -1;
    return got;
}

bool tty_take_resize() {
    return resized.exchange(0) != 0;
}

void tty_suspend() {
    if (active.load() == 0) return;
    struct sigaction current {};
    if (::sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    // As the terminal's own Ctrl-Z would: the whole foreground job stops.
    ::kill(0, SIGTSTP);
}

bool tty_take_continued() {
    return continued.exchange(0) != 0;
}

tty_size tty_get_size() {
    winsize ws{};
    if (::ioctl(OUT_FD, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return {80, 25, 0, 0};
    tty_size s{ws.ws_col, ws.ws_row, 0, 0};
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        s.cell_w = ws.ws_xpixel / ws.ws_col;
        s.cell_h = ws.ws_ypixel / ws.ws_row;
    }
    return s;
}
