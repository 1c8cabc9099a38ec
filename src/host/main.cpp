// The process entry: reads the command line, chooses the display, and runs the program.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "host/backends.h"
#include "host/endings.h"
#include "host/explain.h"
#include "host/gif.h"
#include "host/headless/headless.h"
#include "host/pace.h"
#include "host/printable.h"
#include "host/record.h"
#include "host/settings.h"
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
// A FIFO named as the keys file waits this long for a program to write to it.
constexpr int KEYS_FIFO_WAIT_MS = 5000;

// Which of the standard descriptors were closed when the program started (they are held with
// /dev/null since, so that no file of the program's own takes their numbers).
bool standard_closed[3] = {false, false, false};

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
    "  --record FILE    keep every key the program receives (keyboard, script and\n"
    "                   the settings below) as a key script in FILE, a key that came\n"
    "                   during a run as {during N}; --headless --keys-file FILE\n"
    "                   replays it to the same screens and trajectory\n"
    "  --pace STEPS|max steps per second during a run (window and terminal: 4000;\n"
    "                   headless: max, as fast as it goes)\n"
    "  --snapshots DIR  headless: save the screen each time the menu or \"Press Enter\"\n"
    "                   waits and at the end, as DIR/0001.png ... (and 0001.txt ...\n"
    "                   while in text mode)\n"
    "  --snapshot-size WxH\n"
    "                   snapshots at this size, sharply scaled (1280x960 gives the\n"
    "                   screen's 4:3 shape; another shape keeps 4:3 with black bars,\n"
    "                   but whole multiples of 640x350 such as 1280x700 fill it);\n"
    "                   without it the exact 640x350 screen\n"
    "  --trajectory FILE|-\n"
    "                   every step of every run as CSV lines (run,step,t,x,y,z,px,py,\n"
    "                   color; t = step x H, px, py a pixel of the 640x350 screen,\n"
    "                   the plot area's corner being (139,0); color, that of the\n"
    "                   row's pixel, from the next row's z) in FILE, or on the\n"
    "                   standard output for -\n"
    "  --gif FILE       an animated GIF of the last run as it grew, in FILE: the plot\n"
    "                   screen as the run begins, a frame every 160 steps, the\n"
    "                   finished screen last (without a run: the last screen)\n"
    "  --gif-rate STEPS[,FPS]\n"
    "                   a frame every STEPS steps (1..32767), played at FPS frames a\n"
    "                   second (1..50; 25 without it)\n"
    "  --explain FORMULA [X Y Z]\n"
    "                   show the tokens and the tree of a formula, and its value at\n"
    "                   a point; \"tokens (N)\" counts the tokens before TOK_END\n"
    "\n"
    "Settings, typed as the menu's commands before any script (same prompts, same\n"
    "reading of numbers; a value the program would cut, wrap or not read is refused):\n"
    "  --formulas F1 F2 F3  (at most 59 characters each)   --steps N  (-32768..32767)\n"
    "  --step-size H   --start X,Y,Z   --half-widths X,Y,Z   --view 1|2|3|4\n"
    "  --title TEXT  (at most 39 characters)   --colour on|off\n"
    "  Each option may be given once; only a display option may be repeated (the same\n"
    "  one). --keys and --keys-file exclude each other.\n"
    "\n"
    "Menu keys:\n"
    "  f formulas F1 F2 F3, fixed once f has compiled them or the first g has\n"
    "    compiled the defaults (f then only shows \"Press Enter\")\n"
    "  s steps N (at most 32767; a larger N wraps: 40000 is -25536, no step), size H\n"
    "  i initial point   w plotting window: max x across, max y up, max z colours\n"
    "  v view 1 x-y, 2 y-z, 3 z-x, 4 oblique (3 is \"3. xz-view\" in the prompt and\n"
    "    \"z-x view\" on the panel: z across, x up)\n"
    "  t title (the prompt says \"< 30 chars.\"; 39 are kept, 21 fit on the panel)\n"
    "  c colour by z on/off (a pixel takes the colour of the z at its step's end)\n"
    "  g go: a filled box marks the initial point, then the run plots   q quit\n"
    "  After a run \"Press Enter\" waits: g runs it again, any other key: the menu.\n"
    "  A key pressed during a run stops it and is also the answer to \"Press\n"
    "  Enter\", so the menu comes back at once (and a g starts the run again).\n"
    "  Values end with Enter. Enter alone keeps a number's prompt (s i w) waiting;\n"
    "  at t it sets an empty title, at f it skips that formula (F1 skipped: the\n"
    "  first g compiles the three defaults), at v it selects no view. Text that\n"
    "  is not a number keeps the old value.\n"
    "\n"
    "Formulas (F1 = dx/dt, F2 = dy/dt, F3 = dz/dt):\n"
    "  x y z, constants (2.5, .5), + - * / ^, ( ), sin cos tan atan exp log abs sqrt.\n"
    "  + - bind loosest, then * /, then ^ and functions; chains group to the right,\n"
    "  and after a - (or /) the next + - (or * /) are swapped: x-y+z-1 is x-y+z+1.\n"
    "  A function takes everything up to the next + - * /: sin(x)^2 is sin(x^2).\n"
    "  2x is 2 (no implied product); -x is 0-x; every operand is rounded to float.\n"
    "  Names are read by their first letters (si sin, other s sqrt, at atan, other\n"
    "  a abs, c cos, t tan, e exp, l log), the rest unread: cot is cos, ln log,\n"
    "  tanh(x) tan(0), 1e3*x exp(x). Other letters (X too) are nothing, 0.\n"
    "\n"
    "After a floating-point fault, stderr (and the window's title) say where it came\n"
    "from: the run, step, point and formula or update, or the answer to a prompt.\n"
    "\n"
    "Window keys: Alt+Enter full screen; PrintScreen or Alt+S saves the screen as\n"
    "euler3d-DATE-TIME.png (4:3, at least 1280x960) in the current folder; Pause\n"
    "holds the program still until the next key, which it does not see; Ctrl-C or\n"
    "closing the window ends the program (status 130). After a fault the window\n"
    "stays open until a key.\n"
    "Terminal: Alt+S saves the screen as euler3d-DATE-TIME.png (1280x960), said on\n"
    "the line below the screen or in the terminal's title; Ctrl-Z suspends to the\n"
    "shell (fg goes on); Ctrl-C ends the program (status 130).\n"
    "\n"
    "Exit statuses:\n"
    "  0 quit   1 \"Insufficient memory!\"   2 headless: the key script ran out\n"
    "  64 bad command line or key script   66 unreadable keys file   69 no display to\n"
    "  run on, or its module cannot be loaded   71 memory ran out outside the formulas\n"
    "  73 a file that cannot be written, or a snapshot folder in use   129 invalid\n"
    "  operation   130 the break key (Ctrl-C)   131 division by zero   132 overflow\n"
    "  128+N ended by signal N (the trajectory keeps its finished rows, the terminal\n"
    "  is put back)\n";

