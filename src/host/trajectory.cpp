// The trajectory file.
#include "host/trajectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/stderr_fold.h"
#include "machine/display.h"
#include "machine/process.h"

namespace {

constexpr const char* HEADER = "run,step,x,y,z,px,py,color\n";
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

char* put_long(char* p, char* end, long v) {
    return std::to_chars(p, end, v).ptr;
}

trajectory_writer* installed = nullptr;

[[noreturn]] void fail(const std::string& error) {
    write_stderr("euler3d: " + error + "\n");
    machine_exit(TRAJECTORY_FAILED_STATUS);
}

// Writes the writer's rows; false after the message when the file takes no more.
bool flush_or_say(trajectory_writer& writer) {
    std::string error;
    if (writer.flush(error)) return true;
    write_stderr("euler3d: " + error + "\n");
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

trajectory_writer::trajectory_writer(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    buffer_.reserve(FLUSH_SIZE + 256);
    buffer_ = HEADER;
}

trajectory_writer::~trajectory_writer() {
    if (fd_ != STDOUT_FILENO) ::close(fd_);
}

void trajectory_writer::run_begins() {
    ++run_;
    step_ = 0;
}

trajectory_step trajectory_step_of(float x, float y, float z, bool has_pixel, int16_t px,
                                   int16_t py) {
    const display_state& d = display();
    const bool drawn = has_pixel && pixel_drawn(d, px, py);
    return {x,
            y,
            z,
            drawn ? px : int16_t{0},
            drawn ? py : int16_t{0},
            drawn ? d.draw_color : int16_t{0},
            drawn};
}

void trajectory_writer::step_done(float x, float y, float z, bool has_pixel, int16_t px,
                                  int16_t py) {
    add_row(trajectory_step_of(x, y, z, has_pixel, px, py));
}

void trajectory_writer::add_row(const trajectory_step& step) {
    if (failed()) return;
    char row[160];
    char* const end = row + sizeof row;
    char* p = put_long(row, end, run_);
    *p++ = ',';
    p = put_long(p, end, step_++);
    *p++ = ',';
    p = put_float(p, end, step.x);
    *p++ = ',';
    p = put_float(p, end, step.y);
    *p++ = ',';
    p = put_float(p, end, step.z);
    *p++ = ',';
    if (step.drawn) {
        p = put_long(p, end, step.px);
        *p++ = ',';
        p = put_long(p, end, step.py);
        *p++ = ',';
        p = put_long(p, end, step.color);
    } else {
        *p++ = ',';
        *p++ = ',';
    }
    *p++ = '\n';
    buffer_.append(row, static_cast<size_t>(p - row));
    if (buffer_.size() >= FLUSH_SIZE) {
        std::string error;
        if (!flush(error)) fail(error);
    }
}

bool trajectory_writer::flush(std::string& error) {
    if (failed()) {
        buffer_.clear();
        error = error_;
        return false;
    }
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        const int err = n < 0 ? errno : ENOSPC;
        // Part of a row may have gone out: cut the file back to the last whole row.
        const size_t keep = done == 0 ? 0 : buffer_.rfind('\n', done - 1) + 1;
        if (keep < done) {
            struct stat info {};
            if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
                (void)ftruncate(fd_, static_cast<off_t>(written_ + static_cast<long long>(keep)));
        }
        buffer_.clear();
        error_ = "cannot write the trajectory file " + name_ + ": " + std::strerror(err);
        error = error_;
        return false;
    }
    written_ += static_cast<long long>(done);
    buffer_.clear();
    return true;
}

std::unique_ptr<trajectory_writer> open_trajectory(const std::string& path, std::string& error) {
    int fd = STDOUT_FILENO;
    std::string name = "(standard output)";
    if (path != "-") {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = "cannot open the trajectory file " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        name = path;
    }
    auto writer = std::make_unique<trajectory_writer>(fd, name);
    if (!writer->flush(error)) return nullptr;
    return writer;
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
                                                 trajectory_writer& writer) {
    return std::make_unique<trajectory_backend>(std::move(inner), writer);
}

trajectory_writer* trajectory_installed() {
    return installed;
}
