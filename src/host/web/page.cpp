// The program in a web page: the screen on a canvas, the browser's keyboard, and the page's
// buttons (page.js) calling the functions exported here. The program's blocking reads stay
// blocking: while it waits, emscripten's Asyncify unwinds it to the browser's event loop and
// winds it back in when a key or a timer has come.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/clock.h"
#include "host/exit_title.h"
#include "host/interactive.h"
#include "host/script.h"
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

// A line for under the screen (the setup of a bad link).
EM_JS(void, page_message, (const char* line), { Module.euler3dMessage(UTF8ToString(line)); });
// clang-format on

namespace {

constexpr uint64_t MS = 1000000;
// A frame of the browser's display.
constexpr uint64_t FRAME_NS = 1000000000u / 60;
// Half a period of the text cursor's blinking, and the scan lines of a cell it covers, as in
// the window.
constexpr uint64_t BLINK_PHASE_NS = 267 * MS;
constexpr int CURSOR_FIRST_LINE = 11;
constexpr int CURSOR_LAST_LINE = 12;
// The screen at 4:3.
constexpr int SHOWN_W = 640;
constexpr int SHOWN_H = 480;

constexpr const char* PICTURE_PATH = "/euler3d-picture.png";

uint8_t scale6(uint32_t v) {
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

// The keys a person types, as a key script: the link of the session replays them. A key that
// arrives during a run carries the number of key tests the run had made before it.
class key_recorder {
  public:
    void wait_begins() {
        waiting_ = true;
        tests_ = 0;
    }
    void wait_ends() { waiting_ = false; }
    void key_read_begins() { tests_ = 0; }
    void key_test() { ++tests_; }
    void typed(const script_key& key) {
        script_key k = key;
        k.during = waiting_ ? -1 : std::max<int64_t>(0, tests_ - 1);
        keys_.push_back(k);
    }
    std::string script() const { return format_key_script(keys_); }

  private:
    std::vector<script_key> keys_;
    bool waiting_ = false;
    int64_t tests_ = 0;
};

class web_display final : public interactive_display {
  public:
    explicit web_display(const display_options& options) : interactive_display(options) {}

    // A key from the page; ignored once the program has ended.
    void key(const browser_key& k, key_recorder& recorder) {
        if (ended_) return;
        if (k.is_break) {
            push_break();
            recorder.typed({{0, 0}, 0, true, -1});
        } else {
            for (uint8_t i = 0; i < k.count; ++i) kbd_push(k.bytes[i]);
            recorder.typed({{k.bytes[0], k.bytes[1]}, k.count, false, -1});
        }
        paused_ = false;  // a key during a pause ends it, and the run as always
    }

    void resize(int width, int height) {
        canvas_w_ = std::max(1, width);
        canvas_h_ = std::max(1, height);
        resized_ = true;
        need_present_ = true;
        // The screen a fault left stays on the canvas, whatever its size.
        if (ended_) present();
    }

    void set_paused(bool paused) { paused_ = paused; }

    void shutdown(int status) override {
        ended_ = true;
        flush_stderr();
        present();
        std::string line;
        if (exit_keeps_screen(status)) {
            line = exit_screen_summary(status, machine_exit_message());
        } else if (status == EXIT_BREAK) {
            line = "euler3d: ended by the break key, status 130";
        } else {
            line = "euler3d: ended, status " + std::to_string(status);
        }
        page_ended(status, line.c_str());
    }

  protected:
    void present_if_changed() override {
        if (need_present_ || display().generation != shown_generation_ ||
            cursor_shown(now_ns()) != shown_cursor_)
            present();
    }

    bool present_due(uint64_t now) override {
        const bool stale = need_present_ || display().generation != shown_generation_;
        return stale && now - last_present_ >= FRAME_NS;
    }

    uint64_t next_present_at() override {
        const bool stale = need_present_ || display().generation != shown_generation_;
        return stale ? last_present_ + FRAME_NS : UINT64_MAX;
    }

    void present() override {
        const display_state& d = display();
        shown_generation_ = d.generation;
        shown_cursor_ = cursor_shown(now_ns());
        need_present_ = false;
        last_present_ = now_ns();
        const bool all = resized_;
        if (resized_) {
            resized_ = false;
            fit();
            scaler_.resize(SCREEN_W, SCREEN_H, area_w_, area_h_);
            frame_.assign(static_cast<size_t>(canvas_w_) * static_cast<size_t>(canvas_h_),
                          0xFF000000u);
            rgba_.resize(frame_.size());
        }
        if (!render_source(all)) return;
        int first = 0, last = 0;
        uint32_t* area = frame_.data() + static_cast<size_t>(area_y_) * canvas_w_ + area_x_;
        scaler_.scale(shown_.data(), all ? nullptr : dirty_.data(), area, canvas_w_, first, last);
        if (all) {
            first = 0;
            last = canvas_h_;
        } else {
            first += area_y_;
            last += area_y_;
        }
        // 0xAARRGGBB to the canvas's bytes R, G, B, A.
        for (size_t i = static_cast<size_t>(first) * canvas_w_;
             i < static_cast<size_t>(last) * canvas_w_; ++i) {
            const uint32_t p = frame_[i];
            rgba_[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        }
        if (first < last)
            page_put_rows(reinterpret_cast<const uint8_t*>(rgba_.data()), canvas_w_, first, last);
    }

    void poll_events() override {
        page_yield();
        // A paused run waits here until the pause ends (a key ends it too).
        // (A canvas resized meanwhile is drawn again at once.)
        while (paused_ && !input_arrived() && !ended_) {
            if (need_present_) present();
            page_wait(-1);
        }
    }

    void wait_events(int timeout_ms) override { page_wait(timeout_ms); }

    int idle_timeout_ms() override {
        if (!blinking()) return -1;
        const uint64_t now = now_ns();
        return wait_ms((now / BLINK_PHASE_NS + 1) * BLINK_PHASE_NS, now);
    }

  private:
    static bool blinking() {
        const display_state& d = display();
        return d.mode == MODE_TEXT && d.cursor_visible;
    }
    static bool cursor_shown(uint64_t now) { return blinking() && (now / BLINK_PHASE_NS) % 2 == 0; }

    // The largest 4:3 rectangle of the canvas, centred.
    void fit() {
        if (int64_t{canvas_w_} * SHOWN_H <= int64_t{canvas_h_} * SHOWN_W) {
            area_w_ = canvas_w_;
            area_h_ = static_cast<int>(int64_t{canvas_w_} * SHOWN_H / SHOWN_W);
        } else {
            area_h_ = canvas_h_;
            area_w_ = static_cast<int>(int64_t{canvas_h_} * SHOWN_W / SHOWN_H);
        }
        area_x_ = (canvas_w_ - area_w_) / 2;
        area_y_ = (canvas_h_ - area_h_) / 2;
    }

    // The screen as 0xFFRRGGBB pixels with the cursor, and which rows differ from what the
    // canvas shows.
    bool render_source(bool all) {
        const display_state& d = display();
        display_render_rgb(d, rgb_.data());
        const uint8_t* p = rgb_.data();
        for (size_t i = 0; i < src_.size(); ++i, p += 3)
            src_[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        if (shown_cursor_) draw_cursor();
        bool any = false;
        for (int y = 0; y < SCREEN_H; ++y) {
            const size_t at = static_cast<size_t>(y) * SCREEN_W;
            const bool differs =
                all || std::memcmp(&src_[at], &shown_[at], SCREEN_W * sizeof(uint32_t)) != 0;
            dirty_[static_cast<size_t>(y)] = differs ? 1 : 0;
            any = any || differs;
        }
        shown_.swap(src_);
        return any;
    }

    void draw_cursor() {
        const display_state& d = display();
        const int row = d.cursor_row - 1;
        const int col = d.cursor_col - 1;
        if (row < 0 || row >= TEXT_ROWS || col < 0 || col >= TEXT_COLS) return;
        const uint32_t c = STANDARD_PALETTE[d.cells[row][col].attr & 0x0F];
        const uint32_t pixel = 0xFF000000u | uint32_t{scale6(c & 0x3F)} << 16 |
                               uint32_t{scale6((c >> 8) & 0x3F)} << 8 | scale6((c >> 16) & 0x3F);
        for (int line = CURSOR_FIRST_LINE; line <= CURSOR_LAST_LINE; ++line) {
            uint32_t* q = &src_[static_cast<size_t>(row * CELL_H + line) * SCREEN_W +
                                static_cast<size_t>(col * CELL_W)];
            for (int x = 0; x < CELL_W; ++x) q[x] = pixel;
        }
    }

    int canvas_w_ = SHOWN_W, canvas_h_ = SHOWN_H;
    int area_x_ = 0, area_y_ = 0, area_w_ = SHOWN_W, area_h_ = SHOWN_H;
    sharp_scaler scaler_;
    std::vector<uint32_t> frame_;  // the canvas's picture, 0xAARRGGBB
    std::vector<uint32_t> rgba_;   // the same as the canvas takes it
    std::vector<uint8_t> rgb_ = std::vector<uint8_t>(size_t{SCREEN_W} * SCREEN_H * 3);
    std::vector<uint32_t> src_ = std::vector<uint32_t>(size_t{SCREEN_W} * SCREEN_H);
    std::vector<uint32_t> shown_ = std::vector<uint32_t>(size_t{SCREEN_W} * SCREEN_H);
    std::vector<uint8_t> dirty_ = std::vector<uint8_t>(SCREEN_H);
    bool resized_ = true;
    bool need_present_ = true;
    bool paused_ = false;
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

// Around the display: tells the page what input the program waits for, and keeps the count of
// a run's key tests for the recorder.
class web_session final : public backend {
  public:
    explicit web_session(std::unique_ptr<web_display> display) : display_(std::move(display)) {}

    web_display& display() { return *display_; }
    key_recorder& recorder() { return recorder_; }

    void key_read_begins() override {
        recorder_.key_read_begins();
        display_->key_read_begins();
    }
    void wait_input(input_wait kind) override {
        recorder_.wait_begins();
        page_input_state(kind == input_wait::line ? 1 : 0);
        display_->wait_input(kind);
        recorder_.wait_ends();
        page_input_state(2);
    }
    void poll_input() override {
        recorder_.key_test();
        display_->poll_input();
    }
    void shutdown(int status) override { display_->shutdown(status); }
    void stderr_text(const char* text) override { display_->stderr_text(text); }

  private:
    std::unique_ptr<web_display> display_;
    key_recorder recorder_;
};

page_setup setup;
web_session* session = nullptr;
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
    if (!k.taken || session == nullptr) return k.taken ? 1 : 0;
    session->display().key(k, session->recorder());
    return 1;
}

// The canvas's size in its own pixels.
EMSCRIPTEN_KEEPALIVE void euler3d_resize(int width, int height) {
    canvas_width = width;
    canvas_height = height;
    if (session != nullptr) session->display().resize(width, height);
}

EMSCRIPTEN_KEEPALIVE void euler3d_pause(int paused) {
    if (session != nullptr) session->display().set_paused(paused != 0);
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
    last_link = link_fragment(setup, session != nullptr ? session->recorder().script() : "");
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
    if (setup.ok) {
        options.keys = parse_key_script(setup.script).keys;
        if (setup.pace >= 0) options.pace = setup.pace;
    }
    trace_set_sink(&trajectory);
    session = new web_session(std::make_unique<web_display>(options));  // lives with the page
    session->display().resize(canvas_width, canvas_height);
    display_reset();
    console_reset();
    machine_set_backend(session);
    machine_exit(euler3d_main());
}
