// The process entry: reads the command line, chooses the display, and runs the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "host/backends.h"
#include "host/explain.h"
#include "host/headless/headless.h"
#include "host/snapshot.h"
#include "host/trajectory.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/process.h"

#ifndef EULER3D_VERSION
#define EULER3D_VERSION "unknown"
#endif

// The window and the terminal are modules, loaded only when chosen; a build without them runs
// headless only.
#ifdef EULER3D_HAVE_SDL
constexpr bool HAVE_WINDOW = true;
#else
constexpr bool HAVE_WINDOW = false;
#endif
#ifdef EULER3D_HAVE_TERM
constexpr bool HAVE_TERMINAL = true;
#else
constexpr bool HAVE_TERMINAL = false;
#endif

namespace {

// Exit statuses of the command line's own failures (the program's own statuses are 0, 1, 2,
// 129 to 132).
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_NO_INPUT = 66;
constexpr int EXIT_NO_DISPLAY = 69;
constexpr int EXIT_CANT_CREATE = 73;
constexpr int EXIT_OUT_OF_MEMORY = 71;  // memory ran out outside the formula trees

// A keys file is read up to this size; a longer one is refused.
constexpr size_t KEYS_FILE_LIMIT = 4 * 1024 * 1024;

// The whole of --help. The manual page says the same at more length: keep them in step.
const char* const USAGE =
    "Usage: euler3d [--window | --terminal | --headless] [OPTION...]\n"
    "       euler3d --explain FORMULA [X Y Z]\n"
    "       euler3d --help | --version\n"
    "\n"
    "Watch a system of three ordinary differential equations being integrated by the\n"
    "explicit Euler method, drawn pixel by pixel as it is computed.\n"
    "\n"
    "Displays:\n"
    "  (no option)      a window when a desktop is reachable, else the terminal\n"
    "  --window         run in a window\n"
    "  --terminal       run in this terminal\n"
    "  --headless       run without a display; the keys come from a script\n"
    "\n"
    "Options:\n"
    "  --keys SCRIPT    type these keys first, then the keyboard carries on (when\n"
    "                   headless, a script that runs out ends with status 2).\n"
    "                   Characters type themselves; \\n and {Enter} are Enter;\n"
    "                   {Esc} {Backspace} {Tab} {F1}..{F12} {Up} {Down} {Left}\n"
    "                   {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del} name keys;\n"
    "                   {Break} is the break key; {{ is a brace; {during N} makes\n"
    "                   the next key arrive during a run, after N steps\n"
    "  --keys-file FILE the script, read from a file\n"
    "  --pace STEPS|max steps per second during a run (window and terminal: 4000;\n"
    "                   headless: max, as fast as it goes)\n"
    "  --snapshots DIR  headless: save the screen at every key read and at the end,\n"
    "                   as DIR/0001.png ... (and 0001.txt ... while in text mode)\n"
    "  --snapshot-size WxH\n"
    "                   snapshots at this size, sharply scaled (1280x960 gives the\n"
    "                   screen's 4:3 shape); without it the exact 640x350 screen\n"
    "  --trajectory FILE|-\n"
    "                   every step of every run as CSV lines (run,step,x,y,z,px,py,\n"
    "                   color) in FILE, or on the standard output for -; px, py\n"
    "                   count from the plot area's corner, screen pixel (139,0)\n"
    "  --explain FORMULA [X Y Z]\n"
    "                   show the tokens and the tree of a formula, and its value at\n"
    "                   a point; \"tokens (N)\" counts the tokens before TOK_END\n"
    "\n"
    "Menu keys:\n"
    "  f formulas F1 F2 F3, fixed once f has compiled them or the first g has\n"
    "    compiled the defaults (f then only shows \"Press Enter\")\n"
    "  s steps N (at most 32767; a larger N wraps: 40000 is -25536, no step), size H\n"
    "  i initial point   w plotting window: max x across, max y up, max z colours\n"
    "  v view 1 x-y, 2 y-z, 3 z-x, 4 oblique (3 is \"3. xz-view\" in the prompt and\n"
    "    \"z-x view\" on the panel: z across, x up)\n"
    "  t title (the prompt says \"< 30 chars.\"; 39 are kept, 21 fit on the panel)\n"
    "  c colour by z on/off   g go: run and plot   q quit\n"
    "  After a run \"Press Enter\" waits: g runs it again, any other key: the menu.\n"
    "  A key pressed during a run stops it and is also the answer to \"Press\n"
    "  Enter\", so the menu comes back at once (and a g starts the run again).\n"
    "  Values end with Enter; Enter alone keeps the prompt waiting, and text that\n"
    "  is not a number keeps the old value.\n"
    "\n"
    "Formulas (F1 = dx/dt, F2 = dy/dt, F3 = dz/dt):\n"
    "  x y z, constants (2.5, .5), + - * / ^, ( ), sin cos tan atan exp log abs sqrt.\n"
    "  + - bind loosest, then * /, then ^ and functions; chains group to the right,\n"
    "  and after a - (or /) the next + - (or * /) are swapped: x-y+z-1 is x-y+z+1.\n"
    "  A function takes everything up to the next + - * /: sin(x)^2 is sin(x^2).\n"
    "  2x is 2 (no implied product); -x is 0-x; every operand is rounded to float.\n"
    "\n"
    "Window keys: Alt+Enter full screen; PrintScreen saves euler3d-DATE-TIME.png (4:3,\n"
    "at least 1280x960) in the current folder; Ctrl-C or closing the window ends the\n"
    "program (status 130). After a fault the window stays open until a key.\n"
    "Terminal: Ctrl-C ends the program (status 130).\n"
    "\n"
    "Exit statuses:\n"
    "  0 quit   1 \"Insufficient memory!\"   2 headless: the key script ran out\n"
    "  64 bad command line or key script   66 unreadable keys file   69 no display to\n"
    "  run on, or its module cannot be loaded   71 memory ran out outside the formulas\n"
    "  73 a file that cannot be written   129 invalid operation   130 the break key\n"
    "  (Ctrl-C)   131 division by zero   132 overflow\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "euler3d: %s (see euler3d --help)\n", message.c_str());
    return EXIT_USAGE;
}

