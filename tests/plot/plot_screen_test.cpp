// The plot screen of the go command: palette, panel, legend, frame, axes and the marks of the
// four views, read back from the headless display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "machine/display.h"
#include "plot/plot.h"
#include "plot/plot_picture.h"
#include "support/program_run.h"

using namespace plot_picture;

namespace {

// Settings that make a plot of no steps, so only the plot screen itself shows.
const std::string NO_STEPS = "s0\n0.005\n";

TEST(PlotScreen, PaletteIsTheRampAndIsLoadedWithTheGraphicsMode) {
    const uint32_t expected[16] = {
        0x00000000, 0x00150000, 0x002A0000, 0x003F0000, 0x003F1500, 0x003F2A00,
        0x003F3F11, 0x002A2A2A, 0x00000015, 0x0000002A, 0x0000003F, 0x0000153F,
        0x00002A3F, 0x00153F3F, 0x002A3F3F, 0x003F3F3F,
    };
    int32_t built[16];
    for (int32_t& entry : built) entry = -1;
    build_plot_palette(built);
    program_run run = run_program(NO_STEPS + "g");
    const display_state& plot = first_plot(run);
    EXPECT_EQ(plot.mode, MODE_GRAPHICS);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<uint32_t>(built[i]), expected[i]) << "entry " << i;
        EXPECT_EQ(plot.palette[i], expected[i]) << "entry " << i;
    }
}

TEST(PlotScreen, DefaultPanelReadsRowByRow) {
    program_run run = run_program("g");
    const display_state& plot = first_plot(run);
    struct panel_line {
        int row, col;
        std::string text;
        uint8_t color;
    };
    // Labels in their colours from column 2; values in the console's colour right behind
    // them; the cell after each text is empty.
    const uint8_t value = CONSOLE_GRAPHICS_COLOR;
    const panel_line lines[] = {
        {2, 2, "dx/dt=", 2},      {3, 2, "10*(y-x)", 4},   {4, 2, "dy/dt=", 2},
        {5, 2, "28*x-y-x*z", 4},  {6, 2, "dz/dt=", 2},     {7, 2, "-2.6666*z+x*y", 4},
        {9, 2, "MaxX = ", 12},    {9, 9, "65.00", value},  {10, 2, "MaxY = ", 12},
        {10, 9, "65.00", value},  {11, 2, "MaxZ = ", 12},  {11, 9, "65.00", value},
        {13, 2, "iniX = ", 12},   {13, 9, "1.00", value},  {14, 2, "iniY = ", 12},
        {14, 9, "1.00", value},   {15, 2, "iniZ = ", 12},  {15, 9, "-50.00", value},
        {17, 2, "#Step = ", 14},  {17, 10, "8000", value}, {18, 2, "H = ", 14},
        {18, 6, "0.0050", value}, {20, 2, "x-y view", 3},  {23, 2, "3-dim. Euler's method", 11},
    };
    for (size_t i = 0; i < std::size(lines); ++i) {
        const panel_line& line = lines[i];
        const int n = static_cast<int>(line.text.size());
        EXPECT_EQ(read_text(plot, line.row, line.col, n, line.color), line.text)
            << "row " << line.row << " column " << line.col;
        // The row ends with its last text (column 23 holds the panel's right edge).
        const bool last_on_row = i + 1 == std::size(lines) || lines[i + 1].row != line.row;
        if (last_on_row && line.col + n < 23) {
            EXPECT_EQ(read_cell(plot, line.row, line.col + n, 0), ' ')
                << "behind the text of row " << line.row;
        }
    }
    // Rows without text stay empty (columns 2 to 16, clear of the border and the viewport).
    for (int row : {8, 12, 16, 19, 21, 22})
        EXPECT_EQ(read_text(plot, row, 2, 15, 0), std::string(15, ' ')) << "row " << row;
}

