// The headless backend: keys come from a script, the screen is saved as snapshots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/script.h"
#include "machine/backend.h"
#include "machine/display.h"

struct headless_config {
    std::vector<script_key> keys;
    std::string snapshot_dir;  // empty: no snapshot files
    // Size of the PNG snapshots; 0 x 0: the screen's own 640 x 350 pixels. Any other size is the
    // screen at that size with the window's sharp scaling.
    int snapshot_width = 0, snapshot_height = 0;
    std::vector<display_state>* snapshots = nullptr;  // also keep each snapshot here (tests)
    bool copy_stderr = true;  // copy the console's standard error to the process's stderr
    std::string* stderr_capture = nullptr;  // also append the console's standard error here
    int64_t pace = 0;                       // steps per second during a run; 0: as fast as it goes
};

std::unique_ptr<backend> make_headless_backend(headless_config config);
