// The screen as the window and the web page show it: its 640 x 350 pixels as 0xFFRRGGBB with the
// text cursor blinking on them, the rows that changed since the last frame, and the 4:3
// rectangle it fills on an output of any size (each emulated pixel 480/350 times as tall as it
// is wide, as on the old monitor).
#pragma once

#include <cstdint>
#include <vector>

// The screen's 4:3 shape, in units.
inline constexpr int SHOWN_W = 640;
inline constexpr int SHOWN_H = 480;

// Whether the text cursor blinks now (text mode, with the cursor on), and whether it is lit at
// time now (nanoseconds, monotonic).
bool cursor_blinking();
bool cursor_lit(uint64_t now);
// Milliseconds from now until the blinking cursor changes; -1 when it does not blink.
int cursor_change_ms(uint64_t now);

struct shown_area {
    int x, y, w, h;
};
// The largest 4:3 rectangle of an out_w x out_h output, centred.
shown_area fit_shown_area(int out_w, int out_h);

class screen_frame {
  public:
    screen_frame();
    // Renders the screen as it stands, with the cursor when cursor_on, and marks the rows that
    // differ from the last frame (every row when all). False when none differs.
    bool render(bool all, bool cursor_on);
    // The frame's pixels, SCREEN_W x SCREEN_H, and a flag for each of its rows.
    const uint32_t* pixels() const { return shown_.data(); }
    const uint8_t* dirty_rows() const { return dirty_.data(); }

  private:
    void draw_cursor();

    std::vector<uint8_t> rgb_;
    std::vector<uint32_t> next_;   // the frame being made
    std::vector<uint32_t> shown_;  // the last frame
    std::vector<uint8_t> dirty_;
};
