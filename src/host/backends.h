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
//
// The table's first member names the module: "euler3d VERSION KIND BUILD", where KIND is window
// or terminal and BUILD the identity of the build (a digest of the headers every part is built
// against, the compiler and its flags): a module is used only by a program of its own build,
// since a record it shares with the program (the display, the backend) may have changed without
// a change of version. The loader reads nothing else of a table whose name differs.
struct backend_module {
    const char* identity;
    bool (*reachable)();
    std::unique_ptr<backend> (*make)(const display_options& options, std::string& error);
};
using backend_module_entry = const backend_module* (*)();
inline constexpr const char* BACKEND_MODULE_ENTRY = "euler3d_backend_module";

enum class display_module { window, terminal };
// The name a module of this build gives itself.
std::string backend_module_identity(display_module which);
// Loads the module once and gives its table; nullptr with error set, naming what is wrong: the
// module missing, damaged (cut short, or no shared object of this machine: checked before it is
// mapped), of another kind, build or version, or a library it needs missing.
const backend_module* load_display_module(display_module which, std::string& error);
