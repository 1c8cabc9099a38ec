// The backends for real displays, for the program's start-up to choose from.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

// Whether a graphical display (X11 or Wayland) is reachable.
bool window_display_reachable();
// A window backend, or nullptr with error set.
std::unique_ptr<backend> make_window_backend(std::string& error);
// Whether standard input and output are a terminal.
bool terminal_reachable();
// A terminal backend, or nullptr with error set.
std::unique_ptr<backend> make_terminal_backend(std::string& error);
