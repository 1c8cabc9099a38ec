// The screen's frames for the window and the web page.
#include "host/screen_frame.h"

#include <cstring>

#include "machine/display.h"

namespace {

// Half a period of the text cursor's blinking, and the scan lines of a cell it covers.
constexpr uint64_t BLINK_PHASE_NS = 267000000;
constexpr uint64_t MS = 1000000;
constexpr int CURSOR_FIRST_LINE = 11;
constexpr int CURSOR_LAST_LINE = 12;

// Six-bit levels run from 0 to 63; adding 31, half the divisor, rounds to the nearest level, so 32
// becomes 8191 / 63 = 130 and 63 becomes exactly 255.
uint8_t scale6(uint32_t v) {
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

}  // namespace

bool cursor_blinking() {
    const display_state& d = display();
    return d.mode == MODE_TEXT && d.cursor_visible;
}

bool cursor_lit(uint64_t now) {
    return cursor_blinking() && (now / BLINK_PHASE_NS) % 2 == 0;
}

// The end of the current blink phase is found by rounding up, and the added 1 makes a wait of this
// length end after the change, not just before it: at now = 0 the result is 268 for a phase of 267
// ms.
int cursor_change_ms(uint64_t now) {
    if (!cursor_blinking()) return -1;
    const uint64_t next = (now / BLINK_PHASE_NS + 1) * BLINK_PHASE_NS;
    return static_cast<int>((next - now) / MS) + 1;
}

shown_area fit_shown_area(int out_w, int out_h) {
    shown_area r{};
    // Cross-multiplied in 64 bits, this compares the output's shape with 4:3 without division. For
    // 1920 x 1080, 921600 exceeds 691200, so the height fills: h = 1080, w = 1440, and x = 240
    // centres it.
    if (int64_t{out_w} * SHOWN_H <= int64_t{out_h} * SHOWN_W) {
        r.w = out_w;
        r.h = static_cast<int>(int64_t{out_w} * SHOWN_H / SHOWN_W);
    } else {
        r.h = out_h;
        r.w = static_cast<int>(int64_t{out_h} * SHOWN_W / SHOWN_H);
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

screen_frame::screen_frame()
    : rgb_(size_t{SCREEN_W} * SCREEN_H * 3),
      next_(size_t{SCREEN_W} * SCREEN_H),
      shown_(size_t{SCREEN_W} * SCREEN_H),
      dirty_(SCREEN_H) {}

bool screen_frame::render(bool all, bool cursor_on) {
    display_render_rgb(display(), rgb_.data());
    const uint8_t* p = rgb_.data();
    for (size_t i = 0; i < next_.size(); ++i, p += 3)
        next_[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    // Drawn before the rows are compared, so a blink alone marks the cursor's rows as changed.
    if (cursor_on) draw_cursor();
    bool any = false;
    for (int y = 0; y < SCREEN_H; ++y) {
        const size_t at = static_cast<size_t>(y) * SCREEN_W;
        const bool differs =
            all || std::memcmp(&next_[at], &shown_[at], SCREEN_W * sizeof(uint32_t)) != 0;
        dirty_[static_cast<size_t>(y)] = differs ? 1 : 0;
        any = any || differs;
    }
    // The swap keeps this frame for the next comparison and reuses the older buffer. The pointer
    // from pixels() therefore has to be fetched again after each render.
    shown_.swap(next_);
    return any;
}

// The text cursor: two scan lines of the cell in the cell's foreground colour.
void screen_frame::draw_cursor() {
    const display_state& d = display();
    const int row = d.cursor_row - 1;
    const int col = d.cursor_col - 1;
    if (row < 0 || row >= TEXT_ROWS || col < 0 || col >= TEXT_COLS) return;
    const uint32_t c = STANDARD_PALETTE[d.cells[row][col].attr & 0x0F];
    // The palette entry holds red in its lowest bits, while the frame wants red at bit 16, so red
    // and blue change places here.
    const uint32_t pixel = 0xFF000000u | uint32_t{scale6(c & 0x3F)} << 16 |
                           uint32_t{scale6((c >> 8) & 0x3F)} << 8 | scale6((c >> 16) & 0x3F);
    for (int line = CURSOR_FIRST_LINE; line <= CURSOR_LAST_LINE; ++line) {
        uint32_t* q = &next_[static_cast<size_t>(row * CELL_H + line) * SCREEN_W +
                             static_cast<size_t>(col * CELL_W)];
        for (int x = 0; x < CELL_W; ++x) q[x] = pixel;
    }
}
