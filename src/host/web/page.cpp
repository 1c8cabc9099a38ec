// The program in a web page: the screen on a canvas, the browser's keyboard, and the page's
// buttons (page.js) calling the functions exported here. The program's blocking reads stay
// blocking: while it waits, emscripten's Asyncify unwinds it to the browser's event loop and
// winds it back in when a key or a timer has come.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/clock.h"
#include "host/exit_title.h"
#include "host/explore/session_notes.h"
#include "host/explore/start_over.h"
#include "host/fault_place.h"
#include "host/interactive.h"
#include "host/record.h"
#include "host/screen_frame.h"
#include "host/sharp_scale.h"
#include "host/snapshot.h"
#include "host/trajectory.h"
#include "host/web/fragment.h"
#include "host/web/keys.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/process.h"
#include "machine/trace.h"

// --- The page's side (page.js defines what these call) ------------------------------------------
// JavaScript, which clang-format would take for C++.
// clang-format off

// Waits until the page wakes the program (a key, a resize, a button) or timeout_ms have passed
// (-1: no limit).
EM_ASYNC_JS(void, page_wait, (int timeout_ms), {
    await new Promise(resolve => {
        Module.euler3dWake = resolve;
        if (timeout_ms >= 0) setTimeout(resolve, timeout_ms);
    });
    Module.euler3dWake = null;
});

// Lets the browser handle its events (keys, clicks, painting) and comes straight back.
EM_ASYNC_JS(void, page_yield, (), {
    await new Promise(resolve => {
        Module.euler3dWake = resolve;
        Module.euler3dYield(resolve);
    });
    Module.euler3dWake = null;
});

// Rows [first, last) of the canvas picture (RGBA bytes, width pixels a row) onto the canvas.
EM_JS(void, page_put_rows, (const uint8_t* pixels, int width, int first, int last),
      { Module.euler3dPutRows(pixels, width, first, last); });

// The program waits for a key (kind 0), for a line (1), or runs (2).
EM_JS(void, page_input_state, (int state), { Module.euler3dInputState(state); });

// The program has ended with this status; line says how, for under the screen.
EM_JS(void, page_ended, (int status, const char* line),
      { Module.euler3dEnded(status, UTF8ToString(line)); });

// The program was paused (1) or goes on (0).
EM_JS(void, page_paused, (int paused), { Module.euler3dPaused(paused); });

// A line for under the screen (the setup of a bad link).
EM_JS(void, page_message, (const char* line), { Module.euler3dMessage(UTF8ToString(line)); });

// A note of the host's on the session (a formula read otherwise than usual, why a run stopped).
EM_JS(void, page_note, (const char* line), { Module.euler3dNote(UTF8ToString(line)); });
// clang-format on

namespace {

// A frame of the browser's display.
constexpr uint64_t FRAME_NS = 1000000000u / 60;

constexpr const char* PICTURE_PATH = "/euler3d-picture.png";

class web_display final : public interactive_display {
  public:
    explicit web_display(const display_options& options) : interactive_display(options) {}

    // A key from the page; ignored once the program has ended. A key that ends a pause only
    // ends it, as in the window.
    void key(const browser_key& k) {
        if (ended_) return;
        if (k.is_break) {
            push_break();
            return;
        }
        if (!key_goes_on()) return;
        for (uint8_t i = 0; i < k.count; ++i) kbd_push(k.bytes[i]);
    }

    void resize(int width, int height) {
        canvas_w_ = std::max(1, width);
        canvas_h_ = std::max(1, height);
        resized_ = true;
        need_present_ = true;
        // The screen a fault left stays on the canvas, whatever its size.
        if (ended_) present();
    }

    // The page's Pause button: the same pause as the Pause key's.
    void set_paused(bool paused) {
        if (!ended_ && paused != this->paused()) press_pause();
    }

    void shutdown(int status) override {
        ended_ = true;
        flush_stderr();
        write_stderr(fault_place_line(status));
        present();
        std::string line;
        if (exit_keeps_screen(status)) {
            line = exit_screen_summary(status, machine_exit_message(), fault_place(status));
        } else if (status == EXIT_BREAK) {
            line = "euler3d: ended by the break key, status 130";
        } else {
            line = "euler3d: ended, status " + std::to_string(status);
        }
        page_ended(status, line.c_str());
    }

