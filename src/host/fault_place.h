// Where the floating-point fault that ended the program came from: the run, its step and point,
// and the formula or update it was forming, or the prompt whose answer faulted. Said after the
// program's own message, on the process's standard error and in the window's fault title.
#pragma once

#include <string>

// For a fault's exit status (129, 131, 132), where it came from, e.g. "in run 1, step 0, from
// the point (1, 0, 0), evaluating F1 = 1/y" or "in the number typed at "Initial X =": 1e39";
// empty for any other status or when nothing is known.
std::string fault_place(int status);
// The same as a line for the standard error: "euler3d: the fault came in run 1, ...\n", or empty.
std::string fault_place_line(int status);
