// What the displays a person sits at (the window, the terminal) share: the script's keys typed
// first, the pace of a run, the copy of the console's standard error, the loop that shows the
// screen when it changed and takes the display's input, the Pause key, the picture of the
// screen saved on a key and the short notice that says so. Each display supplies only how it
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
    // The host's notes: the notice (the window's title, the terminal's bottom line) for
    // NOTE_NS, and a line on stderr where it is copied.
    void host_note(const char* text) final;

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
    // The pause began or ended, or the notice changed: the display shows it (the window in its
    // title, the terminal on its bottom line).
    virtual void pause_changed() {}
    virtual void notice_changed() {}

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
    // Whether the script's keys have all been typed (the keyboard carries on alone).
    bool script_used_up() const { return feed_.used_up(); }
    // The latest text the program wrote to its standard error, without carriage returns.
    const std::string& last_stderr() const { return last_stderr_; }
    // A time in nanoseconds as a wait in whole milliseconds from now, rounded up.
    static int wait_ms(uint64_t until, uint64_t now);

    // F2: the program starts over with its settings and open formulas, as soon as the display
    // hands the program its input again.
    void ask_start_over() { start_over_asked_ = true; }
    // F3: types the w command with half-widths that fit the current settings' run, when the
    // program waits for a key (the menu or "Press Enter"); a notice says what it did.
    void fit_now();

    // The Pause key, as on an old PC: the machine holds still, the screen stays and the program
    // sees no key, until the next key, which only ends the pause. A second Pause ends it too.
    void press_pause();
    bool paused() const { return paused_; }
    // A key typed on the display: false when it ended a pause, and is then not typed.
    bool key_goes_on();
    // The process was stopped and goes on (a suspended terminal): the pace does not rush to
    // make up for the time.
    void restart_pace() { pacer_.restart(); }

    // Saves the screen as euler3d-YYYYMMDD-HHMMSS.png in the current folder, at width x
    // width * 3 / 4 (the 4:3 shape), complete or not at all; the notice and, where the
    // console's standard error is copied, a line on stderr say how it went.
    void save_picture(int width);
    // A short message of the display's own, shown for NOTICE_NS; empty when there is none.
    static constexpr uint64_t NOTICE_NS = 2000000000;
    static constexpr uint64_t NOTE_NS = 10000000000;
    void show_notice(std::string text, uint64_t for_ns = NOTICE_NS);
    const std::string& notice() const { return notice_; }
    // Takes the notice away once its time is up; the time in nanoseconds when it goes
    // (UINT64_MAX without a notice).
    uint64_t expire_notice(uint64_t now);

  private:
    // Waits until due for a paced run: takes the display's input and shows the screen at its
    // rate meanwhile, and returns early when a key or the break has come.
    void wait_paced(uint64_t due);
    // Waits while paused: the display goes on showing the screen and taking its input.
    void hold_while_paused();
    // A wait for the display's events of at most timeout_ms (-1: no limit), cut short where
    // the notice ends.
    void wait_events_or_notice(int timeout_ms);

    key_feed feed_;
    step_pacer pacer_;
    stderr_fold fold_;
    bool copy_stderr_ = true;
    bool break_pushed_ = false;
    bool paused_ = false;
    bool start_over_asked_ = false;
    bool waiting_for_key_ = false;  // in wait_input for a key read
    // Starts over when asked (throws through the program).
    void start_over_if_asked();
    uint64_t last_pump_ = 0;
    std::string last_stderr_;
    std::string notice_;
    uint64_t notice_until_ = 0;
};
