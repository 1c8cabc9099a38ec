// The emulated display: text cells and graphics pixels in memory, drawn on by the gfx_
// operations. Coordinates are computed in 32 bits throughout, so any 16-bit argument is safe.
#include "machine/display.h"

#include <algorithm>
#include <cstring>

#include "machine/font.h"

const uint32_t STANDARD_PALETTE[16] = {
    0x00000000,  // black
    0x002A0000,  // blue
    0x00002A00,  // green
    0x002A2A00,  // cyan
    0x0000002A,  // red
    0x002A002A,  // magenta
    0x0000152A,  // brown
    0x002A2A2A,  // light grey
    0x00151515,  // dark grey
    0x003F1515,  // light blue
    0x00153F15,  // light green
    0x003F3F15,  // light cyan
    0x0015153F,  // light red
    0x003F153F,  // light magenta
    0x00153F3F,  // yellow
    0x003F3F3F,  // white
};

display_state display_memory;

namespace {

constexpr uint8_t BLANK = ' ';
constexpr uint32_t PALETTE_MASK = 0x003F3F3F;

void changed(display_state& d) {
    ++d.generation;
}

void power_on(display_state& d);

display_state& state() {
    // Zero-initialised static storage; the first use puts it into its power-on state.
    static const bool ready = (power_on(display_memory), true);
    (void)ready;
    return display_memory;
}

void forget_graphics_text(display_state& d) {
    std::memset(d.graphics_text, 0, sizeof d.graphics_text);
}

// Pixels were drawn over the screen rectangle (x1,y1)-(x2,y2), both corners included and on
// the screen: the cells it touches hold no text any more.
void pixels_over_cells(display_state& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    for (int32_t row = y1 / CELL_H; row <= y2 / CELL_H; ++row)
        for (int32_t col = x1 / CELL_W; col <= x2 / CELL_W; ++col)
            d.graphics_text[row][col].written = false;
}

void fill_cells(display_state& d, uint8_t attr) {
    for (auto& row : d.cells)
        for (auto& cell : row) cell = text_cell{BLANK, attr};
}

// The clip rectangle of the viewport as gfx_set_pixel tests it.
void update_clip(display_state& d) {
    const int32_t left = std::max<int32_t>(d.vp_left, 0);
    const int32_t top = std::max<int32_t>(d.vp_top, 0);
    const int32_t right = std::min<int32_t>(d.vp_right, SCREEN_W - 1);
    const int32_t bottom = std::min<int32_t>(d.vp_bottom, SCREEN_H - 1);
    d.clip_x = left - d.vp_left;
    d.clip_y = top - d.vp_top;
    d.clip_w = std::max<int32_t>(right - left + 1, 0);
    d.clip_h = std::max<int32_t>(bottom - top + 1, 0);
}

// The state every mode change leaves: blank screen, standard palette, default colours, the
// whole screen as viewport, pen and cursor at the start.
void enter_mode(display_state& d, int16_t mode) {
    d.mode = mode;
    fill_cells(d, 0x07);
    std::memset(d.pixels, 0, sizeof d.pixels);
    forget_graphics_text(d);
    std::memcpy(d.palette, STANDARD_PALETTE, sizeof d.palette);
    d.text_color = 7;
    d.background = 0;
    d.draw_color = 15;
    d.vp_left = 0;
    d.vp_top = 0;
    d.vp_right = SCREEN_W - 1;
    d.vp_bottom = SCREEN_H - 1;
    update_clip(d);
    d.pen_x = 0;
    d.pen_y = 0;
    d.cursor_row = 1;
    d.cursor_col = 1;
}

// The clip rectangle in screen pixels: the viewport cut to the screen. Empty when
// left > right or top > bottom.
struct clip_rect {
    int32_t left, top, right, bottom;
};

clip_rect clip_of(const display_state& d) {
    return clip_rect{std::max<int32_t>(d.vp_left, 0), std::max<int32_t>(d.vp_top, 0),
                     std::min<int32_t>(d.vp_right, SCREEN_W - 1),
                     std::min<int32_t>(d.vp_bottom, SCREEN_H - 1)};
}

// Sets screen pixel (sx, sy) to the drawing colour if it lies inside the clip rectangle.
void plot(display_state& d, const clip_rect& c, int32_t sx, int32_t sy) {
    if (sx < c.left || sx > c.right || sy < c.top || sy > c.bottom) return;
    d.pixels[sy][sx] = static_cast<uint8_t>(d.draw_color);
    d.graphics_text[sy / CELL_H][sx / CELL_W].written = false;
}

// Fills the screen rectangle (x1,y1)-(x2,y2) (normalised, both corners included) cut to clip.
void fill(display_state& d, const clip_rect& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t l = std::max(x1, c.left), r = std::min(x2, c.right);
    const int32_t t = std::max(y1, c.top), b = std::min(y2, c.bottom);
    if (l > r || t > b) return;
    pixels_over_cells(d, l, t, r, b);
    for (int32_t y = t; y <= b; ++y)
        for (int32_t x = l; x <= r; ++x) d.pixels[y][x] = static_cast<uint8_t>(d.draw_color);
}

// Draws glyph ch opaque into the text cell at the cursor (graphics mode): foreground pixels in
// color, the rest 0. Text cells always refer to the whole screen, so no viewport applies.
void glyph_pixels(display_state& d, uint8_t ch, uint8_t color) {
    const int x0 = (d.cursor_col - 1) * CELL_W;
    const int y0 = (d.cursor_row - 1) * CELL_H;
    d.graphics_text[d.cursor_row - 1][d.cursor_col - 1] = graphics_text_cell{ch, color, true};
    for (int r = 0; r < CELL_H; ++r) {
        const uint8_t bits = FONT_8X14[ch][r];
        uint8_t* row = d.pixels[y0 + r] + x0;
        for (int x = 0; x < CELL_W; ++x) row[x] = (bits & (0x80 >> x)) ? color : 0;
    }
}

// Text mode: moves every row up by one; the new bottom row is blank in attr.
void scroll_up(display_state& d, uint8_t attr) {
    std::memmove(d.cells[0], d.cells[1], sizeof(text_cell) * TEXT_COLS * (TEXT_ROWS - 1));
    for (auto& cell : d.cells[TEXT_ROWS - 1]) cell = text_cell{BLANK, attr};
}

// One row down. At the bottom row text mode scrolls; graphics mode stays there (the picture
// is kept and the text overwrites the bottom row).
void line_feed(display_state& d, uint8_t text_attr) {
    if (d.cursor_row < TEXT_ROWS) {
        ++d.cursor_row;
    } else if (d.mode == MODE_TEXT) {
        scroll_up(d, text_attr);
    }
}

// Writes ch at the cursor and advances it, wrapping past column 80 to the next row.
// text_attr is used in text mode; in graphics mode the glyph is drawn in fg on colour 0.
void put_glyph(display_state& d, uint8_t ch, uint8_t text_attr, uint8_t fg) {
    if (d.mode == MODE_TEXT) {
        d.cells[d.cursor_row - 1][d.cursor_col - 1] = text_cell{ch, text_attr};
    } else {
        glyph_pixels(d, ch, fg);
    }
    if (d.cursor_col < TEXT_COLS) {
        ++d.cursor_col;
    } else {
        d.cursor_col = 1;
        line_feed(d, text_attr);
    }
}

uint8_t text_attr(const display_state& d, int16_t fg) {
    return static_cast<uint8_t>(((d.background & 7) << 4) | (fg & 15));
}

bool graphics(const display_state& d) {
    return d.mode == MODE_GRAPHICS;
}

void power_on(display_state& d) {
    d.startup_mode = MODE_TEXT;
    enter_mode(d, MODE_TEXT);
    d.cursor_visible = false;
    changed(d);
}

}  // namespace

