// The command loop, the menu screen, the "Press Enter" wait, quitting and the entry commands.
#pragma once

#include <cstdint>

#include "driver/setup.h"

// The program: makes the one settings record and runs the command loop; returns the exit
// status (0 after quit).
int euler3d_main();
// The command loop on a record the caller owns: fills it with its defaults and runs until quit.
int command_loop(ode_setup& setup);

// Sets the text colour, then the text position (rows and columns from 1).
void text_at(int16_t col, int16_t row, int16_t color);
void draw_menu();
void press_enter_wait(ode_setup& setup);
void quit_program(ode_setup& setup);

// Entry commands.
void enter_title(ode_setup& setup);
void enter_formulas(ode_setup& setup);
void enter_steps(ode_setup& setup);
void enter_initial_point(ode_setup& setup);
void enter_window(ode_setup& setup);
void enter_view(ode_setup& setup);
