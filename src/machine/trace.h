// A record of every step a run computes, kept beside the screen (the trajectory file), and where
// a run is when a fault ends the program. The run reports where each run begins and each step it
// finished; nothing is done without a sink.
#pragma once

#include <cstdint>

// What a run is given: its step size, and the texts of its three formulas (they live as long as
// the settings record and do not change once compiled).
struct trace_run {
    float step_h;
    const char* formulas[3];
    int16_t steps = 0;          // N
    float x = 0, y = 0, z = 0;  // the point the run starts from
    char view = '1';            // the view's key
};

struct trace_sink {
    virtual ~trace_sink() = default;
    // A run begins (every go command, also one of no steps); trace_current_run says with what.
    virtual void run_begins() = 0;
    // A step that passed the guard is finished: the point it started from and the viewport
    // pixel it was given (has_pixel false when the view gave none). The pixel's colour and its
    // clipping are the display's.
    virtual void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) = 0;
    // The run's steps are over (all N, a key, or the divergence guard); (x, y, z) is the point
    // it ended at. Not called when a fault ends the program.
    virtual void run_ends(float x, float y, float z) {
        (void)x;
        (void)y;
        (void)z;
    }
};

// The sink in use, or nullptr.
extern trace_sink* trace_current_sink;
void trace_set_sink(trace_sink* sink);

// Which piece of a step the run's reference path is forming: a formula's evaluation, the update
// of a coordinate, or the colour of the new point. A fault can end the program only in these
// pieces, and the run forms them on the reference path only where one could, so only that path
// marks them and the fast path pays nothing. Key reads and line reads clear the mark.
enum class run_piece : uint8_t { none, f1, x, f2, y, f3, z, colour };
struct run_place {
    run_piece piece;
    int16_t step;   // the run's step counter
    float x, y, z;  // the point the step starts from
};

// The run that began last (step_h 0 and no texts before the first) and how many have begun.
extern trace_run trace_current_run;
extern long trace_run_count;
// The piece being formed, or run_piece::none.
extern run_place trace_place;

inline void trace_run_begins(const trace_run& run) {
    trace_current_run = run;
    ++trace_run_count;
    trace_place.piece = run_piece::none;
    if (trace_current_sink != nullptr) [[unlikely]]
        trace_current_sink->run_begins();
}
inline void trace_step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) {
    if (trace_current_sink != nullptr) [[unlikely]]
        trace_current_sink->step_done(x, y, z, has_pixel, px, py);
}
inline void trace_run_ends(float x, float y, float z) {
    if (trace_current_sink != nullptr) [[unlikely]]
        trace_current_sink->run_ends(x, y, z);
}
// The reference path begins a piece of step `step` from the point (x, y, z).
inline void trace_piece(run_piece piece, int16_t step, float x, float y, float z) {
    trace_place = {piece, step, x, y, z};
}