  protected:
    void present_if_changed() override {
        if (need_present_ || stale() || cursor_lit(now_ns()) != shown_cursor_) present();
    }

    bool present_due(uint64_t now) override {
        return (need_present_ || stale()) && now - last_present_ >= FRAME_NS;
    }

    uint64_t next_present_at() override {
        return need_present_ || stale() ? last_present_ + FRAME_NS : UINT64_MAX;
    }

    void present() override {
        shown_generation_ = display().generation;
        shown_cursor_ = cursor_lit(now_ns());
        need_present_ = false;
        last_present_ = now_ns();
        const bool all = resized_;
        if (resized_) {
            resized_ = false;
            area_ = fit_shown_area(canvas_w_, canvas_h_);
            scaler_.resize(SCREEN_W, SCREEN_H, area_.w, area_.h);
            canvas_.assign(static_cast<size_t>(canvas_w_) * static_cast<size_t>(canvas_h_),
                           0xFF000000u);
            rgba_.resize(canvas_.size());
        }
        if (!screen_.render(all, shown_cursor_)) return;
        int first = 0, last = 0;
        uint32_t* area = canvas_.data() + static_cast<size_t>(area_.y) * canvas_w_ + area_.x;
        scaler_.scale(screen_.pixels(), all ? nullptr : screen_.dirty_rows(), area, canvas_w_,
                      first, last);
        if (all) {
            first = 0;
            last = canvas_h_;
        } else {
            first += area_.y;
            last += area_.y;
        }
        // 0xAARRGGBB to the canvas's bytes R, G, B, A.
        for (size_t i = static_cast<size_t>(first) * canvas_w_;
             i < static_cast<size_t>(last) * canvas_w_; ++i) {
            const uint32_t p = canvas_[i];
            rgba_[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        }
        if (first < last)
            page_put_rows(reinterpret_cast<const uint8_t*>(rgba_.data()), canvas_w_, first, last);
    }

    void poll_events() override { page_yield(); }
    void wait_events(int timeout_ms) override { page_wait(timeout_ms); }
    int idle_timeout_ms() override { return cursor_change_ms(now_ns()); }
    void pause_changed() override { page_paused(paused() ? 1 : 0); }
    // The notes stay in their line until the next one; other notices are the display's.
    void notice_changed() override {
        if (!notice().empty()) page_note(notice().c_str());
    }

  private:
    bool stale() const { return display().generation != shown_generation_; }

    int canvas_w_ = SHOWN_W, canvas_h_ = SHOWN_H;
    shown_area area_{0, 0, SHOWN_W, SHOWN_H};  // where the screen is shown on the canvas
    screen_frame screen_;
    sharp_scaler scaler_;
    std::vector<uint32_t> canvas_;  // the canvas's picture, 0xAARRGGBB
    std::vector<uint32_t> rgba_;    // the same as the canvas takes it
    bool resized_ = true;
    bool need_present_ = true;
    bool ended_ = false;
    uint64_t shown_generation_ = ~uint64_t{0};
    bool shown_cursor_ = false;
    uint64_t last_present_ = 0;
};

// The trajectory of the session, kept as values and written as the trajectory file's text only
// when the page asks for it: formatting every row as it comes would cost more than the step.
class kept_trajectory final : public trace_sink {
  public:
    void run_begins() override { runs_.push_back({steps_.size(), trace_current_run.step_h}); }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        steps_.push_back(trajectory_step_of(x, y, z, has_pixel, px, py));
    }
    // Every row so far, as --trajectory writes them.
    std::string text() const {
        std::string out = TRAJECTORY_HEADER;
        char row[TRAJECTORY_ROW_MAX];
        for (size_t r = 0; r < runs_.size(); ++r) {
            const size_t end = r + 1 < runs_.size() ? runs_[r + 1].first_step : steps_.size();
            for (size_t i = runs_[r].first_step; i < end; ++i) {
                const long step = static_cast<long>(i - runs_[r].first_step);
                out.append(row, format_trajectory_row(row, static_cast<long>(r + 1), step,
                                                      runs_[r].step_h, steps_[i]));
            }
        }
        return out;
    }

