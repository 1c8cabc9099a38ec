// The terminal backend: the emulated screen drawn in the terminal the program was started in,
// keys read from it. Text mode is drawn as the 80 x 25 character cells in their colours, graphics
// mode as a picture (sixel, kitty or iTerm2 images where the terminal shows them, otherwise
// coloured block symbols).
#include <chafa.h>
#include <termkey.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/backends.h"
#include "host/clock.h"
#include "host/fault_place.h"
#include "host/interactive.h"
#include "host/printable.h"
#include "host/term/keys.h"
#include "host/term/screen.h"
#include "host/term/tty.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/process.h"

namespace {

constexpr uint64_t MS = 1000000;  // nanoseconds
// During a run a picture is drawn at most this often, and never more often than it leaves the
// run three quarters of the time.
constexpr uint64_t MIN_PICTURE_INTERVAL = 100 * MS;
constexpr uint64_t PICTURE_COST_SHARE = 4;
// How long the terminal may take to answer the start-up questions.
constexpr int QUERY_TIMEOUT_MS = 500;
// The largest sixel picture of a terminal that does not say (xterm's default).
constexpr int DEFAULT_SIXEL_MAX = 1000;
// The width of a picture saved with Alt+S (at 4:3).
constexpr int PICTURE_WIDTH = 1280;

// What the terminal said about itself at start-up.
struct terminal_answers {
    bool attributes = false;  // it answered the primary device attributes
    bool sixel = false;       // ... with sixel graphics among them
    int cell_w = 0, cell_h = 0;
    // The largest sixel picture it shows, in pixels.
    bool sixel_max_said = false;
    int sixel_max_w = DEFAULT_SIXEL_MAX, sixel_max_h = DEFAULT_SIXEL_MAX;
};

// Parses the numbers of a control sequence starting at s[i] after its introducer, up to the
// final byte; returns the index of the final byte, or npos when the sequence is incomplete.
size_t parse_params(const std::string& s, size_t i, int* params, int& count, int max) {
    count = 0;
    int value = 0;
    bool have = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), 1000000);
            have = true;
        } else if (c == ';') {
            if (count < max) params[count++] = have ? value : 0;
            value = 0;
            have = false;
        } else {
            if (have && count < max) params[count++] = value;
            return i;
        }
    }
    return std::string::npos;
}

// Takes the answers to "ESC [ 16 t" (cell size), "ESC [ ? 2 ; 4 ; 0 S" and "ESC [ ? 2 ; 1 ; 0 S"
// (the largest sixel picture the terminal takes, and the largest it shows now) and "ESC [ c"
// (primary device attributes) out of what the terminal sent; what is left is typed input.
void take_answers(std::string& input, terminal_answers& answers) {
    for (size_t i = 0; (i = input.find("\033[", i)) != std::string::npos;) {
        int params[16];
        int count = 0;
        if (i + 2 < input.size() && input[i + 2] == '?') {
            const size_t end = parse_params(input, i + 3, params, count, 16);
            if (end != std::string::npos && input[end] == 'c') {
                answers.attributes = true;
                for (int k = 1; k < count; ++k)
                    if (params[k] == 4) answers.sixel = true;
                input.erase(i, end + 1 - i);
                continue;
            }
            // ESC [ ? 2 ; status ; width ; height S, status 0 for success. Of the two answers the
            // larger counts: what the terminal shows now depends on the size of its window then.
            if (end != std::string::npos && input[end] == 'S' && count >= 2 && params[0] == 2) {
                if (params[1] == 0 && count == 4 && params[2] > 0 && params[3] > 0) {
                    const bool first = !answers.sixel_max_said;
                    answers.sixel_max_said = true;
                    answers.sixel_max_w =
                        first ? params[2] : std::max(answers.sixel_max_w, params[2]);
                    answers.sixel_max_h =
                        first ? params[3] : std::max(answers.sixel_max_h, params[3]);
                }
                input.erase(i, end + 1 - i);
                continue;
            }
        } else {
            const size_t end = parse_params(input, i + 2, params, count, 16);
            if (end != std::string::npos && input[end] == 't' && count == 3 && params[0] == 6) {
                answers.cell_h = params[1];
                answers.cell_w = params[2];
                input.erase(i, end + 1 - i);
                continue;
            }
        }
        i += 2;
    }
}

class terminal_backend final : public interactive_display {
  public:
    explicit terminal_backend(const display_options& options) : interactive_display(options) {}
    terminal_backend(const terminal_backend&) = delete;
    terminal_backend& operator=(const terminal_backend&) = delete;
    ~terminal_backend() override {
        if (keys_ != nullptr) termkey_destroy(keys_);
    }

