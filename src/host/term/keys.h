// The keys a terminal sends, as decoded by libtermkey, turned into the console's key bytes.
#pragma once

#include <termkey.h>

#include <cstdint>

struct mapped_key {
    uint8_t bytes[3];            // Esc for Alt, then one key byte, or 0 and an extended code
    uint8_t count;               // 0: nothing to type
    bool is_break;               // Ctrl-C
    bool is_suspend;             // Ctrl-Z: the terminal's suspend, not a key for the program
    bool is_save;                // Alt+S: save a picture of the screen
    bool is_start_over = false;  // F2: start the program over
    bool is_fit = false;         // F3: type the w command that fits the run
};

mapped_key map_terminal_key(const TermKeyKey& key);