TEST(PlotScreen, PanelBorderAndLegendBars) {
    program_run run = run_program(NO_STEPS + "g");
    const display_state& plot = first_plot(run);
    // The panel outline in colour 9 (its top-left corner lies under "Press Enter").
    for (int x : {100, 150, 178}) EXPECT_EQ(plot.pixels[0][x], 9) << "top edge x " << x;
    for (int x : {0, 90, 178}) EXPECT_EQ(plot.pixels[349][x], 9) << "bottom edge x " << x;
    for (int y : {20, 200, 334, 349}) {
        EXPECT_EQ(plot.pixels[y][0], 9) << "left edge y " << y;
        EXPECT_EQ(plot.pixels[y][178], 9) << "right edge y " << y;
    }
    EXPECT_EQ(plot.pixels[349][179], 0);  // the bottom row beyond the panel is outside all
    // Fifteen bars of 9 x 13 pixels, x = 10i to 10i + 8, y = 335 to 347, in colour i.
    for (int i = 1; i <= 15; ++i) {
        for (int y = 334; y <= 348; ++y)
            for (int x = 10 * i - 1; x <= 10 * i + 9; ++x) {
                const bool inside = x >= 10 * i && x <= 10 * i + 8 && y >= 335 && y <= 347;
                const int expected = inside ? i : 0;
                EXPECT_EQ(plot.pixels[y][x], expected) << "bar " << i << " at " << x << "," << y;
            }
    }
}

TEST(PlotScreen, FrameAndAxesWithNoView) {
    // View '5' draws no box and no name, so the viewport holds only the frame and the axes.
    program_run run = run_program(NO_STEPS + "v5\ng");
    const display_state& plot = first_plot(run);
    EXPECT_EQ(drawn_pixels(plot, nullptr), std::vector<pixel_at>{});
    // Spot checks in screen pixels: the frame from (181,0) to (639,348), the axes crossing at
    // (414,174), the horizontal one starting at x = 189.
    struct spot {
        int x, y;
        uint8_t color;
    };
    const spot spots[] = {
        {181, 0, 10},  {181, 348, 10}, {639, 0, 10},  {639, 348, 10}, {181, 174, 10},
        {180, 174, 0}, {188, 174, 0},  {189, 174, 8}, {639, 174, 8},  {414, 0, 8},
        {414, 348, 8}, {414, 349, 0},  {414, 174, 8}, {413, 173, 0},  {300, 0, 10},
    };
    for (const spot& s : spots)
        EXPECT_EQ(plot.pixels[s.y][s.x], s.color) << "(" << s.x << "," << s.y << ")";
    EXPECT_EQ(read_text(plot, 20, 2, 12, 0), std::string(12, ' '));  // no view name
}

struct view_case {
    char view;
    box marker;
    const char* name;
};

void PrintTo(const view_case& c, std::ostream* os) {
    *os << "view " << c.view << " (" << c.name << ")";
}

class ViewMarks : public ::testing::TestWithParam<view_case> {};

TEST_P(ViewMarks, BoxAtTheInitialPointAndTheName) {
    const view_case& c = GetParam();
    program_run run = run_program(NO_STEPS + "v" + c.view + "\ng");
    const display_state& plot = first_plot(run);
    std::vector<pixel_at> drawn = drawn_pixels(plot, &c.marker);
    if (c.view == '4') {
        // The oblique view's third axis, one pixel per column from (50,331) to (500,16).
        EXPECT_EQ(vp_pixel(plot, 50, 331), 8);
        EXPECT_EQ(vp_pixel(plot, 500, 16), 8);
        std::vector<int> per_column(501, 0);
        for (const pixel_at& p : drawn) {
            EXPECT_EQ(p.color, 8) << p;
            const double ideal = 331.0 - (p.px - 50) * 315.0 / 450.0;
            EXPECT_LE(std::abs(p.py - ideal), 1.0) << p;
            ++per_column[p.px];
        }
        for (int px = 50; px <= 500; ++px)
            if (px < 273 || px > 277) {  // where it crosses the other axes
                EXPECT_EQ(per_column[px], 1) << "third axis at px " << px;
            }
    } else {
        EXPECT_EQ(drawn, std::vector<pixel_at>{});
    }
    // The box is really there: each of its pixels in its colour.
    for (int py = c.marker.top; py <= c.marker.bottom; ++py)
        for (int px = c.marker.left; px <= c.marker.right; ++px)
            EXPECT_EQ(vp_pixel(plot, px, py), c.marker.color) << px << "," << py;
    std::string name = c.name;
    name.resize(13, ' ');
    EXPECT_EQ(read_text(plot, 20, 2, 13, 3), name);
}

