// Terminal keys to the console's key bytes.
#include "host/term/keys.h"

#include "machine/console.h"
#include "machine/cp437.h"

namespace {

void add(mapped_key& m, uint8_t b) {
    // Three bytes are the longest sequence, Esc, 0 and an extended code; anything beyond that
    // would be dropped.
    if (m.count < 3) m.bytes[m.count++] = b;
}

void add_extended(mapped_key& m, uint8_t code) {
    // The 0 goes first: it marks the byte after it as an extended code and not a character.
    add(m, 0);
    add(m, code);
}

// Keys without a character of their own; false for those the program has no code for.
bool add_symbol(mapped_key& m, TermKeySym sym) {
    switch (sym) {
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:  // what the Backspace key sends on most terminals
            add(m, KEY_BACKSPACE);
            return true;
        case TERMKEY_SYM_TAB:
            add(m, KEY_TAB);
            return true;
        case TERMKEY_SYM_ENTER:
        case TERMKEY_SYM_KPENTER:
            add(m, KEY_ENTER);
            return true;
        case TERMKEY_SYM_ESCAPE:
            add(m, KEY_ESC);
            return true;
        case TERMKEY_SYM_SPACE:
            add(m, ' ');
            return true;
        case TERMKEY_SYM_UP:
            add_extended(m, KEY_UP);
            return true;
        case TERMKEY_SYM_DOWN:
            add_extended(m, KEY_DOWN);
            return true;
        case TERMKEY_SYM_LEFT:
            add_extended(m, KEY_LEFT);
            return true;
        case TERMKEY_SYM_RIGHT:
            add_extended(m, KEY_RIGHT);
            return true;
        case TERMKEY_SYM_HOME:
        case TERMKEY_SYM_FIND:  // ESC [ 1 ~, Home on the Linux console, screen and tmux
            add_extended(m, KEY_HOME);
            return true;
        case TERMKEY_SYM_END:
        case TERMKEY_SYM_SELECT:  // ESC [ 4 ~, End there
            add_extended(m, KEY_END);
            return true;
        case TERMKEY_SYM_PAGEUP:
            add_extended(m, KEY_PGUP);
            return true;
        case TERMKEY_SYM_PAGEDOWN:
            add_extended(m, KEY_PGDN);
            return true;
        case TERMKEY_SYM_INSERT:
            add_extended(m, KEY_INS);
            return true;
        // The editing key Delete, distinct from TERMKEY_SYM_DEL above, which counts as Backspace.
        case TERMKEY_SYM_DELETE:
            add_extended(m, KEY_DEL);
            return true;
        default:
            // Tells the caller to type nothing at all, not even the Esc of an Alt.
            return false;
    }
}

}  // namespace

// A result with count 0 and no flag set means the key is ignored. Where a flag is set, no bytes
// are: the request replaces the typing. The Esc for Alt is added only once the key is known to
// have a code, so an unknown key never leaves a lone Esc.
mapped_key map_terminal_key(const TermKeyKey& key) {
    mapped_key m{{0, 0, 0}, 0, false, false, false};
    const bool alt = (key.modifiers & TERMKEY_KEYMOD_ALT) != 0;
    const bool ctrl = (key.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
    // Alt arrives as an Esc in front of the key: a quick Esc and key are typed as they were.
    switch (key.type) {
        case TERMKEY_TYPE_UNICODE: {
            const long cp = key.code.codepoint;
            if (ctrl && cp >= 0x40 && cp < 0x80) {
                // Keeping the low five bits gives the control code for either case of a letter: c
                // (0x63) and C (0x43) both become 3. Ctrl with a character outside this range,
                // such as a digit, goes on below and is typed as the plain character.
                const auto code = static_cast<uint8_t>(cp & 0x1F);
                // Tested before Alt is looked at, so Ctrl-C breaks with or without it.
                if (code == 3) {
                    m.is_break = true;
                    return m;
                }
                // With Alt held this is not a suspend: Esc and 26 are typed.
                if (code == 26 && !alt) {
                    m.is_suspend = true;
                    return m;
                }
                if (alt) add(m, KEY_ESC);
                add(m, code);
                return m;
            }
            if (cp < 0x20 || cp == 0x7F) return m;
            // Has to come before the Esc is added below, otherwise Alt+S would be typed as Esc and
            // s.
            if (alt && !ctrl && (cp == 's' || cp == 'S')) {
                m.is_save = true;
                return m;
            }
            // For example é (U+00E9) becomes byte 130.
            const int ch = unicode_to_cp437(static_cast<char32_t>(cp));
            if (ch <= 0) return m;  // code page 437 has no such character
            if (alt) add(m, KEY_ESC);
            add(m, static_cast<uint8_t>(ch));
            return m;
        }
        case TERMKEY_TYPE_FUNCTION: {
            const int n = key.code.number;
            uint8_t code = 0;
            // F1 to F10 have consecutive codes, so F5 is KEY_F1 + 4; F11 and F12 have codes of
            // their own. Higher numbers leave code at 0 and type nothing.
            if (n >= 1 && n <= 10)
                code = static_cast<uint8_t>(KEY_F1 + n - 1);
            else if (n == 11)
                code = KEY_F11;
            else if (n == 12)
                code = KEY_F12;
            if (code == 0) return m;
            // Only without Alt and Ctrl: Alt+F2 types Esc, 0 and the code of F2, and Ctrl+F2 types
            // 0 and that code, so the program can still get the key itself. The same holds for F3
            // below.
            if (n == 2 && !alt && !ctrl) {
                m.is_start_over = true;
                return m;
            }
            if (n == 3 && !alt && !ctrl) {
                m.is_fit = true;
                return m;
            }
            if (alt) add(m, KEY_ESC);
            add_extended(m, code);
            return m;
        }
        case TERMKEY_TYPE_KEYSYM: {
            // The symbol is mapped into a second key first, because the Esc must precede its bytes
            // but may be added only if the symbol has a code. Alt+Up gives k the bytes 0 and
            // KEY_UP, and m then holds Esc, 0, KEY_UP. Ctrl makes no difference here.
            mapped_key k{{0, 0, 0}, 0, false, false, false};
            if (!add_symbol(k, key.code.sym)) return m;
            if (alt) add(m, KEY_ESC);
            for (uint8_t i = 0; i < k.count; ++i) add(m, k.bytes[i]);
            return m;
        }
        default:
            return m;  // mouse, reports, unknown sequences
    }
}
