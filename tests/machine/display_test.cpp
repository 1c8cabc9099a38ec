// The emulated display: state after reset and mode changes, viewport geometry and clipping of
// every drawing operation, text output in both modes, console output, rendering to RGB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "machine/display.h"
#include "machine/font.h"
#include "support/program_run.h"

namespace {

// display() is one state that all the drawing calls work on, so it is reset both before and after
// each test, and what one test draws can't reach the next. The member d refers to that same state:
// it shows at once what the calls did, and a write to it changes the screen directly.
class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override { display_reset(); }
    void TearDown() override { display_reset(); }
    display_state& d = display();
};

using pixel_rule = std::function<bool(int x, int y)>;
// Used where the screen must hold nothing but 0; the colour passed along with it then plays no
// part.
const pixel_rule NOWHERE = [](int, int) { return false; };

// Every screen pixel is `color` where the rule holds and 0 elsewhere; reports the first
// few wrong pixels.
::testing::AssertionResult pixels_are(const display_state& d, const pixel_rule& inside,
                                      uint8_t color) {
    int wrong = 0;
    std::string where;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            const uint8_t want = inside(x, y) ? color : 0;
            if (d.pixels[y][x] != want) {
                if (++wrong <= 5)
                    where += " (" + std::to_string(x) + "," + std::to_string(y) +
                             ")=" + std::to_string(d.pixels[y][x]) + " want " +
                             std::to_string(want);
            }
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " wrong pixels:" << where;
}

// Blank means a space with exactly this attribute: the background colour from bit 4 up and the
// text colour in the low four bits, so 0x1E is colour 14 on background 1.
bool cells_blank(const display_state& d, uint8_t attr) {
    for (const auto& row : d.cells)
        for (const text_cell& c : row)
            if (c.ch != ' ' || c.attr != attr) return false;
    return true;
}

// Puts every field a mode change resets away from its reset value.
void dirty(display_state& d) {
    gfx_text_color(14);
    gfx_set_background(3);
    gfx_text_position(10, 20);
    gfx_out_text("dirty");
    gfx_set_viewport(100, 50, 300, 200);
    gfx_set_color(4);
    gfx_move_to(7, 9);
    int32_t pal[16];
    // Entry i gets i, 2i and 3i as its three components. The largest, 45 for entry 15, stays below
    // 64, so no component is cut to six bits.
    for (int i = 0; i < 16; ++i) pal[i] = 0x00010203 * i;
    gfx_remap_palette(pal);
    // The pixels are written directly because the drawing calls do nothing in text mode, and this
    // function is used in both modes.
    std::memset(d.pixels, 9, sizeof d.pixels);
}

void expect_mode_defaults(const display_state& d, int16_t mode) {
    EXPECT_EQ(d.mode, mode);
    EXPECT_EQ(d.text_color, 7);
    EXPECT_EQ(d.background, 0);
    EXPECT_EQ(d.draw_color, 15);
    EXPECT_EQ(d.vp_left, 0);
    EXPECT_EQ(d.vp_top, 0);
    EXPECT_EQ(d.vp_right, 639);
    EXPECT_EQ(d.vp_bottom, 349);
    EXPECT_EQ(d.pen_x, 0);
    EXPECT_EQ(d.pen_y, 0);
    EXPECT_EQ(d.cursor_row, 1);
    EXPECT_EQ(d.cursor_col, 1);
    EXPECT_EQ(std::memcmp(d.palette, STANDARD_PALETTE, sizeof d.palette), 0);
    if (mode == MODE_TEXT) {
        EXPECT_TRUE(cells_blank(d, 0x07));
    } else {
        EXPECT_TRUE(pixels_are(d, NOWHERE, 0));
    }
}

TEST_F(DisplayTest, ResetGivesThePowerOnState) {
    dirty(d);
    gfx_set_mode(MODE_GRAPHICS);
    d.cursor_visible = true;
    // The reset has to count on from this value; a generation that started again at a lower number
    // would fail the check below.
    const uint64_t before = d.generation;
    display_reset();
    EXPECT_EQ(d.startup_mode, MODE_TEXT);
    EXPECT_FALSE(d.cursor_visible);
    EXPECT_GT(d.generation, before);
    expect_mode_defaults(d, MODE_TEXT);
}

TEST_F(DisplayTest, EveryModeChangeResetsTheScreenState) {
    const struct {
        int16_t from, asked, result;
    } cases[] = {
        {MODE_TEXT, MODE_TEXT, MODE_TEXT},        {MODE_TEXT, MODE_GRAPHICS, MODE_GRAPHICS},
        {MODE_GRAPHICS, MODE_TEXT, MODE_TEXT},    {MODE_GRAPHICS, MODE_GRAPHICS, MODE_GRAPHICS},
        {MODE_GRAPHICS, MODE_STARTUP, MODE_TEXT}, {MODE_TEXT, MODE_STARTUP, MODE_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " asked " + std::to_string(c.asked));
        display_reset();
        gfx_set_mode(c.from);
        dirty(d);
        if (c.from == MODE_TEXT) std::memset(d.cells, 0x41, sizeof d.cells);
        // An accepted mode change returns 25, also when the mode asked for is already set; a
        // refused one returns 0, as the next test shows.
        EXPECT_EQ(gfx_set_mode(c.asked), 25);
        expect_mode_defaults(d, c.result);
    }
}

TEST_F(DisplayTest, UnknownModeChangesNothing) {
    gfx_set_mode(MODE_GRAPHICS);
    dirty(d);
    static display_state before;
    for (int16_t mode : {0, 1, 2, 4, 13, 15, 17, 18, -2, 32767}) {
        SCOPED_TRACE(mode);
        // The whole state is copied and compared byte by byte, so a refused mode must not even
        // raise the generation.
        std::memcpy(&before, &d, sizeof d);
        EXPECT_EQ(gfx_set_mode(mode), 0);
        EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0);
    }
}