INSTANTIATE_TEST_SUITE_P(DefaultSettings, ViewMarks,
                         ::testing::Values(view_case{'1', {278, 171, 279, 171, 11}, "x-y view"},
                                           view_case{'2', {278, 309, 279, 309, 11}, "y-z view"},
                                           view_case{'3', {84, 171, 84, 171, 11}, "z-x view"},
                                           view_case{'4', {413, 75, 413, 75, 12}, "Oblique view"}),
                         [](const auto& info) { return std::string("View") + info.param.view; });

TEST(PlotScreen, SmallWindowGivesALargeBoxAndACorrectedWindowTheSame) {
    // Half-widths 0.1 make 2480 and 1760 pixels per unit; 0 and -5 are replaced by 0.1.
    const box expected{175, 68, 423, 244, 11};
    for (const char* window : {"w0.1\n0.1\n65\n", "w0\n-5\n65\n"}) {
        program_run run = run_program(NO_STEPS + window + "i0.01\n0.01\n0\ng");
        const display_state& plot = first_plot(run);
        EXPECT_EQ(drawn_pixels(plot, &expected), std::vector<pixel_at>{}) << window;
        EXPECT_EQ(vp_pixel(plot, 175, 68), 11) << window;
        EXPECT_EQ(vp_pixel(plot, 423, 244), 11) << window;
        EXPECT_EQ(vp_pixel(plot, 275, 174), 11) << window;  // over the axes' crossing
    }
}

TEST(PlotScreen, CorrectedHalfWidthsShowOnTheNextPanelAndStayInTheRecord) {
    ode_setup setup;
    // Two plots: the first shows the half-widths as typed, the second the corrected ones.
    program_run run = run_program(setup, NO_STEPS + "w0\n-5\n0.001\ngg");
    std::vector<const display_state*> plots = plot_shots(run);
    ASSERT_GE(plots.size(), 2u);
    struct shown {
        int row;
        const char* first;
        const char* second;
    };
    const shown values[] = {{9, "0.00 ", "0.10 "}, {10, "-5.00", "0.10 "}, {11, "0.00 ", "0.00 "}};
    for (const shown& v : values) {
        EXPECT_EQ(read_text(*plots[0], v.row, 9, 5, CONSOLE_GRAPHICS_COLOR), v.first) << v.row;
        EXPECT_EQ(read_text(*plots[1], v.row, 9, 5, CONSOLE_GRAPHICS_COLOR), v.second) << v.row;
    }
    EXPECT_EQ(setup.max_x, 0.1f);
    EXPECT_EQ(setup.max_y, 0.1f);
    EXPECT_EQ(setup.max_z, 0.001f);  // its float32 value lies just above 0.001
    release_trees(setup);
}

TEST(PlotScreen, HalfWidthCorrectionBoundary) {
    const float inf = std::numeric_limits<float>::infinity();
    struct correction {
        float typed, used;
    };
    const correction cases[] = {
        {0.0f, 0.1f},   {-0.0f, 0.1f}, {-5.0f, 0.1f}, {0.001f, 0.001f}, {0.000999f, 0.1f},
        {65.0f, 65.0f}, {-inf, 0.1f},  {inf, inf},    {1e-30f, 0.1f},   {0.0011f, 0.0011f},
    };
    for (const correction& c : cases) EXPECT_EQ(corrected_half_width(c.typed), c.used) << c.typed;
    // Just below 0.001 in double precision, although it prints as 0.001.
    EXPECT_EQ(corrected_half_width(std::nextafter(0.001f, 0.0f)), 0.1f);
}

