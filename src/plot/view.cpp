// The four views: scales, the mapping of a point to a viewport pixel, and the view's marks
// drawn before the run (the box at the initial point, the name, the oblique third axis).
#include <cstdint>

#include "driver/driver.h"
#include "machine/display.h"
#include "machine/fpu.h"
#include "plot/plot.h"

namespace {

// Half the side of the box at the initial point, in the units of the view.
constexpr double BOX_HALF_SIDE = 0.05;

// The view's horizontal and vertical coordinates of a point.
struct view_coords {
    bool known;
    double h;
    double v;
};

view_coords view_of(const ode_setup& setup, char view, float x, float y, float z) {
    switch (view) {
        case '1':
            return {true, x, y};
        case '2':
            return {true, y, z};
        case '3':
            return {true, z, x};
        case '4': {
            // The oblique view pushes a positive z down and to the left.
            const float t =
                static_cast<float>(-static_cast<double>(z) / static_cast<double>(setup.sqrt2));
            return {true, static_cast<double>(x) + t, static_cast<double>(y) + t};
        }
        default:
            return {false, 0.0, 0.0};
    }
}

// A whole pixel coordinate by truncation toward zero, when it lies in the signed 16-bit
// range; a value outside that range is far off the screen.
bool to_coordinate(double value, int16_t& coordinate) {
    fp_checked(value);
    if (!(value > -32769.0 && value < 32768.0)) return false;
    coordinate = static_cast<int16_t>(value);
    return true;
}

double pixel_x(double h, const plot_scales& scales) {
    return h * static_cast<double>(scales.scale_x) + PLOT_CENTER_X;
}

double pixel_y(double v, const plot_scales& scales) {
    return PLOT_CENTER_Y - v * static_cast<double>(scales.scale_y);
}

// The filled box 0.05 units on each side of (h, v); not drawn when a corner is off the
// range of screen coordinates.
void draw_box(double h, double v, const plot_scales& scales) {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool on_screen = to_coordinate(pixel_x(h - BOX_HALF_SIDE, scales), left);
    on_screen = to_coordinate(pixel_y(v + BOX_HALF_SIDE, scales), top) && on_screen;
    on_screen = to_coordinate(pixel_x(h + BOX_HALF_SIDE, scales), right) && on_screen;
    on_screen = to_coordinate(pixel_y(v - BOX_HALF_SIDE, scales), bottom) && on_screen;
    if (on_screen) gfx_rectangle(GFX_FILL, left, top, right, bottom);
}

void draw_view_name(const char* name) {
    text_at(2, 20, 3);
    gfx_out_text(name);
}

}  // namespace

void compute_scales(const ode_setup& setup, plot_scales& scales) {
    scales.scale_x = fp_narrow(PLOT_HALF_W / static_cast<double>(setup.max_x));
    scales.scale_y = fp_narrow(PLOT_HALF_H / static_cast<double>(setup.max_y));
}

plot_pixel project_point(const ode_setup& setup, const plot_scales& scales, char view, float x,
                         float y, float z) {
    const view_coords c = view_of(setup, view, x, y, z);
    plot_pixel pixel{false, 0, 0};
    if (!c.known) return pixel;
    const bool in_x = to_coordinate(pixel_x(c.h, scales), pixel.px);
    const bool in_y = to_coordinate(pixel_y(c.v, scales), pixel.py);
    pixel.visible = in_x && in_y;
    return pixel;
}

void draw_view_elements(const ode_setup& setup, const plot_scales& scales) {
    const char* name = nullptr;
    switch (setup.view) {
        case '1':
            name = "x-y view";
            break;
        case '2':
            name = "y-z view";
            break;
        case '3':
            name = "z-x view";
            break;
        case '4': {
            gfx_set_color(8);
            // The third axis, through the centre, its ends 174 / sqrt(2) + 34 pixels above and
            // below it.
            const double d = PLOT_CENTER_Y / static_cast<double>(setup.sqrt2) + 34.0;
            gfx_move_to(50, static_cast<int16_t>(PLOT_CENTER_Y + d));
            gfx_line_to(500, static_cast<int16_t>(PLOT_CENTER_Y - d));
            const view_coords c = view_of(setup, '4', setup.x, setup.y, setup.z);
            draw_view_name("Oblique view");
            gfx_set_color(12);
            draw_box(c.h, c.v, scales);
            return;
        }
        default:
            return;  // no view: nothing is drawn
    }
    const view_coords c = view_of(setup, setup.view, setup.x, setup.y, setup.z);
    draw_box(c.h, c.v, scales);
    draw_view_name(name);
}
