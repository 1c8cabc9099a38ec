// The trajectory file.
#include "host/trajectory.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/printable.h"
#include "host/stderr_fold.h"
#include "machine/display.h"
#include "machine/process.h"

namespace {

// Rows are written in blocks of about this size.
constexpr size_t FLUSH_SIZE = 64 * 1024;

// Whether the display draws the viewport pixel (px, py): inside the viewport and the screen.
bool pixel_drawn(const display_state& d, int16_t px, int16_t py) {
    if (d.mode != MODE_GRAPHICS) return false;
    const int32_t sx = int32_t{d.vp_left} + px, sy = int32_t{d.vp_top} + py;
    return sx >= d.vp_left && sx >= 0 && sx <= d.vp_right && sx < SCREEN_W && sy >= d.vp_top &&
           sy >= 0 && sy <= d.vp_bottom && sy < SCREEN_H;
}

char* put_float(char* p, char* end, float v) {
    return std::to_chars(p, end, v).ptr;
}

char* put_double(char* p, char* end, double v) {
    return std::to_chars(p, end, v).ptr;
}

char* put_long(char* p, char* end, long v) {
    return std::to_chars(p, end, v).ptr;
}

trajectory_writer* installed = nullptr;
// The display covers the terminal the standard error may be written on: say a failure again
// once it has ended.
bool say_again = false;

// Says why the file takes no more rows: on stderr, and where the display covers the terminal
// also as the message of the ending, which the display shows once more after it has ended.
void say_failure(const std::string& error) {
    const std::string message = "euler3d: " + error;
    write_stderr(message + "\n");
    if (say_again && machine_exit_message() == nullptr)
        machine_record_exit_message(message.c_str());
}

[[noreturn]] void fail(const std::string& error) {
    say_failure(error);
    machine_exit(TRAJECTORY_FAILED_STATUS);
}

// Writes the writer's rows; false after the message when the file takes no more.
bool flush_or_say(trajectory_writer& writer) {
    std::string error;
    if (writer.flush(error)) return true;
    say_failure(error);
    return false;
}

// Passes everything on to the backend, writing the rows first where the program waits or ends.
class trajectory_backend final : public backend {
  public:
    trajectory_backend(std::unique_ptr<backend> inner, trajectory_writer& writer)
        : inner_(std::move(inner)), writer_(writer) {}

    void key_read_begins() override {
        flush_or_fail();
        inner_->key_read_begins();
    }
    void wait_input(input_wait kind) override {
        flush_or_fail();
        inner_->wait_input(kind);
    }
    void poll_input() override { inner_->poll_input(); }
    void shutdown(int status) override {
        // A failure said before has its status already; a new one gives its status to the
        // backend's ending, and then to the process.
        const bool ok = writer_.failed() || flush_or_say(writer_);
        inner_->shutdown(ok ? status : TRAJECTORY_FAILED_STATUS);
        if (!ok) machine_exit(TRAJECTORY_FAILED_STATUS);
    }
    void stderr_text(const char* text) override { inner_->stderr_text(text); }
    void host_note(const char* text) override { inner_->host_note(text); }

  private:
    void flush_or_fail() {
        if (!writer_.failed() && !flush_or_say(writer_)) machine_exit(TRAJECTORY_FAILED_STATUS);
    }
    std::unique_ptr<backend> inner_;
    trajectory_writer& writer_;
};

// At the exit of the process: the last rows. A file that takes them no more changes the status.
void flush_at_exit() {
    if (installed != nullptr && !installed->failed() && !flush_or_say(*installed))
        _exit(TRAJECTORY_FAILED_STATUS);
}

}  // namespace

trajectory_writer::trajectory_writer(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), rows_(fd, FLUSH_SIZE + TRAJECTORY_ROW_MAX) {
    char* p = rows_.row_space(TRAJECTORY_ROW_MAX);
    const size_t n = std::strlen(TRAJECTORY_HEADER);
    std::memcpy(p, TRAJECTORY_HEADER, n);
    rows_.row_done(n);
}

trajectory_writer::~trajectory_writer() {
    if (fd_ != STDOUT_FILENO) ::close(fd_);
}

void trajectory_writer::run_begins() {
    ++run_;
    step_ = 0;
    step_h_ = trace_current_run.step_h;
}

trajectory_step trajectory_step_of(float x, float y, float z, bool has_pixel, int16_t px,
                                   int16_t py) {
    const display_state& d = display();
    if (!has_pixel || !pixel_drawn(d, px, py)) return {x, y, z, 0, 0, 0, false};
    return {x,
            y,
            z,
            static_cast<int16_t>(d.vp_left + px),
            static_cast<int16_t>(d.vp_top + py),
            d.draw_color,
            true};
}

size_t format_trajectory_row(char* row, long run, long step, float step_h,
                             const trajectory_step& s) {
    char* const end = row + TRAJECTORY_ROW_MAX;
    char* p = put_long(row, end, run);
    *p++ = ',';
    p = put_long(p, end, step);
    *p++ = ',';
    // H has 24 significant bits and a run's step count at most 15: the product is exact.
    p = put_double(p, end, static_cast<double>(step_h) * static_cast<double>(step));
    *p++ = ',';
    p = put_float(p, end, s.x);
    *p++ = ',';
    p = put_float(p, end, s.y);
    *p++ = ',';
    p = put_float(p, end, s.z);
    *p++ = ',';
    if (s.drawn) {
        p = put_long(p, end, s.px);
        *p++ = ',';
        p = put_long(p, end, s.py);
        *p++ = ',';
        p = put_long(p, end, s.color);
    } else {
        *p++ = ',';
        *p++ = ',';
    }
    *p++ = '\n';
    return static_cast<size_t>(p - row);
}

