// The console: the keyboard queue, the key reads, the line-buffered standard input with its line
// editor, the formatted reads on top of it, and output to the screen.
#include "machine/console.h"

#include <deque>
#include <string>

#include "machine/backend.h"
#include "machine/display.h"
#include "machine/fpu.h"
#include "machine/process.h"
#include "machine/trace.h"

bool console_input_pending = false;

namespace {

std::deque<uint8_t> key_queue;
bool break_pending = false;
key_observer* observer = nullptr;
console_read last_read{console_read_kind::none, {}, {}};
line_read_observer line_observer = nullptr;

// A read begins: it is what a fault that follows belongs to, and no run's piece is formed. The
// text before the cursor is the prompt (kept now: a fault's message may scroll the screen).
void read_begins(console_read_kind kind) {
    const display_state& d = display();
    last_read.kind = kind;
    last_read.prompt.clear();
    if (kind != console_read_kind::key && d.mode == MODE_TEXT && d.cursor_row >= 1 &&
        d.cursor_row <= TEXT_ROWS)
        for (int c = 0; c < d.cursor_col - 1 && c < TEXT_COLS; ++c)
            last_read.prompt += static_cast<char>(d.cells[d.cursor_row - 1][c].ch);
    last_read.text.clear();
    trace_place.piece = run_piece::none;
}

// Keeps console_input_pending true exactly while a key or the break waits.
void input_changed() {
    console_input_pending = !key_queue.empty() || break_pending;
}

// The standard input: at most one line, ended by '\n', and how much of it has been read.
std::string input_line;
size_t input_pos = 0;

bool input_empty() {
    return input_pos >= input_line.size();
}

// A break that has arrived ends the program at once, the way an interrupt would.
void check_break() {
    if (break_pending) machine_exit(EXIT_BREAK);
}

void set_cursor_visible(bool visible) {
    display_state& d = display();
    if (d.cursor_visible != visible) {
        d.cursor_visible = visible;
        ++d.generation;
    }
}

// Waits until the keyboard queue holds a key; with no backend there is no more input.
void wait_for_key(input_wait kind) {
    check_break();
    while (key_queue.empty()) {
        backend* b = machine_backend();
        if (b == nullptr) machine_exit(EXIT_SCRIPT_USED_UP);
        set_cursor_visible(true);
        b->wait_input(kind);
        set_cursor_visible(false);
        check_break();
    }
}

uint8_t pop_key() {
    uint8_t key = key_queue.front();
    key_queue.pop_front();
    input_changed();
    return key;
}

void echo(const char* text) {
    for (; *text != '\0'; ++text) display_console_put(static_cast<uint8_t>(*text));
}

// Takes the last echoed character off the screen. When the echo has wrapped to a new row, the
// character stands at the end of the row above, where a plain "\b \b" would not reach.
void erase_last_echo() {
    const display_state& d = display();
    if (d.cursor_col == 1 && d.cursor_row > 1) {
        const auto row = static_cast<int16_t>(d.cursor_row - 1);
        gfx_text_position(row, TEXT_COLS);
        display_console_put(' ');
        gfx_text_position(row, TEXT_COLS);
    } else {
        echo("\b \b");
    }
}

// The line editor: fills the empty standard input with one line typed at the keyboard, echoed
// at the cursor, taking at most limit characters (further ones are neither stored nor shown).
void fill_line(size_t limit) {
    input_line.clear();
    input_pos = 0;
    bool skip_code = false;  // the second byte of an extended key is no character
    for (;;) {
        if (key_queue.empty()) wait_for_key(input_wait::line);
        check_break();
        const uint8_t key = pop_key();
        if (skip_code) {
            skip_code = false;
            continue;
        }
        if (key == 0) {
            skip_code = true;
        } else if (key == KEY_ENTER) {
            input_line.push_back('\n');
            echo("\r\n");
            return;
        } else if (key == KEY_BACKSPACE) {
            if (!input_line.empty()) {
                input_line.pop_back();
                erase_last_echo();
            }
        } else if ((key >= 32 && key <= 126) || key >= 128) {
            if (input_line.size() < limit) {
                input_line.push_back(static_cast<char>(key));
                display_console_put(key);
            }
        }
    }
}

// Skips white space for "%d" and "%f"; a line that runs out while skipping is followed by the
// next one, so a blank line keeps the read waiting. Leaves input_pos at the first other byte.
void skip_white_space() {
    for (;;) {
        if (input_empty()) fill_line(CONSOLE_LINE_MAX);
        while (!input_empty()) {
            const char ch = input_line[input_pos];
            if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\v' && ch != '\f')
                return;
            ++input_pos;
        }
    }
}

}  // namespace

void kbd_push(uint8_t key) {
    key_queue.push_back(key);
    input_changed();
    if (observer != nullptr) observer->key_pushed(key);
}

void kbd_push_extended(uint8_t code) {
    kbd_push(0);
    kbd_push(code);
}

void kbd_push_break() {
    break_pending = true;
    input_changed();
    if (observer != nullptr) observer->break_pushed();
}

void kbd_set_observer(key_observer* o) {
    observer = o;
}

size_t kbd_queued() {
    return key_queue.size();
}

std::vector<uint8_t> kbd_queued_keys() {
    return {key_queue.begin(), key_queue.end()};
}

const console_read& con_last_read() {
    return last_read;
}

bool kbd_has_key() {
    return !key_queue.empty();
}

void console_reset() {
    key_queue.clear();
    break_pending = false;
    input_changed();
    input_line.clear();
    input_pos = 0;
    last_read = {console_read_kind::none, {}, {}};
    // A program that starts has had no run.
    trace_run_count = 0;
    trace_place.piece = run_piece::none;
    machine_clear_exit_message();
}

int con_getch() {
    read_begins(console_read_kind::key);
    if (backend* b = machine_backend()) b->key_read_begins();
    wait_for_key(input_wait::key);
    return pop_key();
}

bool con_kbhit_pending() {
    check_break();
    return !key_queue.empty();
}

void con_read_line(char* buf, size_t size) {
    if (size == 0) return;
    read_begins(console_read_kind::line);
    if (input_empty()) fill_line(size - 1);
    size_t stored = 0;
    while (!input_empty()) {
        const char ch = input_line[input_pos++];
        if (ch == '\n') break;
        if (stored < size - 1) buf[stored++] = ch;
    }
    buf[stored] = '\0';
    last_read.text.assign(buf, stored);
    if (line_observer != nullptr) line_observer(last_read);
}

void con_set_line_observer(line_read_observer observer) {
    line_observer = observer;
}

int con_scan_int(int16_t* value) {
    read_begins(console_read_kind::number);
    skip_white_space();
    const scan_int_result r = scan_int_text(input_line.c_str() + input_pos);
    if (!r.ok) return 0;
    last_read.text.assign(input_line, input_pos, r.used);
    *value = r.value;
    input_pos += r.used;
    return 1;
}

int con_scan_float(float* value) {
    read_begins(console_read_kind::number);
    skip_white_space();
    const scan_float_result r = scan_float_text(input_line.c_str() + input_pos);
    if (!r.ok) return 0;
    last_read.text.assign(input_line, input_pos, r.used);
    // Storing a double too large for float32 is the overflow fault; an infinity stays one.
    *value = fp_narrow(r.value);
    input_pos += r.used;
    return 1;
}

int con_scan_char(char* value) {
    read_begins(console_read_kind::none);
    if (input_empty()) fill_line(CONSOLE_LINE_MAX);
    *value = input_line[input_pos++];
    return 1;
}

void con_discard_input() {
    input_line.clear();
    input_pos = 0;
}
