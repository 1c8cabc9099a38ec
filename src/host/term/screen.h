// Drawing the emulated screen in a terminal: text mode as character cells in their colours,
// graphics mode as a picture through libchafa.
#pragma once

#include <chafa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/display.h"

enum class term_colors {
    ansi16,  // the 16 colours of the terminal's palette
    xterm256,
    direct,  // 24-bit colour
};

// The colour depth the terminal announces through its environment.
term_colors detect_term_colors();

// SGR parameters selecting a colour of the standard text palette (0..15) as foreground or
// background, e.g. "38;2;0;0;170".
std::string sgr_color(term_colors depth, int index, bool background);
// The index of the xterm 256-colour palette (16..255) nearest to an 8-bit RGB colour.
int nearest_xterm256(uint8_t r, uint8_t g, uint8_t b);

// The text screen, redrawn cell by cell where it changed since the last paint.
class text_painter {
  public:
    // Forgets what the terminal shows: the next paint draws every cell.
    void invalidate() { valid_ = false; }
    // Appends to out what brings the 80 x 25 cells at (top, left) (0-based) up to date.
    void paint(const display_state& d, term_colors depth, int top, int left, std::string& out);

  private:
    text_cell shown_[TEXT_ROWS][TEXT_COLS] = {};
    bool valid_ = false;
};

// Cell geometry of a picture of the screen fitted into an area of the terminal at 4:3.
struct picture_fit {
    int top, left;   // 0-based cell of the top-left corner
    int cols, rows;  // size in cells
};
// cell_w / cell_h: the pixel size of a cell, 0 when unknown (then cells are taken as twice as
// tall as wide). The picture is made at least min_cols x min_rows cells (as far as the area
// holds them), even where that is not 4:3.
picture_fit fit_picture(int cols, int rows, int cell_w, int cell_h, int min_cols = 1,
                        int min_rows = 1);

// The graphics screen through libchafa.
class picture_painter {
  public:
    picture_painter() = default;
    picture_painter(const picture_painter&) = delete;
    picture_painter& operator=(const picture_painter&) = delete;
    ~picture_painter();

    // term_info: what the terminal understands (the painter takes a reference).
    void setup(ChafaTermInfo* term_info, ChafaPixelMode pixel_mode, term_colors depth);
    ChafaPixelMode pixel_mode() const { return pixel_mode_; }
    // The cell size taken where the terminal does not say.
    static constexpr int DEFAULT_CELL_W = 8, DEFAULT_CELL_H = 16;
    // Appends to out the picture of d in the fitted cells; each row of the picture is placed
    // with a cursor move of its own. In symbols, the text written on the graphics screen is
    // drawn as characters (legible with a fit of at least 80 x 25 cells).
    void paint(const display_state& d, const picture_fit& fit, int cell_w, int cell_h,
               std::string& out);

  private:
    ChafaTermInfo* term_info_ = nullptr;
    ChafaPixelMode pixel_mode_ = CHAFA_PIXEL_MODE_SYMBOLS;
    term_colors depth_ = term_colors::ansi16;
    ChafaSymbolMap* symbols_ = nullptr;
    ChafaCanvas* canvas_ = nullptr;
    int canvas_cols_ = 0, canvas_rows_ = 0, canvas_cell_w_ = 0, canvas_cell_h_ = 0;
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> dots_;  // symbols: the screen reduced to the picture's dots
};

// Appends a cursor move to row, col (0-based) to out.
void move_to(std::string& out, int row, int col);