void trajectory_writer::step_done(float x, float y, float z, bool has_pixel, int16_t px,
                                  int16_t py) {
    if (failed()) return;
    char* const row = rows_.row_space(TRAJECTORY_ROW_MAX);
    const size_t n = format_trajectory_row(row, run_, step_++, step_h_,
                                           trajectory_step_of(x, y, z, has_pixel, px, py));
    // From here on the row is written out however the program ends.
    rows_.row_done(n);
    if (rows_.waiting() >= FLUSH_SIZE) {
        std::string error;
        if (!flush(error)) fail(error);
    }
}

bool trajectory_writer::flush(std::string& error) {
    if (failed()) {
        rows_.flush();  // drops what waits
        error = error_;
        return false;
    }
    const int err = rows_.flush();
    if (err == 0) return true;
    error_ = "cannot write the trajectory file " + name_ + ": " + std::strerror(err);
    error = error_;
    return false;
}

namespace {

// Opens path for writing, making it when it does not exist (created tells), without O_TRUNC.
// Non-blocking, so that a FIFO without a reader is an error (ENXIO) and not a wait.
int open_for_writing(const std::string& path, bool& created) {
    created = false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT) return fd;
        // Removed in between, or a symbolic link to a file that does not exist yet.
        if (attempt == 9)
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    }
    return -1;
}

}  // namespace

bool trajectory_open(const std::string& path, trajectory_target& target, std::string& error) {
    target = trajectory_target{};
    target.path = path;
    if (path == "-") {
        target.fd = STDOUT_FILENO;
        target.name = "(standard output)";
        return true;
    }
    target.name = printable(path);
    // A FIFO opens only once a program has it open for reading: give one a moment to come.
    int fd = -1;
    for (int waited = 0;; waited += 50) {
        fd = open_for_writing(path, target.created);
        if (fd >= 0 || errno != ENXIO || waited >= TRAJECTORY_FIFO_WAIT_MS) break;
        ::usleep(50000);
    }
    if (fd < 0) {
        error = errno == ENXIO ? "cannot open the trajectory file " + target.name +
                                     ": it is a FIFO that no program opened for reading within " +
                                     std::to_string(TRAJECTORY_FIFO_WAIT_MS / 1000) + " s"
                               : "cannot open the trajectory file " + target.name + ": " +
                                     std::strerror(errno);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = "cannot open the trajectory file " + target.name + ": " + std::strerror(EISDIR);
        return false;
    }
    target.fd = fd;
    return true;
}

void trajectory_abandon(trajectory_target& target) {
    if (target.fd < 0) return;
    if (target.created) ::unlink(target.path.c_str());
    if (target.fd != STDOUT_FILENO) ::close(target.fd);
    target.fd = -1;
}

std::unique_ptr<trajectory_writer> trajectory_start(trajectory_target& target, std::string& error) {
    struct stat info {};
    if (target.fd != STDOUT_FILENO && ::fstat(target.fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > 0 && ::ftruncate(target.fd, 0) != 0) {
        error = "cannot empty the trajectory file " + target.name + ": " + std::strerror(errno);
        trajectory_abandon(target);
        return nullptr;
    }
    auto writer = std::make_unique<trajectory_writer>(target.fd, target.name);
    target.fd = -1;  // the writer's now
    if (!writer->flush(error)) return nullptr;
    return writer;
}

std::unique_ptr<trajectory_writer> open_trajectory(const std::string& path, std::string& error) {
    trajectory_target target;
    if (!trajectory_open(path, target, error)) return nullptr;
    return trajectory_start(target, error);
}

bool is_display_terminal(const struct stat& file) {
    if (!S_ISCHR(file.st_mode)) return false;
    for (const int own : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat terminal {};
        if (::isatty(own) && ::fstat(own, &terminal) == 0 && S_ISCHR(terminal.st_mode) &&
            terminal.st_rdev == file.st_rdev)
            return true;
    }
    // /dev/tty is the controlling terminal, whatever its number: it is the display's when the
    // standard input or output is the controlling terminal too.
    if (file.st_rdev == makedev(5, 0))
        for (const int own : {STDIN_FILENO, STDOUT_FILENO}) {
            pid_t session = 0;
            if (::ioctl(own, TIOCGSID, &session) == 0) return true;
        }
    return false;
}

void trajectory_install(std::unique_ptr<trajectory_writer> writer) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(flush_at_exit);
    }
    installed = writer.release();  // lives until the process ends
    trace_set_sink(installed);
}

std::unique_ptr<backend> backend_with_trajectory(std::unique_ptr<backend> inner,
                                                 trajectory_writer& writer, bool covers_terminal) {
    say_again = covers_terminal;
    return std::make_unique<trajectory_backend>(std::move(inner), writer);
}

trajectory_writer* trajectory_installed() {
    return installed;
}