TEST_F(DisplayTest, BackgroundInTextModeAppliesToLaterTextAndClear) {
    EXPECT_EQ(gfx_set_background(1), 0);
    EXPECT_EQ(gfx_set_background(0x7A), 1);  // only the low three bits count
    EXPECT_EQ(d.background, 2);
    EXPECT_TRUE(cells_blank(d, 0x07)) << "nothing written yet changes colour";
    gfx_set_background(1);
    gfx_text_color(14);
    gfx_text_position(5, 5);
    gfx_clear(0);
    // Clear takes both current colours: 1 shifted up by four bits plus 14 gives 0x1E. The cursor
    // set to row 5 goes back to the first cell.
    EXPECT_TRUE(cells_blank(d, 0x1E));
    EXPECT_EQ(d.cursor_row, 1);
    EXPECT_EQ(d.cursor_col, 1);
    gfx_out_text("x");
    EXPECT_EQ(d.cells[0][0].attr, 0x1E);
}

TEST_F(DisplayTest, BackgroundInGraphicsModeSetsPaletteEntryZero) {
    gfx_set_mode(MODE_GRAPHICS);
    // The top byte 0x7F is dropped and the rest becomes entry 0. The result is the entry as it was
    // before, so this call gives 0 and the next one gives 0x003F2A15, while the text background
    // field stays 0.
    EXPECT_EQ(gfx_set_background(0x7F3F2A15), 0);
    EXPECT_EQ(d.palette[0], 0x003F2A15u);
    EXPECT_EQ(d.background, 0);
    EXPECT_EQ(gfx_set_background(0x00010203), 0x003F2A15);
    EXPECT_EQ(d.palette[0], 0x00010203u);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(d.palette[i], STANDARD_PALETTE[i]);
}

TEST_F(DisplayTest, ClearInGraphicsModeBlanksPixelsAndHomesTheCursor) {
    gfx_set_mode(MODE_GRAPHICS);
    gfx_set_viewport(100, 100, 200, 200);  // the clear is not limited to the viewport
    std::memset(d.pixels, 5, sizeof d.pixels);
    gfx_text_position(12, 30);
    gfx_clear(0);
    EXPECT_TRUE(pixels_are(d, NOWHERE, 0));
    EXPECT_EQ(d.cursor_row, 1);
    EXPECT_EQ(d.cursor_col, 1);
}

TEST_F(DisplayTest, RemapPaletteKeepsSixBitComponents) {
    gfx_set_mode(MODE_GRAPHICS);
    int32_t colors[16];
    // 0xC0 sets just the two bits above a six-bit component, so after the cut entry i has to be i
    // alone. Entry 6 has components of 0x3F instead, the largest that fit, which must pass whole.
    for (int i = 0; i < 16; ++i) colors[i] = static_cast<int32_t>(0xFFC0C0C0u) | i;
    colors[6] = 0x003F3F11;
    EXPECT_EQ(gfx_remap_palette(colors), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(d.palette[i], i == 6 ? 0x003F3F11u : static_cast<uint32_t>(i)) << i;
}

TEST_F(DisplayTest, SetColorOutOfRangeSelectsWhite) {
    const struct {
        int16_t asked, result;
    } cases[] = {{0, 0},   {7, 7},    {15, 15},    {16, 15},
                 {-1, 15}, {255, 15}, {32767, 15}, {-32768, 15}};
    int16_t previous = 15;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // The call returns the colour that was in force, not the number last asked for: the call
        // after 16 gives 15.
        EXPECT_EQ(gfx_set_color(c.asked), previous);
        EXPECT_EQ(d.draw_color, c.result);
        previous = c.result;
    }
}

TEST_F(DisplayTest, SetPixelUsesViewportOriginAndClipsToBothCornersIncluded) {
    gfx_set_mode(MODE_GRAPHICS);
    // The plot viewport, given once in order and once with its corners swapped.
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "corners swapped" : "corners in order");
        // Without this the second round could pass on the pixels left by the first.
        gfx_clear(0);
        if (swapped)
            gfx_set_viewport(639, 348, 139, 0);
        else
            gfx_set_viewport(139, 0, 639, 348);
        gfx_set_color(6);
        const struct {
            int16_t x, y;
        } points[] = {{0, 0},   {500, 348}, {500, 0}, {0, 348},  {250, 100},     {-1, 0},
                      {501, 0}, {0, -1},    {0, 349}, {-139, 0}, {32767, -32768}};
        // The origin (139,0) is added to each point: (250,100) lands on (389,100), while (501,0)
        // and (0,349) are one step past the far edges. (-139,0) would be the screen's own first
        // pixel and is still left out, and 32767 plus 139 no longer fits a signed 16-bit number,
        // so the sum needs a wider type.
        for (const auto& p : points) gfx_set_pixel(p.x, p.y);
        EXPECT_TRUE(pixels_are(
            d,
            [](int x, int y) {
                return (x == 139 && y == 0) || (x == 639 && y == 348) || (x == 639 && y == 0) ||
                       (x == 139 && y == 348) || (x == 389 && y == 100);
            },
            6));
    }
}

