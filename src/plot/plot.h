// The go command's plot: the plot screen, the four views and the Euler run.
#pragma once

#include <cstdint>

#include "driver/setup.h"

inline constexpr int16_t DIVERGENCE_LIMIT = 5000;
inline constexpr double Z_COLOR_FACTOR = 9.0;

// Pixels per unit along the two screen axes; working values of one run.
struct plot_scales {
    float scale_x;
    float scale_y;
};

// A viewport pixel, or none.
struct plot_pixel {
    bool visible;
    int16_t px;
    int16_t py;
};

extern const int32_t plot_palette[16];

void prepare_run(ode_setup& setup);
void set_palette();
void draw_plot_screen(ode_setup& setup, plot_scales& scales);
void compute_scales(const ode_setup& setup, plot_scales& scales);
void draw_view_elements(const ode_setup& setup, const plot_scales& scales);
plot_pixel project_point(const ode_setup& setup, const plot_scales& scales, char view, float x,
                         float y, float z);
void euler_run(ode_setup& setup, const plot_scales& scales);
