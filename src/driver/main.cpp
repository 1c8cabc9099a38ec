// The process entry: reads the command line, chooses the display, and runs the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "expr/explain.h"
#include "platform/backend.h"
#include "platform/backends.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/process.h"
#include "platform/trajectory.h"

#ifndef EULER3D_VERSION
// Shown by --version when the build defines no EULER3D_VERSION of its own.
#define EULER3D_VERSION "unknown"
#endif

// Without the display backends the program runs headless only.
#ifdef EULER3D_HAVE_SDL
constexpr bool HAVE_WINDOW = true;
#else
constexpr bool HAVE_WINDOW = false;
// Being false, this makes the automatic choice skip the window, and makes the standard-output test
// in run_main count an automatic run as a terminal run.
bool window_display_reachable() {
    return false;
}
// Reached only by an explicit --window in a build that has the terminal; with neither display,
// open_window_or_terminal stops before calling it.
std::unique_ptr<backend> make_window_backend(const display_options&, std::string& error) {
    error = "this build has no window display";
    return nullptr;
}
#endif
#ifdef EULER3D_HAVE_TERM
constexpr bool HAVE_TERMINAL = true;
#else
constexpr bool HAVE_TERMINAL = false;
bool terminal_reachable() {
    return false;
}
// The counterpart for --terminal in a build that has only the window; the automatic choice never
// gets here because terminal_reachable is false.
std::unique_ptr<backend> make_terminal_backend(const display_options&, std::string& error) {
    error = "this build has no terminal display";
    return nullptr;
}
#endif

namespace {

// Exit statuses of the command line's own failures (the program's own statuses are 0, 1, 2,
// 129 to 132).
constexpr int EXIT_USAGE = 64;
// For a keys file that cannot be opened or read; one that is too long gives EXIT_USAGE instead.
constexpr int EXIT_NO_INPUT = 66;
constexpr int EXIT_NO_DISPLAY = 69;
// For a snapshot folder or a trajectory file that cannot be made or written.
constexpr int EXIT_CANT_CREATE = 73;
constexpr int EXIT_OUT_OF_MEMORY = 71;  // memory ran out outside the formula trees

// A keys file is read up to this size; a longer one is refused.
constexpr size_t KEYS_FILE_LIMIT = 4 * 1024 * 1024;

// Printed with fputs, so a percent sign here would need no doubling. The option list has to be
// kept in step with the parsing in run_main.
const char* const USAGE =
    "Usage: euler3d [--window | --terminal] [--trajectory FILE]\n"
    "       euler3d --headless [--keys SCRIPT | --keys-file FILE] [--snapshots DIR\n"
    "                          [--snapshot-size WxH]] [--trajectory FILE]\n"
    "       euler3d --explain FORMULA [X Y Z]\n"
    "       euler3d --help | --version\n"
    "\n"
    "Watch a system of three ordinary differential equations being integrated by the\n"
    "explicit Euler method, drawn pixel by pixel as it is computed.\n"
    "\n"
    "  (no option)      a window when a desktop is reachable, else the terminal\n"
    "  --window         run in a window\n"
    "  --terminal       run in this terminal\n"
    "  --headless       run without a display, typing the keys of a script\n"
    "  --keys SCRIPT    the keys to type: characters type themselves; \\n and {Enter} are\n"
    "                   Enter; {Esc} {Backspace} {Tab} {F1}..{F12} {Up} {Down} {Left}\n"
    "                   {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del} name keys; {Break}\n"
    "                   is the break key; {{ is a brace; {during N} makes the next key\n"
    "                   arrive while a run goes on, after N steps\n"
    "  --keys-file FILE the script, read from a file\n"
    "  --snapshots DIR  save the screen at every key read and at the end, as\n"
    "                   DIR/0001.png ... (and 0001.txt ... while in text mode)\n"
    "  --snapshot-size WxH\n"
    "                   save the pictures at W x H pixels, sharply scaled as the window\n"
    "                   shows the screen (1280x960: the screen's 4:3 shape)\n"
    "  --trajectory FILE\n"
    "                   write every step of every run as CSV (run,step,x,y,z,px,py,color);\n"
    "                   - is the standard output\n"
    "  --explain FORMULA [X Y Z]\n"
    "                   show the tokens and the tree of a formula, and its value at a point\n"
    "\n"
    "Headless runs end with status 2 when the script is used up.\n";

// Returns the status so that a caller can report and leave in one statement. The program name, the
// hint and the newline are added here, so messages are passed without them.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "euler3d: %s (see euler3d --help)\n", message.c_str());
    return EXIT_USAGE;
}