TEST_F(DisplayTest, InlinePixelAndColourDoWhatTheFullOperationsDo) {
    // Viewports on, across and off the screen, in both modes, with text on the screen: every
    // pixel and colour through the inline forms leaves the display as the full operations do.
    const struct {
        int16_t l, t, r, b;
    } viewports[] = {
        {139, 0, 639, 348}, {-10, -20, 9, 9}, {600, 300, 700, 400},          {0, 0, 639, 349},
        {700, 0, 800, 10},  {5, 5, 5, 5},     {-32768, -32768, 32767, 32767}};
    // A fixed seed gives the same points in every run, so a failure can be repeated. The
    // coordinates reach past the screen on each side, so many of the pixels have to be clipped.
    std::mt19937 random(21);
    std::uniform_int_distribution<int> coordinate(-800, 800);
    static display_state inline_state, full_state;  // large: not on the stack
    for (int16_t mode : {MODE_GRAPHICS, MODE_TEXT}) {
        for (const auto& v : viewports) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", viewport " + std::to_string(v.l) +
                         "," + std::to_string(v.t) + "," + std::to_string(v.r) + "," +
                         std::to_string(v.b));
            gfx_set_mode(mode);
            gfx_text_position(3, 10);
            gfx_out_text("text under the pixels");
            gfx_set_viewport(v.l, v.t, v.r, v.b);
            std::vector<std::pair<int16_t, int16_t>> points;
            for (int i = 0; i < 3000; ++i)
                points.emplace_back(static_cast<int16_t>(coordinate(random)),
                                    static_cast<int16_t>(coordinate(random)));
            // Both rounds start from this state, generation included; without that the two final
            // generations could not be compared. Assigning it to d later puts the shared display
            // itself back, since d is a reference.
            const display_state before = d;
            std::vector<int16_t> previous_inline, previous_full;
            for (size_t i = 0; i < points.size(); ++i) {
                // The expression i % 19 - 1 stands for -1 to 17, so the colours include the
                // out-of-range -1, 16 and 17 beside the sixteen real ones. For i = 0 the unsigned
                // result wraps, and the cast brings it back to -1.
                previous_inline.push_back(gfx_set_color(static_cast<int16_t>(i % 19 - 1)));
                gfx_set_pixel(points[i].first, points[i].second);
            }
            inline_state = d;
            d = before;
            for (size_t i = 0; i < points.size(); ++i) {
                previous_full.push_back(gfx_set_color_general(static_cast<int16_t>(i % 19 - 1)));
                gfx_set_pixel_general(points[i].first, points[i].second);
            }
            full_state = d;
            EXPECT_EQ(previous_inline, previous_full);
            EXPECT_EQ(std::memcmp(inline_state.pixels, full_state.pixels, sizeof full_state.pixels),
                      0);
            // On the graphics screen a pixel also takes away the text of the cell it falls in, so
            // the record of text has to come out alike too.
            EXPECT_EQ(std::memcmp(inline_state.graphics_text, full_state.graphics_text,
                                  sizeof full_state.graphics_text),
                      0);
            EXPECT_EQ(inline_state.draw_color, full_state.draw_color);
            // The inline forms must count changes exactly as often as the full ones do, with
            // clipped pixels and unchanged colours among the calls.
            EXPECT_EQ(inline_state.generation, full_state.generation);
            EXPECT_GT(inline_state.generation, before.generation);
        }
    }
}

TEST_F(DisplayTest, ViewportReachingOffScreenKeepsItsOriginAndClipsToTheScreen) {
    gfx_set_mode(MODE_GRAPHICS);
    gfx_set_viewport(-10, -20, 9, 9);
    // With the origin at (-10,-20) these points cover screen x and y from below 0 up to 20, so
    // there are pixels to clip past the corner (9,9) as well as off the screen.
    for (int16_t x = -30; x <= 30; ++x)
        for (int16_t y = -30; y <= 40; ++y) gfx_set_pixel(x, y);
    EXPECT_TRUE(pixels_are(
        d, [](int x, int y) { return x <= 9 && y <= 9; }, 15));

    gfx_clear(0);
    gfx_set_viewport(600, 300, 700, 400);
    // From the origin (600,300) the rectangle would reach (700,400); the screen ends it at
    // (639,349).
    gfx_rectangle(GFX_FILL, 0, 0, 100, 100);
    EXPECT_TRUE(pixels_are(
        d, [](int x, int y) { return x >= 600 && y >= 300; }, 15));
}

TEST_F(DisplayTest, LinesDrawExactlyTheirPartInsideTheViewport) {
    const struct {
        const char* name;
        int16_t x0, y0, x1, y1;
        pixel_rule inside;  // screen pixels, viewport (100,100)-(199,149)
    } cases[] = {
        {"horizontal across", -50, 10, 300, 10,
         [](int x, int y) { return y == 110 && x >= 100 && x <= 199; }},
        {"vertical across", 20, 100, 20, -100,
         [](int x, int y) { return x == 120 && y >= 100 && y <= 149; }},
        {"diagonal in from the top left", -20, -20, 20, 20,
         [](int x, int y) { return x == y && x >= 100 && x <= 120; }},
        {"diagonal through both edges", -32768, -32768, 32767, 32767,
         [](int x, int y) { return x == y && x >= 100 && x <= 149; }},
        {"one point", 5, 5, 5, 5, [](int x, int y) { return x == 105 && y == 105; }},
        {"entirely outside", -5, -5, -5, 60, NOWHERE},
        {"ends on both corners", 0, 0, 99, 0,
         [](int x, int y) { return y == 100 && x >= 100 && x <= 199; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display_reset();
        gfx_set_mode(MODE_GRAPHICS);
        gfx_set_viewport(100, 100, 199, 149);
        gfx_set_color(9);
        gfx_move_to(c.x0, c.y0);
        gfx_line_to(c.x1, c.y1);
        EXPECT_TRUE(pixels_are(d, c.inside, 9));
        // The pen ends at the point asked for, even where the line was clipped before it.
        EXPECT_EQ(d.pen_x, c.x1);
        EXPECT_EQ(d.pen_y, c.y1);
    }
}

TEST_F(DisplayTest, LineHasOnePixelPerStepOfItsLongerAxisNearTheIdealLine) {
    gfx_set_mode(MODE_GRAPHICS);
    const struct {
        int x0, y0, x1, y1;
    } cases[] = {{0, 0, 10, 4}, {10, 4, 0, 0}, {50, 300, 639, 0}, {3, 0, 0, 200}, {0, 7, 7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " +
                     std::to_string(c.x1) + "," + std::to_string(c.y1));
        gfx_clear(0);
        gfx_move_to(static_cast<int16_t>(c.x0), static_cast<int16_t>(c.y0));
        gfx_line_to(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1));
        // The longer axis decides how many pixels there are: (0,0) to (10,4) takes one for each x
        // from 0 to 10, so n is 10 and 11 pixels are expected. No case is a single point, so the
        // longer difference, used as a divisor below, is never 0.
        const bool x_major = std::abs(c.x1 - c.x0) >= std::abs(c.y1 - c.y0);
        const int n = x_major ? std::abs(c.x1 - c.x0) : std::abs(c.y1 - c.y0);
        EXPECT_EQ(d.pixels[c.y0][c.x0], 15);
        EXPECT_EQ(d.pixels[c.y1][c.x1], 15);
        int total = 0;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                if (!d.pixels[y][x]) continue;
                ++total;
                // Distance from the ideal line, measured along the shorter axis.
                const double t =
                    x_major ? double(x - c.x0) / (c.x1 - c.x0) : double(y - c.y0) / (c.y1 - c.y0);
                const double off =
                    x_major ? y - (c.y0 + t * (c.y1 - c.y0)) : x - (c.x0 + t * (c.x1 - c.x0));
                // Half a pixel is the most a line of nearest pixels may stray; 1e-9 allows for
                // rounding in the floating-point steps.
                EXPECT_LE(std::abs(off), 0.5 + 1e-9) << x << "," << y;
            }
        EXPECT_EQ(total, n + 1);
    }
}