display_state& display() {
    return state();
}

void display_reset() {
    power_on(state());
}

int16_t gfx_set_mode(int16_t mode) {
    display_state& d = state();
    if (mode == MODE_STARTUP) mode = d.startup_mode;
    if (mode != MODE_TEXT && mode != MODE_GRAPHICS) return 0;
    enter_mode(d, mode);
    changed(d);
    return TEXT_ROWS;
}

int32_t gfx_set_background(int32_t color) {
    display_state& d = state();
    int32_t previous;
    if (graphics(d)) {
        previous = static_cast<int32_t>(d.palette[0]);
        d.palette[0] = static_cast<uint32_t>(color) & PALETTE_MASK;
    } else {
        previous = d.background;
        d.background = static_cast<int16_t>(color & 7);
    }
    changed(d);
    return previous;
}

void gfx_clear(int16_t area) {
    // Every area clears the whole screen; the program only ever asks for that.
    (void)area;
    display_state& d = state();
    if (graphics(d)) {
        std::memset(d.pixels, 0, sizeof d.pixels);
        forget_graphics_text(d);
    } else {
        fill_cells(d, text_attr(d, d.text_color));
    }
    d.cursor_row = 1;
    d.cursor_col = 1;
    changed(d);
}

int16_t gfx_remap_palette(const int32_t* colors) {
    display_state& d = state();
    for (int i = 0; i < 16; ++i) d.palette[i] = static_cast<uint32_t>(colors[i]) & PALETTE_MASK;
    changed(d);
    return 0;
}

void gfx_set_viewport(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    display_state& d = state();
    // The rectangle is kept as given (normalised) so that its corner stays the origin even
    // when it reaches off the screen; drawing cuts it to the screen.
    d.vp_left = std::min(left, right);
    d.vp_right = std::max(left, right);
    d.vp_top = std::min(top, bottom);
    d.vp_bottom = std::max(top, bottom);
    update_clip(d);
    changed(d);
}

int16_t gfx_set_color_general(int16_t color) {
    display_state& d = state();
    const int16_t previous = d.draw_color;
    d.draw_color = (color < 0 || color > 15) ? int16_t{15} : color;
    changed(d);
    return previous;
}

