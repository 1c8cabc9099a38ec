// The emulated PC colour display: 80 x 25 colour text and the 640 x 350, 16-colour graphics
// screen, held as plain memory, with the gfx_ drawing operations the program calls.
//
// Backends never own the screen: they read display() and turn it into pixels when they present.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int TEXT_COLS = 80;
inline constexpr int TEXT_ROWS = 25;
inline constexpr int SCREEN_W = 640;
inline constexpr int SCREEN_H = 350;
inline constexpr int CELL_W = 8;
inline constexpr int CELL_H = 14;

inline constexpr int16_t MODE_TEXT = 3;       // 80 x 25 colour text
inline constexpr int16_t MODE_GRAPHICS = 16;  // 640 x 350, 16 colours, 8 x 14 text cells
inline constexpr int16_t MODE_STARTUP = -1;   // the mode that was active at start-up

inline constexpr int16_t GFX_BORDER = 2;  // gfx_rectangle control: outline
inline constexpr int16_t GFX_FILL = 3;    // gfx_rectangle control: filled

// Colour of console output (echo, formatted output, standard error) on the graphics screen.
inline constexpr uint8_t CONSOLE_GRAPHICS_COLOR = 15;
// Colour of console output in text mode: light grey on the current background.
inline constexpr uint8_t CONSOLE_TEXT_COLOR = 7;

// One text cell: a code page 437 character and its attribute (foreground in bits 0-3,
// background in bits 4-6).
struct text_cell {
    uint8_t ch;
    uint8_t attr;
};

// Graphics mode: a text cell that shows a character written as text (by gfx_out_text or the
// console), with no pixels drawn over it since.
struct graphics_text_cell {
    uint8_t ch;     // code page 437 character
    uint8_t color;  // palette index of the glyph; the rest of the cell is colour 0
    bool written;   // false: the cell holds only pixels
};

struct display_state {
    int16_t mode;                           // MODE_TEXT or MODE_GRAPHICS
    int16_t startup_mode;                   // what MODE_STARTUP selects
    text_cell cells[TEXT_ROWS][TEXT_COLS];  // text mode contents
    uint8_t pixels[SCREEN_H][SCREEN_W];     // graphics mode colour indices 0..15
    // Graphics mode: which cells hold text, for displays that draw it as characters. A cell
    // loses its text when a line, rectangle, pixel, clear or mode change draws over it.
    graphics_text_cell graphics_text[TEXT_ROWS][TEXT_COLS];
    uint32_t palette[16];  // graphics palette, 0x00BBGGRR with 6-bit components
    int16_t text_color;    // 0..15, for gfx_out_text
    int16_t background;    // 0..7: background of text written and of the next clear
    int16_t draw_color;    // 0..15, for lines, rectangles and pixels
    // Viewport in screen pixels, both corners included; drawing coordinates are relative to
    // (vp_left, vp_top) and clipped to the rectangle.
    int16_t vp_left, vp_top, vp_right, vp_bottom;
    // The viewport cut to the screen, kept with the viewport and the mode: in viewport
    // coordinates a pixel (x, y) is drawn when x - clip_x lies in 0 .. clip_w - 1 and y - clip_y
    // in 0 .. clip_h - 1 (clip_w or clip_h 0 when nothing is).
    int32_t clip_x, clip_y, clip_w, clip_h;
    int32_t pen_x, pen_y;  // current position for gfx_line_to, viewport coordinates
    // Text position and console cursor (they are one): row 1..25, column 1..80.
    int16_t cursor_row, cursor_col;
    bool cursor_visible;  // text mode shows a cursor while the program waits for input
    uint64_t generation;  // bumped on every change, so a backend knows when to present
};

// The one emulated display.
display_state& display();
// Its memory, zero until first used. The inline drawing operations below use it directly;
// everything else goes through display().
extern display_state display_memory;
// Power-on state: start-up mode (text), blank light grey on black, cursor at row 1, column 1.
void display_reset();

// The 16 standard colours of a PC colour display as 0x00BBGGRR with 6-bit components; this
// is also the palette a mode change loads.
extern const uint32_t STANDARD_PALETTE[16];

// Display operations. Return values follow the old graphics library where it had one; the
// program ignores them.
int16_t gfx_set_mode(int16_t mode);
int32_t gfx_set_background(int32_t color);
void gfx_clear(int16_t area);
int16_t gfx_remap_palette(const int32_t* colors);  // 16 entries
void gfx_set_viewport(int16_t left, int16_t top, int16_t right, int16_t bottom);
inline int16_t gfx_set_color(int16_t color);  // outside 0..15 selects 15
void gfx_move_to(int16_t x, int16_t y);
void gfx_line_to(int16_t x, int16_t y);
void gfx_rectangle(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
inline void gfx_set_pixel(int16_t x, int16_t y);  // clipped to the viewport
void gfx_text_color(int16_t color);
void gfx_text_position(int16_t row, int16_t col);  // also moves the console's cursor
void gfx_out_text(const char* text);               // leaves the cursor just behind the text

// Console writing, used by the console layer: one character at the cursor in the console's
// own colour; '\r' returns to column 1, '\n' goes to the next row (text mode scrolls at the
// bottom row, graphics mode stays on the bottom row), '\b' moves one column back.
void display_console_put(uint8_t ch);

// The text row of each pixel row, for gfx_set_pixel (a load in place of a division).
inline constexpr auto CELL_ROW_OF_Y = [] {
    std::array<uint8_t, SCREEN_H> rows{};
    for (int y = 0; y < SCREEN_H; ++y) rows[y] = static_cast<uint8_t>(y / CELL_H);
    return rows;
}();

// gfx_set_color and gfx_set_pixel in full. The inline forms, written for the run's step, handle
// the common case (graphics mode, a pixel inside the clip rectangle) and leave the rest to
// these.
int16_t gfx_set_color_general(int16_t color);
void gfx_set_pixel_general(int16_t x, int16_t y);

inline int16_t gfx_set_color(int16_t color) {
    display_state& d = display_memory;
    if (d.mode != MODE_GRAPHICS || color < 0 || color > 15) [[unlikely]]
        return gfx_set_color_general(color);
    const int16_t previous = d.draw_color;
    d.draw_color = color;
    ++d.generation;
    return previous;
}

inline void gfx_set_pixel(int16_t x, int16_t y) {
    display_state& d = display_memory;
    const auto cx = static_cast<uint32_t>(int32_t{x} - d.clip_x);
    const auto cy = static_cast<uint32_t>(int32_t{y} - d.clip_y);
    if (d.mode != MODE_GRAPHICS || cx >= static_cast<uint32_t>(d.clip_w) ||
        cy >= static_cast<uint32_t>(d.clip_h)) [[unlikely]] {
        gfx_set_pixel_general(x, y);
        return;
    }
    const auto sx = static_cast<uint32_t>(d.vp_left + x);
    const auto sy = static_cast<uint32_t>(d.vp_top + y);
    d.pixels[sy][sx] = static_cast<uint8_t>(d.draw_color);
    d.graphics_text[CELL_ROW_OF_Y[sy]][sx / CELL_W].written = false;
    ++d.generation;
}

// Pixel colour of the screen as it stands, as 8-bit RGB (6-bit components scaled by
// round(v * 255 / 63)); text mode is drawn with the font and the standard text colours.
// rgb must hold SCREEN_W * SCREEN_H * 3 bytes.
void display_render_rgb(const display_state& d, uint8_t* rgb);