// Makes the snapshot folder if needed and checks that files can be made in it.
bool prepare_snapshot_dir(const std::string& dir, std::string& error) {
    struct stat info {};
    // Any stat failure leads to mkdir, whose own errno then explains what is wrong. Only the last
    // path component is made, so the parent folder must exist. A link to a folder passes, since
    // stat follows links.
    if (stat(dir.c_str(), &info) != 0) {
        if (mkdir(dir.c_str(), 0777) != 0) {
            error = "cannot make the snapshot folder '" + dir + "': " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        error = "the snapshot folder '" + dir + "' is not a folder";
        return false;
    }
    // mkstemp replaces the six X's in place, so the string must be writable, and afterwards it
    // holds the real name that unlink needs. Making a real file finds a read-only or forbidden
    // folder before the run starts.
    std::string probe = dir + "/.euler3d-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write in the snapshot folder '" + dir + "': " + std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Reads a keys file of at most KEYS_FILE_LIMIT bytes; on failure prints why and gives the
// exit status.
int read_keys_file(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // Keeps the first failure in the order open, fstat, folder. EISDIR is set by hand because
    // opening a folder for reading succeeds and would otherwise fail only at the first read.
    int err = fd < 0 ? errno : fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (err == 0) {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            // A read interrupted by a signal before any data arrived is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            // Zero is the end of the file and leaves err at 0; a negative count has just stored
            // its errno, which is reported after the loop.
            if (n <= 0) break;
            // Tested before appending, so text never grows past the limit: a file of exactly
            // 4194304 bytes is accepted, one byte more is refused. This path returns early and so
            // closes the descriptor itself.
            if (text.size() + static_cast<size_t>(n) > KEYS_FILE_LIMIT) {
                close(fd);
                std::fprintf(stderr,
                             "euler3d: the keys file '%s' is longer than %zu MB, the most a "
                             "script may have\n",
                             path.c_str(), KEYS_FILE_LIMIT / (1024 * 1024));
                return EXIT_USAGE;
            }
            text.append(buf, static_cast<size_t>(n));
        }
    }
    if (fd >= 0) close(fd);
    if (err != 0) {
        std::fprintf(stderr, "euler3d: cannot read the keys file '%s': %s\n", path.c_str(),
                     std::strerror(err));
        return EXIT_NO_INPUT;
    }
    return 0;
}

// "WxH" with whole numbers from 1 to SNAPSHOT_MAX_SIDE.
bool parse_size(std::string_view text, int& width, int& height) {
    // Splits at the first 'x', so in "1280x960x2" the second part is "960x2" and fails on its 'x'.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    auto number = [](std::string_view digits, int& out) {
        // Five digits keep v at 99999 or less, so it cannot overflow before the range test. The
        // length counts leading zeros too: "000640" is refused.
        if (digits.empty() || digits.size() > 5) return false;
        long v = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            // For "960" v goes 9, 96, 960.
            v = v * 10 + (c - '0');
        }
        if (v < 1 || v > SNAPSHOT_MAX_SIDE) return false;
        out = static_cast<int>(v);
        return true;
    };
    // The width may already be stored when the height is refused, so the outputs count only when
    // the result is true.
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// The value automatic also stands for "no display option seen yet", which the conflict test in
// run_main relies on.
enum class display_choice { automatic, window, terminal, headless };

// The have_ flags tell an option given with an empty value from one not given, as with --keys "".
// The snapshot folder needs no flag: an empty name is refused, so an empty string means no
// snapshots. have_keys is set by both key options, have_keys_file only by the second.
struct options {
    display_choice display = display_choice::automatic;
    bool have_keys = false;
    std::string keys;
    bool have_keys_file = false;
    std::string keys_file;
    std::string snapshot_dir;
    int snapshot_width = 0, snapshot_height = 0;  // 0: the screen's own size
    bool have_trajectory = false;
    std::string trajectory;
};