    bool open(std::string& error) {
        if (!tty_enter(error)) return false;
        const char* term = std::getenv("TERM");
        keys_ = termkey_new_abstract(
            term != nullptr && *term != '\0' ? term : "xterm",
            TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOTERMIOS);
        if (keys_ == nullptr) {
            tty_restore();
            error = "cannot decode the terminal's keys";
            return false;
        }
        termkey_set_canonflags(keys_, termkey_get_canonflags(keys_) | TERMKEY_CANON_DELBS);
        stderr_is_tty_ = ::isatty(2) != 0;
        // Written on the terminal the screen is drawn on it would tear the screen.
        set_copy_stderr(!stderr_is_tty_);
        depth_ = detect_term_colors();

        std::string input;
        ask_terminal(input);
        setup_pictures();
        size_ = measured_size();
        feed(input.data(), input.size());
        present();
        return true;
    }

    void shutdown(int status) override {
        flush_stderr();
        tty_restore();
        // The screen the message was written on is gone: show it once more.
        const char* message = machine_exit_message();
        if (message == nullptr) return;
        // A fault's message came on the standard error; when that is no terminal (it has the
        // message already), the terminal gets it on the standard output.
        const bool on_stderr = last_stderr().find(message) != std::string::npos;
        std::FILE* to = on_stderr && stderr_is_tty_ ? stderr : stdout;
        std::fflush(stdout);
        std::fprintf(to, "%s\n", message);
        std::fflush(to);
        // Where a fault came from, after its message.
        write_stderr(fault_place_line(status));
    }

  private:
    void present_if_changed() override {
        take_signals();
        if (resized_ || full_ || notice_dirty_ || display().generation != shown_generation_)
            present();
    }

    bool stale() const { return resized_ || display().generation != shown_generation_; }

    bool present_due(uint64_t now) override {
        return resized_ || notice_dirty_ || (stale() && now - last_picture_ >= picture_interval_);
    }

    uint64_t next_present_at() override {
        if (notice_dirty_) return 0;
        return stale() ? last_picture_ + picture_interval_ : UINT64_MAX;
    }

    void poll_events() override {
        char buf[4096];
        long n = 0;
        while ((n = tty_read(buf, sizeof buf, 0)) > 0) feed(buf, static_cast<size_t>(n));
        if (n < 0) push_break();
        force_pending_key();
        take_signals();
    }

    // A resize, or the process stopped and gone on: after a stop the terminal shows what the
    // shell left, so everything is drawn again, and the run does not rush to make up the time.
    void take_signals() {
        if (tty_take_resize()) resized_ = true;
        if (tty_take_continued()) {
            resized_ = true;
            cursor_on_ = true;  // unknown: hidden at the next paint
            restart_pace();
        }
    }

    // Ctrl-Z: stops here until the job goes on.
    void suspend() {
        tty_suspend();
        take_signals();
    }

    void notice_changed() override { notice_dirty_ = true; }

    // The notice on the terminal's bottom line, where that is outside the screen's area; else
    // in the terminal's title (which the terminal keeps and gives back at the end).
    void paint_notice(std::string& out) {
        notice_dirty_ = false;
        const int row = size_.rows - 1;
        if (area_bottom_ > row) {
            out += "\033]2;";
            out += printable(notice().empty() ? "euler3d" : "euler3d: " + notice());
            out += "\007";
            return;
        }
        move_to(out, row, 0);
        out += "\033[0m\033[2K";
        out += notice().substr(0, static_cast<size_t>(std::max(size_.cols - 1, 0)));
    }

    // A key sequence cut short (a lone Esc, or one still arriving) ends the wait when its time
    // to complete is up.
    void wait_events(int timeout_ms) override {
        if (pending_since_ != 0) {
            const uint64_t deadline =
                pending_since_ + static_cast<uint64_t>(termkey_get_waittime(keys_)) * MS;
            const int pending_ms = wait_ms(deadline, now_ns());
            timeout_ms = timeout_ms < 0 ? pending_ms : std::min(timeout_ms, pending_ms);
        }
        char buf[4096];
        const long n = tty_read(buf, sizeof buf, timeout_ms);
        if (n < 0) {
            // The terminal has gone: nothing will be typed any more.
            push_break();
            return;
        }
        if (n > 0)
            feed(buf, static_cast<size_t>(n));
        else
            force_pending_key();
        take_signals();
    }

    void deliver(const TermKeyKey& key) {
        const mapped_key m = map_terminal_key(key);
        if (m.is_break) {
            push_break();
            return;
        }
        if (m.is_suspend) {
            suspend();
            return;
        }
        if (m.is_save) {
            save_picture(PICTURE_WIDTH);
            return;
        }
        if (m.is_start_over) {
            ask_start_over();
            return;
        }
        if (m.is_fit) {
            fit_now();
            return;
        }
        for (uint8_t i = 0; i < m.count; ++i) kbd_push(m.bytes[i]);
    }

