// The trajectory file: one CSV row for every step that every run computes, written beside the
// screen as the run trace reports the steps.
//
//   run,step,x,y,z,px,py,color
//
// run counts the go commands from 1; step is the run's step counter from 0 (a frozen point takes
// no more steps, so the rows of a run are its steps 0, 1, 2, ... without gaps); x, y, z is the
// point the step starts from, the one it plots, each the float32 value in the shortest decimal
// that reads back to it; px, py is the pixel relative to the plot viewport and color the colour
// it was drawn in, all three empty when the step drew nothing (the view gives no pixel, or the
// pixel lies outside the viewport).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/backend.h"
#include "machine/trace.h"

// One row's values: the point, and the pixel and its colour when the display drew it.
struct trajectory_step {
    float x, y, z;
    int16_t px, py, color;
    bool drawn;
};
// A step the run reports, as the display stands now (the pixel's clipping and colour).
trajectory_step trajectory_step_of(float x, float y, float z, bool has_pixel, int16_t px,
                                   int16_t py);

// A trajectory file that cannot be opened or written ends the program with this status.
inline constexpr int TRAJECTORY_FAILED_STATUS = 73;

class trajectory_writer final : public trace_sink {
  public:
    // Rows go to fd; name is what messages call it. fd is closed at the end unless it is
    // standard output.
    trajectory_writer(int fd, std::string name);
    ~trajectory_writer() override;
    trajectory_writer(const trajectory_writer&) = delete;
    trajectory_writer& operator=(const trajectory_writer&) = delete;

    void run_begins() override;
    // Buffers the row; when the buffer is full it is written, and a file that takes no more
    // ends the program with a message and TRAJECTORY_FAILED_STATUS.
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override;
    // The same for a step kept since (the next row of the run).
    void add_row(const trajectory_step& step);

    // Writes the buffered rows. Only whole rows reach the file: when it takes only part of them
    // (a full disk), it is cut back to the last whole row. False and error set then; from then
    // on nothing more is written and every flush gives the same error.
    bool flush(std::string& error);
    bool failed() const { return !error_.empty(); }

  private:
    int fd_;
    std::string name_;
    std::string buffer_;     // whole rows not yet written
    long long written_ = 0;  // bytes the file holds, all of them whole rows
    long run_ = 0;
    long step_ = 0;
    std::string error_;  // why the file takes no more rows
};

// Opens path for the trajectory ("-": standard output) and writes the header; nullptr and error
// set when that fails.
std::unique_ptr<trajectory_writer> open_trajectory(const std::string& path, std::string& error);

// Makes the writer the run trace's sink for the rest of the process. Its rows are written when
// its buffer fills and when the process exits, however the program ends; a file that cannot
// take them ends the program with a message and TRAJECTORY_FAILED_STATUS.
void trajectory_install(std::unique_ptr<trajectory_writer> writer);

// The backend, with the writer's rows also written whenever the program waits for input and
// before the backend shuts down: the file is complete while "Press Enter" waits, and while a
// window still shows the fault that ended the program. A file that takes no more ends the
// program there (after the backend's own shutdown) with a message and TRAJECTORY_FAILED_STATUS.
std::unique_ptr<backend> backend_with_trajectory(std::unique_ptr<backend> inner,
                                                 trajectory_writer& writer);
// The writer trajectory_install made the sink, or nullptr.
trajectory_writer* trajectory_installed();