// Writes "euler3d: MESSAGE" on stderr, with anything the user typed in it made printable.
void say(const std::string& message) {
    std::fprintf(stderr, "euler3d: %s\n", printable(message).c_str());
}

int usage_error(const std::string& message) {
    say(message + " (see euler3d --help)");
    return EXIT_USAGE;
}

// Opens /dev/null on every standard descriptor that is closed, so that no file the program opens
// becomes its standard input, output or error (a trajectory file on descriptor 2 would get the
// messages). False when /dev/null cannot be opened.
bool hold_standard_descriptors() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        standard_closed[fd] = true;
        const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held != fd) return false;  // the lowest free number is fd itself
    }
    return true;
}

// Makes the snapshot folder if needed, takes it for this run (two runs writing the same names
// into one folder would overwrite each other's snapshots) and checks that files can be made in
// it. The folder is held by a lock on it that lasts as long as the process.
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
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(folder);
        if (err == EWOULDBLOCK) {
            error = "the snapshot folder '" + dir +
                    "' is in use by another euler3d that is running; give each run a folder of "
                    "its own";
            return false;
        }
        // A file system without locks: the folder is used without one.
    }
    if (const int err = probe_folder(dir); err != 0) {
        error = "cannot write in the snapshot folder '" + dir + "': " + std::strerror(err);
        return false;
    }
    return true;
}