TEST_F(DisplayTest, LineContinuesFromThePenAndMoveToOnlyMovesIt) {
    gfx_set_mode(MODE_GRAPHICS);
    gfx_move_to(10, 10);
    gfx_line_to(20, 10);
    // This line starts at (20,10), where the one before left the pen; the corner pixel belongs to
    // both.
    gfx_line_to(20, 15);
    EXPECT_TRUE(pixels_are(
        d,
        [](int x, int y) {
            return (y == 10 && x >= 10 && x <= 20) || (x == 20 && y >= 10 && y <= 15);
        },
        15));
}

TEST_F(DisplayTest, RectanglesOutlineOrFillAndClipPerPixel) {
    const struct {
        const char* name;
        int16_t control, x1, y1, x2, y2;
        // Sides that lie outside are dropped, not moved to the viewport's edge. The outline from
        // (-10,-10) to (50,20) covers screen x 90 to 150 and y 90 to 120, so only its right side
        // at x 150 and its bottom at y 120 show. The one from (-1,-1) to (100,50) runs just
        // outside all round and shows nothing.
        pixel_rule inside;  // screen pixels, viewport (100,100)-(199,149)
    } cases[] = {
        {"outline", GFX_BORDER, 10, 10, 20, 15,
         [](int x, int y) {
             const bool in = x >= 110 && x <= 120 && y >= 110 && y <= 115;
             return in && (x == 110 || x == 120 || y == 110 || y == 115);
         }},
        {"outline, corners swapped", GFX_BORDER, 20, 15, 10, 10,
         [](int x, int y) {
             const bool in = x >= 110 && x <= 120 && y >= 110 && y <= 115;
             return in && (x == 110 || x == 120 || y == 110 || y == 115);
         }},
        {"filled", GFX_FILL, 10, 10, 20, 15,
         [](int x, int y) { return x >= 110 && x <= 120 && y >= 110 && y <= 115; }},
        {"outline partly outside", GFX_BORDER, -10, -10, 50, 20,
         [](int x, int y) {
             return (x == 150 && y >= 100 && y <= 120) || (y == 120 && x >= 100 && x <= 150);
         }},
        {"filled partly outside", GFX_FILL, 50, 40, 500, 500,
         [](int x, int y) { return x >= 150 && x <= 199 && y >= 140 && y <= 149; }},
        {"filled over the whole 16-bit range", GFX_FILL, -32768, -32768, 32767, 32767,
         [](int x, int y) { return x >= 100 && x <= 199 && y >= 100 && y <= 149; }},
        {"outline around the viewport", GFX_BORDER, -1, -1, 100, 50, NOWHERE},
        {"outline of one pixel", GFX_BORDER, 0, 0, 0, 0,
         [](int x, int y) { return x == 100 && y == 100; }},
        {"unknown control", 1, 10, 10, 20, 15, NOWHERE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display_reset();
        gfx_set_mode(MODE_GRAPHICS);
        gfx_set_viewport(100, 100, 199, 149);
        gfx_set_color(11);
        // The pen is put away from its start value, so a rectangle that moved it, even back to the
        // origin, would be noticed.
        gfx_move_to(3, 4);
        gfx_rectangle(c.control, c.x1, c.y1, c.x2, c.y2);
        EXPECT_TRUE(pixels_are(d, c.inside, 11));
        EXPECT_EQ(d.pen_x, 3);
        EXPECT_EQ(d.pen_y, 4);
    }
}

TEST_F(DisplayTest, DrawingDoesNothingInTextMode) {
    gfx_move_to(0, 0);
    gfx_line_to(100, 100);
    gfx_rectangle(GFX_FILL, 0, 0, 639, 349);
    gfx_set_pixel(5, 5);
    EXPECT_TRUE(pixels_are(d, NOWHERE, 0));
    EXPECT_TRUE(cells_blank(d, 0x07));
}

TEST_F(DisplayTest, TextPositionClampsToTheScreen) {
    const struct {
        int16_t row, col, want_row, want_col;
    } cases[] = {{13, 40, 13, 40}, {1, 1, 1, 1},     {25, 80, 25, 80},      {0, 0, 1, 1},
                 {26, 81, 25, 80}, {-5, 200, 1, 80}, {32767, -32768, 25, 1}};
    for (const auto& c : cases) {
        gfx_text_position(c.row, c.col);
        EXPECT_EQ(d.cursor_row, c.want_row) << c.row << "," << c.col;
        EXPECT_EQ(d.cursor_col, c.want_col) << c.row << "," << c.col;
    }
}

TEST_F(DisplayTest, TextModeOutputWritesCharactersWithColourAndBackground) {
    gfx_set_background(1);
    gfx_text_color(0x1C);  // only the low four bits count: 12
    EXPECT_EQ(d.text_color, 12);
    gfx_text_position(4, 2);
    gfx_out_text("Hi\a\n\xB3");  // control bytes are characters, not commands
    const uint8_t want[] = {'H', 'i', 0x07, 0x0A, 0xB3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.cells[3][1 + i].ch, want[i]) << i;
        // The low digit is the text colour 12, and the high digit is the background 1 set above.
        // It does not come from the upper bits of the 0x1C given to gfx_text_color, which were
        // dropped.
        EXPECT_EQ(d.cells[3][1 + i].attr, 0x1C) << i;
    }
    EXPECT_EQ(d.cells[3][0].attr, 0x07);
    EXPECT_EQ(d.cells[3][6].attr, 0x07);
    EXPECT_EQ(d.cursor_row, 4);
    EXPECT_EQ(d.cursor_col, 7);
}

TEST_F(DisplayTest, TextWrapsPastColumn80) {
    gfx_text_position(3, 79);
    gfx_out_text("abc");
    EXPECT_EQ(d.cells[2][78].ch, 'a');
    EXPECT_EQ(d.cells[2][79].ch, 'b');
    EXPECT_EQ(d.cells[3][0].ch, 'c');
    EXPECT_EQ(d.cursor_row, 4);
    EXPECT_EQ(d.cursor_col, 2);
}

