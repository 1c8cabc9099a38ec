// What the displays a person sits at (the window, the terminal) share: the script's keys typed
// first, the pace of a run, the copy of the console's standard error, and the loop that shows
// the screen when it changed and takes the display's input. Each display supplies only how it
// presents the screen and how it waits for and takes its events.
#pragma once

#include <cstdint>
#include <string>

#include "host/backends.h"
#include "host/key_feed.h"
#include "host/pace.h"
#include "host/stderr_fold.h"
#include "machine/backend.h"

class interactive_display : public backend {
  public:
    explicit interactive_display(const display_options& options);

    void key_read_begins() final;
    void wait_input(input_wait kind) final;
    void poll_input() final;
    void stderr_text(const char* text) final;

  protected:
    // During a run the display's input is looked at at most this often.
    static constexpr uint64_t PUMP_INTERVAL_NS = 4000000;

    // --- What each display supplies ---
    // Shows the screen if it differs from what the display shows (the text cursor's blinking
    // included), as a key read begins and while the program waits for input.
    virtual void present_if_changed() = 0;
    // During a run: whether the screen should be shown now (it changed, and the display's own
    // rate allows it), and when a changed screen may be shown next (UINT64_MAX when unchanged).
    virtual bool present_due(uint64_t now) = 0;
    virtual uint64_t next_present_at() = 0;
    virtual void present() = 0;
    // Takes what the display has received, without waiting.
    virtual void poll_events() = 0;
    // Waits at most timeout_ms (-1: without limit) until the display receives something, and
    // takes it.
    virtual void wait_events(int timeout_ms) = 0;
    // How long a wait for input may last before the display has something to do of its own
    // (the text cursor blinks); -1: no limit.
    virtual int idle_timeout_ms() { return -1; }

    // --- For the displays ---
    // The break key (Ctrl-C, a closed window, a terminal that has gone).
    void push_break();
    // Whether a key or the break has come since the program last looked.
    bool input_arrived() const;
    // Writes the count of a repeated message where the console's standard error is copied.
    void flush_stderr();
    // Whether the console's standard error is copied to the process's stderr (not where that
    // is the terminal the screen is drawn on, which it would tear).
    void set_copy_stderr(bool copy) { copy_stderr_ = copy; }
    // The latest text the program wrote to its standard error, without carriage returns.
    const std::string& last_stderr() const { return last_stderr_; }
    // A time in nanoseconds as a wait in whole milliseconds from now, rounded up.
    static int wait_ms(uint64_t until, uint64_t now);

  private:
    // Waits until due for a paced run: takes the display's input and shows the screen at its
    // rate meanwhile, and returns early when a key or the break has come.
    void wait_paced(uint64_t due);

    key_feed feed_;
    step_pacer pacer_;
    stderr_fold fold_;
    bool copy_stderr_ = true;
    bool break_pushed_ = false;
    uint64_t last_pump_ = 0;
    std::string last_stderr_;
};
