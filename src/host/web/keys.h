// The browser's keyboard as the program's keyboard, as the window maps a PC keyboard: text as
// code page 437 bytes, Enter, Backspace, Tab and Esc as their codes, the function, cursor and
// editing keys as extended keys (0 and a code), Ctrl with a letter as its control code, and
// Ctrl-C, Ctrl+Break and Ctrl+Pause as the break.
#pragma once

#include <cstdint>
#include <string_view>

struct browser_key {
    bool taken = false;  // false: the key means nothing to the program; the browser keeps it
    bool is_break = false;
    uint8_t bytes[2] = {0, 0};
    uint8_t count = 0;
};

// key is KeyboardEvent.key ("a", "Enter", "F1", "ArrowUp", ...), in UTF-8.
browser_key map_browser_key(std::string_view key, bool ctrl, bool alt, bool meta);

// Whether the browser keeps the key for itself, as its user expects: reload (F5, Ctrl+R),
// developer tools (F12, Ctrl+Shift+...), full screen (F11), focus moving (Tab), the address bar,
// find, print, paste, tabs and windows (Ctrl with L, F, G, P, V, T, N, W, ...), back and forward
// (Alt with the left and right arrows).
bool browser_keeps_key(std::string_view key, bool ctrl, bool alt, bool shift);
