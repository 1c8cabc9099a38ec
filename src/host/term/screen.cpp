// Painting the emulated screen in a terminal: text cells, and pictures through chafa.
#include "host/term/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/term/sixel.h"
#include "machine/cp437.h"

namespace {

uint8_t scale6(uint32_t v) {
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

void standard_rgb(int index, uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint32_t c = STANDARD_PALETTE[index & 15];
    r = scale6(c & 0x3F);
    g = scale6((c >> 8) & 0x3F);
    b = scale6((c >> 16) & 0x3F);
}

// The terminal palette's order of the eight base colours is red-green-yellow-blue..., the PC's
// blue-green-cyan-red...
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool contains(const char* s, const char* what) {
    return s != nullptr && std::strstr(s, what) != nullptr;
}

// A graphics palette entry (0x00BBGGRR, 6-bit components) as packed 0xRRGGBB.
gint packed_rgb(uint32_t entry) {
    return static_cast<gint>(uint32_t{scale6(entry & 0x3F)} << 16 |
                             uint32_t{scale6((entry >> 8) & 0x3F)} << 8 |
                             scale6((entry >> 16) & 0x3F));
}

// The text written on the graphics screen, put into a canvas of symbols as real characters.
// Text row r covers the canvas rows from r * rows / 25 to just below (r + 1) * rows / 25; its
// characters go on the middle one, and each run of written cells is put down contiguously from
// where it begins, so that words stay words on a canvas larger than 80 x 25. The rest of the
// canvas cells the run touches is blank in colour 0, like the cells of the glyphs, so that no
// piece of a glyph is left beside the word.
void put_graphics_text(ChafaCanvas* canvas, int cols, int rows, const display_state& d) {
    const gint background = packed_rgb(d.palette[0]);
    for (int r = 0; r < TEXT_ROWS; ++r) {
        const int top = r * rows / TEXT_ROWS;
        const int bottom = ((r + 1) * rows + TEXT_ROWS - 1) / TEXT_ROWS;  // exclusive
        if (bottom <= top) continue;
        const int own_bottom = std::max(top + 1, (r + 1) * rows / TEXT_ROWS);
        const int middle = top + (own_bottom - top - 1) / 2;
        const graphics_text_cell* line = d.graphics_text[r];
        for (int c = 0; c < TEXT_COLS;) {
            if (!line[c].written) {
                ++c;
                continue;
            }
            int end = c;
            while (end < TEXT_COLS && line[end].written) ++end;
            const int left = c * cols / TEXT_COLS;
            const int right = (end * cols + TEXT_COLS - 1) / TEXT_COLS;  // exclusive
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) {
                    const int k = x - left;
                    const bool glyph = y == middle && c + k < end;
                    const graphics_text_cell cell = glyph ? line[c + k] : graphics_text_cell{};
                    const gunichar ch = glyph ? cp437_to_unicode(cell.ch) : ' ';
                    // A control character or a blank shows as a space.
                    chafa_canvas_set_char_at(canvas, x, y, ch >= 0x20 ? ch : ' ');
                    chafa_canvas_set_colors_at(
                        canvas, x, y, glyph ? packed_rgb(d.palette[cell.color & 15]) : background,
                        background);
                }
            c = end;
        }
    }
}

// Dots of a picture in symbols: each cell is 2 x 4 of them, and the canvas gives each dot a block
// of 4 x 2 of its 8 x 8 pixels per cell.
constexpr int DOTS_ACROSS = 2, DOTS_DOWN = 4;
constexpr int DOT_W = 8 / DOTS_ACROSS, DOT_H = 8 / DOTS_DOWN;

// The screen reduced to the dots of a cols x rows picture in symbols, as the canvas's own
// cols * 8 x rows * 8 pixels. A dot takes the mean colour of the pixels it covers that are not
// the background (colour 0), at half strength for a single such pixel and growing to full
// strength at 60 % of the dot; a dot without any is background. Plain averaging would make a
// dim blur of a plot's dotted lines on black, in which the empty places within them (the holes
// of an attractor's wings) are lost; this keeps thin lines in their colour and empty places
// black.
void reduce_to_dots(const display_state& d, const uint8_t* rgb, int cols, int rows,
                    std::vector<uint8_t>& out) {
    const int across = cols * DOTS_ACROSS, down = rows * DOTS_DOWN;
    const int out_w = cols * 8;
    out.resize(static_cast<size_t>(out_w) * rows * 8 * 3);
    const uint32_t bg = d.palette[0];
    const uint8_t background[3] = {scale6(bg & 0x3F), scale6((bg >> 8) & 0x3F),
                                   scale6((bg >> 16) & 0x3F)};
    for (int j = 0; j < down; ++j) {
        const int y0 = j * SCREEN_H / down;
        const int y1 = std::max(y0 + 1, (j + 1) * SCREEN_H / down);
        for (int i = 0; i < across; ++i) {
            const int x0 = i * SCREEN_W / across;
            const int x1 = std::max(x0 + 1, (i + 1) * SCREEN_W / across);
            uint32_t n = 0, sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    if (d.pixels[y][x] == 0) continue;
                    const uint8_t* p = rgb + (static_cast<size_t>(y) * SCREEN_W + x) * 3;
                    ++n;
                    for (int k = 0; k < 3; ++k) sum[k] += p[k];
                }
            // Half the colour for the first lit pixel, all of it from 60 % of the dot lit.
            const uint32_t area = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
            const uint32_t weight =
                n == 0 ? 0 : std::min<uint32_t>(256, 128 + n * 640 / (3 * area));
            uint8_t c[3];
            for (int k = 0; k < 3; ++k) {
                const int mean = n > 0 ? static_cast<int>((sum[k] + n / 2) / n) : background[k];
                c[k] = static_cast<uint8_t>(background[k] + (mean - background[k]) *
                                                                static_cast<int>(weight) / 256);
            }
            for (int y = j * DOT_H; y < (j + 1) * DOT_H; ++y)
                for (int x = i * DOT_W; x < (i + 1) * DOT_W; ++x)
                    std::memcpy(&out[(static_cast<size_t>(y) * out_w + x) * 3], c, 3);
        }
    }
}

}  // namespace

