// Snapshot files: a PNG picture of the screen, and the 25 rows of 80 characters of text mode
// (UTF-8, each row ended by a line feed). They return false and set error on failure, and
// leave the complete file or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/display.h"

// The largest width or height of a snapshot picture.
inline constexpr int SNAPSHOT_MAX_SIDE = 8192;

// The picture is 640 x 350 in indexed colour (4 bits, a palette of the colours the screen
// shows); every pixel decodes to the colour display_render_rgb gives.
bool write_png_snapshot(const display_state& d, const std::string& path, std::string& error);
// The picture at width x height (at most SNAPSHOT_MAX_SIDE each), sharply scaled as the window
// shows it: the screen at 4:3 with black bars where the size is not 4:3, except whole multiples of
// 640 x 350 (the screen's pixels enlarged), which fill it; true colour where the scaling blends
// the edges, indexed where it does not.
bool write_png_snapshot(const display_state& d, int width, int height, const std::string& path,
                        std::string& error);
// The former writer, 640 x 350 in 8-bit true colour with libpng's default compression: the
// baseline of the snapshot benchmark.
bool write_png_truecolor_snapshot(const display_state& d, const std::string& path,
                                  std::string& error);
bool write_text_snapshot(const display_state& d, const std::string& path, std::string& error);
// The text screen as 25 lines of 80 characters in UTF-8 (code page 437 mapped to Unicode).
std::string text_dump(const display_state& d);

// Writes data as the file at path the way a snapshot is written: under a temporary name in the
// same folder, registered with the endings of every fatal signal and renamed when complete, so
// the file is whole or not there.
bool write_whole_file(const std::string& path, const void* data, size_t size, std::string& error);

// Checks that files can be made in the folder dir: makes one there as a snapshot's temporary
// file is made (so that a fatal signal meanwhile removes it) and removes it. Returns 0, or the
// errno of the failure.
int probe_folder(const std::string& dir);

// A row of count graphics pixels (count even; the low 4 bits of each) packed two a byte, the
// left one in the high half, as the indexed picture holds them: with SSE2 where the processor
// has it, and the plain form, which every processor has and which the tests compare it with.
void pack_pixel_row(const uint8_t* pixels, int count, uint8_t* out);
void pack_pixel_row_plain(const uint8_t* pixels, int count, uint8_t* out);

// Tests: called with the name of a snapshot's temporary file (or the folder's probe) once it
// exists, before the picture or text is written to it.
extern void (*snapshot_temp_hook)(const char* temp);
