// The controlling terminal: raw mode on the alternate screen, and the way back to the terminal
// as it was on every way out (exit, every fatal signal).
#pragma once

#include <cstddef>
#include <string>

// Saves the terminal's modes, switches to raw mode and the alternate screen, and registers the
// restore with atexit and with the endings of every fatal signal (host/endings.h), and the
// suspend for SIGTSTP and SIGCONT. False and error set when standard input is no terminal, or
// when the program runs in the background of it (another process group has the terminal's
// foreground).
bool tty_enter(std::string& error);

// Puts the terminal back as tty_enter found it: colours, cursor, main screen, modes, also from
// the background. Runs once; async-signal-safe.
void tty_restore();

// Whether the terminal is in raw mode (entered and not yet restored).
bool tty_active();

// Writes all of data to the terminal (standard output), retrying after signals.
void tty_write(const char* data, size_t size);
inline void tty_write(const std::string& s) {
    tty_write(s.data(), s.size());
}

// Reads what the terminal sent, waiting at most timeout_ms (-1: without limit) for the input or
// for a resize. Returns the bytes read (0 on timeout or resize), -1 at the end of the input.
long tty_read(char* buf, size_t size, int timeout_ms);

// Whether the terminal was resized since the last call.
bool tty_take_resize();

// Ctrl-Z, which raw mode delivers as a key: the terminal is put back as it was and the job
// stops, as on SIGTSTP from elsewhere; when it goes on (fg), raw mode and the alternate screen
// are taken again. Nothing happens where the stop signal is ignored (no job control).
void tty_suspend();
// Whether the process was stopped and has gone on since the last call (by tty_suspend or by
// signals from elsewhere): what the terminal shows is to be drawn again in full.
bool tty_take_continued();

struct tty_size {
    int cols, rows;
    int cell_w, cell_h;  // pixels of a character cell, 0 when the terminal does not say
};
tty_size tty_get_size();
