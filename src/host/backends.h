// The backends for real displays, for the program's start-up to choose from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/script.h"
#include "machine/backend.h"

// What the command line asks of a window or terminal backend.
struct display_options {
    std::vector<script_key> keys;  // typed first; then the keyboard carries on
    int64_t pace = 4000;           // steps per second during a run; 0: as fast as it goes
};

// Whether a graphical display (X11 or Wayland) is reachable.
bool window_display_reachable();
// A window backend, or nullptr with error set.
std::unique_ptr<backend> make_window_backend(const display_options& options, std::string& error);
// Whether standard input and output are a terminal.
bool terminal_reachable();
// A terminal backend, or nullptr with error set.
std::unique_ptr<backend> make_terminal_backend(const display_options& options, std::string& error);

// Why a desktop display cannot be reached through this video driver ("x11" or "wayland"),
// judged from the environment alone without connecting; empty when it may be reached.
std::string desktop_driver_unavailable(const char* driver);

// The window and the terminal are built as modules that the program loads at run time, only
// when one is chosen, so that a headless run never maps their libraries. A module exports one
// C function, named BACKEND_MODULE_ENTRY, which returns its table.
struct backend_module {
    const char* version;  // the version of the program the module was built with
    size_t sizes;         // BACKEND_MODULE_SIZES as the module was built: a cheap layout check
    bool (*reachable)();
    std::unique_ptr<backend> (*make)(const display_options& options, std::string& error);
};
using backend_module_entry = const backend_module* (*)();
inline constexpr const char* BACKEND_MODULE_ENTRY = "euler3d_backend_module";
inline constexpr size_t BACKEND_MODULE_SIZES =
    sizeof(display_options) << 16 | sizeof(backend_module) << 8 | sizeof(backend);

enum class display_module { window, terminal };
// Loads the module once and gives its table; nullptr with error set, naming what is missing
// (the module itself, or a library it needs).
const backend_module* load_display_module(display_module which, std::string& error);
