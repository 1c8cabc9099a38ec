// Reading the plot screen back in tests: text cells by their glyphs, viewport pixels, the
// frame and axes every plot screen has, and the snapshots of a run that show the plot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/display.h"
#include "machine/font.h"
#include "support/program_run.h"

namespace plot_picture {

// The plot viewport's corner on the screen.
inline constexpr int VP_LEFT = 139;
inline constexpr int VP_TOP = 0;
inline constexpr int VP_RIGHT = 500;   // viewport coordinates
inline constexpr int VP_BOTTOM = 348;  // viewport coordinates

inline uint8_t vp_pixel(const display_state& d, int px, int py) {
    return d.pixels[py + VP_TOP][px + VP_LEFT];
}

// The character whose glyph, drawn in color on black, fills the cell; ' ' for an empty cell
// and '?' when nothing matches (another colour, or pixels that are no glyph).
inline char read_cell(const display_state& d, int row, int col, uint8_t color) {
    const int x0 = (col - 1) * CELL_W;
    const int y0 = (row - 1) * CELL_H;
    for (int ch = 32; ch < 127; ++ch) {
        bool same = true;
        for (int r = 0; r < CELL_H && same; ++r)
            for (int b = 0; b < CELL_W && same; ++b) {
                const bool lit = (FONT_8X14[ch][r] >> (7 - b)) & 1;
                same = d.pixels[y0 + r][x0 + b] == (lit ? color : 0);
            }
        if (same) return static_cast<char>(ch);
    }
    return '?';
}

// count cells of a text row of the graphics screen, read as glyphs in one colour.
inline std::string read_text(const display_state& d, int row, int col, int count, uint8_t color) {
    std::string text;
    for (int i = 0; i < count; ++i) text += read_cell(d, row, col + i, color);
    return text;
}

// The snapshots that show the graphics screen, in order.
inline std::vector<const display_state*> plot_shots(const program_run& run) {
    std::vector<const display_state*> shots;
    for (const display_state& d : run.snapshots)
        if (d.mode == MODE_GRAPHICS) shots.push_back(&d);
    return shots;
}

// The plot screen at the first "Press Enter" wait of a run (the first graphics snapshot).
inline const display_state& first_plot(const program_run& run) {
    static const display_state blank{};
    std::vector<const display_state*> shots = plot_shots(run);
    if (shots.empty()) {
        ADD_FAILURE() << "the run never showed the plot screen";
        return blank;
    }
    return *shots.front();
}

// A filled box in viewport pixels, both corners included.
struct box {
    int left, top, right, bottom;
    uint8_t color;
    bool contains(int px, int py) const {
        return px >= left && px <= right && py >= top && py <= bottom;
    }
};

// The colour every plot screen has at a viewport pixel before the run draws: the frame in
// colour 10, the two axes in colour 8 over it, and the view's box (if any) over both.
inline uint8_t static_pixel(int px, int py, const box* marker) {
    if (marker != nullptr && marker->contains(px, py)) return marker->color;
    if ((py == 174 && px >= 50 && px <= 500) || (px == 275 && py >= 0 && py <= 348)) return 8;
    const bool on_frame = ((px == 42 || px == 500) && py >= 0 && py <= 348) ||
                          ((py == 0 || py == 348) && px >= 42 && px <= 500);
    return on_frame ? 10 : 0;
}

// Viewport pixels right of the panel (screen x 179 on) whose colour differs from the static
// plot screen, rows py from 0 to last_py, as (px, py, colour).
struct pixel_at {
    int px, py;
    uint8_t color;
    bool operator==(const pixel_at&) const = default;
};
inline std::vector<pixel_at> drawn_pixels(const display_state& d, const box* marker,
                                          int last_py = VP_BOTTOM) {
    std::vector<pixel_at> drawn;
    for (int py = 0; py <= last_py; ++py)
        for (int px = 179 - VP_LEFT; px <= VP_RIGHT; ++px) {
            const uint8_t c = vp_pixel(d, px, py);
            if (c != static_pixel(px, py, marker)) drawn.push_back({px, py, c});
        }
    return drawn;
}

inline std::ostream& operator<<(std::ostream& out, const pixel_at& p) {
    return out << "(" << p.px << "," << p.py << ") colour " << int(p.color);
}

// Screen pixels that differ between two pictures, in the rectangle given (screen pixels).
inline long differing_pixels(const display_state& a, const display_state& b, int x0 = 0, int y0 = 0,
                             int x1 = SCREEN_W - 1, int y1 = SCREEN_H - 1) {
    long count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) count += a.pixels[y][x] != b.pixels[y][x];
    return count;
}

}  // namespace plot_picture
