// The loop the window and the terminal share.
#include "host/interactive.h"

#include <algorithm>

#include "host/clock.h"
#include "machine/console.h"

interactive_display::interactive_display(const display_options& options)
    : feed_(options.keys), pacer_(options.pace) {}

void interactive_display::key_read_begins() {
    feed_.restart_count();
    pacer_.restart();
    flush_stderr();
    present_if_changed();
}

void interactive_display::wait_input(input_wait) {
    pacer_.restart();
    flush_stderr();
    // The script's keys come first, as fast as the program takes them.
    if (feed_.type_at_wait()) return;
    for (;;) {
        present_if_changed();
        if (input_arrived()) return;
        wait_events(idle_timeout_ms());
    }
}

void interactive_display::poll_input() {
    feed_.key_test();
    if (pacer_.paced()) {
        const uint64_t due = pacer_.due_after_test(now_ns());
        if (due != 0) {
            wait_paced(due);
            return;
        }
    }
    const uint64_t now = coarse_now_ns();
    if (now - last_pump_ < PUMP_INTERVAL_NS) return;
    last_pump_ = now;
    poll_events();
    if (present_due(now_ns())) present();
}

void interactive_display::wait_paced(uint64_t due) {
    for (;;) {
        poll_events();
        last_pump_ = coarse_now_ns();
        if (input_arrived()) return;
        uint64_t now = now_ns();
        if (present_due(now)) {
            present();
            now = now_ns();
        }
        if (now >= due) return;
        wait_events(wait_ms(std::min(due, next_present_at()), now));
    }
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
}

bool interactive_display::input_arrived() const {
    return kbd_has_key() || break_pushed_;
}

void interactive_display::flush_stderr() {
    if (copy_stderr_) write_stderr(fold_.flush());
}

int interactive_display::wait_ms(uint64_t until, uint64_t now) {
    constexpr uint64_t MS = 1000000;
    return until > now ? static_cast<int>(std::min<uint64_t>((until - now + MS - 1) / MS, 1 << 30))
                       : 0;
}
