// The console's output streams: text written at the cursor in the console's colour. Below the
// keyboard and the reads of the console, the faults and the ending of the program, which all
// write through it.
#pragma once

// Formatted output to the standard output, at the cursor in the console's colour.
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text to the standard error stream: the same screen; backends may copy it elsewhere.
void con_write_stderr(const char* text);
