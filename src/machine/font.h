// The 8 x 14 code page 437 font of the text cells (Terminus, SIL Open Font License 1.1),
// generated at build time from the installed font files.
#pragma once

#include <cstdint>

// Row r of the glyph of character c; bit 7 is the leftmost pixel.
extern const uint8_t FONT_8X14[256][14];