// Runs the program on a backend until it ends; never returns.
[[noreturn]] void run_on(std::unique_ptr<backend> b) {
    // The platform gets a bare pointer while b keeps ownership, so the backend stays alive in this
    // frame for as long as euler3d_main runs.
    display_reset();
    console_reset();
    platform_set_backend(b.get());
    int status = euler3d_main();
    platform_exit(status);
}

// A null result means that the message has been printed and that status holds the exit status;
// with a backend, status has no meaning. An explicit choice tries only its own display, while the
// automatic one tries the window and then the terminal.
std::unique_ptr<backend> open_window_or_terminal(display_choice choice, const display_options& dopt,
                                                 int& status) {
    std::string error;
    std::unique_ptr<backend> b;
    status = EXIT_NO_DISPLAY;
    if (!HAVE_WINDOW && !HAVE_TERMINAL) {
        std::fprintf(stderr,
                     "euler3d: this build has no window and no terminal display; only "
                     "--headless is available (see euler3d --help)\n");
        return b;
    }
    if (choice == display_choice::window) {
        b = make_window_backend(dopt, error);
        if (!b) std::fprintf(stderr, "euler3d: cannot open a window: %s\n", error.c_str());
        return b;
    }
    if (choice == display_choice::terminal) {
        b = make_terminal_backend(dopt, error);
        if (!b) std::fprintf(stderr, "euler3d: cannot run in the terminal: %s\n", error.c_str());
        return b;
    }
    if (window_display_reachable()) {
        b = make_window_backend(dopt, error);
        if (b) return b;
        // Printed before the terminal attempt, which is handed the same error string.
        std::fprintf(stderr, "euler3d: cannot open a window (%s); trying the terminal\n",
                     error.c_str());
    }
    if (terminal_reachable()) {
        b = make_terminal_backend(dopt, error);
        if (!b) std::fprintf(stderr, "euler3d: cannot run in the terminal: %s\n", error.c_str());
        return b;
    }
    std::fprintf(stderr,
                 "euler3d: no desktop display and no terminal to run in; use --headless to run "
                 "without a display (see euler3d --help)\n");
    return b;
}

// Opens the trajectory file and makes it the run trace's sink; false after a message.
bool start_trajectory(const std::string& path) {
    std::string error;
    std::unique_ptr<trajectory_writer> writer = open_trajectory(path, error);
    if (!writer) {
        std::fprintf(stderr, "euler3d: %s\n", error.c_str());
        return false;
    }
    // Ownership of the writer passes on here; run_main gets it back by reference through
    // trajectory_installed, so that call belongs after a successful start.
    trajectory_install(std::move(writer));
    return true;
}