    void drain_keys() {
        TermKeyKey key;
        TermKeyResult r;
        while ((r = termkey_getkey(keys_, &key)) == TERMKEY_RES_KEY) deliver(key);
        // A sequence cut short (a lone Esc, or one still arriving) waits a moment for the rest.
        if (r == TERMKEY_RES_AGAIN) {
            if (pending_since_ == 0) pending_since_ = now_ns();
        } else {
            pending_since_ = 0;
        }
    }

    void force_pending_key() {
        if (pending_since_ == 0) return;
        if ((now_ns() - pending_since_) / MS < static_cast<uint64_t>(termkey_get_waittime(keys_)))
            return;
        TermKeyKey key;
        while (termkey_getkey_force(keys_, &key) == TERMKEY_RES_KEY) deliver(key);
        pending_since_ = 0;
    }

    void feed(const char* data, size_t size) {
        while (size > 0) {
            size_t took = termkey_push_bytes(keys_, data, size);
            if (took == 0) {
                drain_keys();
                took = termkey_push_bytes(keys_, data, size);
                if (took == 0) break;
            }
            data += took;
            size -= took;
        }
        drain_keys();
    }

    // Asks for the cell size, the largest sixel picture and the device attributes; whatever
    // else arrives meanwhile is input. The terminals answer in order, the attributes last.
    // xterm answers the sixel questions only with all three numbers (the value 0 unused).
    void ask_terminal(std::string& input) {
        tty_write(std::string("\033[16t\033[?2;4;0S\033[?2;1;0S\033[c"));
        const uint64_t deadline = now_ns() + QUERY_TIMEOUT_MS * MS;
        for (;;) {
            const uint64_t now = now_ns();
            if (now >= deadline) break;
            char buf[1024];
            const long n = tty_read(buf, sizeof buf, static_cast<int>((deadline - now) / MS) + 1);
            if (n < 0) break;
            input.append(buf, static_cast<size_t>(n));
            take_answers(input, answers_);
            if (answers_.attributes) break;
        }
    }