TEST_F(DisplayTest, TextModeScrollsUpPastTheBottomRow) {
    gfx_set_background(1);
    gfx_text_color(14);
    gfx_text_position(1, 1);
    gfx_out_text("top");
    gfx_text_position(2, 1);
    gfx_out_text("second");
    gfx_text_position(25, 80);
    // x fills the last cell and y needs a new row, so everything moves up by one: x ends in row
    // 24, y begins row 25, and the word from row 2 stands in row 1.
    gfx_out_text("xy");
    EXPECT_EQ(d.cells[0][0].ch, 's') << "row 1 scrolled away";
    EXPECT_EQ(d.cells[23][79].ch, 'x');
    EXPECT_EQ(d.cells[24][0].ch, 'y');
    EXPECT_EQ(d.cells[24][0].attr, 0x1E);
    for (int col = 1; col < TEXT_COLS; ++col) {
        EXPECT_EQ(d.cells[24][col].ch, ' ') << col;
        EXPECT_EQ(d.cells[24][col].attr, 0x1E) << "new row in the background colour, " << col;
    }
    EXPECT_EQ(d.cursor_row, 25);
    EXPECT_EQ(d.cursor_col, 2);
}

// The cell at row, col (from 1) shows glyph ch in colour fg on 0.
::testing::AssertionResult glyph_at(const display_state& d, int row, int col, uint8_t ch,
                                    uint8_t fg) {
    for (int r = 0; r < CELL_H; ++r)
        for (int x = 0; x < CELL_W; ++x) {
            // Each font byte is one row of eight pixels with the highest bit at the left. Pixels
            // whose bit is 0 must be 0, not what was there before, so this also checks that glyphs
            // are opaque.
            const uint8_t want = (FONT_8X14[ch][r] & (0x80 >> x)) ? fg : 0;
            const uint8_t got = d.pixels[(row - 1) * CELL_H + r][(col - 1) * CELL_W + x];
            if (got != want)
                return ::testing::AssertionFailure()
                       << "cell " << row << "," << col << " pixel " << x << "," << r << " is "
                       << int(got) << ", want " << int(want);
        }
    return ::testing::AssertionSuccess();
}

TEST_F(DisplayTest, GraphicsTextDrawsOpaqueGlyphsAtWholeScreenCells) {
    gfx_set_mode(MODE_GRAPHICS);
    gfx_set_color(5);
    gfx_rectangle(GFX_FILL, 0, 0, 639, 349);  // paint the screen first: glyphs are opaque
    gfx_set_viewport(139, 0, 639, 348);       // text positions ignore the viewport
    gfx_text_color(12);
    gfx_text_position(2, 3);
    gfx_out_text("A\a");
    EXPECT_TRUE(glyph_at(d, 2, 3, 'A', 12));
    EXPECT_TRUE(glyph_at(d, 2, 4, 0x07, 12));
    EXPECT_EQ(d.cursor_row, 2);
    EXPECT_EQ(d.cursor_col, 5);
    // Text in the bottom row, below the viewport, is drawn too.
    gfx_text_position(25, 1);
    gfx_out_text("W");
    EXPECT_TRUE(glyph_at(d, 25, 1, 'W', 12));
    EXPECT_EQ(d.pixels[13][139], 5) << "pixels outside the cells stay";
    EXPECT_EQ(d.pixels[28][16], 5);
}

TEST_F(DisplayTest, GraphicsTextStaysOnTheBottomRowAndKeepsThePicture) {
    gfx_set_mode(MODE_GRAPHICS);
    gfx_set_pixel(0, 0);
    gfx_text_color(3);
    gfx_text_position(25, 80);
    // After column 80 of the last row the text goes on at column 1 of the same row. Scrolling
    // would have moved the pixel at (0,0) away.
    gfx_out_text("ab");
    EXPECT_TRUE(glyph_at(d, 25, 80, 'a', 3));
    EXPECT_TRUE(glyph_at(d, 25, 1, 'b', 3));
    EXPECT_EQ(d.pixels[0][0], 15);
    EXPECT_EQ(d.cursor_row, 25);
    EXPECT_EQ(d.cursor_col, 2);
}

TEST_F(DisplayTest, ConsoleControlBytesMoveTheCursor) {
    const struct {
        const char* name;
        int16_t row, col;
        std::string bytes;
        int16_t want_row, want_col;
    } cases[] = {
        {"carriage return", 5, 30, "\r", 5, 1},
        {"line feed keeps the column", 5, 30, "\n", 6, 30},
        {"line end", 5, 30, "\r\n", 6, 1},
        {"backspace", 5, 30, "\b\b", 5, 28},
        {"backspace stops at column 1", 5, 1, "\b", 5, 1},
        {"bell", 5, 30, "\a", 5, 30},
        {"printable wraps", 5, 80, "ab", 6, 2},
    };
    for (int16_t mode : {MODE_TEXT, MODE_GRAPHICS})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == MODE_TEXT ? " (text)" : " (graphics)"));
            // Setting the mode clears the screen and homes the cursor, so each case is judged by
            // its own bytes.
            gfx_set_mode(mode);
            gfx_text_position(c.row, c.col);
            for (char ch : c.bytes) display_console_put(static_cast<uint8_t>(ch));
            EXPECT_EQ(d.cursor_row, c.want_row);
            EXPECT_EQ(d.cursor_col, c.want_col);
            // The case that prints letters does leave marks, so the check for an untouched screen
            // is passed over. The bell is a control byte, not the letter a, and goes on to the
            // check.
            if (c.bytes[0] == 'a') continue;
            if (mode == MODE_TEXT) {
                EXPECT_TRUE(cells_blank(d, 0x07)) << "control bytes draw nothing";
            } else {
                EXPECT_TRUE(pixels_are(d, NOWHERE, 0));
            }
        }
}

