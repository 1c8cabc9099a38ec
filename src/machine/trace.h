// A record of every step a run computes, kept beside the screen (the trajectory file). The run
// reports where each run begins and each step it finished; nothing is done without a sink.
#pragma once

#include <cstdint>

struct trace_sink {
    virtual ~trace_sink() = default;
    // A run begins (every go command, also one of no steps).
    virtual void run_begins() = 0;
    // A step that passed the guard is finished: the point it started from and the viewport
    // pixel it was given (has_pixel false when the view gave none). The pixel's colour and its
    // clipping are the display's.
    virtual void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) = 0;
};

// The sink in use, or nullptr.
extern trace_sink* trace_current_sink;
void trace_set_sink(trace_sink* sink);

inline void trace_run_begins() {
    if (trace_current_sink != nullptr) [[unlikely]]
        trace_current_sink->run_begins();
}
inline void trace_step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) {
    if (trace_current_sink != nullptr) [[unlikely]]
        trace_current_sink->step_done(x, y, z, has_pixel, px, py);
}
