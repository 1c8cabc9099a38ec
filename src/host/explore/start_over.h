// Starting over without quitting: the program starts again with every setting typed so far
// (typed again, as the command line's settings are) but with the formulas open again. A display
// key (F2), the page's button and {StartOver} in a key script ask for it; the request ends the
// program where it stands, and the host starts it again.
#pragma once

#include <string>

#include "driver/setup.h"
#include "host/script.h"

// Thrown through the program from a display's input to end it for a start over.
struct start_over_request {};

// Asks for a start over now: throws start_over_request.
[[noreturn]] void start_over_now();

// Whether the keys being pushed are the settings a start over types again (a recorder keeps
// only {StartOver}, which types them again when replayed).
bool start_over_typing();

// The settings of a record as the keys that type them again (s, i, w, v, t and c; not f).
std::vector<script_key> start_over_keys(const ode_setup& setup);

// The record of the program that runs (or ran last) under run_with_start_over.
const ode_setup& start_over_record();

// Runs the program on the backend in use until it ends, starting it over whenever asked;
// returns its exit status. The host owns the record, so that a start over reads its settings.
int run_with_start_over();
