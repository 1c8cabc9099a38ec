// The start of the go command and the plot screen: palette, panel, legend, viewport, frame
// and axes.
#include <cstdint>
#include <cstring>

#include "driver/driver.h"
#include "expr/expr.h"
#include "machine/console.h"
#include "machine/display.h"
#include "plot/plot.h"

namespace {

// One palette entry from its 6-bit red, green and blue.
constexpr int32_t rgb6(int32_t red, int32_t green, int32_t blue) {
    return red | (green << 8) | (blue << 16);
}

void copy_formula(char (&field)[FORMULA_SIZE], const char* text) {
    std::strncpy(field, text, FORMULA_SIZE - 1);
    field[FORMULA_SIZE - 1] = '\0';
}

// One label of the panel at column 2; the value, if any, follows at the console's cursor.
void panel_text(int16_t row, int16_t color, const char* text) {
    text_at(2, row, color);
    gfx_out_text(text);
}

void draw_panel(const ode_setup& setup) {
    panel_text(2, 2, "dx/dt=");
    panel_text(3, 4, setup.f1_text);
    panel_text(4, 2, "dy/dt=");
    panel_text(5, 4, setup.f2_text);
    panel_text(6, 2, "dz/dt=");
    panel_text(7, 4, setup.f3_text);
    panel_text(9, 12, "MaxX = ");
    con_printf("%2.2f", static_cast<double>(setup.max_x));
    panel_text(10, 12, "MaxY = ");
    con_printf("%2.2f", static_cast<double>(setup.max_y));
    panel_text(11, 12, "MaxZ = ");
    con_printf("%2.2f", static_cast<double>(setup.max_z));
    panel_text(13, 12, "iniX = ");
    con_printf("%2.2f", static_cast<double>(setup.x));
    panel_text(14, 12, "iniY = ");
    con_printf("%2.2f", static_cast<double>(setup.y));
    panel_text(15, 12, "iniZ = ");
    con_printf("%2.2f", static_cast<double>(setup.z));
    panel_text(17, 14, "#Step = ");
    con_printf("%d", static_cast<int>(setup.steps));
    panel_text(18, 14, "H = ");
    con_printf("%2.4f", static_cast<double>(setup.step_h));
    panel_text(23, 11, setup.title);
}

}  // namespace

void build_plot_palette(int32_t (&palette)[16]) {
    // A ramp from dark blue through the blues, cyan and grey to the reds, oranges and white.
    palette[0] = rgb6(0, 0, 0);
    palette[1] = rgb6(0, 0, 21);
    palette[2] = rgb6(0, 0, 42);
    palette[3] = rgb6(0, 0, 63);
    palette[4] = rgb6(0, 21, 63);
    palette[5] = rgb6(0, 42, 63);
    palette[6] = rgb6(17, 63, 63);
    palette[7] = rgb6(42, 42, 42);
    palette[8] = rgb6(21, 0, 0);
    palette[9] = rgb6(42, 0, 0);
    palette[10] = rgb6(63, 0, 0);
    palette[11] = rgb6(63, 21, 0);
    palette[12] = rgb6(63, 42, 0);
    palette[13] = rgb6(63, 63, 21);
    palette[14] = rgb6(63, 63, 42);
    palette[15] = rgb6(63, 63, 63);
}

void set_palette() {
    int32_t palette[16];
    build_plot_palette(palette);
    gfx_remap_palette(palette);
}

void prepare_run(ode_setup& setup) {
    if (setup.f1_tree == nullptr) {
        // Without an F1 all three formulas become the defaults, whatever F2 and F3 held.
        copy_formula(setup.f1_text, DEFAULT_F1);
        copy_formula(setup.f2_text, DEFAULT_F2);
        copy_formula(setup.f3_text, DEFAULT_F3);
        compile_formula(setup.f1_text, setup.f1_tree, setup.token_buf);
        compile_formula(setup.f2_text, setup.f2_tree, setup.token_buf);
        compile_formula(setup.f3_text, setup.f3_tree, setup.token_buf);
    }
    setup.x = setup.x0;
    setup.y = setup.y0;
    setup.z = setup.z0;
}

float corrected_half_width(float half_width) {
    return static_cast<double>(half_width) < HALF_WIDTH_MIN ? HALF_WIDTH_FALLBACK : half_width;
}

void draw_plot_screen(ode_setup& setup, plot_scales& scales) {
    gfx_set_mode(MODE_GRAPHICS);
    set_palette();

    gfx_set_color(9);
    gfx_rectangle(GFX_BORDER, 0, 0, 178, 349);
    // The legend: the 15 drawing colours in order, one bar every 10 pixels.
    for (int16_t color = 1; color <= 15; ++color) {
        const int16_t left = static_cast<int16_t>(10 * color);
        gfx_set_color(color);
        gfx_rectangle(GFX_FILL, left, 335, static_cast<int16_t>(left + 8), 347);
    }
    // The panel shows the half-widths as they were entered, before the correction below.
    draw_panel(setup);

    gfx_set_viewport(139, 0, 639, 348);
    // A half-width that is too small to divide by is replaced, and stays replaced.
    setup.max_x = corrected_half_width(setup.max_x);
    setup.max_y = corrected_half_width(setup.max_y);
    setup.max_z = corrected_half_width(setup.max_z);
    compute_scales(setup, scales);

    gfx_set_color(10);
    gfx_rectangle(GFX_BORDER, 42, 0, 500, 348);
    gfx_set_color(8);
    gfx_move_to(50, PLOT_CENTER_Y);
    gfx_line_to(500, PLOT_CENTER_Y);
    gfx_move_to(PLOT_CENTER_X, 0);
    gfx_line_to(PLOT_CENTER_X, 348);

    gfx_set_color(11);
    draw_view_elements(setup, scales);
    gfx_set_color(15);
}