TEST_F(DisplayTest, ConsoleTextUsesItsOwnColour) {
    gfx_set_background(1);
    gfx_text_color(14);
    gfx_text_position(3, 10);
    display_console_put('7');
    EXPECT_EQ(d.cells[2][9].ch, '7');
    // The background set for text applies to the console too, but the colour is 7 instead of the
    // 14 chosen with gfx_text_color: 0x17, not 0x1E.
    EXPECT_EQ(d.cells[2][9].attr, 0x17);
    display_console_put('\b');
    EXPECT_EQ(d.cells[2][9].ch, '7') << "backspace does not erase";
    EXPECT_EQ(d.cursor_col, 10);

    gfx_set_mode(MODE_GRAPHICS);
    gfx_text_color(4);
    gfx_text_position(9, 9);
    display_console_put('5');
    EXPECT_TRUE(glyph_at(d, 9, 9, '5', CONSOLE_GRAPHICS_COLOR));
}

TEST_F(DisplayTest, ConsoleLineFeedAtTheBottomScrollsTextButNotGraphics) {
    gfx_set_background(1);
    gfx_text_position(1, 1);
    display_console_put('T');
    gfx_text_position(2, 1);
    display_console_put('U');
    gfx_text_position(25, 40);
    display_console_put('V');
    // This line feed is given on row 25, so the text moves up: U from row 2 to row 1, V from 25 to
    // 24. The column stays, so the cursor ends at 41, next to where V was written at 40.
    display_console_put('\n');
    EXPECT_EQ(d.cells[0][0].ch, 'U');
    EXPECT_EQ(d.cells[23][39].ch, 'V');
    for (int col = 0; col < TEXT_COLS; ++col) {
        EXPECT_EQ(d.cells[24][col].ch, ' ');
        EXPECT_EQ(d.cells[24][col].attr, 0x17) << col;
    }
    EXPECT_EQ(d.cursor_row, 25);
    EXPECT_EQ(d.cursor_col, 41);

    gfx_set_mode(MODE_GRAPHICS);
    gfx_set_pixel(0, 0);
    gfx_text_position(25, 1);
    display_console_put('V');
    display_console_put('\r');
    display_console_put('\n');
    // W replaces V in the same cell, because a line feed on the last row of the graphics screen
    // stays on that row and does not scroll the picture.
    display_console_put('W');
    EXPECT_TRUE(glyph_at(d, 25, 1, 'W', CONSOLE_GRAPHICS_COLOR));
    EXPECT_EQ(d.pixels[0][0], 15);
    EXPECT_EQ(d.cursor_row, 25);
    EXPECT_EQ(d.cursor_col, 2);
}

TEST_F(DisplayTest, EveryChangeBumpsTheGeneration) {
    int32_t pal[16] = {};
    // The operations run in this order on one display, with no reset between them: set_mode comes
    // first so that the drawing calls act on a graphics screen. By the time of set_pixel the
    // rectangle has already given pixel (0,0) colour 3, so a call that changes no pixel value has
    // to raise the generation too.
    const struct {
        const char* name;
        std::function<void()> op;
    } ops[] = {
        {"set_mode", [] { gfx_set_mode(MODE_GRAPHICS); }},
        {"set_background", [] { gfx_set_background(3); }},
        {"clear", [] { gfx_clear(0); }},
        {"remap_palette", [&] { gfx_remap_palette(pal); }},
        {"set_viewport", [] { gfx_set_viewport(1, 2, 3, 4); }},
        {"set_color", [] { gfx_set_color(3); }},
        {"move_to", [] { gfx_move_to(1, 1); }},
        {"line_to", [] { gfx_line_to(2, 2); }},
        {"rectangle", [] { gfx_rectangle(GFX_FILL, 0, 0, 1, 1); }},
        {"set_pixel", [] { gfx_set_pixel(0, 0); }},
        {"text_color", [] { gfx_text_color(3); }},
        {"text_position", [] { gfx_text_position(3, 3); }},
        {"out_text", [] { gfx_out_text("a"); }},
        {"console_put", [] { display_console_put('a'); }},
        {"reset", [] { display_reset(); }},
    };
    for (const auto& o : ops) {
        const uint64_t before = d.generation;
        o.op();
        EXPECT_GT(d.generation, before) << o.name;
    }
}

