// A window that fits: the current settings run once without drawing (the same steps, the same
// bits), and half-widths that put the whole trajectory inside the frame, with a margin, and a
// max z whose colours span the run's z range.
#pragma once

#include <string>
#include <vector>

#include "driver/setup.h"
#include "host/settings.h"

struct window_fit {
    float max_x = 0, max_y = 0, max_z = 0;
    long steps = 0;        // steps that passed the guard (the points fitted)
    bool faulted = false;  // a fault ended the run: the points before it are fitted
    std::string note;      // one line: the half-widths and the ranges they came from
};

// Fits the run of setup (its formulas compiled as the go command would, its start, N, H and
// view); setup's current point and trees change, the window does not. Writes nothing to the
// console: domain messages and faults are kept from it.
window_fit fit_window(ode_setup& setup);

// The fit of the running program's settings (its start-over record), which stay as they are.
window_fit fit_start_over_record();

// The keys that type the w command with the fit of the running program's settings, while it
// waits for a key: at "Press Enter" an Esc first, for the menu. Empty (and why set) during a run
// or at a prompt. note: the fit's line.
std::vector<script_key> fit_keys_now(bool waiting_for_key, std::string& note);

// The record the settings of the command line make from the defaults (trees compiled).
void setup_from_settings(const command_line_settings& s, ode_setup& setup);