// Reads a keys file of at most KEYS_FILE_LIMIT bytes, and gives what fstat says of it; on failure
// prints why and gives the exit status. A FIFO waits at most KEYS_FIFO_WAIT_MS for a writer.
int read_keys_file(const std::string& path, std::string& text, struct stat& info) {
    // Not blocking in open: a FIFO would wait there for a writer without limit.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int err = fd < 0 ? errno : fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (err == 0 && S_ISFIFO(info.st_mode)) {
        pollfd p{fd, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&p, 1, KEYS_FIFO_WAIT_MS)) < 0 && errno == EINTR) {
        }
        if (ready == 0) {
            close(fd);
            say("cannot read the keys file '" + path +
                "': it is a FIFO that no program wrote to within " +
                std::to_string(KEYS_FIFO_WAIT_MS / 1000) + " s");
            return EXIT_NO_INPUT;
        }
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (err == 0) {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            if (n <= 0) break;
            if (text.size() + static_cast<size_t>(n) > KEYS_FILE_LIMIT) {
                close(fd);
                say("the keys file '" + path + "' is longer than " +
                    std::to_string(KEYS_FILE_LIMIT / (1024 * 1024)) +
                    " MB, the most a script may have");
                return EXIT_USAGE;
            }
            text.append(buf, static_cast<size_t>(n));
        }
    }
    if (fd >= 0) close(fd);
    if (err != 0) {
        say("cannot read the keys file '" + path + "': " + std::strerror(err));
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
    bool have_pace = false;
    bool have_snapshot_dir = false;
    bool have_snapshot_size = false;
    int snapshot_width = 0, snapshot_height = 0;  // 0: the screen's own size
    bool have_trajectory = false;
    std::string trajectory;
    bool have_record = false;
    std::string record;
    bool have_gif = false;
    std::string gif;
    bool have_gif_rate = false;
    gif_rate gif_frames;
    command_line_settings settings;
    struct stat keys_file_info {};  // what fstat said of the keys file
};

// The keys of the settings options, then those of --keys or --keys-file; false with status set
// when they cannot be had.
bool read_keys(options& opt, std::vector<script_key>& keys, int& status) {
    std::string text = opt.keys;
    if (opt.have_keys_file) {
        text.clear();
        status = read_keys_file(opt.keys_file, text, opt.keys_file_info);
        if (status != 0) return false;
    }
    script_parse_result script = parse_key_script(text);
    if (!script.ok) {
        status = usage_error("bad key script: " + script.error);
        return false;
    }
    keys = settings_keys(opt.settings);
    keys.insert(keys.end(), script.keys.begin(), script.keys.end());
    return true;
}

