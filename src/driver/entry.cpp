// The entry commands: prompts on the menu screen and the answers stored into the record.
#include <cstdint>

#include "driver/driver.h"
#include "expr/expr.h"
#include "machine/console.h"
#include "machine/display.h"

namespace {

// Every prompt starts at column 5; the answer is echoed just behind it.
void prompt(int16_t row, int16_t color, const char* text) {
    text_at(5, row, color);
    gfx_out_text(text);
}

// A "%f" answer on a line of its own: whatever else the line holds is dropped.
void read_float(int16_t row, const char* text, float& field) {
    prompt(row, 11, text);
    con_scan_float(&field);
    con_discard_input();
}

// A formula line, compiled at once into its tree field.
void read_formula(int16_t row, const char* text, char (&formula)[FORMULA_SIZE], expr_node*& tree,
                  int16_t* token_buf) {
    prompt(row, 11, text);
    con_read_line(formula, FORMULA_SIZE);
    compile_formula(formula, tree, token_buf);
}

}  // namespace

void enter_title(ode_setup& setup) {
    prompt(5, 14, "Enter title ( < 30 chars.) ");
    con_read_line(setup.title, TITLE_SIZE);
}

void enter_formulas(ode_setup& setup) {
    read_formula(6, "F1= ", setup.f1_text, setup.f1_tree, setup.token_buf);
    read_formula(7, "F2= ", setup.f2_text, setup.f2_tree, setup.token_buf);
    read_formula(8, "F3= ", setup.f3_text, setup.f3_tree, setup.token_buf);
}

void enter_steps(ode_setup& setup) {
    prompt(12, 11, "Number of Steps N = ");
    con_scan_int(&setup.steps);
    con_discard_input();
    read_float(14, "Step Size H = ", setup.step_h);
}

void enter_initial_point(ode_setup& setup) {
    read_float(16, "Initial X = ", setup.x0);
    read_float(17, "Initial Y = ", setup.y0);
    read_float(18, "Initial Z = ", setup.z0);
}

void enter_window(ode_setup& setup) {
    read_float(20, "max x = ", setup.max_x);
    read_float(21, "max y = ", setup.max_y);
    read_float(22, "max z = ", setup.max_z);
}

void enter_view(ode_setup& setup) {
    // The legend goes below the question, so the cursor waits behind the question.
    prompt(24, 11, "where 1. xy-view   2. yz-view    3. xz-view   4. oblique");
    prompt(23, 14, "Which 3-d View (1 | 2 | 3 | 4)? ");
    con_scan_char(&setup.view);
    con_discard_input();
}
