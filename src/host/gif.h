// An animated GIF of the screen as a run grows (--gif, and the page's GIF button): the plot
// screen as the run begins, then a frame every `every` steps of the run, and last the finished
// screen, in the screen's own 16 colours, played at `fps` frames a second and looping.
//
// The frames follow the run's steps, never a clock, so the same keys give the same file byte for
// byte on every display and every machine (the page's GIF and the native one are one file). Each
// frame after the first holds only the rectangle that changed; a frame that changed nothing adds
// its time to the frame before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/backend.h"
#include "machine/display.h"
#include "machine/trace.h"

// A frame every 160 steps at 25 frames a second: at the window's pace of 4000 steps a second the
// GIF plays the run at the speed it grew.
inline constexpr int GIF_DEFAULT_EVERY = 160;
inline constexpr int GIF_DEFAULT_FPS = 25;
inline constexpr int GIF_MAX_FPS = 50;  // a GIF counts time in hundredths of a second
// How long the finished screen stays before the GIF starts again, in hundredths of a second.
inline constexpr int GIF_FINAL_HOLD_CS = 300;

struct gif_rate {
    int every = GIF_DEFAULT_EVERY;  // steps a frame, 1 to 32767
    int fps = GIF_DEFAULT_FPS;      // frames a second, 1 to GIF_MAX_FPS
};
// "N" or "N,FPS"; false when it is not that, or out of range.
bool parse_gif_rate(std::string_view text, gif_rate& rate);
// What --gif-rate says when its value is refused.
extern const char* const GIF_RATE_ERROR;

// Indices 0 to 15 of the screen as it shows, SCREEN_W x SCREEN_H (text mode drawn in its font),
// and its 16 colours as 8-bit R, G, B.
void screen_indices(const display_state& d, uint8_t* pixels, uint8_t palette[16][3]);

// A trace sink that makes the GIF of each run, passing every call on to next (another sink, or
// nullptr). The GIF of a run is ready once the run has ended: at the next key read or at the
// program's end.
class gif_recorder final : public trace_sink {
  public:
    explicit gif_recorder(gif_rate rate = {}, trace_sink* next = nullptr);
    ~gif_recorder() override;
    gif_recorder(const gif_recorder&) = delete;
    gif_recorder& operator=(const gif_recorder&) = delete;

    void run_begins() override;
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override;

    // A key read begins: a run that was growing has ended, on the screen shown now.
    void key_read_begins();
    // The program ends: a run still growing ends on the screen shown now, and the GIF of the last
    // run is given; without any run, a GIF of the one screen shown now.
    const std::vector<uint8_t>& finish();
    // The GIF of the last run that has ended; empty before the first.
    const std::vector<uint8_t>& last_gif() const { return done_; }
    // Whether a run is growing now.
    bool growing() const;
    // The rate of the runs that begin from now on (a run that grows keeps its own).
    void set_rate(gif_rate rate) { next_rate_ = rate; }
    gif_rate rate() const { return next_rate_; }

  private:
    struct stream;
    void end_run();

    gif_rate rate_;       // the rate of the run that grows, or grew last
    gif_rate next_rate_;  // the rate of the next run
    trace_sink* next_;
    std::unique_ptr<stream> open_;  // the run that grows
    long steps_ = 0;                // its steps so far
    std::vector<uint8_t> done_;
};

// A GIF file that cannot be written ends the program with this status.
inline constexpr int GIF_FAILED_STATUS = 73;

// The backend, telling the recorder of every key read; at the end of the program the GIF is
// written to path through a temporary file (whole or not there). A file that cannot be written
// ends the program with a message and GIF_FAILED_STATUS, after the backend's own ending; where
// the display covers the terminal (covers_terminal) the message is also the ending's, which the
// display shows again once it has put the terminal back.
std::unique_ptr<backend> backend_with_gif(std::unique_ptr<backend> inner, gif_recorder& recorder,
                                          std::string path, bool covers_terminal = false);
