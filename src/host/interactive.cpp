// The loop the window and the terminal share.
#include "host/interactive.h"

#include "host/printable.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/clock.h"
#include "host/explore/fit.h"
#include "host/explore/start_over.h"
#include "host/snapshot.h"
#include "machine/console.h"
#include "machine/display.h"

// Serves the program's three calls on its display: the start of a key read, a wait for input, and
// each key test of a run. A wait alternates between showing the screen and taking events until a
// key or the break has come. Key tests do the same work in passing, at most once per pump
// interval, or sleep until the next step is due when the run is paced. Pause and start-over
// requests are flags that these loops look at after taking events.
interactive_display::interactive_display(const display_options& options)
    : feed_(options.keys), pacer_(options.pace) {}

void interactive_display::key_read_begins() {
    feed_.restart_count();
    pacer_.restart();
    flush_stderr();
    present_if_changed();
}

void interactive_display::wait_input(input_wait kind) {
    pacer_.restart();
    flush_stderr();
    // The script's keys come first, as fast as the program takes them.
    if (feed_.type_at_wait()) return;
    // Keys that end a pause are not typed, so a pause here only holds on until one comes.
    waiting_for_key_ = kind == input_wait::key;
    for (;;) {
        start_over_if_asked();
        // Shown before the input test, so a key already queued does not hide what the program has
        // just drawn.
        present_if_changed();
        if (input_arrived()) break;
        wait_events_or_notice(idle_timeout_ms());
    }
    waiting_for_key_ = false;
}

void interactive_display::fit_now() {
    std::string note;
    // The keys go into the keyboard queue, so the wait loop finds them there as if they had been
    // typed.
    const std::vector<script_key> keys = fit_keys_now(waiting_for_key_, note);
    for (const script_key& key : keys) type_script_key(key);
    show_notice(note, NOTE_NS);
}

void interactive_display::start_over_if_asked() {
    if (!start_over_asked_) return;
    // Cleared first: start_over_now throws, and a request left set would start the program over
    // again at the next check.
    start_over_asked_ = false;
    show_notice("started over: the settings kept, the formulas open (f)", NOTE_NS);
    start_over_now();
}

void interactive_display::poll_input() {
    // Counted ahead of the early returns below, so a {during N} key depends on the number of tests
    // and not on time.
    feed_.key_test();
    if (pacer_.paced()) {
        const uint64_t due = pacer_.due_after_test(now_ns());
        if (due != 0) {
            wait_paced(due);
            return;
        }
    }
    const uint64_t now = coarse_now_ns();
    // At 4,000,000 ns this lets at most 250 looks a second through; the other tests cost only a
    // coarse clock reading.
    if (now - last_pump_ < PUMP_INTERVAL_NS) return;
    last_pump_ = now;
    poll_events();
    if (paused_) hold_while_paused();
    start_over_if_asked();
    expire_notice(now_ns());
    if (present_due(now_ns())) present();
}

void interactive_display::wait_paced(uint64_t due) {
    for (;;) {
        poll_events();
        last_pump_ = coarse_now_ns();
        start_over_if_asked();
        if (paused_) {
            // The steps due before the pause are not made up afterwards.
            hold_while_paused();
            return;
        }
        // A key ends the wait before the step is due, so the program sees it at once even at a
        // slow pace.
        if (input_arrived()) return;
        uint64_t now = now_ns();
        if (present_due(now)) {
            present();
            // Presenting takes time, so the clock is read again before the comparison with due.
            now = now_ns();
        }
        if (now >= due) return;
        // UINT64_MAX stands for no deadline and so drops out of the minimum.
        const uint64_t until = std::min({due, next_present_at(), expire_notice(now)});
        wait_events(wait_ms(until, now));
    }
}

void interactive_display::hold_while_paused() {
    while (paused_) {
        present_if_changed();
        wait_events_or_notice(idle_timeout_ms());
    }
    // Without this the pacer would count the pause as time to catch up.
    pacer_.restart();
    last_pump_ = coarse_now_ns();
}