// Returns only for help, version, --explain and failures. A run ends inside run_on, which never
// returns, so there is no return statement at the end.
int run_main(int argc, char** argv) {
    options opt;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The value that follows an option, or nullptr at the end of the line.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Acts at once: later arguments are not looked at, but an error in an earlier one has
        // already ended the program.
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("euler3d %s\n", EULER3D_VERSION);
            return 0;
        } else if (arg == "--explain") {
            if (i != 1) return usage_error("--explain comes first and stands alone");
            // Passes on what follows the option: for "euler3d --explain x+y 1 2 3" argc is 6, so
            // explain_main gets 4 arguments starting at the formula.
            return explain_main(argc - 2, argv + 2);
        } else if (arg == "--window" || arg == "--terminal" || arg == "--headless") {
            display_choice c = arg == "--window"     ? display_choice::window
                               : arg == "--terminal" ? display_choice::terminal
                                                     : display_choice::headless;
            // Repeating the same display option is accepted; only two different ones clash.
            if (opt.display != display_choice::automatic && opt.display != c)
                return usage_error("choose one of --window, --terminal and --headless");
            opt.display = c;
        } else if (arg == "--keys" || arg == "--keys-file") {
            // The next argument is taken whatever it looks like, so "--keys --headless" makes
            // "--headless" the script.
            const char* v = value();
            if (v == nullptr) return usage_error(std::string(arg) + " needs a value");
            // The flag is shared, so --keys and --keys-file also exclude each other, and opt.keys
            // is still empty when a keys file is read into it.
            if (opt.have_keys) return usage_error("give the keys only once");
            opt.have_keys = true;
            if (arg == "--keys") {
                opt.keys = v;
            } else {
                opt.have_keys_file = true;
                opt.keys_file = v;
            }
        } else if (arg == "--snapshots") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--snapshots needs a folder");
            opt.snapshot_dir = v;
        } else if (arg == "--snapshot-size") {
            const char* v = value();
            if (v == nullptr || !parse_size(v, opt.snapshot_width, opt.snapshot_height))
                return usage_error("--snapshot-size needs a size such as 1280x960 (1 to " +
                                   std::to_string(SNAPSHOT_MAX_SIDE) + " each)");
        } else if (arg == "--trajectory") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--trajectory needs a file");
            if (opt.have_trajectory) return usage_error("give --trajectory only once");
            opt.have_trajectory = true;
            opt.trajectory = v;
        } else {
            return usage_error("unknown option '" + std::string(arg) + "'");
        }
    }

    // Tested after the loop so that the options may come in either order. A width above 0 means a
    // size was given, since parse_size accepts nothing below 1.
    if (opt.snapshot_width > 0 && opt.snapshot_dir.empty())
        return usage_error("--snapshot-size needs --snapshots");
    // Rows on the standard output would run across the terminal display.
    if (opt.have_trajectory && opt.trajectory == "-" && isatty(STDOUT_FILENO) &&
        (opt.display == display_choice::terminal ||
         (opt.display == display_choice::automatic && !window_display_reachable())))
        return usage_error("--trajectory - would write into the terminal display; give a file");

    if (opt.display != display_choice::headless) {
        if (opt.have_keys || !opt.snapshot_dir.empty())
            return usage_error("--keys, --keys-file and --snapshots need --headless");
        // Opened before the display, so a file that cannot be made is reported without a window or
        // terminal screen having been started.
        if (opt.have_trajectory && !start_trajectory(opt.trajectory)) return EXIT_CANT_CREATE;
        int status = 0;
        std::unique_ptr<backend> b =
            open_window_or_terminal(opt.display, display_options{}, status);
        if (!b) return status;
        if (opt.have_trajectory) b = backend_with_trajectory(std::move(b), *trajectory_installed());
        run_on(std::move(b));
    }

    if (opt.have_keys_file) {
        if (const int status = read_keys_file(opt.keys_file, opt.keys); status != 0) return status;
    }
    // Parsed before the snapshot folder is prepared, so a bad script leaves no new folder behind.
    // With no keys given, the empty script is parsed the same way.
    script_parse_result script = parse_key_script(opt.keys);
    if (!script.ok) return usage_error("bad key script: " + script.error);
    if (!opt.snapshot_dir.empty()) {
        std::string error;
        if (!prepare_snapshot_dir(opt.snapshot_dir, error)) {
            std::fprintf(stderr, "euler3d: %s\n", error.c_str());
            return EXIT_CANT_CREATE;
        }
    }
    headless_config config;
    config.keys = std::move(script.keys);
    config.snapshot_dir = opt.snapshot_dir;
    config.snapshot_width = opt.snapshot_width;
    config.snapshot_height = opt.snapshot_height;
    // run_on does not return, so the lines below serve only runs with a trajectory, and config is
    // moved from once.
    if (!opt.have_trajectory) run_on(make_headless_backend(std::move(config)));
    if (!start_trajectory(opt.trajectory)) return EXIT_CANT_CREATE;
    run_on(
        backend_with_trajectory(make_headless_backend(std::move(config)), *trajectory_installed()));
}

}  // namespace

int main(int argc, char** argv) {
    // Covers the whole run as well as the command line, since euler3d_main is called from within
    // run_main.
    try {
        return run_main(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory for the formula trees has its own message; this is any other allocation.
        const char* message = "euler3d: out of memory";
        // The message is a literal, so reporting it builds no string when memory has just run out.
        std::fprintf(stderr, "%s\n", message);
        platform_record_exit_message(message);
        platform_exit(EXIT_OUT_OF_MEMORY);
    }
}
