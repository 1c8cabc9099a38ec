// The keys a terminal sends, as decoded by libtermkey, turned into the console's key bytes.
#pragma once

#include <termkey.h>

#include <cstdint>

struct mapped_key {
    uint8_t bytes[3];  // Esc for Alt, then one key byte, or 0 and an extended code
    uint8_t count;     // 0: nothing to type
    bool is_break;     // Ctrl-C
};

mapped_key map_terminal_key(const TermKeyKey& key);
