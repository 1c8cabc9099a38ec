// The backends for real displays, for the program's start-up to choose from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/headless.h"

// What the command line asks of a window or terminal backend.
struct display_options {
    std::vector<script_key> keys;  // typed first; then the keyboard carries on
    long pace = 4000;              // steps per second during a run; 0: as fast as it goes
};

// Whether a graphical display (X11 or Wayland) is reachable.
bool window_display_reachable();
// A window backend, or nullptr with error set.
std::unique_ptr<backend> make_window_backend(const display_options& options, std::string& error);
// Whether standard input and output are a terminal.
bool terminal_reachable();
// A terminal backend, or nullptr with error set.
std::unique_ptr<backend> make_terminal_backend(const display_options& options, std::string& error);