// Makes the snapshot folder if needed and checks that files can be made in it.
bool prepare_snapshot_dir(const std::string& dir, std::string& error) {
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        if (mkdir(dir.c_str(), 0777) != 0) {
            error = "cannot make the snapshot folder '" + dir + "': " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        error = "the snapshot folder '" + dir + "' is not a folder";
        return false;
    }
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
    int err = fd < 0 ? errno : fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (err == 0) {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            if (n <= 0) break;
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
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    auto number = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 5) return false;
        long v = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v < 1 || v > SNAPSHOT_MAX_SIDE) return false;
        out = static_cast<int>(v);
        return true;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

enum class display_choice { automatic, window, terminal, headless };

struct options {
    display_choice display = display_choice::automatic;
    bool have_keys = false;
    std::string keys;
    bool have_keys_file = false;
    std::string keys_file;
    std::string snapshot_dir;
    int64_t pace = -1;  // steps per second; 0: max; -1: the display's default
    int snapshot_width = 0, snapshot_height = 0;  // 0: the screen's own size
    bool have_trajectory = false;
    std::string trajectory;
};

// A pace: a positive whole number of steps per second, or "max" (0).
bool parse_pace(std::string_view text, int64_t& pace) {
    if (text == "max") {
        pace = 0;
        return true;
    }
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return false;
    pace = value;
    return true;
}

// The keys of --keys or --keys-file; false with status set when they cannot be had.
bool read_keys(const options& opt, std::vector<script_key>& keys, int& status) {
    std::string text = opt.keys;
    if (opt.have_keys_file) {
        text.clear();
        status = read_keys_file(opt.keys_file, text);
        if (status != 0) return false;
    }
    script_parse_result script = parse_key_script(text);
    if (!script.ok) {
        status = usage_error("bad key script: " + script.error);
        return false;
    }
    keys = std::move(script.keys);
    return true;
}

// Runs the program on a backend until it ends; never returns.
[[noreturn]] void run_on(std::unique_ptr<backend> b) {
    display_reset();
    console_reset();
    machine_set_backend(b.get());
    int status = euler3d_main();
    machine_exit(status);
}

// A backend made by a display module; nullptr with error set.
std::unique_ptr<backend> make_from_module(display_module which, const display_options& dopt,
                                          std::string& error) {
    if (!(which == display_module::window ? HAVE_WINDOW : HAVE_TERMINAL)) {
        error = which == display_module::window ? "this build has no window display"
                                                : "this build has no terminal display";
        return nullptr;
    }
    const backend_module* module = load_display_module(which, error);
    return module != nullptr ? module->make(dopt, error) : nullptr;
}

