// The command line: one table of options (name, value, once only, help line) from which the
// reading of the arguments, the rule on repeated options and --help all come.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "host/settings.h"

// Exit status of a command line that cannot be used.
inline constexpr int EXIT_USAGE = 64;

enum class display_choice { automatic, window, terminal, headless };

struct options {
    display_choice display = display_choice::automatic;
    bool have_keys = false;
    std::string keys;
    bool have_keys_file = false;
    std::string keys_file;
    std::string snapshot_dir;
    int64_t pace = -1;  // steps per second; 0: max; -1: the display's default
    bool have_pace = false;
    bool have_snapshot_dir = false;
    bool have_snapshot_size = false;
    int snapshot_width = 0, snapshot_height = 0;  // 0: the screen's own size
    bool have_trajectory = false;
    std::string trajectory;
    bool have_record = false;
    std::string record;
    command_line_settings settings;
    bool fit = false;    // --fit: the half-widths from a run of the settings
    bool usual = false;  // --usual: the formulas as usually written, typed as their rewrites
    struct stat keys_file_info {};  // what fstat said of the keys file
};

// Writes "euler3d: MESSAGE" on stderr, with anything the user typed in it made printable.
void say(const std::string& message);
// Says message with a pointer to --help, and gives EXIT_USAGE.
int usage_error(const std::string& message);

// The whole of --help.
std::string usage_text();

// Reads the arguments into opt. True when the program is to start; false when the command line
// has done its work (--help, --version, --explain) or cannot be used, with status the exit status
// (and the message given). version is what --version says.
bool read_command_line(int argc, char** argv, options& opt, int& status, const char* version);