struct rgb {
    uint8_t r, g, b;
    // EXPECT_EQ needs this comparison, and the operator below lets a failure print the three
    // numbers.
    bool operator==(const rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const rgb& c) {
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

rgb rendered_at(const std::vector<uint8_t>& img, int x, int y) {
    // The image is stored row by row, three bytes a pixel in the order red, green, blue, with no
    // gap between rows: pixel (0,1) starts at byte 1920.
    const size_t i = (static_cast<size_t>(y) * SCREEN_W + x) * 3;
    return {img[i], img[i + 1], img[i + 2]};
}

TEST_F(DisplayTest, TextModeRendersTheSixteenStandardColours) {
    const rgb want[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                          {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                          {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                          {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    // A full block in each foreground colour, and a blank on each background colour (the
    // attribute's top bit is no part of the background).
    for (int i = 0; i < 16; ++i) d.cells[0][i] = text_cell{0xDB, static_cast<uint8_t>(i)};
    // For i = 1 the attribute is 0x9F. The top bit must not turn background 1 into 9, so the
    // expected colour is want[1]; the foreground 15 doesn't show in a blank.
    for (int i = 0; i < 8; ++i)
        d.cells[1][i] = text_cell{' ', static_cast<uint8_t>(0x80 | i << 4 | 15)};
    // The graphics palette does not colour the text screen.
    int32_t pal[16] = {};
    gfx_remap_palette(pal);
    std::vector<uint8_t> img(SCREEN_W * SCREEN_H * 3);
    display_render_rgb(d, img.data());
    // One point near the middle of each cell is enough, as a full block and a blank each have one
    // colour throughout.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rendered_at(img, i * 8 + 4, 7), want[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rendered_at(img, i * 8 + 4, 14 + 7), want[i]) << i;
}

TEST_F(DisplayTest, TextModeRendersGlyphsInForegroundOnBackground) {
    gfx_set_background(1);
    gfx_text_color(14);
    gfx_clear(0);
    gfx_text_position(2, 3);
    gfx_out_text("A");
    std::vector<uint8_t> img(SCREEN_W * SCREEN_H * 3);
    display_render_rgb(d, img.data());
    EXPECT_EQ(rendered_at(img, 0, 0), (rgb{0, 0, 170}));
    EXPECT_EQ(rendered_at(img, 639, 349), (rgb{0, 0, 170}));
    // A glyph with no pixel set would let the loop pass on background alone; the count rules that
    // out.
    int foreground = 0;
    for (int r = 0; r < CELL_H; ++r)
        for (int x = 0; x < CELL_W; ++x) {
            const bool on = FONT_8X14['A'][r] & (0x80 >> x);
            foreground += on;
            EXPECT_EQ(rendered_at(img, 16 + x, 14 + r), (on ? rgb{255, 255, 85} : rgb{0, 0, 170}));
        }
    EXPECT_GT(foreground, 0);
}

TEST_F(DisplayTest, GraphicsModeRendersThePaletteScaledToEightBits) {
    gfx_set_mode(MODE_GRAPHICS);
    int32_t pal[16] = {};
    // The low byte is red, the next green and the third blue, the order in which the notes here
    // give them. Six bits are stretched over the full eight: 63 must give 255, where a plain
    // factor of 4 would give 252, and 17, 21 and 32 give 69, 85 and 130.
    pal[3] = 0x00111511;  // 17, 21, 17
    pal[6] = 0x003F3F11;  // 17, 63, 63
    pal[9] = 0x00010020;  // 32, 0, 1
    gfx_remap_palette(pal);
    // This replaces entry 0 after the remap, and pixels that nothing was drawn on show it, as the
    // last check does at (0,0).
    gfx_set_background(0x00000015);  // palette entry 0: red 21
    gfx_set_color(3);
    gfx_set_pixel(10, 10);
    gfx_set_color(6);
    gfx_set_pixel(11, 10);
    gfx_set_color(9);
    gfx_set_pixel(12, 10);
    std::vector<uint8_t> img(SCREEN_W * SCREEN_H * 3);
    display_render_rgb(d, img.data());
    EXPECT_EQ(rendered_at(img, 10, 10), (rgb{69, 85, 69}));
    EXPECT_EQ(rendered_at(img, 11, 10), (rgb{69, 255, 255}));
    EXPECT_EQ(rendered_at(img, 12, 10), (rgb{130, 0, 4}));
    EXPECT_EQ(rendered_at(img, 0, 0), (rgb{85, 0, 0}));
}

}  // namespace

// --- Text written on the graphics screen -------------------------------------------------------

namespace {

// Which cells hold text, as the rows of a picture: '#' for a cell with text, '.' without.
std::string text_cells(const display_state& d, int first_row, int last_row) {
    std::string out;
    for (int r = first_row; r <= last_row; ++r) {
        for (const graphics_text_cell& cell : d.graphics_text[r - 1])
            out += cell.written ? '#' : '.';
        out += '\n';
    }
    return out;
}

int text_cell_count(const display_state& d) {
    int n = 0;
    for (const auto& row : d.graphics_text)
        for (const graphics_text_cell& cell : row) n += cell.written ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(DisplayTest, GraphicsTextIsKeptWithItsCharacterAndColour) {
    gfx_set_mode(MODE_GRAPHICS);
    EXPECT_EQ(text_cell_count(d), 0);
    gfx_text_color(14);
    gfx_text_position(3, 79);
    gfx_out_text("MaxX");  // wraps to the next row
    const graphics_text_cell& m = d.graphics_text[2][78];
    EXPECT_TRUE(m.written);
    EXPECT_EQ(m.ch, 'M');
    EXPECT_EQ(m.color, 14);
    EXPECT_EQ(d.graphics_text[2][79].ch, 'a');
    EXPECT_EQ(d.graphics_text[3][0].ch, 'x');
    EXPECT_EQ(d.graphics_text[3][1].ch, 'X');
    EXPECT_EQ(text_cell_count(d), 4);

    // The console writes in its own colour; a blank it writes is text too (it erases a glyph).
    gfx_text_position(10, 5);
    display_console_put('7');
    // The backspace puts the cursor back on the 7 without erasing it, so the blank lands in the
    // same cell. The count below is therefore 5: four from MaxX and one from here.
    display_console_put('\b');
    display_console_put(' ');
    EXPECT_TRUE(d.graphics_text[9][4].written);
    EXPECT_EQ(d.graphics_text[9][4].ch, ' ');
    EXPECT_EQ(d.graphics_text[9][4].color, CONSOLE_GRAPHICS_COLOR);
    // Control bytes write nothing.
    display_console_put('\r');
    display_console_put('\n');
    display_console_put('\a');
    EXPECT_EQ(text_cell_count(d), 5);

    // Text written again over a cell replaces what it held.
    gfx_text_color(2);
    gfx_text_position(3, 79);
    gfx_out_text("Q");
    EXPECT_EQ(d.graphics_text[2][78].ch, 'Q');
    EXPECT_EQ(d.graphics_text[2][78].color, 2);
}

TEST_F(DisplayTest, TextModeWritesNoGraphicsText) {
    gfx_text_position(1, 1);
    gfx_out_text("menu");
    display_console_put('x');
    EXPECT_EQ(text_cell_count(d), 0);
}

// A drawing operation on a graphics screen whose cells of rows 5 to 7 and columns 10 to 12 all
// hold text, and the cells that keep their text after it.
struct text_cover_case {
    // Becomes part of the test's name, so it has to be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void()> draw;
    const char* kept;  // rows 5 to 7, columns 9 to 13: '#' text, '.' none
};

// GoogleTest finds this by its name and prints the parameter with it, here as the case's name in
// place of raw bytes.
void PrintTo(const text_cover_case& c, std::ostream* os) {
    *os << c.name;
}

// Joins the resets of DisplayTest with a parameter, so that each row of the table below runs as a
// test of its own on a fresh display.
class GraphicsTextCover : public DisplayTest,
                          public ::testing::WithParamInterface<text_cover_case> {};

// Cell (row, col) counted from 1 spans the screen pixels x from 8 (col - 1) and y from 14 (row -
// 1).
constexpr int16_t cell_x(int col) {
    // The subtraction turns a count from 1 into an offset: column 11 begins at x 80, and in the
    // same way row 6 begins at y 70.
    return static_cast<int16_t>((col - 1) * CELL_W);
}
constexpr int16_t cell_y(int row) {
    return static_cast<int16_t>((row - 1) * CELL_H);
}

// Columns 9..13 of rows 5..7 as text_cells shows them.
std::string cover_window(const display_state& d) {
    // The window has one column more on each side than the text fills, so that text appearing
    // where none belongs is seen as well.
    std::string out;
    for (int r = 5; r <= 7; ++r) {
        for (int c = 9; c <= 13; ++c) out += d.graphics_text[r - 1][c - 1].written ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST_P(GraphicsTextCover, PixelsDrawnOverACellTakeItsText) {
    gfx_set_mode(MODE_GRAPHICS);
    gfx_text_color(11);
    // Three letters from column 10 on three rows give a block of nine cells, with the middle one,
    // (6,11), enclosed by the others.
    for (int16_t row = 5; row <= 7; ++row) {
        gfx_text_position(row, 10);
        gfx_out_text("abc");
    }
    GetParam().draw();
    EXPECT_EQ(cover_window(d), GetParam().kept) << text_cells(d, 5, 7);
}

// A pixel takes the text of the whole cell it touches, but only if it is really drawn. The outline
// runs along the outer pixels of the block, x 72 to 95 and y 56 to 97, so it clears eight cells
// and leaves (6,11). The filled rectangle is two pixels wide and ends on y 84, the first line of
// row 7, so it clears column 11 in all three rows.
const text_cover_case TEXT_COVER_CASES[] = {
    {"nothing", [] {}, ".###.\n.###.\n.###.\n"},
    {"pixel_in_a_corner_of_a_cell",
     [] { gfx_set_pixel(cell_x(11) + 7, cell_y(6) + 13); },  // the last pixel of cell (6, 11)
     ".###.\n.#.#.\n.###.\n"},
    {"pixel_beside_the_cells", [] { gfx_set_pixel(cell_x(13), cell_y(6)); },
     ".###.\n.###.\n.###.\n"},
    {"pixel_relative_to_the_viewport",
     [] {
         // Moves the origin to the first pixel of cell (7,12), so pixel (0,0) hits that cell and
         // not the screen's corner.
         gfx_set_viewport(cell_x(12), cell_y(7), 639, 349);
         gfx_set_pixel(0, 0);
     },
     ".###.\n.###.\n.##..\n"},
    {"pixel_clipped_by_the_viewport",
     [] {
         // The viewport ends at x 71, one short of the pixel asked for at 72.
         gfx_set_viewport(0, 0, cell_x(10) - 1, 349);
         gfx_set_pixel(cell_x(10), cell_y(5));
     },
     ".###.\n.###.\n.###.\n"},
    {"line_across_a_row",
     [] {
         gfx_move_to(0, cell_y(6) + 6);
         gfx_line_to(639, cell_y(6) + 6);
     },
     ".###.\n.....\n.###.\n"},
    {"line_along_the_edge_of_a_column",
     [] {
         // x 88 is the first pixel column of cell column 12, so column 11 right beside it keeps
         // its text.
         gfx_move_to(cell_x(12), 0);
         gfx_line_to(cell_x(12), 349);
     },
     ".##..\n.##..\n.##..\n"},
    {"outline_keeps_the_inside",
     [] { gfx_rectangle(GFX_BORDER, cell_x(10), cell_y(5), cell_x(13) - 1, cell_y(8) - 1); },
     ".....\n..#..\n.....\n"},
    {"filled_rectangle",
     [] { gfx_rectangle(GFX_FILL, cell_x(11), cell_y(5), cell_x(11) + 1, cell_y(7)); },
     ".#.#.\n.#.#.\n.#.#.\n"},
    {"filled_rectangle_clipped_away",
     [] {
         // The viewport holds the fill to the corner of the screen, up to pixel (10,10), far from
         // the nine cells.
         gfx_set_viewport(0, 0, 10, 10);
         gfx_rectangle(GFX_FILL, 0, 0, 639, 349);
     },
     ".###.\n.###.\n.###.\n"},
    {"clear", [] { gfx_clear(0); }, ".....\n.....\n.....\n"},
    {"mode_change", [] { gfx_set_mode(MODE_GRAPHICS); }, ".....\n.....\n.....\n"},
    {"background_and_palette",
     [] {
         // None of these calls draws a pixel, so recolouring the screen leaves the record of text
         // whole.
         gfx_set_background(0x3F);
         int32_t pal[16] = {};
         gfx_remap_palette(pal);
         gfx_set_color(3);
         gfx_text_position(1, 1);
     },
     ".###.\n.###.\n.###.\n"},
    {"text_over_pixels_gets_it_back",
     [] {
         // The fill takes the text of all nine cells; the two letters then mark columns 9 and 10
         // of row 6, whether or not the cell held text before.
         gfx_rectangle(GFX_FILL, 0, 0, 639, 349);
         gfx_text_position(6, 9);
         gfx_out_text("zz");
     },
     ".....\n##...\n.....\n"},
};

INSTANTIATE_TEST_SUITE_P(Operations, GraphicsTextCover, ::testing::ValuesIn(TEXT_COVER_CASES),
                         [](const ::testing::TestParamInfo<text_cover_case>& info) {
                             return std::string(info.param.name);
                         });

TEST(GraphicsTextOfThePlot, ThePanelAndPressEnterAreTextAndThePlotIsNot) {
    const program_run run = run_program("g");
    const display_state& d = run.last();
    ASSERT_EQ(d.mode, MODE_GRAPHICS);
    // Each row as its text cells show it, '~' where a cell holds only pixels.
    std::vector<std::string> rows;
    for (const auto& row : d.graphics_text) {
        std::string line;
        for (const graphics_text_cell& cell : row)
            line += cell.written ? static_cast<char>(cell.ch) : '~';
        rows.push_back(line);
    }
    // Each row is searched by itself, so a text broken over two rows wouldn't be found.
    auto shown = [&](const std::string& text) {
        for (const std::string& row : rows)
            if (row.find(text) != std::string::npos) return true;
        return false;
    };
    for (const char* text : {"Press Enter", "MaxX = 65.00", "#Step = 8000", "3-dim. Euler's method",
                             "x-y view", "-2.6666*z+x*y"})
        EXPECT_TRUE(shown(text)) << text;
    // The plot area right of the panel holds no text: the frame, axes and trajectory are pixels.
    for (int r = 1; r < TEXT_ROWS; ++r)
        for (int c = 23; c < TEXT_COLS; ++c)
            EXPECT_FALSE(d.graphics_text[r][c].written) << "row " << r + 1 << ", column " << c + 1;
}
