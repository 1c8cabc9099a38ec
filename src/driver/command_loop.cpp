// The menu screen, the one-key command loop, the "Press Enter" wait and quitting.
#include <cstdint>

#include "driver/driver.h"
#include "machine/console.h"
#include "machine/display.h"
#include "plot/plot.h"

namespace {

const char* const SYSTEM_LINE = "System of ODE: dx/dt=F1(x,y,z), dy/dt=F2(x,y,z), dz/dt=F3(x,y,z) ";
const char* const CREDIT_LINE =
    "euler3d - watch the explicit Euler method draw a 3-dim. trajectory";
const char* const COMMAND_LINE =
    "Press (f|s|i|w|v|t|c|g|q) for fct,step,init,window,view,title,color,go,quit.";

// The go command: compile the formulas if needed, draw the plot screen and run; the run
// always ends in the "Press Enter" wait.
void go_command(ode_setup& setup) {
    plot_scales scales{};
    prepare_run(setup);
    draw_plot_screen(setup, scales);
    euler_run(setup, scales);
}

// Runs the command of one key read on the menu screen; false when the program is to end.
bool dispatch(ode_setup& setup) {
    switch (setup.last_key) {
        case 'c':
            setup.color_on = setup.color_on == 0 ? 1 : 0;
            break;
        case 'f':
            // Once F1 or F2 has a tree the formulas are fixed until the program ends.
            if (setup.f1_tree != nullptr || setup.f2_tree != nullptr)
                press_enter_wait(setup);
            else
                enter_formulas(setup);
            break;
        case 'i':
            enter_initial_point(setup);
            break;
        case 'q':
            quit_program(setup);
            return false;
        case 's':
            enter_steps(setup);
            break;
        case 't':
            enter_title(setup);
            break;
        case 'v':
            enter_view(setup);
            break;
        case 'w':
            enter_window(setup);
            break;
        default:  // 'g' acts through the test at the loop head; other keys only redraw
            break;
    }
    return true;
}

}  // namespace

void text_at(int16_t col, int16_t row, int16_t color) {
    gfx_text_color(color);
    gfx_text_position(row, col);
}

void draw_menu() {
    text_at(10, 2, 12);
    gfx_out_text(SYSTEM_LINE);
    text_at(5, 25, 7);
    gfx_out_text(CREDIT_LINE);
    text_at(2, 4, 14);
    gfx_out_text(COMMAND_LINE);
}

void press_enter_wait(ode_setup& setup) {
    text_at(1, 1, 12);
    gfx_out_text("Press Enter");
    setup.last_key = static_cast<char>(con_getch());
}

void quit_program(ode_setup& setup) {
    free_tree(setup.f1_tree);
    free_tree(setup.f2_tree);
    free_tree(setup.f3_tree);
    gfx_set_background(0);
    gfx_set_mode(MODE_STARTUP);
    gfx_clear(0);
}

int command_loop(ode_setup& setup) {
    setup_defaults(setup);
    for (;;) {
        // Loop head: every run starts from the initial point on a cleared blue text screen.
        setup.x = setup.x0;
        setup.y = setup.y0;
        setup.z = setup.z0;
        gfx_set_mode(MODE_TEXT);
        gfx_set_background(1);
        gfx_clear(0);
        for (;;) {
            if (setup.last_key == 'g') {
                go_command(setup);
                break;  // back to the loop head after "Press Enter"
            }
            draw_menu();
            setup.last_key = static_cast<char>(con_getch());
            const bool refused_formulas =
                setup.last_key == 'f' && (setup.f1_tree != nullptr || setup.f2_tree != nullptr);
            if (!dispatch(setup)) return 0;
            if (refused_formulas) break;  // the "Press Enter" wait leads to the loop head
        }
    }
}

int euler3d_main() {
    static ode_setup setup;  // the one record, alive until the program ends
    return command_loop(setup);
}