TEST(PlotScreen, ScalesAreFloat32QuotientsOfTheCorrectedHalfWidths) {
    ode_setup setup;
    setup_defaults(setup);
    plot_scales scales{};
    compute_scales(setup, scales);
    EXPECT_EQ(scales.scale_x, static_cast<float>(248.0 / 65.0));
    EXPECT_EQ(scales.scale_y, static_cast<float>(176.0 / 65.0));
    setup.max_x = 0.1f;
    setup.max_y = 20.0f;
    compute_scales(setup, scales);
    EXPECT_EQ(scales.scale_x, static_cast<float>(248.0 / static_cast<double>(0.1f)));
    EXPECT_EQ(scales.scale_y, 8.8f);
}

TEST(PlotScreen, ProjectionOfTheFourViews) {
    ode_setup setup;
    setup_defaults(setup);
    const plot_scales scales{2.0f, 4.0f};  // pixels per unit, horizontal and vertical
    const float t = static_cast<float>(-3.0 / static_cast<double>(setup.sqrt2));
    struct projection {
        char view;
        float x, y, z;
        bool visible;
        int px, py;
    };
    const projection cases[] = {
        {'1', 0, 0, 0, true, 275, 174},  // every view puts the origin on the centre
        {'2', 0, 0, 0, true, 275, 174},
        {'3', 0, 0, 0, true, 275, 174},
        {'4', 0, 0, 0, true, 275, 174},
        {'1', 10, 5, 99, true, 295, 154},  // h = x, v = y
        {'2', 99, 10, 5, true, 295, 154},  // h = y, v = z
        {'3', 5, 99, 10, true, 295, 154},  // h = z, v = x
        {'4', 10, 5, 3, true, static_cast<int>((10.0 + t) * 2.0 + 275.0),
         static_cast<int>(174.0 - (5.0 + t) * 4.0)},
        {'4', 0, 0, 3, true, 270, 182},  // a positive z goes down and to the left
        {'5', 0, 0, 0, false, 0, 0},
        {'\n', 0, 0, 0, false, 0, 0},
        // Truncation toward zero: just beyond the left and top edges lands on them.
        {'1', -137.7f, 43.6f, 0, true, 0, 0},
        {'1', -138.0f, 0, 0, true, -1, 174},
        // The signed 16-bit range of screen coordinates, and beyond it no pixel.
        {'1', -16521.75f, 0, 0, true, -32768, 174},
        {'1', -16522.0f, 0, 0, false, 0, 0},
        {'1', 16246.25f, 0, 0, true, 32767, 174},
        {'1', 16246.5f, 0, 0, false, 0, 0},
        {'1', 0, -8148.25f, 0, true, 275, 32767},
        {'1', 0, 8235.25f, 0, true, 275, -32767},
        {'1', 0, 8235.75f, 0, false, 0, 0},
        {'1', std::numeric_limits<float>::infinity(), 0, 0, false, 0, 0},
    };
    for (const projection& c : cases) {
        const plot_pixel p = project_point(setup, scales, c.view, c.x, c.y, c.z);
        EXPECT_EQ(p.visible, c.visible) << c.view << " " << c.x << " " << c.y << " " << c.z;
        if (c.visible && p.visible) {
            EXPECT_EQ(p.px, c.px) << c.view << " " << c.x << " " << c.y << " " << c.z;
            EXPECT_EQ(p.py, c.py) << c.view << " " << c.x << " " << c.y << " " << c.z;
        }
    }
}

}  // namespace
