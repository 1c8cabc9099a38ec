#include "host/web/keys.h"

#include "machine/console.h"
#include "machine/cp437.h"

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

// The one character of a UTF-8 text, or 0 when it holds more or less than one.
char32_t single_character(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<uint8_t>(text[0]);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (n == 0 || text.size() != n) return 0;
    char32_t u = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto next = static_cast<uint8_t>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        u = (u << 6) | (next & 0x3F);
    }
    return u;
}

}  // namespace

browser_key map_browser_key(std::string_view key, bool ctrl, bool alt, bool meta) {
    browser_key out;
    // The system's own shortcuts (the Command key) stay the browser's.
    if (meta) return out;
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
    const char32_t u = single_character(key);
    if (u == 0) return out;  // Shift, Dead, Unidentified, ...
    if (ctrl && !alt) {
        // Ctrl with a letter: its control code; Ctrl-C is the break.
        const char32_t lower = u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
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
    if (u < 0x20 || u == 0x7F) return out;
    const int code = unicode_to_cp437(u);
    if (code <= 0) return out;
    out.taken = true;
    out.bytes[0] = static_cast<uint8_t>(code);
    out.count = 1;
    return out;
}
