// The graphics screen as a sixel picture: its colour registers are the screen's 16 palette
// colours, and every pixel of the picture is one of them.
#pragma once

#include <cstdint>
#include <string>

#include "machine/display.h"

// Appends the picture of the screen at width x height pixels (its rendering in rgb, SCREEN_W x
// SCREEN_H x 3 bytes) as one sixel image, from its DCS to its string terminator. Each picture
// pixel stands for a block of screen pixels; a block that holds a colour other than the
// background's takes the first such colour, so that the dots and thin lines of a plot stay
// when the picture is smaller than the screen.
void append_sixel(const display_state& d, const uint8_t* rgb, int width, int height,
                  std::string& out);
