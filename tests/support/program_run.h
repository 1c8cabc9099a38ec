// Runs the program's real command loop in the test process, with the keys of a script typed
// through the headless backend, and collects what it showed and how it ended.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/setup.h"
#include "machine/display.h"

struct program_run {
    int status;                            // 0 after quit, 2 when the script ran out, 129/131/132
                                           // after a fault, 130 after the break, 1 out of memory
    std::vector<display_state> snapshots;  // one per key read, and the last one at the end
    std::string stderr_text;               // everything written on the console's standard error
    std::string exit_message;              // machine_exit_message() at the end, or empty
    // The screen as the program left it (the last snapshot).
    const display_state& last() const;
};

// Runs the command loop on the caller's record, which it fills with the defaults first. The
// caller inspects the record afterwards and then calls release_trees(setup).
program_run run_program(ode_setup& setup, std::string_view script);
// The same with heap_set_limit(heap_limit) in force during the run (negative: no limit).
program_run run_program(ode_setup& setup, std::string_view script, long heap_limit);
// Runs on a record of its own, whose trees are released afterwards.
program_run run_program(std::string_view script);

// Frees the three trees of a record a run left behind, unless the run quit (status 0), which
// gave them back already; the three fields are null afterwards.
void release_trees(ode_setup& setup);

// The status with which f ends the program (through an exit hook that throws program_exit, as
// the caller has set), or -1 when f returns.
int exit_status_of(const std::function<void()>& f);
