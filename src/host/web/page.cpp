// The program in a web page: the screen on a canvas, the browser's keyboard, and the page's
// buttons (page.js) calling the functions exported here. The program's blocking reads stay
// blocking: while it waits, emscripten's Asyncify unwinds it to the browser's event loop and
// winds it back in when a key or a timer has come.
#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/clock.h"
#include "host/exit_title.h"
#include "host/explore/session_notes.h"
#include "host/explore/start_over.h"
#include "host/fault_place.h"
#include "host/gif.h"
#include "host/interactive.h"
#include "host/record.h"
#include "host/screen_frame.h"
#include "host/sharp_scale.h"
#include "host/snapshot.h"
#include "host/stderr_fold.h"
#include "host/trajectory.h"
#include "host/web/fragment.h"
#include "host/web/kept_runs.h"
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

// A kept run began, has new rows, ended or was dropped (kind: run_event_name).
EM_JS(void, page_run_event, (unsigned id, const char* kind),
      { Module.euler3dRunEvent(id, UTF8ToString(kind)); });

// A line for under the screen (the setup of a bad link).
EM_JS(void, page_message, (const char* line), { Module.euler3dMessage(UTF8ToString(line)); });

// A note of the host's on the session (a formula read otherwise than usual, why a run stopped).
EM_JS(void, page_note, (const char* line), { Module.euler3dNote(UTF8ToString(line)); });
// clang-format on

namespace {

// A frame of the browser's display.
constexpr uint64_t FRAME_NS = 1000000000u / 60;
// The program lets the browser in at least this often while it types a script, so that the
// page never freezes.
constexpr uint64_t BREATHE_NS = 25000000;

// The host's memory ran out, as the native program's status says it.
constexpr int EXIT_OUT_OF_MEMORY = 71;

constexpr const char* PICTURE_PATH = "/euler3d-picture.png";

// The kept runs read the program's settings record (the start over's, which lives as long as the
// page) as each run begins.
kept_runs runs(&start_over_record(),
               [](uint32_t id, run_event event) { page_run_event(id, run_event_name(event)); });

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

    // The page's Break button.
    void press_break() {
        if (!ended_) push_break();
    }

    // Whether a real wait comes next: the script's keys have all been typed.
    bool keyboard_alone() const { return script_used_up(); }

    // The screen as it stands, before a wait for the user.
    void show_now() {
        if (need_present_ || stale()) present();
    }

    // Between the keys of a script: the screen at most once a frame, and the browser let in
    // now and then.
    void breathe() {
        if (script_used_up()) return;
        const uint64_t now = now_ns();
        if (now - last_breath_ < BREATHE_NS) return;
        if (need_present_ || stale()) present();
        // A timer's turn, not only a message's: the browser's timers and painting come too.
        page_wait(0);
        last_breath_ = now_ns();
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
        } else if (status == EXIT_OUT_OF_MEMORY && machine_exit_message() != nullptr) {
            line = std::string(machine_exit_message()) + ", status " + std::to_string(status);
        } else if (status == EXIT_BREAK) {
            line = "euler3d: ended by the break key, status 130";
        } else {
            line = "euler3d: ended, status " + std::to_string(status);
        }
        page_ended(status, line.c_str());
    }

  protected:
    // At most once a frame: a program that reads keys quickly (a script) draws only the
    // screens the browser can show; the wait for input shows the last one in time.
    void present_if_changed() override {
        const uint64_t now = now_ns();
        if (!(need_present_ || stale() || cursor_lit(now) != shown_cursor_)) return;
        if (now - last_present_ < FRAME_NS) return;
        present();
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
        if (const uint32_t id = runs.take_rows_pending(); id != 0) page_run_event(id, "rows");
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
    int idle_timeout_ms() override {
        const uint64_t now = now_ns();
        const int cursor = cursor_change_ms(now);
        if (!(need_present_ || stale())) return cursor;
        const int frame = wait_ms(last_present_ + FRAME_NS, now);
        return cursor < 0 ? frame : std::min(cursor, frame);
    }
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
    uint64_t last_breath_ = 0;
};

web_display* page = nullptr;

// Around the display: tells the page what input the program waits for, and the GIF of the runs
// and the kept runs where a run has ended.
class page_waits final : public backend {
  public:
    page_waits(std::unique_ptr<backend> display, gif_recorder& gif)
        : display_(std::move(display)), gif_(gif) {}

    void key_read_begins() override {
        gif_.key_read_begins();
        runs.program_waits();
        page->breathe();
        display_->key_read_begins();
    }
    // The page hears only of real waits, not of those a script's key ends at once.
    void wait_input(input_wait kind) override {
        page->breathe();
        const bool real = page->keyboard_alone();
        if (real) {
            page->show_now();
            page_input_state(kind == input_wait::line ? 1 : 0);
        }
        display_->wait_input(kind);
        if (real) page_input_state(2);
    }
    void poll_input() override { display_->poll_input(); }
    void shutdown(int status) override {
        gif_.finish();
        runs.program_ends(status == EXIT_BREAK);
        display_->shutdown(status);
    }
    void stderr_text(const char* text) override { display_->stderr_text(text); }
    void host_note(const char* text) override { display_->host_note(text); }

  private:
    std::unique_ptr<backend> display_;
    gif_recorder& gif_;
};

page_setup setup;
recording_backend* session = nullptr;  // the page's display with every key kept
// The GIF of each run, made as --gif makes it (at its default rate), ahead of the kept runs.
gif_recorder gif_frames({}, &runs);
// The CSV being written for the page, and its latest chunk.
std::unique_ptr<kept_runs::csv_cursor> csv_cursor;
std::vector<char> csv_chunk;
std::string runs_json;
std::string last_link;
// The canvas's size as the page last gave it, also before the display exists.
int canvas_width = SHOWN_W, canvas_height = SHOWN_H;

