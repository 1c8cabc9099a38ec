// The sink of the run trace, and where a run is.
#include "machine/trace.h"

trace_sink* trace_current_sink = nullptr;
trace_run trace_current_run = {0.0f, {nullptr, nullptr, nullptr}};
long trace_run_count = 0;
run_place trace_place = {run_piece::none, 0, 0.0f, 0.0f, 0.0f};

void trace_set_sink(trace_sink* sink) {
    trace_current_sink = sink;
}
