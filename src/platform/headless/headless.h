// The headless backend: keys come from a script, the screen is saved as snapshots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/display.h"

// One key of a script: one or two key bytes (0 and a code for an extended key) or the break.
struct script_key {
    uint8_t bytes[2];
    uint8_t count;  // 1 or 2 bytes; 0 for the break
    bool is_break;
    long during;  // -1: typed when the program waits; N >= 0: arrives after a run's N-th key test
};

struct script_parse_result {
    bool ok;
    std::vector<script_key> keys;
    std::string error;  // what is wrong and where, when !ok
};

// Characters type themselves; \n and {Enter} are Enter; {Esc}, {Backspace}, {Tab}, {F1}..{F12},
// {Up}, {Down}, {Left}, {Right}, {Home}, {End}, {PgUp}, {PgDn}, {Ins}, {Del}; {Break};
// {{ is a literal brace; {during N} makes the next key arrive during a run. A backslash
// before another one types one backslash; before any other character it types itself. A
// carriage return and line feed of a keys file are one Enter.
script_parse_result parse_key_script(std::string_view text);

struct headless_config {
    std::vector<script_key> keys;
    std::string snapshot_dir;  // empty: no snapshot files
    // Size of the PNG snapshots; 0 x 0: the screen's own 640 x 350 pixels. Any other size is the
    // screen at that size with the window's sharp scaling.
    int snapshot_width = 0, snapshot_height = 0;
    std::vector<display_state>* snapshots = nullptr;  // also keep each snapshot here (tests)
    bool copy_stderr = true;  // copy the console's standard error to the process's stderr
    std::string* stderr_capture = nullptr;  // also append the console's standard error here
    long pace = 0;                          // steps per second during a run; 0: as fast as it goes
};

std::unique_ptr<backend> make_headless_backend(headless_config config);

// The largest width or height of a snapshot picture.
inline constexpr int SNAPSHOT_MAX_SIDE = 8192;

// Snapshot files: a PNG picture of the screen, and the 25 rows of 80 characters of text mode
// (UTF-8, each row ended by a line feed). They return false and set error on failure, and
// leave the complete file or none.
//
// The picture is 640 x 350 in indexed colour (4 bits, a palette of the colours the screen
// shows); every pixel decodes to the colour display_render_rgb gives.
bool write_png_snapshot(const display_state& d, const std::string& path, std::string& error);
// The picture at width x height (at most SNAPSHOT_MAX_SIDE each), sharply scaled as the window
// shows it: true colour where the scaling blends the edges, indexed where it does not.
bool write_png_snapshot(const display_state& d, int width, int height, const std::string& path,
                        std::string& error);
// The former writer, 640 x 350 in 8-bit true colour with libpng's default compression: the
// baseline of the snapshot benchmark.
bool write_png_truecolor_snapshot(const display_state& d, const std::string& path,
                                  std::string& error);
bool write_text_snapshot(const display_state& d, const std::string& path, std::string& error);
// The text screen as 25 lines of 80 characters in UTF-8 (code page 437 mapped to Unicode).
std::string text_dump(const display_state& d);

// From now on SIGTERM, SIGINT and SIGHUP (unless ignored) first remove the temporary file of a
// snapshot being written, then end the process by the signal as before.
void snapshot_cleanup_on_signals();
// Tests: called with the name of a snapshot's temporary file once it exists, before the picture
// or text is written to it.
extern void (*snapshot_temp_hook)(const char* temp);
