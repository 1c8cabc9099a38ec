// The console: a keyboard queue of key bytes, a line-buffered standard input on top of it with
// echo at the cursor, the formatted reads the program uses, and output to the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/output.h"

// Key bytes. A key with an extended code arrives as 0 followed by its code.
inline constexpr uint8_t KEY_BACKSPACE = 8;
inline constexpr uint8_t KEY_TAB = 9;
inline constexpr uint8_t KEY_ENTER = 13;
inline constexpr uint8_t KEY_ESC = 27;
inline constexpr uint8_t KEY_F1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t KEY_F11 = 133;
inline constexpr uint8_t KEY_F12 = 134;
inline constexpr uint8_t KEY_HOME = 71;
inline constexpr uint8_t KEY_UP = 72;
inline constexpr uint8_t KEY_PGUP = 73;
inline constexpr uint8_t KEY_LEFT = 75;
inline constexpr uint8_t KEY_RIGHT = 77;
inline constexpr uint8_t KEY_END = 79;
inline constexpr uint8_t KEY_DOWN = 80;
inline constexpr uint8_t KEY_PGDN = 81;
inline constexpr uint8_t KEY_INS = 82;
inline constexpr uint8_t KEY_DEL = 83;

// The longest line the console's line editor takes for a formatted read.
inline constexpr size_t CONSOLE_LINE_MAX = 127;

// --- Keyboard queue (fed by the backends) ---
void kbd_push(uint8_t key);            // one key byte
void kbd_push_extended(uint8_t code);  // 0, then the code
void kbd_push_break();                 // the break key (Ctrl-C)
bool kbd_has_key();
// Empties the keyboard queue and the standard input buffer, and forgets what was read and which
// runs there were (for tests and start-up).
void console_reset();

// --- Watching the keyboard queue (a host that keeps a session) ---
struct key_observer {
    virtual ~key_observer() = default;
    virtual void key_pushed(uint8_t key) = 0;  // one key byte joined the queue
    virtual void break_pushed() = 0;
};
// The observer told of every key byte and break pushed from now on; nullptr for none.
void kbd_set_observer(key_observer* observer);
// How many key bytes wait in the queue, and which.
size_t kbd_queued();
std::vector<uint8_t> kbd_queued_keys();

// --- Key reads ---
// Reads one key without echo; waits until a key comes.
int con_getch();
// Whether a key is waiting; the key stays in the queue. Inline, as the run tests for a key in
// every step.
inline bool con_kbhit();

// True while a key or the break waits in the keyboard queue.
extern bool console_input_pending;
// The key test once something waits: the break ends the program, a key gives true.
bool con_kbhit_pending();

inline bool con_kbhit() {
    if (backend* b = machine_backend()) b->poll_input();
    if (console_input_pending) [[unlikely]]
        return con_kbhit_pending();
    return false;
}

// --- Standard input (line-buffered, echoed at the cursor) ---
// Reads one line into buf (size bytes, terminator included) without its line end. The editor
// takes at most size - 1 characters; further keys are not echoed until Enter.
void con_read_line(char* buf, size_t size);
// Formatted reads, one conversion each; they return the number of values stored (0 or 1).
int con_scan_int(int16_t* value);  // "%d": 32-bit gather, low 16 bits stored
int con_scan_float(float* value);  // "%f": overflow of float32 is the overflow fault
int con_scan_char(char* value);    // "%c": the next character, line end included
// Drops whatever the standard input holds that has not been read, line end included.
void con_discard_input();

// --- What the console read last, for the report of a fault that follows the read ---
enum class console_read_kind : uint8_t {
    none,    // nothing yet, or a "%c" read
    key,     // a key read
    line,    // a line read: text is the line
    number,  // a "%d" or "%f" read: text is the number as typed
};
struct console_read {
    console_read_kind kind;
    std::string prompt;  // the row's text before the cursor when the read began (code page 437)
    std::string text;
};
const console_read& con_last_read();
// Told of every line once it is read, before the program uses it (the host's notes on what was
// typed); nullptr: none.
using line_read_observer = void (*)(const console_read& read);
void con_set_line_observer(line_read_observer observer);

// --- Output: con_printf and con_write_stderr (machine/output.h) ---

// --- Conversions of the formatted reads, on a line of text (no console) ---
// Each skips white space (the "%d" and "%f" rules), parses the longest prefix of the number's
// grammar and reports how many characters it used; 0 used and false when no number starts.
struct scan_int_result {
    bool ok;
    int16_t value;
    size_t used;
};
struct scan_float_result {
    bool ok;
    double value;  // the correctly rounded double; the caller narrows it to float32
    size_t used;
};
scan_int_result scan_int_text(const char* text);
scan_float_result scan_float_text(const char* text);
