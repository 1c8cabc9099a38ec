// Ending the program: the exit status, the break key, and the hook tests use to observe an
// ending without losing the test process.
#pragma once

// Thrown by the test hook in place of ending the process.
struct program_exit {
    int status;
};

inline constexpr int EXIT_BREAK = 130;         // the break key (Ctrl-C)
inline constexpr int EXIT_SCRIPT_USED_UP = 2;  // headless: the key script ran out

// Ends the program with this status: the backend finishes (last snapshot, terminal restored),
// then the process exits. With an exit hook set, the hook runs instead (and may throw).
[[noreturn]] void machine_exit(int status);

// Ends the program after writing message to the console's standard output; the backend shows
// the message again where the screen it was written on is gone (the terminal after restore).
[[noreturn]] void machine_exit_with_message(int status, const char* message);

// The message of the fault or failure that ends the program, or nullptr.
const char* machine_exit_message();
// Records the message machine_exit_message gives (a copy is kept); clearing it gives nullptr
// again (console_reset clears it too).
void machine_record_exit_message(const char* message);
void machine_clear_exit_message();

using exit_hook = void (*)(int status);
// Tests set a hook that throws program_exit; nullptr restores the real exit.
void machine_set_exit_hook(exit_hook hook);