// Why no desktop display can be reached, judged from the environment before any library is
// loaded; empty when one may be.
std::string no_desktop_reason() {
    std::string why;
    for (const char* driver : {"x11", "wayland"}) {
        const std::string reason = desktop_driver_unavailable(driver);
        if (reason.empty()) return "";
        if (!why.empty()) why += "; ";
        why.append(driver).append(": ").append(reason);
    }
    return "no desktop display is reachable (" + why + ")";
}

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
        b = make_from_module(display_module::window, dopt, error);
        if (!b) std::fprintf(stderr, "euler3d: cannot open a window: %s\n", error.c_str());
        return b;
    }
    if (choice == display_choice::terminal) {
        b = make_from_module(display_module::terminal, dopt, error);
        if (!b) std::fprintf(stderr, "euler3d: cannot run in the terminal: %s\n", error.c_str());
        return b;
    }
    // A window when a desktop is reachable, else the terminal.
    std::string window_error =
        HAVE_WINDOW ? no_desktop_reason() : "this build has no window display";
    if (window_error.empty()) {
        b = make_from_module(display_module::window, dopt, window_error);
        if (b) return b;
        std::fprintf(stderr, "euler3d: cannot open a window (%s); trying the terminal\n",
                     window_error.c_str());
    }
    b = make_from_module(display_module::terminal, dopt, error);
    if (!b) {
        std::fprintf(stderr,
                     "euler3d: nothing to run on: no window: %s; no terminal: %s. Use --headless "
                     "to run without a display (see euler3d --help)\n",
                     window_error.c_str(), error.c_str());
    }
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
    trajectory_install(std::move(writer));
    return true;
}

int run_main(int argc, char** argv) {
    options opt;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The value that follows an option, or nullptr at the end of the line.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("euler3d %s\n", EULER3D_VERSION);
            return 0;
        } else if (arg == "--explain") {
            if (i != 1) return usage_error("--explain comes first and stands alone");
            return explain_main(argc - 2, argv + 2);
        } else if (arg == "--window" || arg == "--terminal" || arg == "--headless") {
            display_choice c = arg == "--window"     ? display_choice::window
                               : arg == "--terminal" ? display_choice::terminal
                                                     : display_choice::headless;
            if (opt.display != display_choice::automatic && opt.display != c)
                return usage_error("choose one of --window, --terminal and --headless");
            opt.display = c;
        } else if (arg == "--keys" || arg == "--keys-file") {
            const char* v = value();
            if (v == nullptr) return usage_error(std::string(arg) + " needs a value");
            if (opt.have_keys) return usage_error("give the keys only once");
            opt.have_keys = true;
            if (arg == "--keys") {
                opt.keys = v;
            } else {
                opt.have_keys_file = true;
                opt.keys_file = v;
            }
        } else if (arg == "--pace") {
            const char* v = value();
            if (v == nullptr || !parse_pace(v, opt.pace))
                return usage_error(
                    "--pace needs a positive whole number of steps per second, or max");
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

    if (opt.snapshot_width > 0 && opt.snapshot_dir.empty())
        return usage_error("--snapshot-size needs --snapshots");
    // Rows on the standard output would run across the terminal display.
    if (opt.have_trajectory && opt.trajectory == "-" && isatty(STDOUT_FILENO) &&
        (opt.display == display_choice::terminal ||
         (opt.display == display_choice::automatic && !no_desktop_reason().empty())))
        return usage_error("--trajectory - would write into the terminal display; give a file");

    std::vector<script_key> keys;
    int status = 0;
    if (!read_keys(opt, keys, status)) return status;
    if (opt.display != display_choice::headless) {
        if (!opt.snapshot_dir.empty()) return usage_error("--snapshots needs --headless");
        if (opt.have_trajectory && !start_trajectory(opt.trajectory)) return EXIT_CANT_CREATE;
        display_options dopt;
        dopt.keys = std::move(keys);
        if (opt.pace >= 0) dopt.pace = opt.pace;
        std::unique_ptr<backend> b = open_window_or_terminal(opt.display, dopt, status);
        if (!b) return status;
        if (opt.have_trajectory) b = backend_with_trajectory(std::move(b), *trajectory_installed());
        run_on(std::move(b));
    }

    if (!opt.snapshot_dir.empty()) {
        std::string error;
        if (!prepare_snapshot_dir(opt.snapshot_dir, error)) {
            std::fprintf(stderr, "euler3d: %s\n", error.c_str());
            return EXIT_CANT_CREATE;
        }
    }
    headless_config config;
    config.keys = std::move(keys);
    config.pace = opt.pace > 0 ? opt.pace : 0;
    config.snapshot_dir = opt.snapshot_dir;
    config.snapshot_width = opt.snapshot_width;
    config.snapshot_height = opt.snapshot_height;
    if (opt.have_trajectory && !start_trajectory(opt.trajectory)) return EXIT_CANT_CREATE;
    std::unique_ptr<backend> b = make_headless_backend(std::move(config));
    if (opt.have_trajectory) b = backend_with_trajectory(std::move(b), *trajectory_installed());
    run_on(std::move(b));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run_main(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory for the formula trees has its own message; this is any other allocation.
        const char* message = "euler3d: out of memory";
        std::fprintf(stderr, "%s\n", message);
        machine_record_exit_message(message);
        machine_exit(EXIT_OUT_OF_MEMORY);
    }
}