    void setup_pictures() {
        ChafaTermDb* db = chafa_term_db_get_default();
        gchar** envp = g_get_environ();
        ChafaTermInfo* info = chafa_term_db_detect(db, envp);
        g_strfreev(envp);
        // Inside tmux or screen the outer terminal's variables say nothing of what shows images.
        const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
        ChafaPixelMode mode = CHAFA_PIXEL_MODE_SYMBOLS;
        if (!multiplexed &&
            chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
            mode = CHAFA_PIXEL_MODE_KITTY;
        else if (!multiplexed && chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
            mode = CHAFA_PIXEL_MODE_ITERM2;
        else if (answers_.attributes
                     ? answers_.sixel
                     : !multiplexed && chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
            mode = CHAFA_PIXEL_MODE_SIXELS;
        // chafa's own guess may lack the sequences of the mode chosen, and would print nothing.
        ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
        chafa_term_info_supplement(info, fallback);
        chafa_term_info_unref(fallback);
        // A picture of symbols is small work; threads would only add their own cost to it.
        if (mode == CHAFA_PIXEL_MODE_SYMBOLS) chafa_set_n_threads(1);
        pictures_.setup(info, mode, depth_);
        chafa_term_info_unref(info);
    }

    tty_size measured_size() const {
        tty_size s = tty_get_size();
        if ((s.cell_w <= 0 || s.cell_h <= 0) && answers_.cell_w > 0 && answers_.cell_h > 0) {
            s.cell_w = answers_.cell_w;
            s.cell_h = answers_.cell_h;
        }
        return s;
    }

    void show_cursor(std::string& out, bool on) {
        if (on == cursor_on_) return;
        out += on ? "\033[?25h" : "\033[?25l";
        cursor_on_ = on;
    }

    // The request to enlarge a terminal smaller than the text screen.
    void paint_too_small(std::string& out) {
        char now[48];
        std::snprintf(now, sizeof now, "(it has %d x %d).", size_.cols, size_.rows);
        const std::string lines[] = {"euler3d needs a terminal of", "at least 80 x 25 characters",
                                     now, "Please make it larger."};
        out += "\033[0m\033[2J";
        int row = 0;
        for (const std::string& line : lines) {
            if (row >= size_.rows) break;
            move_to(out, row++, 0);
            out += line.substr(0, static_cast<size_t>(std::max(size_.cols, 0)));
        }
    }

    // Where the picture of the graphics screen goes. A picture in pixels that reached the
    // bottom row would scroll the screen, and a sixel picture larger than the terminal takes
    // is not shown at all. Symbols take at least a cell for each text cell, so that the text can
    // be read.
    picture_fit picture_area() const {
        if (pictures_.pixel_mode() == CHAFA_PIXEL_MODE_SYMBOLS)
            return fit_picture(size_.cols, size_.rows, size_.cell_w, size_.cell_h, TEXT_COLS,
                               TEXT_ROWS);
        int cols = size_.cols, rows = size_.rows - 1;
        if (pictures_.pixel_mode() == CHAFA_PIXEL_MODE_SIXELS) {
            const int cell_w = size_.cell_w > 0 ? size_.cell_w : picture_painter::DEFAULT_CELL_W;
            const int cell_h = size_.cell_h > 0 ? size_.cell_h : picture_painter::DEFAULT_CELL_H;
            // Sixels come in bands of 6 pixel rows: the last band may reach 5 rows further.
            cols = std::clamp(answers_.sixel_max_w / cell_w, 1, cols);
            rows = std::clamp((answers_.sixel_max_h - 5) / cell_h, 1, rows);
        }
        picture_fit fit = fit_picture(cols, rows, size_.cell_w, size_.cell_h);
        fit.left += (size_.cols - cols) / 2;
        fit.top += (size_.rows - 1 - rows) / 2;
        return fit;
    }

    void present() {
        const display_state& d = display();
        if (resized_) {
            resized_ = false;
            size_ = measured_size();
            full_ = true;
        }
        std::string out;
        show_cursor(out, false);
        const bool too_small = size_.cols < TEXT_COLS || size_.rows < TEXT_ROWS;
        if (too_small) {
            if (!showing_small_ || full_) paint_too_small(out);
            showing_small_ = true;
            full_ = false;
            notice_dirty_ = false;
            shown_generation_ = d.generation;
            tty_write(out);
            return;
        }
        if (showing_small_ || d.mode != shown_mode_) full_ = true;
        showing_small_ = false;
        const bool changed = full_ || d.generation != shown_generation_;
        if (full_) {
            out += "\033[0m\033[2J";
            text_.invalidate();
            notice_dirty_ = !notice().empty();
        }
        if (d.mode == MODE_GRAPHICS) {
            if (changed) {
                const uint64_t start = now_ns();
                const picture_fit fit = picture_area();
                area_bottom_ = fit.top + fit.rows;
                pictures_.paint(d, fit, size_.cell_w, size_.cell_h, out);
                tty_write(out);
                out.clear();
                last_picture_ = now_ns();
                picture_interval_ =
                    std::max(MIN_PICTURE_INTERVAL, (last_picture_ - start) * PICTURE_COST_SHARE);
            }
            if (notice_dirty_) paint_notice(out);
        } else {
            const int top = (size_.rows - TEXT_ROWS) / 2;
            const int left = (size_.cols - TEXT_COLS) / 2;
            area_bottom_ = top + TEXT_ROWS;
            if (changed) text_.paint(d, depth_, top, left, out);
            if (notice_dirty_) paint_notice(out);
            if (d.cursor_visible && d.cursor_row >= 1 && d.cursor_row <= TEXT_ROWS &&
                d.cursor_col >= 1 && d.cursor_col <= TEXT_COLS) {
                move_to(out, top + d.cursor_row - 1, left + d.cursor_col - 1);
                show_cursor(out, true);
            }
        }
        tty_write(out);
        shown_generation_ = d.generation;
        shown_mode_ = d.mode;
        full_ = false;
    }

    TermKey* keys_ = nullptr;
    uint64_t pending_since_ = 0;  // when a cut-short key sequence began to wait, or 0
    bool stderr_is_tty_ = true;
    term_colors depth_ = term_colors::ansi16;
    terminal_answers answers_;
    tty_size size_{80, 25, 0, 0};
    text_painter text_;
    picture_painter pictures_;
    bool resized_ = false;
    bool full_ = true;
    bool notice_dirty_ = false;  // the bottom line is to show the notice, or no longer
    int area_bottom_ = 0;        // the first row below the screen's area
    bool showing_small_ = false;
    bool cursor_on_ = true;  // unknown at start: hide it at the first paint
    int16_t shown_mode_ = -1;
    uint64_t shown_generation_ = ~uint64_t{0};
    uint64_t last_picture_ = 0;
    uint64_t picture_interval_ = MIN_PICTURE_INTERVAL;
};

}  // namespace

bool terminal_reachable() {
    return ::isatty(0) != 0 && ::isatty(1) != 0;
}

std::unique_ptr<backend> make_terminal_backend(const display_options& options, std::string& error) {
    if (!terminal_reachable()) {
        error = "standard input and output are not a terminal";
        return nullptr;
    }
    auto b = std::make_unique<terminal_backend>(options);
    if (!b->open(error)) return nullptr;
    return b;
}