// The backend, keeping the session when --record asks for it.
std::unique_ptr<backend> with_record(const options& opt, std::unique_ptr<backend> b) {
    if (!opt.have_record) return b;
    return backend_with_recording(std::move(b), opt.record);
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

// The display chosen, or nullptr after a message with status set; used tells which display it is.
std::unique_ptr<backend> open_window_or_terminal(display_choice choice, const display_options& dopt,
                                                 int& status, display_module& used) {
    std::string error;
    std::unique_ptr<backend> b;
    status = EXIT_NO_DISPLAY;
    used = choice == display_choice::window ? display_module::window : display_module::terminal;
    if (!HAVE_WINDOW && !HAVE_TERMINAL) {
        std::fprintf(stderr,
                     "euler3d: this build has no window and no terminal display; only "
                     "--headless is available (see euler3d --help)\n");
        return b;
    }
    if (choice == display_choice::window) {
        b = make_from_module(display_module::window, dopt, error);
        if (!b) say("cannot open a window: " + error);
        return b;
    }
    if (choice == display_choice::terminal) {
        b = make_from_module(display_module::terminal, dopt, error);
        if (!b) say("cannot run in the terminal: " + error);
        return b;
    }
    // A window when a desktop is reachable, else the terminal.
    std::string window_error =
        HAVE_WINDOW ? no_desktop_reason() : "this build has no window display";
    if (window_error.empty()) {
        b = make_from_module(display_module::window, dopt, window_error);
        if (b) {
            used = display_module::window;
            return b;
        }
        say("cannot open a window (" + window_error + "); trying the terminal");
    }
    used = display_module::terminal;
    b = make_from_module(display_module::terminal, dopt, error);
    if (!b) {
        say("nothing to run on: no window: " + window_error + "; no terminal: " + error +
            ". Use --headless to run without a display (see euler3d --help)");
    }
    return b;
}

// Whether two files are one (the same device and inode).
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why a file the run writes (named by option: --trajectory or --record) may not be at path: it is
// the keys file, which it would overwrite, or it lies in the snapshot folder, where snapshots
// would overwrite it; or empty.
std::string own_file_conflict(const options& opt, const std::string& option,
                              const std::string& path) {
    namespace fs = std::filesystem;
    struct stat file {};
    const bool exists = stat(path.c_str(), &file) == 0;
    if (opt.have_keys_file && exists && same_file(file, opt.keys_file_info))
        return option + " " + path + " is the keys file; it would overwrite the script";
    if (!opt.snapshot_dir.empty()) {
        std::error_code ec;
        const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
        const fs::path folder = fs::weakly_canonical(fs::absolute(opt.snapshot_dir, ec), ec);
        fs::path holder = fs::path(path).parent_path();
        if (holder.empty()) holder = ".";
        struct stat held {
        }, snapshots{};
        const bool by_identity =
            stat(holder.c_str(), &held) == 0 && stat(opt.snapshot_dir.c_str(), &snapshots) == 0 &&
            (same_file(held, snapshots) || (exists && same_file(file, snapshots)));
        if (by_identity || target == folder || target.parent_path() == folder)
            return option + " " + path + " lies in the snapshot folder " + opt.snapshot_dir +
                   ", where snapshots would overwrite it; give a file elsewhere";
    }
    return "";
}

std::string trajectory_conflict(const options& opt) {
    if (!opt.have_trajectory || opt.trajectory == "-") return "";
    return own_file_conflict(opt, "--trajectory", opt.trajectory);
}

// Whether two paths name one file: the same file where both exist, else the same place.
bool same_path(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return same_file(sa, sb);
    namespace fs = std::filesystem;
    std::error_code ec;
    return fs::weakly_canonical(fs::absolute(a, ec), ec) ==
           fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// The checks of --record against the other files; 0, or the status after the message.
int check_record(const options& opt) {
    if (!opt.have_record) return 0;
    if (const std::string conflict = own_file_conflict(opt, "--record", opt.record);
        !conflict.empty())
        return usage_error(conflict);
    if (opt.have_trajectory && opt.trajectory != "-" && same_path(opt.record, opt.trajectory))
        return usage_error("--record and --trajectory name the same file " + opt.record);
    std::string error;
    if (!record_file_writable(opt.record, error)) {
        say(error);
        return EXIT_CANT_CREATE;
    }
    return 0;
}

// The checks of --gif against the other files; 0, or the status after the message.
int check_gif(const options& opt) {
    if (opt.have_gif_rate && !opt.have_gif) return usage_error("--gif-rate needs --gif");
    if (!opt.have_gif) return 0;
    if (const std::string conflict = own_file_conflict(opt, "--gif", opt.gif); !conflict.empty())
        return usage_error(conflict);
    if (opt.have_trajectory && opt.trajectory != "-" && same_path(opt.gif, opt.trajectory))
        return usage_error("--gif and --trajectory name the same file " + opt.gif);
    if (opt.have_record && same_path(opt.gif, opt.record))
        return usage_error("--gif and --record name the same file " + opt.gif);
    std::string error;
    if (!gif_file_writable(opt.gif, error)) {
        say(error);
        return EXIT_CANT_CREATE;
    }
    return 0;
}

// The recorder of --gif, made the run trace's sink ahead of the one in use (the trajectory's).
gif_recorder* install_gif(const options& opt) {
    if (!opt.have_gif) return nullptr;
    auto* recorder =
        new gif_recorder(opt.gif_frames, trace_current_sink);  // lives with the process
    trace_set_sink(recorder);
    return recorder;
}

// Whether the trajectory would be written on the terminal the terminal display draws on.
bool trajectory_on_terminal(const options& opt) {
    if (!opt.have_trajectory) return false;
    struct stat file {};
    const bool found = opt.trajectory == "-" ? fstat(STDOUT_FILENO, &file) == 0
                                             : stat(opt.trajectory.c_str(), &file) == 0;
    return found && is_display_terminal(file);
}

int trajectory_on_terminal_error(const options& opt) {
    return usage_error("--trajectory " + opt.trajectory +
                       " would write into the terminal display; give a file");
}

// Opens the trajectory file without changing it yet; false after a message.
bool open_trajectory_target(const options& opt, trajectory_target& target) {
    std::string error;
    if (opt.trajectory == "-" && standard_closed[STDOUT_FILENO]) {
        say("cannot write the trajectory file (standard output): the standard output is closed");
        return false;
    }
    if (!trajectory_open(opt.trajectory, target, error)) {
        say(error);
        return false;
    }
    return true;
}

// Starts the opened trajectory file and makes it the run trace's sink; false with error set.
bool start_trajectory(trajectory_target& target, std::string& error) {
    std::unique_ptr<trajectory_writer> writer = trajectory_start(target, error);
    if (!writer) return false;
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
            if (v == nullptr || !parse_pace(v, opt.pace)) return usage_error(PACE_ERROR);
            if (opt.have_pace) return usage_error("give --pace only once");
            opt.have_pace = true;
        } else if (arg == "--snapshots") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--snapshots needs a folder");
            if (opt.have_snapshot_dir) return usage_error("give --snapshots only once");
            opt.have_snapshot_dir = true;
            opt.snapshot_dir = v;
        } else if (arg == "--snapshot-size") {
            const char* v = value();
            if (v == nullptr || !parse_size(v, opt.snapshot_width, opt.snapshot_height))
                return usage_error("--snapshot-size needs a size such as 1280x960 (1 to " +
                                   std::to_string(SNAPSHOT_MAX_SIDE) + " each)");
            if (opt.have_snapshot_size) return usage_error("give --snapshot-size only once");
            opt.have_snapshot_size = true;
        } else if (arg == "--trajectory") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--trajectory needs a file");
            if (opt.have_trajectory) return usage_error("give --trajectory only once");
            opt.have_trajectory = true;
            opt.trajectory = v;
        } else if (arg == "--record") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--record needs a file");
            if (opt.have_record) return usage_error("give --record only once");
            opt.have_record = true;
            opt.record = v;
        } else if (arg == "--gif") {
            const char* v = value();
            if (v == nullptr || *v == '\0') return usage_error("--gif needs a file");
            if (opt.have_gif) return usage_error("give --gif only once");
            opt.have_gif = true;
            opt.gif = v;
        } else if (arg == "--gif-rate") {
            const char* v = value();
            if (v == nullptr || !parse_gif_rate(v, opt.gif_frames))
                return usage_error(GIF_RATE_ERROR);
            if (opt.have_gif_rate) return usage_error("give --gif-rate only once");
            opt.have_gif_rate = true;
        } else {
            std::string error;
            switch (parse_settings_option(argc, argv, i, opt.settings, error)) {
                case settings_parse::taken:
                    break;
                case settings_parse::bad:
                    return usage_error(error);
                case settings_parse::not_a_setting:
                    return usage_error("unknown option '" + std::string(arg) + "'");
            }
        }
    }

    // Every check that can refuse the command line comes before any file is touched, and the
    // files are opened before the display, so that neither a bad option nor a display that
    // cannot be had changes a file of the user's.
    if (opt.snapshot_width > 0 && opt.snapshot_dir.empty())
        return usage_error("--snapshot-size needs --snapshots");
    const bool headless = opt.display == display_choice::headless;
    if (!headless && !opt.snapshot_dir.empty()) return usage_error("--snapshots needs --headless");
    // Rows on the terminal would run across the terminal display.
    const bool surely_terminal =
        opt.display == display_choice::terminal ||
        (opt.display == display_choice::automatic && !no_desktop_reason().empty());
    if (surely_terminal && trajectory_on_terminal(opt)) return trajectory_on_terminal_error(opt);

    std::vector<script_key> keys;
    int status = 0;
    if (!read_keys(opt, keys, status)) return status;
    if (const std::string conflict = trajectory_conflict(opt); !conflict.empty())
        return usage_error(conflict);
    status = check_record(opt);
    if (status != 0) return status;
    status = check_gif(opt);
    if (status != 0) return status;

    trajectory_target target;
    if (opt.have_trajectory && !open_trajectory_target(opt, target)) return EXIT_CANT_CREATE;
    if (!headless) {
        display_options dopt;
        dopt.keys = std::move(keys);
        if (opt.pace >= 0) dopt.pace = opt.pace;
        display_module used = display_module::terminal;
        std::unique_ptr<backend> b = open_window_or_terminal(opt.display, dopt, status, used);
        if (!b) {
            trajectory_abandon(target);
            return status;
        }
        // The automatic choice may have fallen back on the terminal.
        if (used == display_module::terminal && trajectory_on_terminal(opt)) {
            b->shutdown(EXIT_USAGE);
            trajectory_abandon(target);
            return trajectory_on_terminal_error(opt);
        }
        if (opt.have_trajectory) {
            std::string error;
            if (!start_trajectory(target, error)) {
                // Said once the display has ended: the terminal's screen would take it along.
                b->shutdown(EXIT_CANT_CREATE);
                say(error);
                return EXIT_CANT_CREATE;
            }
            b = backend_with_trajectory(std::move(b), *trajectory_installed(),
                                        used == display_module::terminal);
        }
        if (gif_recorder* recorder = install_gif(opt))
            b = backend_with_gif(std::move(b), *recorder, opt.gif,
                                 used == display_module::terminal);
        run_on(with_record(opt, std::move(b)));
    }

    if (!opt.snapshot_dir.empty()) {
        std::string error;
        if (!prepare_snapshot_dir(opt.snapshot_dir, error)) {
            say(error);
            trajectory_abandon(target);
            return EXIT_CANT_CREATE;
        }
    }
    headless_config config;
    config.keys = std::move(keys);
    config.pace = opt.pace > 0 ? opt.pace : 0;
    config.snapshot_dir = opt.snapshot_dir;
    config.snapshot_width = opt.snapshot_width;
    config.snapshot_height = opt.snapshot_height;
    if (std::string error; opt.have_trajectory && !start_trajectory(target, error)) {
        say(error);
        return EXIT_CANT_CREATE;
    }
    std::unique_ptr<backend> b = make_headless_backend(std::move(config));
    if (opt.have_trajectory) b = backend_with_trajectory(std::move(b), *trajectory_installed());
    if (gif_recorder* recorder = install_gif(opt))
        b = backend_with_gif(std::move(b), *recorder, opt.gif);
    run_on(with_record(opt, std::move(b)));
}

}  // namespace

int main(int argc, char** argv) {
    if (!hold_standard_descriptors()) return EXIT_CANT_CREATE;
    endings_install();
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
