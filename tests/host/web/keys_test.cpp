// The browser's keys as the program's keyboard, the way the window gives them.
#include <gtest/gtest.h>

#include <string>

#include "host/web/keys.h"
#include "machine/console.h"

namespace {

// Folds a mapped key into one string, so a table row can state its whole result as text. The order
// of the tests matters: a key not taken gives "-" whatever else it holds, and a break is named
// before the bytes are looked at.
std::string describe(const browser_key& k) {
    if (!k.taken) return "-";
    if (k.is_break) return "break";
    // Two bytes stand for an extended key, zero first, as in "0,59" for F1; with other counts the
    // first byte alone is shown.
    if (k.count == 2) return std::to_string(k.bytes[0]) + "," + std::to_string(k.bytes[1]);
    return std::to_string(k.bytes[0]);
}

// Key strings are UTF-8, and characters count, not bytes: "\xc3\xa9" is two bytes but one
// character and gives 130, while "ab" gives "-". Ctrl with a letter gives its place in the
// alphabet, z being 26, but c in either case is the break.
TEST(BrowserKeys, MapAsTheWindowDoes) {
    const struct {
        const char* key;
        bool ctrl, alt, meta;
        // In the form describe() returns: "1" means the byte 1, not the digit, which would be
        // "49".
        const char* gives;
    } cases[] = {
        {"g", false, false, false, "103"},
        {"G", false, false, false, "71"},
        {" ", false, false, false, "32"},
        {"{", false, false, false, "123"},
        {"\xc3\xa9", false, false, false, "130"},    // e acute
        {"\xcf\x80", false, false, false, "227"},    // pi
        {"\xe2\x82\xac", false, false, false, "-"},  // the euro has no code
        {"Enter", false, false, false, "13"},
        {"Backspace", false, false, false, "8"},
        {"Tab", false, false, false, "9"},
        {"Escape", false, false, false, "27"},
        {"F1", false, false, false, "0,59"},
        {"F10", false, false, false, "0,68"},
        {"F11", false, false, false, "0,133"},
        {"F12", false, false, false, "0,134"},
        {"ArrowUp", false, false, false, "0,72"},
        {"ArrowDown", false, false, false, "0,80"},
        {"ArrowLeft", false, false, false, "0,75"},
        {"ArrowRight", false, false, false, "0,77"},
        {"Home", false, false, false, "0,71"},
        {"End", false, false, false, "0,79"},
        {"PageUp", false, false, false, "0,73"},
        {"PageDown", false, false, false, "0,81"},
        {"Insert", false, false, false, "0,82"},
        {"Delete", false, false, false, "0,83"},
        {"c", true, false, false, "break"},
        {"C", true, false, false, "break"},
        {"a", true, false, false, "1"},
        {"z", true, false, false, "26"},
        {"1", true, false, false, "-"},
        {"x", false, true, false, "120"},  // Alt with a letter types it
        {"r", false, false, true, "-"},    // the Command key's shortcuts stay the browser's
        {"Enter", false, false, true, "-"},
        {"Shift", false, false, false, "-"},
        {"Dead", false, false, false, "-"},
        {"Unidentified", false, false, false, "-"},
        {"", false, false, false, "-"},
        {"ab", false, false, false, "-"},
        {"Cancel", true, false, false, "break"},  // Ctrl+Break
        {"Pause", true, false, false, "break"},
    };
    // EXPECT_EQ goes on after a failure, so one run reports every wrong row.
    for (const auto& c : cases)
        EXPECT_EQ(describe(map_browser_key(c.key, c.ctrl, c.alt, c.meta)), c.gives) << c.key;
}

// Keeping a key is a separate question from mapping it: F11 and Tab have codes in the table above,
// yet the browser keeps them here.
TEST(BrowserKeys, TheBrowserKeepsItsOwnKeys) {
    const struct {
        const char* key;
        // The third flag is shift here, not meta as in the table above; both are bool, so a mix-up
        // would still compile.
        bool ctrl, alt, shift;
        // False does not promise a code: Ctrl+1 is false here but maps to "-" above.
        bool browsers;
    } cases[] = {
        {"F5", false, false, false, true},
        {"F11", false, false, false, true},
        {"F12", false, false, false, true},
        {"Tab", false, false, false, true},
        {"Tab", false, false, true, true},
        {"r", true, false, false, true},
        {"R", true, false, true, true},
        {"I", true, false, true, true},
        {"l", true, false, false, true},
        {"f", true, false, false, true},
        {"p", true, false, false, true},
        {"v", true, false, false, true},
        {"ArrowLeft", false, true, false, true},
        {"ArrowRight", false, true, false, true},
        // The program's own keys.
        {"c", true, false, false, false},
        {"a", true, false, false, false},
        {"z", true, false, false, false},
        {"F1", false, false, false, false},
        {"F10", false, false, false, false},
        {"ArrowLeft", false, false, false, false},
        {"ArrowLeft", true, false, false, false},
        {"r", false, false, false, false},
        {"R", false, false, true, false},
        {"Enter", false, true, false, false},
        {"r", true, true, false, false},  // AltGr on some layouts
        {"1", true, false, false, false},
    };
    // The modifiers are printed because the key alone does not identify a row: ArrowLeft is kept
    // with Alt, but not plain or with Ctrl.
    for (const auto& c : cases)
        EXPECT_EQ(browser_keeps_key(c.key, c.ctrl, c.alt, c.shift), c.browsers)
            << c.key << " ctrl " << c.ctrl << " alt " << c.alt << " shift " << c.shift;
}

}  // namespace
