// Settings given on the command line (--formulas, --steps, --step-size, --start, --half-widths,
// --view, --title, --colour), typed as the menu's entry commands before any script, so that
// every rule of the program holds for them as for keys typed by hand.
#pragma once

#include <string>
#include <vector>

#include "host/script.h"

struct command_line_settings {
    bool have_formulas = false;
    std::string formulas[3];  // code page 437
    bool have_steps = false;
    std::string steps;  // as typed at "Number of Steps N = "
    bool have_step_size = false;
    std::string step_size;  // as typed at "Step Size H = "
    bool have_start = false;
    std::string start[3];
    bool have_half_widths = false;
    std::string half_widths[3];
    bool have_view = false;
    char view = '1';
    bool have_title = false;
    std::string title;  // code page 437
    bool have_colour = false;
    bool colour_on = true;
};

// The given flag of a settings option ("--steps": have_steps), or nullptr for another name.
bool* setting_given(const std::string& option, command_line_settings& s);
// Checks the values of a settings option (three for --formulas, else one) as parse_settings_option
// does and stores them; false with error set in one line.
bool take_setting(const std::string& option, char* const* values, command_line_settings& s,
                  std::string& error);

enum class settings_parse { not_a_setting, taken, bad };

// Takes the settings option at argv[i] and its values, leaving i at its last value. Every value
// is checked as the program would read it: a formula or a title that the program would cut (59
// and 39 characters), a step count it would wrap (outside -32768 to 32767, or no whole number),
// a number that does not read, that the read would stop before its end, or that is beyond the
// single-precision range, a character that cannot be typed. bad: error says why, in one line.
settings_parse parse_settings_option(int argc, char** argv, int& i, command_line_settings& s,
                                     std::string& error);

// The shortest text of a float32 that the "%f" read turns back into the same float32.
std::string float_answer(float value);

// The keys that type the settings on the menu, in the menu's order (f, s, i, w, v, t, c): the
// answer to every prompt of each command given, the current value retyped where an option gives
// only one of the two answers of s, and c only when the colour is to change.
std::vector<script_key> settings_keys(const command_line_settings& s);