term_colors detect_term_colors() {
    const char* colorterm = std::getenv("COLORTERM");
    if (contains(colorterm, "truecolor") || contains(colorterm, "24bit"))
        return term_colors::direct;
    const char* term = std::getenv("TERM");
    if (contains(term, "direct")) return term_colors::direct;
    if (contains(term, "256")) return term_colors::xterm256;
    return term_colors::ansi16;
}

int nearest_xterm256(uint8_t r, uint8_t g, uint8_t b) {
    static constexpr int LEVELS[6] = {0, 95, 135, 175, 215, 255};
    int best = 16;
    long best_d = -1;
    auto consider = [&](int index, int cr, int cg, int cb) {
        const long d = long(cr - r) * (cr - r) + long(cg - g) * (cg - g) + long(cb - b) * (cb - b);
        if (best_d < 0 || d < best_d) {
            best = index;
            best_d = d;
        }
    };
    for (int i = 0; i < 216; ++i)
        consider(16 + i, LEVELS[i / 36], LEVELS[(i / 6) % 6], LEVELS[i % 6]);
    for (int i = 0; i < 24; ++i) consider(232 + i, 8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
    return best;
}

std::string sgr_color(term_colors depth, int index, bool background) {
    char buf[32];
    uint8_t r = 0, g = 0, b = 0;
    standard_rgb(index, r, g, b);
    switch (depth) {
        case term_colors::direct:
            std::snprintf(buf, sizeof buf, "%d;2;%d;%d;%d", background ? 48 : 38, r, g, b);
            break;
        case term_colors::xterm256:
            std::snprintf(buf, sizeof buf, "%d;5;%d", background ? 48 : 38,
                          nearest_xterm256(r, g, b));
            break;
        case term_colors::ansi16: {
            const int base = PC_TO_ANSI[index & 7];
            const bool bright = (index & 8) != 0;
            std::snprintf(buf, sizeof buf, "%d",
                          (background ? (bright ? 100 : 40) : (bright ? 90 : 30)) + base);
            break;
        }
    }
    return buf;
}

void move_to(std::string& out, int row, int col) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\033[%d;%dH", row + 1, col + 1);
    out += buf;
}

void text_painter::paint(const display_state& d, term_colors depth, int top, int left,
                         std::string& out) {
    int cur_row = -1, cur_col = -1;  // where the terminal's cursor stands, if known
    int fg = -1, bg = -1;            // the colours last selected in this paint
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int col = 0; col < TEXT_COLS; ++col) {
            const text_cell cell = d.cells[row][col];
            text_cell& shown = shown_[row][col];
            if (valid_ && shown.ch == cell.ch && shown.attr == cell.attr) continue;
            shown = cell;
            if (row != cur_row || col != cur_col) move_to(out, top + row, left + col);
            const int want_fg = cell.attr & 15;
            const int want_bg = (cell.attr >> 4) & 7;
            if (want_fg != fg || want_bg != bg) {
                out += "\033[0;";
                out += sgr_color(depth, want_fg, false);
                out += ';';
                out += sgr_color(depth, want_bg, true);
                out += 'm';
                fg = want_fg;
                bg = want_bg;
            }
            out += utf8_encode(cp437_to_unicode(cell.ch));
            cur_row = row;
            cur_col = col + 1;
        }
    }
    valid_ = true;
    if (fg >= 0) out += "\033[0m";
}