// Memory kept back for the ending when the host's memory runs out: the page's line and the
// ending's own work still need a little.
char* ending_reserve = new char[256 * 1024];

// The host's memory ran out (the system's own heap has its own message): ends as the native
// program does, with its message and status.
void out_of_memory() {
    delete[] ending_reserve;
    ending_reserve = nullptr;
    std::set_new_handler(nullptr);
    const char* message = "euler3d: out of memory";
    write_stderr(std::string(message) + "\n");
    machine_record_exit_message(message);
    machine_exit(EXIT_OUT_OF_MEMORY);
}

}  // namespace

extern "C" {

// A key pressed in the page (KeyboardEvent.key and its modifiers); returns 1 when the program
// takes it (the page then keeps it from the browser).
EMSCRIPTEN_KEEPALIVE int euler3d_key(const char* key, int ctrl, int alt, int shift, int meta) {
    if (browser_keeps_key(key, ctrl != 0, alt != 0, shift != 0)) return 0;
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

// The page's Break button (and Ctrl+Break), as the break key.
EMSCRIPTEN_KEEPALIVE void euler3d_break() {
    if (page != nullptr) page->press_break();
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

// The kept runs without their rows, as JSON.
EMSCRIPTEN_KEEPALIVE const char* euler3d_runs() {
    runs_json = runs.json();
    return runs_json.c_str();
}

// The rows of a kept run: their count, and where they lie (trajectory_step records, whose
// layout page.js reads), or 0 and nullptr when the run is not kept.
EMSCRIPTEN_KEEPALIVE int euler3d_run_row_count(unsigned id) {
    const kept_run* run = runs.find(id);
    return run != nullptr ? static_cast<int>(run->rows.size()) : 0;
}
EMSCRIPTEN_KEEPALIVE const trajectory_step* euler3d_run_rows(unsigned id) {
    const kept_run* run = runs.find(id);
    return run != nullptr ? run->rows.data() : nullptr;
}
static_assert(sizeof(trajectory_step) == 20 && offsetof(trajectory_step, px) == 12 &&
                  offsetof(trajectory_step, color) == 16 && offsetof(trajectory_step, drawn) == 18,
              "page.js reads the rows with this layout");

EMSCRIPTEN_KEEPALIVE int euler3d_delete_run(unsigned id) {
    return runs.remove(id) ? 1 : 0;
}

// The CSV of a kept run (id) or of all of them (0), chunk by chunk: euler3d_csv_begin, then
// euler3d_csv_next until it gives 0 bytes; euler3d_csv_chunk is where the chunk lies.
EMSCRIPTEN_KEEPALIVE void euler3d_csv_begin(unsigned id) {
    csv_cursor = std::make_unique<kept_runs::csv_cursor>(runs.csv(id));
    csv_chunk.resize(256 * 1024);
}
EMSCRIPTEN_KEEPALIVE int euler3d_csv_next() {
    if (!csv_cursor) return 0;
    const size_t n = csv_cursor->next(csv_chunk.data(), csv_chunk.size());
    if (n == 0) {
        csv_cursor.reset();
        csv_chunk = {};
    }
    return static_cast<int>(n);
}
EMSCRIPTEN_KEEPALIVE const char* euler3d_csv_chunk() {
    return csv_chunk.data();
}

// The GIF of the last run that has ended (its length is euler3d_gif_size(); 0 before the first),
// the same file as --gif writes for the same keys.
EMSCRIPTEN_KEEPALIVE const uint8_t* euler3d_gif() {
    return gif_frames.last_gif().data();
}

EMSCRIPTEN_KEEPALIVE int euler3d_gif_size() {
    return static_cast<int>(gif_frames.last_gif().size());
}

// The GIF's rate for the runs that begin from now on: a frame every `every` steps, played at `fps`
// frames a second; 0 when refused (out of range), 1 when taken.
EMSCRIPTEN_KEEPALIVE int euler3d_gif_rate(int every, int fps) {
    gif_rate rate;
    if (!parse_gif_rate(std::to_string(every) + "," + std::to_string(fps), rate)) return 0;
    gif_frames.set_rate(rate);
    return 1;
}

// Whether a run grows now (its GIF comes when it ends).
EMSCRIPTEN_KEEPALIVE int euler3d_gif_growing() {
    return gif_frames.growing() ? 1 : 0;
}

// The fragment of a link that replays this session.
EMSCRIPTEN_KEEPALIVE const char* euler3d_link() {
    last_link = link_fragment(setup, session != nullptr ? session->script(setup.setting_keys) : "");
    return last_link.c_str();
}

// The fragment of a link with this session's settings and none of its keys ("Start again").
EMSCRIPTEN_KEEPALIVE const char* euler3d_settings_link() {
    last_link = link_fragment(setup, "");
    return last_link.c_str();
}

}  // extern "C"

// The page passes the address's fragment (without '#') as the one argument.
int main(int argc, char** argv) {
    setup = parse_fragment(argc > 1 ? argv[1] : "");
    if (!setup.ok) page_message(setup.error.c_str());
    display_options options;
    options.keys = setup.keys;
    if (setup.pace >= 0) options.pace = setup.pace;
    trace_set_sink(&gif_frames);
    auto display = std::make_unique<web_display>(options);
    page = display.get();
    page->resize(canvas_width, canvas_height);
    // Lives with the page.
    session = backend_with_recording(
                  backend_with_notes(std::make_unique<page_waits>(std::move(display), gif_frames)))
                  .release();
    machine_set_backend(session);
    std::set_new_handler(out_of_memory);
    machine_exit(run_with_start_over());
}
