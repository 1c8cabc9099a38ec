// The settings record's start values.
#include "driver/setup.h"

#include <cmath>
#include <cstring>

void setup_defaults(ode_setup& setup) {
    std::strcpy(setup.title, "3-dim. Euler's method");
    setup.f1_text[0] = '\0';
    setup.f2_text[0] = '\0';
    setup.f3_text[0] = '\0';
    setup.f1_tree = nullptr;
    setup.f2_tree = nullptr;
    setup.f3_tree = nullptr;
    setup.steps = 8000;
    setup.step_h = 0.005f;
    setup.x0 = 1.0f;
    setup.y0 = 1.0f;
    setup.z0 = -50.0f;
    setup.max_x = 65.0f;
    setup.max_y = 65.0f;
    setup.max_z = 65.0f;
    setup.view = '1';
    setup.color_on = 1;
    // Anything but the go key, so the first pass through the command loop shows the menu.
    setup.last_key = 'y';
    setup.x = setup.x0;
    setup.y = setup.y0;
    setup.z = setup.z0;
    // Worked out in double precision, kept as float32.
    setup.sqrt2 = static_cast<float>(std::sqrt(2.0));
}

void compile_formula(const char* text, expr_node*& tree, int16_t* token_buf) {
    free_tree(tree);
    tree = nullptr;
    tree = compile_expr(text, token_buf);
}
