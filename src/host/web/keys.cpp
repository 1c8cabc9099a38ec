#include "host/web/keys.h"

#include <string>

#include "host/script.h"
#include "machine/console.h"

namespace {

struct named {
    std::string_view key;
    uint8_t first;  // 0 for an extended key
    uint8_t code;
};

// KeyboardEvent.key names. Without Num Lock the keypad gives the cursor keys' names, so it
// is a second set of cursor keys as in the window; with it, it types digits.
constexpr named NAMED[] = {
    {"Enter", KEY_ENTER, 0},      {"Backspace", KEY_BACKSPACE, 0},
    {"Tab", KEY_TAB, 0},          {"Escape", KEY_ESC, 0},
    {"Esc", KEY_ESC, 0},          {"F1", 0, KEY_F1},
    {"F2", 0, KEY_F1 + 1},        {"F3", 0, KEY_F1 + 2},
    {"F4", 0, KEY_F1 + 3},        {"F5", 0, KEY_F1 + 4},
    {"F6", 0, KEY_F1 + 5},        {"F7", 0, KEY_F1 + 6},
    {"F8", 0, KEY_F1 + 7},        {"F9", 0, KEY_F1 + 8},
    {"F10", 0, KEY_F1 + 9},       {"F11", 0, KEY_F11},
    {"F12", 0, KEY_F12},          {"ArrowUp", 0, KEY_UP},
    {"ArrowDown", 0, KEY_DOWN},   {"ArrowLeft", 0, KEY_LEFT},
    {"ArrowRight", 0, KEY_RIGHT}, {"Home", 0, KEY_HOME},
    {"End", 0, KEY_END},          {"PageUp", 0, KEY_PGUP},
    {"PageDown", 0, KEY_PGDN},    {"Insert", 0, KEY_INS},
    {"Delete", 0, KEY_DEL},
};

}  // namespace

browser_key map_browser_key(std::string_view key, bool ctrl, bool alt, bool meta) {
    browser_key out;
    // The system's own shortcuts (the Command key) stay the browser's.
    if (meta) return out;
    // Ctrl+Break: "Cancel" where the system names it, "Pause" with Ctrl where it does not.
    if (key == "Cancel" || (ctrl && key == "Pause")) {
        out.taken = true;
        out.is_break = true;
        return out;
    }
    for (const named& k : NAMED) {
        if (k.key != key) continue;
        out.taken = true;
        if (k.first != 0) {
            out.bytes[0] = k.first;
            out.count = 1;
        } else {
            out.bytes[1] = k.code;
            out.count = 2;
        }
        return out;
    }
    // Any other name is a character, or means nothing to the program (Shift, Dead, ...).
    std::string codes, error;
    if (!cp437_of_text(key, codes, error) || codes.size() != 1) return out;
    const auto code = static_cast<uint8_t>(codes[0]);
    if (ctrl && !alt) {
        // Ctrl with a letter: its control code; Ctrl-C is the break.
        const uint8_t lower = code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
        if (lower < 'a' || lower > 'z') return out;
        out.taken = true;
        if (lower == 'c') {
            out.is_break = true;
        } else {
            out.bytes[0] = static_cast<uint8_t>(lower - 'a' + 1);
            out.count = 1;
        }
        return out;
    }
    // A control code is no character a key types (its graphic symbol typed as text is).
    if (key.size() == 1 && (code < 0x20 || code == 0x7F)) return out;
    out.taken = true;
    out.bytes[0] = code;
    out.count = 1;
    return out;
}

bool browser_keeps_key(std::string_view key, bool ctrl, bool alt, bool shift) {
    if (key == "F5" || key == "F11" || key == "F12" || key == "Tab") return true;
    if (alt && !ctrl && (key == "ArrowLeft" || key == "ArrowRight")) return true;
    if (!ctrl || alt || key.size() != 1) return false;
    const char c = key[0] >= 'A' && key[0] <= 'Z' ? static_cast<char>(key[0] - 'A' + 'a') : key[0];
    if (c < 'a' || c > 'z') return false;
    // With Shift every letter is the browser's (developer tools, tabs brought back).
    if (shift) return true;
    // Ctrl-C stays the break key; these letters are the browser's everywhere.
    constexpr std::string_view BROWSERS = "defghjklnoprstuvw";
    return BROWSERS.find(c) != std::string_view::npos;
}