void interactive_display::wait_events_or_notice(int timeout_ms) {
    const uint64_t now = now_ns();
    const uint64_t until = expire_notice(now);
    if (until != UINT64_MAX) {
        const int notice_ms = wait_ms(until, now);
        // The sign is tested first because -1 means no limit: std::min(-1, 1500) would give -1 and
        // the notice would outstay its time.
        timeout_ms = timeout_ms < 0 ? notice_ms : std::min(timeout_ms, notice_ms);
    }
    wait_events(timeout_ms);
    expire_notice(now_ns());
}

void interactive_display::press_pause() {
    paused_ = !paused_;
    pause_changed();
}

bool interactive_display::key_goes_on() {
    if (!paused_) return true;
    paused_ = false;
    pause_changed();
    return false;
}

void interactive_display::save_picture(int width) {
    // The lower bound of 4 keeps the height at 3 or more; a width of 1024 gives 768.
    width = std::clamp(width, 4, SNAPSHOT_MAX_SIDE);
    char stamp[64];
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    strftime(stamp, sizeof stamp, "euler3d-%Y%m%d-%H%M%S", &local);
    // A second picture within the same second gets a number of its own.
    std::string name = std::string(stamp) + ".png";
    for (int n = 2; access(name.c_str(), F_OK) == 0 && n < 1000; ++n)
        name = std::string(stamp) + "-" + std::to_string(n) + ".png";
    std::string error;
    const bool saved = write_png_snapshot(display(), width, width * 3 / 4, name, error);
    if (copy_stderr_) {
        if (saved)
            std::fprintf(stderr, "euler3d: the screen was saved as %s\n", name.c_str());
        else
            std::fprintf(stderr, "euler3d: cannot save the screen as %s: %s\n", name.c_str(),
                         error.c_str());
        std::fflush(stderr);
    }
    show_notice(saved ? "saved " + name : error);
}

void interactive_display::show_notice(std::string text, uint64_t for_ns) {
    notice_ = std::move(text);
    notice_until_ = now_ns() + for_ns;
    notice_changed();
}

// Returns a deadline the callers can put straight into a minimum, and calls notice_changed only
// when it really clears a notice.
uint64_t interactive_display::expire_notice(uint64_t now) {
    if (notice_.empty()) return UINT64_MAX;
    if (now < notice_until_) return notice_until_;
    notice_.clear();
    notice_changed();
    return UINT64_MAX;
}

void interactive_display::host_note(const char* text) {
    if (copy_stderr_) write_stderr("euler3d: " + printable(text) + "\n");
    show_notice(text, NOTE_NS);
}

void interactive_display::stderr_text(const char* text) {
    std::string copy;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != '\r') copy.push_back(*p);
    if (copy_stderr_) write_stderr(fold_.message(text));
    // Only the latest text matters for the message shown again at the end; keep it short.
    last_stderr_ = std::move(copy);
}

void interactive_display::push_break() {
    kbd_push_break();
    break_pushed_ = true;
    // The break ends a pause too, as Ctrl-Break did.
    if (paused_) {
        paused_ = false;
        pause_changed();
    }
}

bool interactive_display::input_arrived() const {
    return kbd_has_key() || break_pushed_;
}

void interactive_display::flush_stderr() {
    if (copy_stderr_) write_stderr(fold_.flush());
}

int interactive_display::wait_ms(uint64_t until, uint64_t now) {
    constexpr uint64_t MS = 1000000;
    // Rounded up, so 1.2 ms left waits 2 ms; rounding down would turn the last fraction into waits
    // of 0 and a busy loop. The cap keeps the result within an int.
    return until > now ? static_cast<int>(std::min<uint64_t>((until - now + MS - 1) / MS, 1 << 30))
                       : 0;
}
