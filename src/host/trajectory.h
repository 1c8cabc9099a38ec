// The trajectory file: one CSV row for every step that every run computes, written beside the
// screen as the run trace reports the steps.
//
//   run,step,t,x,y,z,px,py,color
//
// run counts the go commands from 1; step is the run's step counter from 0 (a frozen point takes
// no more steps, so the rows of a run are its steps 0, 1, 2, ... without gaps); t is step times
// the run's step size H, its float32 value times the step count formed in double (which holds
// the product exactly) and written as the shortest decimal that reads back to that double; x,
// y, z is the point the step starts from, the one it plots, each the float32 value in the
// shortest decimal that reads back to it; px, py is the pixel of the 640 x 350 screen (the
// viewport's pixel plus the viewport's corner), so rows lie on the snapshots as they are, and
// color the colour it was drawn in, all three empty when the step drew nothing (the view gives
// no pixel, or the pixel lies outside the viewport).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/endings.h"
#include "machine/backend.h"
#include "machine/trace.h"

// The file's first line.
inline constexpr const char* TRAJECTORY_HEADER = "run,step,t,x,y,z,px,py,color\n";
// Room for the longest row.
inline constexpr size_t TRAJECTORY_ROW_MAX = 160;

// One row's values: the point, and the pixel of the screen and its colour when the display drew
// it (all three 0 otherwise).
struct trajectory_step {
    float x, y, z;
    int16_t px, py, color;
    bool drawn;
};
// A step the run reports (the viewport pixel it was given), as the display stands now: the
// pixel's clipping, the viewport's corner and the colour.
trajectory_step trajectory_step_of(float x, float y, float z, bool has_pixel, int16_t px,
                                   int16_t py);
// Writes the row of step `step` of run `run`, whose step size is step_h, at row (room for
// TRAJECTORY_ROW_MAX bytes), with its line end; gives its length.
size_t format_trajectory_row(char* row, long run, long step, float step_h,
                             const trajectory_step& s);

// A trajectory file that cannot be opened or written ends the program with this status.
inline constexpr int TRAJECTORY_FAILED_STATUS = 73;

// A FIFO named as the trajectory file waits this long for a program to read it.
inline constexpr int TRAJECTORY_FIFO_WAIT_MS = 5000;

class trajectory_writer final : public trace_sink {
  public:
    // Rows go to fd; name is what messages call it. fd is closed at the end unless it is
    // standard output. Rows that wait in the buffer are written out also when a fatal signal
    // ends the program (see endings.h).
    trajectory_writer(int fd, std::string name);
    ~trajectory_writer() override;
    trajectory_writer(const trajectory_writer&) = delete;
    trajectory_writer& operator=(const trajectory_writer&) = delete;

    void run_begins() override;
    // Buffers the row; when the buffer is full it is written, and a file that takes no more
    // ends the program with a message and TRAJECTORY_FAILED_STATUS.
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override;

    // Writes the buffered rows. Only whole rows reach the file: when it takes only part of them
    // (a full disk, the file-size limit), it is cut back to the last whole row this program
    // wrote; whatever the file held before (a file appended to) stays. False and error set
    // then; from then on nothing more is written and every flush gives the same error. A pipe
    // whose reader has gone (EPIPE) is such a failure too.
    bool flush(std::string& error);
    bool failed() const { return !error_.empty(); }

  private:
    int fd_;
    std::string name_;
    ending_rows rows_;  // whole rows not yet written
    long run_ = 0;
    long step_ = 0;
    float step_h_ = 0.0f;  // the run's H
    std::string error_;    // why the file takes no more rows
};

// A trajectory file opened but not started yet: nothing in it has changed so far.
struct trajectory_target {
    int fd = -1;
    std::string path;      // the file opened (a dangling link followed); "-": standard output
    std::string name;      // what messages call it
    bool created = false;  // the file did not exist before: opening it made it
};

// Opens path for writing ("-": the standard output) without changing what it holds; a file that
// does not exist is made. A FIFO waits at most TRAJECTORY_FIFO_WAIT_MS for a reader. A regular
// file is locked while it is open: one that another run holds is refused. False and error set
// when it cannot be opened.
bool trajectory_open(const std::string& path, trajectory_target& target, std::string& error);
// Gives up an opened target that was not started: a file that opening made is removed again.
void trajectory_abandon(trajectory_target& target);
// Starts the file: a regular file named by its path is emptied (the standard output is never
// emptied: what the shell redirected it to is the user's), then the header is written.
// nullptr and error set when that fails.
std::unique_ptr<trajectory_writer> trajectory_start(trajectory_target& target, std::string& error);
// trajectory_open and trajectory_start in one.
std::unique_ptr<trajectory_writer> open_trajectory(const std::string& path, std::string& error);

// Whether the file (as stat or fstat gave it) is the terminal that the terminal display draws
// on (standard input or output), judged by the device itself, not by its name: /dev/stdout,
// /dev/tty and /dev/pts/N are all the same terminal.
bool is_display_terminal(const struct stat& file);

// Makes the writer the run trace's sink for the rest of the process. Its rows are written when
// its buffer fills and when the process exits, however the program ends; a file that cannot
// take them ends the program with a message and TRAJECTORY_FAILED_STATUS.
void trajectory_install(std::unique_ptr<trajectory_writer> writer);

// The backend, with the writer's rows also written whenever the program waits for input and
// before the backend shuts down: the file is complete while "Press Enter" waits, and while a
// window still shows the fault that ended the program. A file that takes no more ends the
// program there (after the backend's own shutdown) with a message and TRAJECTORY_FAILED_STATUS.
// covers_terminal: the display draws on the terminal (where the message may be written and then
// lost with the screen), so the message is also the ending's, which the display shows again
// after it has put the terminal back.
std::unique_ptr<backend> backend_with_trajectory(std::unique_ptr<backend> inner,
                                                 trajectory_writer& writer,
                                                 bool covers_terminal = false);
// The writer trajectory_install made the sink, or nullptr.
trajectory_writer* trajectory_installed();
