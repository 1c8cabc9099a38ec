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
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "host/backends.h"
#include "host/command_line.h"
#include "host/endings.h"
#include "host/explore/session_notes.h"
#include "host/explore/start_over.h"
#include "host/gif.h"
#include "host/headless/headless.h"
#include "host/record.h"
#include "host/run_files.h"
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
// 129 to 132; 64, a command line that cannot be used, is the command line's).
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
        remove_at_exit_if_empty(dir);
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
    // A link is written through, to the file it names.
    return backend_with_recording(std::move(b), named_file(opt.record));
}

// Runs the program on a backend until it ends; never returns.
[[noreturn]] void run_on(std::unique_ptr<backend> b) {
    display_reset();
    console_reset();
    machine_set_backend(b.get());
    int status = run_with_start_over();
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

// The files of the run against each other; 0, or the status after the message.
int check_files(const options& opt) {
    run_paths paths;
    paths.have_keys_file = opt.have_keys_file;
    paths.keys_file = opt.keys_file;
    paths.keys_file_info = opt.keys_file_info;
    paths.have_trajectory = opt.have_trajectory;
    paths.trajectory = opt.trajectory;
    paths.have_record = opt.have_record;
    paths.record = opt.record;
    paths.have_gif = opt.have_gif;
    paths.gif = opt.gif;
    paths.snapshot_dir = opt.snapshot_dir;
    std::string message;
    const int status = check_run_files(paths, message);
    if (status == RUN_FILES_CONFLICT_STATUS) return usage_error(message);
    if (status != 0) say(message);
    return status;
}

// --gif-rate without --gif; 0, or the status after the message.
int check_gif(const options& opt) {
    if (opt.have_gif_rate && !opt.have_gif) return usage_error("--gif-rate needs --gif");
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
    int status = 0;
    if (!read_command_line(argc, argv, opt, status, EULER3D_VERSION)) return status;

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
    if (!read_keys(opt, keys, status)) return status;
    status = check_files(opt);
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
        run_on(with_record(opt, backend_with_notes(std::move(b))));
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
    run_on(with_record(opt, backend_with_notes(std::move(b))));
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