void gfx_move_to(int16_t x, int16_t y) {
    display_state& d = state();
    d.pen_x = x;
    d.pen_y = y;
    changed(d);
}

void gfx_line_to(int16_t x, int16_t y) {
    display_state& d = state();
    if (!graphics(d)) return;
    const clip_rect c = clip_of(d);
    // Bresenham in screen coordinates, both ends included, each pixel clipped.
    int32_t x0 = d.vp_left + d.pen_x, y0 = d.vp_top + d.pen_y;
    const int32_t x1 = d.vp_left + x, y1 = d.vp_top + y;
    const int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int32_t dy = -(y1 > y0 ? y1 - y0 : y0 - y1);
    const int32_t step_x = x0 < x1 ? 1 : -1, step_y = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    for (;;) {
        plot(d, c, x0, y0);
        if (x0 == x1 && y0 == y1) break;
        const int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += step_x;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += step_y;
        }
    }
    d.pen_x = x;
    d.pen_y = y;
    changed(d);
}

void gfx_rectangle(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    display_state& d = state();
    if (!graphics(d) || (control != GFX_BORDER && control != GFX_FILL)) return;
    const clip_rect c = clip_of(d);
    const int32_t l = d.vp_left + std::min(x1, x2), r = d.vp_left + std::max(x1, x2);
    const int32_t t = d.vp_top + std::min(y1, y2), b = d.vp_top + std::max(y1, y2);
    if (control == GFX_FILL) {
        fill(d, c, l, t, r, b);
    } else {
        fill(d, c, l, t, r, t);  // top edge
        fill(d, c, l, b, r, b);  // bottom edge
        fill(d, c, l, t, l, b);  // left edge
        fill(d, c, r, t, r, b);  // right edge
    }
    changed(d);
}

void gfx_set_pixel_general(int16_t x, int16_t y) {
    display_state& d = state();
    if (!graphics(d)) return;
    plot(d, clip_of(d), d.vp_left + x, d.vp_top + y);
    changed(d);
}

void gfx_text_color(int16_t color) {
    display_state& d = state();
    d.text_color = static_cast<int16_t>(color & 15);
    changed(d);
}

void gfx_text_position(int16_t row, int16_t col) {
    display_state& d = state();
    d.cursor_row = std::clamp<int16_t>(row, 1, TEXT_ROWS);
    d.cursor_col = std::clamp<int16_t>(col, 1, TEXT_COLS);
    changed(d);
}

void gfx_out_text(const char* text) {
    display_state& d = state();
    const uint8_t attr = text_attr(d, d.text_color);
    const auto fg = static_cast<uint8_t>(d.text_color & 15);
    for (const char* p = text; *p; ++p) put_glyph(d, static_cast<uint8_t>(*p), attr, fg);
    changed(d);
}

void display_console_put(uint8_t ch) {
    display_state& d = state();
    const uint8_t attr = text_attr(d, CONSOLE_TEXT_COLOR);
    switch (ch) {
        case '\r':
            d.cursor_col = 1;
            break;
        case '\n':
            line_feed(d, attr);
            break;
        case '\b':
            if (d.cursor_col > 1) --d.cursor_col;
            break;
        case '\a':
            return;
        default:
            put_glyph(d, ch, attr, CONSOLE_GRAPHICS_COLOR);
            break;
    }
    changed(d);
}

void display_render_rgb(const display_state& d, uint8_t* rgb) {
    // 6-bit to 8-bit, rounded to nearest.
    uint8_t level[64];
    for (int v = 0; v < 64; ++v) level[v] = static_cast<uint8_t>((v * 255 + 31) / 63);
    auto colour = [&](uint32_t entry, uint8_t* out) {
        out[0] = level[entry & 0x3F];
        out[1] = level[(entry >> 8) & 0x3F];
        out[2] = level[(entry >> 16) & 0x3F];
    };
    uint8_t table[16][3];
    const uint32_t* palette = d.mode == MODE_GRAPHICS ? d.palette : STANDARD_PALETTE;
    for (int i = 0; i < 16; ++i) colour(palette[i], table[i]);

    if (d.mode == MODE_GRAPHICS) {
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x)
                std::memcpy(rgb + (static_cast<size_t>(y) * SCREEN_W + x) * 3,
                            table[d.pixels[y][x] & 15], 3);
        return;
    }
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int col = 0; col < TEXT_COLS; ++col) {
            const text_cell cell = d.cells[row][col];
            const uint8_t* fg = table[cell.attr & 15];
            const uint8_t* bg = table[(cell.attr >> 4) & 7];
            for (int r = 0; r < CELL_H; ++r) {
                const uint8_t bits = FONT_8X14[cell.ch][r];
                uint8_t* out =
                    rgb + (static_cast<size_t>(row * CELL_H + r) * SCREEN_W + col * CELL_W) * 3;
                for (int x = 0; x < CELL_W; ++x)
                    std::memcpy(out + x * 3, (bits & (0x80 >> x)) ? fg : bg, 3);
            }
        }
}
