// The sink of the run trace.
#include "machine/trace.h"

trace_sink* trace_current_sink = nullptr;

void trace_set_sink(trace_sink* sink) {
    trace_current_sink = sink;
}