picture_fit fit_picture(int cols, int rows, int cell_w, int cell_h, int min_cols, int min_rows) {
    if (cell_w <= 0 || cell_h <= 0) {
        cell_w = 1;
        cell_h = 2;
    }
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    // Width and height in pixels at 4:3: w * 3 == h * 4.
    long w = static_cast<long>(cols) * cell_w;
    long h = w * 3 / 4;
    if (h > static_cast<long>(rows) * cell_h) {
        h = static_cast<long>(rows) * cell_h;
        w = h * 4 / 3;
    }
    picture_fit f{};
    f.cols = static_cast<int>(
        std::clamp<long>((w + cell_w / 2) / cell_w, std::clamp(min_cols, 1, cols), cols));
    f.rows = static_cast<int>(
        std::clamp<long>((h + cell_h / 2) / cell_h, std::clamp(min_rows, 1, rows), rows));
    f.left = (cols - f.cols) / 2;
    f.top = (rows - f.rows) / 2;
    return f;
}

picture_painter::~picture_painter() {
    if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
    if (symbols_ != nullptr) chafa_symbol_map_unref(symbols_);
    if (term_info_ != nullptr) chafa_term_info_unref(term_info_);
}

void picture_painter::setup(ChafaTermInfo* term_info, ChafaPixelMode pixel_mode,
                            term_colors depth) {
    if (term_info_ != nullptr) chafa_term_info_unref(term_info_);
    chafa_term_info_ref(term_info);
    term_info_ = term_info;
    pixel_mode_ = pixel_mode;
    depth_ = depth;
    if (symbols_ == nullptr) {
        symbols_ = chafa_symbol_map_new();
        // Blocks and quarters draw the dots and thin lines of a plot best; no glyphs that some
        // fonts draw wide or not at all.
        chafa_symbol_map_add_by_tags(
            symbols_, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE |
                                                   CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF));
        chafa_symbol_map_remove_by_tags(
            symbols_, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
    }
    if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
    canvas_ = nullptr;
}

void picture_painter::paint(const display_state& d, const picture_fit& fit, int cell_w, int cell_h,
                            std::string& out) {
    if (term_info_ == nullptr) return;
    if (cell_w <= 0 || cell_h <= 0) {
        cell_w = DEFAULT_CELL_W;
        cell_h = DEFAULT_CELL_H;
    }
    rgb_.resize(static_cast<size_t>(SCREEN_W) * SCREEN_H * 3);
    display_render_rgb(d, rgb_.data());
    // Sixels are written here, with the screen's 16 colours as the registers: chafa's own
    // palette for them is worked out from the picture and shifts the colours.
    if (pixel_mode_ == CHAFA_PIXEL_MODE_SIXELS) {
        move_to(out, fit.top, fit.left);
        append_sixel(d, rgb_.data(), fit.cols * cell_w, fit.rows * cell_h, out);
        return;
    }
    if (canvas_ == nullptr || fit.cols != canvas_cols_ || fit.rows != canvas_rows_ ||
        cell_w != canvas_cell_w_ || cell_h != canvas_cell_h_) {
        if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
        ChafaCanvasConfig* config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config, fit.cols, fit.rows);
        chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);
        chafa_canvas_config_set_pixel_mode(config, pixel_mode_);
        ChafaCanvasMode mode = CHAFA_CANVAS_MODE_TRUECOLOR;
        if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS) {
            if (depth_ == term_colors::xterm256) mode = CHAFA_CANVAS_MODE_INDEXED_240;
            if (depth_ == term_colors::ansi16) mode = CHAFA_CANVAS_MODE_INDEXED_16;
        }
        chafa_canvas_config_set_canvas_mode(config, mode);
        chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
        chafa_canvas_config_set_symbol_map(config, symbols_);
        canvas_ = chafa_canvas_new(config);
        chafa_canvas_config_unref(config);
        canvas_cols_ = fit.cols;
        canvas_rows_ = fit.rows;
        canvas_cell_w_ = cell_w;
        canvas_cell_h_ = cell_h;
    }
    // With 16 colours the nearest colour of the terminal's palette already keeps dim mixtures
    // apart from black; with more colours they are shown as they are, and the dots keep the
    // picture clear.
    if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS && depth_ != term_colors::ansi16) {
        reduce_to_dots(d, rgb_.data(), fit.cols, fit.rows, dots_);
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, dots_.data(), fit.cols * 8,
                                     fit.rows * 8, fit.cols * 8 * 3);
    } else {
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, rgb_.data(), SCREEN_W, SCREEN_H,
                                     SCREEN_W * 3);
    }
    // Symbols cannot draw the glyphs of text legibly: the text goes in as characters.
    if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS) put_graphics_text(canvas_, fit.cols, fit.rows, d);
    GString* printed = chafa_canvas_print(canvas_, term_info_);
    // chafa ends each row with a bare line feed, which in raw mode does not return to the left
    // edge: every row is placed on its own.
    const char* p = printed->str;
    const char* end = p + printed->len;
    int row = 0;
    while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl != nullptr ? nl : end;
        if (stop > p) {
            move_to(out, fit.top + row, fit.left);
            out.append(p, static_cast<size_t>(stop - p));
        }
        ++row;
        p = nl != nullptr ? nl + 1 : end;
    }
    g_string_free(printed, TRUE);
    out += "\033[0m";
}