  private:
    struct kept_run {
        size_t first_step;  // where the run's steps begin
        float step_h;
    };
    std::vector<trajectory_step> steps_;
    std::vector<kept_run> runs_;
};

// Around the display: tells the page what input the program waits for.
class page_waits final : public backend {
  public:
    explicit page_waits(std::unique_ptr<backend> display) : display_(std::move(display)) {}

    void key_read_begins() override { display_->key_read_begins(); }
    void wait_input(input_wait kind) override {
        page_input_state(kind == input_wait::line ? 1 : 0);
        display_->wait_input(kind);
        page_input_state(2);
    }
    void poll_input() override { display_->poll_input(); }
    void shutdown(int status) override { display_->shutdown(status); }
    void stderr_text(const char* text) override { display_->stderr_text(text); }
    void host_note(const char* text) override { display_->host_note(text); }

  private:
    std::unique_ptr<backend> display_;
};

page_setup setup;
web_display* page = nullptr;
recording_backend* session = nullptr;  // the page's display with every key kept
kept_trajectory trajectory;
std::string trajectory_text;
std::string last_link;
// The canvas's size as the page last gave it, also before the display exists.
int canvas_width = SHOWN_W, canvas_height = SHOWN_H;

}  // namespace

extern "C" {

// A key pressed in the page (KeyboardEvent.key and its modifiers); returns 1 when the program
// takes it (the page then keeps it from the browser).
EMSCRIPTEN_KEEPALIVE int euler3d_key(const char* key, int ctrl, int alt, int meta) {
    const browser_key k = map_browser_key(key, ctrl != 0, alt != 0, meta != 0);
    if (k.taken && page != nullptr) page->key(k);
    return k.taken ? 1 : 0;
}

// The canvas's size in its own pixels.
EMSCRIPTEN_KEEPALIVE void euler3d_resize(int width, int height) {
    canvas_width = width;
    canvas_height = height;
    if (page != nullptr) page->resize(width, height);
}

EMSCRIPTEN_KEEPALIVE void euler3d_pause(int paused) {
    if (page != nullptr) page->set_paused(paused != 0);
}

// Saves the screen as it stands as a PNG file (width 0: the exact 640 x 350 screen); gives its
// path in the page's file system, or an empty text when it could not be written.
EMSCRIPTEN_KEEPALIVE const char* euler3d_picture(int width, int height) {
    std::string error;
    const bool ok = width > 0 ? write_png_snapshot(::display(), width, height, PICTURE_PATH, error)
                              : write_png_snapshot(::display(), PICTURE_PATH, error);
    return ok ? PICTURE_PATH : "";
}

// The trajectory file's text of every row so far; its length in bytes is
// euler3d_trajectory_size().
EMSCRIPTEN_KEEPALIVE const char* euler3d_trajectory() {
    trajectory_text = trajectory.text();
    return trajectory_text.data();
}

EMSCRIPTEN_KEEPALIVE int euler3d_trajectory_size() {
    return static_cast<int>(trajectory_text.size());
}

// The fragment of a link that replays this session.
EMSCRIPTEN_KEEPALIVE const char* euler3d_link() {
    last_link = link_fragment(setup, session != nullptr ? session->script(setup.setting_keys) : "");
    return last_link.c_str();
}

// Why the link's fragment was not used, or an empty text.
EMSCRIPTEN_KEEPALIVE const char* euler3d_setup_error() {
    return setup.error.c_str();
}

}  // extern "C"

// The page passes the address's fragment (without '#') as the one argument.
int main(int argc, char** argv) {
    setup = parse_fragment(argc > 1 ? argv[1] : "");
    if (!setup.ok) page_message(setup.error.c_str());
    display_options options;
    options.keys = setup.keys;
    if (setup.pace >= 0) options.pace = setup.pace;
    trace_set_sink(&trajectory);
    auto display = std::make_unique<web_display>(options);
    page = display.get();
    page->resize(canvas_width, canvas_height);
    // Lives with the page.
    session =
        backend_with_recording(backend_with_notes(std::make_unique<page_waits>(std::move(display))))
            .release();
    machine_set_backend(session);
    machine_exit(run_with_start_over());
}
