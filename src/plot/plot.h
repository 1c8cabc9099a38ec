// The go command's plot: the plot screen, the four views and the Euler run.
#pragma once

#include <cfloat>
#include <cstdint>

#include "driver/setup.h"

// A point whose whole-number magnitudes add up to this takes no more steps.
inline constexpr int16_t DIVERGENCE_LIMIT = 5000;
// Colour index of the colour by z: trunc((z + max_z) * Z_COLOR_FACTOR / max_z).
inline constexpr double Z_COLOR_FACTOR = 9.0;

// The centre of the plot, where the axes cross and the origin of every view lands, in
// viewport pixels.
inline constexpr int16_t PLOT_CENTER_X = 275;
inline constexpr int16_t PLOT_CENTER_Y = 174;
// Pixels from the centre to the frame's right edge (horizontal scale) and nearly to the top
// and bottom edges (vertical scale) for one half-width.
inline constexpr double PLOT_HALF_W = 248.0;
inline constexpr double PLOT_HALF_H = 176.0;
// Half-widths below this are replaced by HALF_WIDTH_FALLBACK before the scales are formed.
inline constexpr double HALF_WIDTH_MIN = 0.001;
inline constexpr float HALF_WIDTH_FALLBACK = 0.1f;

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

// The plot palette: 16 entries 0x00BBGGRR with 6-bit components, built in full on every call.
void build_plot_palette(int32_t (&palette)[16]);
// Builds the plot palette and loads it into the display.
void set_palette();

// First stage of the go command: compiles the default formulas when F1 has no tree and sets
// the current point from the initial point.
void prepare_run(ode_setup& setup);
// Builds the plot screen (mode, palette, panel, legend, viewport, frame, axes, view elements)
// and sets the scales of the run; may correct the half-widths in the record.
void draw_plot_screen(ode_setup& setup, plot_scales& scales);
// Replaces a half-width below HALF_WIDTH_MIN (negative ones included) by HALF_WIDTH_FALLBACK.
float corrected_half_width(float half_width);
void compute_scales(const ode_setup& setup, plot_scales& scales);
// The box at the initial point, the view's name and the oblique view's third axis.
void draw_view_elements(const ode_setup& setup, const plot_scales& scales);
// The viewport pixel of a point in a view; none for a view other than '1' to '4' and for a
// coordinate beyond the signed 16-bit range.
plot_pixel project_point(const ode_setup& setup, const plot_scales& scales, char view, float x,
                         float y, float z);
// project_point in the view of the record, written out for the run so that it compiles into
// the step.
plot_pixel run_pixel(const ode_setup& setup, const plot_scales& scales, float x, float y, float z);
// Colour of the colour by z for a new z: 0..15, or 15 when the index falls outside.
int16_t z_color(float z, float max_z);
// The same colour as z_color, formed in double precision wherever that decides it;
// factor_by_max is Z_COLOR_FACTOR / max_z in double.
int16_t run_z_color(float z, float max_z, double factor_by_max);
// Whether the point has reached the divergence limit and takes no more steps.
bool diverged(float x, float y, float z);
// One coordinate of an Euler step: old + h * f in extended precision, stored as float32.
float euler_update(float old, float h, double f);
// The same coordinate as euler_update, formed in double precision wherever that decides it.
float run_euler_update(float old, float h, double f);
// Integrates and plots up to steps points, then continues in the "Press Enter" wait.
void euler_run(ode_setup& setup, const plot_scales& scales);
// euler_run with its updates in the software extended type, and (where long double is the x87's
// format) in the x87's: the same bits as euler_run, for the benchmark of the two.
void euler_run_software(ode_setup& setup, const plot_scales& scales);
#if LDBL_MANT_DIG == 64
void euler_run_x87(ode_setup& setup, const plot_scales& scales);
#endif
// The same run made of the reference pieces only, without the compiled forms; what euler_run
// is tested against.
void euler_run_reference(ode_setup& setup, const plot_scales& scales);
