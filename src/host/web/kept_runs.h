// The page's kept runs: the last KEPT_RUNS_MAX runs of the session, each with the settings it
// began with, its rows as values (not text) and how it ended. Memory stays bounded however long
// the session: at most KEPT_RUNS_MAX runs of at most 32767 rows of a few bytes. The trajectory
// file's text of one run or of all kept runs is written in chunks when it is asked for, the
// same rows as --trajectory writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "driver/setup.h"
#include "host/trajectory.h"
#include "machine/trace.h"

inline constexpr size_t KEPT_RUNS_MAX = 32;

enum class run_ending : uint8_t { running, finished, stopped, guard, no_step, fault };
// "running", "finished" (all N steps), "stopped" (a key or the break stopped it), "guard" (the
// divergence guard froze the point), "no step" (N below 1), "fault" (a fault ended the program).
const char* run_ending_name(run_ending ending);

struct kept_run {
    uint32_t id = 0;  // stable while the run is kept
    long number = 0;  // counts every run of the session from 1 (the file's run column)
    std::string formulas[3];
    int16_t steps = 0;  // N
    float step_h = 0;   // H
    float start[3] = {0, 0, 0};
    float half_widths[3] = {0, 0, 0};  // as the run used them (corrected where too small)
    char view = '1';
    std::string title;  // code page 437 bytes
    bool color = false;
    std::vector<trajectory_step> rows;
    run_ending ending = run_ending::running;
};

// What the store tells about its runs.
enum class run_event : uint8_t { begin, rows, end, dropped };
const char* run_event_name(run_event event);

class kept_runs final : public trace_sink {
  public:
    // record: the settings record the runs read (nullptr: only what the trace gives, the
    // formulas and H). listener hears every event but rows; rows_pending() says when those
    // arrived.
    using listener = std::function<void(uint32_t id, run_event event)>;
    explicit kept_runs(const ode_setup* record = nullptr, listener on_event = {});

    void run_begins() override;
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override;

    // The program waits for input, or ends (faulted: a fault, the break or lack of memory
    // ended it): the running run, if any, has ended, judged by its rows and the record's point.
    void program_waits();
    void program_ends(bool by_break);

    const std::deque<kept_run>& runs() const { return runs_; }
    const kept_run* find(uint32_t id) const;
    bool remove(uint32_t id);
    // How many runs were dropped to keep the last KEPT_RUNS_MAX.
    long dropped() const { return dropped_; }
    // The id of the running run, with rows not yet told (the page tells them once a frame);
    // 0 when there are none. Clears the mark.
    uint32_t take_rows_pending();

    // The trajectory file of one kept run (id) or of all (id 0), header first, in chunks.
    class csv_cursor {
      public:
        // Writes whole rows into out (room >= TRAJECTORY_ROW_MAX + the header) and gives their
        // length; 0 at the end.
        size_t next(char* out, size_t room);

      private:
        friend class kept_runs;
        csv_cursor(const kept_runs& store, uint32_t id) : store_(&store), id_(id) {}
        const kept_runs* store_;
        uint32_t id_;
        bool header_done_ = false;
        size_t run_ = 0;  // index into the store's runs
        size_t row_ = 0;
    };
    csv_cursor csv(uint32_t id) const { return csv_cursor(*this, id); }

    // The kept runs without their rows, as a JSON array of {id, number, formulas, steps, stepH,
    // start, halfWidths, view, title, color, rows, ending}: texts in UTF-8, each number the
    // float32 value exactly (its double's shortest decimal).
    std::string json() const;

  private:
    void end_running(run_ending ending);
    void tell(uint32_t id, run_event event) {
        if (on_event_) on_event_(id, event);
    }

    const ode_setup* record_;
    listener on_event_;
    std::deque<kept_run> runs_;
    kept_run* running_ = nullptr;  // the run that receives the rows
    uint32_t next_id_ = 1;
    long dropped_ = 0;
    bool rows_pending_ = false;
};
