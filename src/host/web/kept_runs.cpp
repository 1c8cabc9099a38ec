/*
 * Takes a trace of steps, groups it into runs and gives them out again as names, CSV chunks or
 * JSON. run_begins opens a run and points running_ at it, step_done appends rows to it, and
 * program_waits or program_ends closes it with an ending. Each of these changes the stored state
 * first and tells the listener afterwards. Rows alone raise no event: they set a mark that
 * take_rows_pending reads and clears.
 */
#include "host/web/kept_runs.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "machine/cp437.h"
#include "plot/plot.h"

const char* run_ending_name(run_ending ending) {
    switch (ending) {
        case run_ending::running:
            return "running";
        case run_ending::finished:
            return "finished";
        case run_ending::stopped:
            return "stopped";
        case run_ending::guard:
            return "guard";
        case run_ending::no_step:
            return "no step";
        case run_ending::fault:
            return "fault";
    }
    return "running";
}

const char* run_event_name(run_event event) {
    switch (event) {
        case run_event::begin:
            return "begin";
        case run_event::rows:
            return "rows";
        case run_event::end:
            return "end";
        case run_event::dropped:
            return "dropped";
    }
    return "begin";
}

// The record is kept as a pointer and read again as each run begins and when program_waits judges
// it, so it must outlive the store.
kept_runs::kept_runs(const ode_setup* record, listener on_event)
    : record_(record), on_event_(std::move(on_event)) {}

void kept_runs::run_begins() {
    // A run still open is closed first, while running_ points at it; otherwise it would keep the
    // ending "running", and the pop below could remove the run that running_ points at.
    if (running_ != nullptr) program_waits();
    // With 32 runs kept, the 33rd pushes out the oldest. The id is copied before the pop, and the
    // listener hears of it when find no longer gives that run.
    if (runs_.size() >= KEPT_RUNS_MAX) {
        const uint32_t old = runs_.front().id;
        runs_.pop_front();
        ++dropped_;
        tell(old, run_event::dropped);
    }
    kept_run run;
    run.id = next_id_++;
    run.number = trace_run_count;
    run.step_h = trace_current_run.step_h;
    for (int i = 0; i < 3; ++i)
        if (trace_current_run.formulas[i] != nullptr)
            run.formulas[i] = trace_current_run.formulas[i];
    if (record_ != nullptr) {
        const ode_setup& s = *record_;
        run.steps = s.steps;
        run.start[0] = s.x0;
        run.start[1] = s.y0;
        run.start[2] = s.z0;
        run.half_widths[0] = s.max_x;
        run.half_widths[1] = s.max_y;
        run.half_widths[2] = s.max_z;
        run.view = s.view;
        // The length is capped at TITLE_SIZE, so a title that fills its field without a
        // terminating zero is still read within bounds.
        run.title.assign(s.title, strnlen(s.title, TITLE_SIZE));
        run.color = s.color_on != 0;
        // One allocation for the whole run: the rows never take more than N.
        if (s.steps > 0) run.rows.reserve(static_cast<size_t>(s.steps));
    }
    runs_.push_back(std::move(run));
    running_ = &runs_.back();
    rows_pending_ = false;
    tell(running_->id, run_event::begin);
}

void kept_runs::step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) {
    // Steps that come with no open run, such as after the running one was removed, are ignored.
    if (running_ == nullptr) return;
    running_->rows.push_back(trajectory_step_of(x, y, z, has_pixel, px, py));
    rows_pending_ = true;
}

void kept_runs::end_running(run_ending ending) {
    // running_ and the mark are cleared before the listener is called, so no "rows" event follows
    // "end"; the end event also stands for rows not yet told.
    kept_run* run = running_;
    running_ = nullptr;
    rows_pending_ = false;
    run->ending = ending;
    tell(run->id, run_event::end);
}

void kept_runs::program_waits() {
    if (running_ == nullptr) return;
    const kept_run& run = *running_;
    run_ending ending = run_ending::stopped;
    // The order decides. N = 0 with no rows would also pass the test for finished, so no_step
    // comes first. With N = 100, 100 rows are finished even if the last point diverged; 40 rows
    // are guard if the record's point diverged, else stopped. Without a record it is always
    // stopped.
    if (record_ != nullptr && run.steps < 1)
        ending = run_ending::no_step;
    else if (record_ != nullptr && run.rows.size() == static_cast<size_t>(run.steps))
        ending = run_ending::finished;
    else if (record_ != nullptr && diverged(record_->x, record_->y, record_->z))
        ending = run_ending::guard;
    end_running(ending);
}

void kept_runs::program_ends(bool by_break) {
    if (running_ != nullptr) end_running(by_break ? run_ending::stopped : run_ending::fault);
}

const kept_run* kept_runs::find(uint32_t id) const {
    for (const kept_run& run : runs_)
        if (run.id == id) return &run;
    return nullptr;
}

bool kept_runs::remove(uint32_t id) {
    const auto at =
        std::find_if(runs_.begin(), runs_.end(), [id](const kept_run& r) { return r.id == id; });
    if (at == runs_.end()) return false;
    // Ids start at 1, so 0 matches no run in the search below.
    const uint32_t running = running_ != nullptr ? running_->id : 0;
    runs_.erase(at);
    // Erasing may move the others: the running run is found again (its rows go nowhere when it
    // was the one removed).
    running_ = nullptr;
    for (kept_run& run : runs_)
        if (run.id == running) running_ = &run;
    if (running_ == nullptr) rows_pending_ = false;
    return true;
}

uint32_t kept_runs::take_rows_pending() {
    // However many steps came since the last call, they give one id, once.
    if (!rows_pending_ || running_ == nullptr) return 0;
    rows_pending_ = false;
    return running_->id;
}

size_t kept_runs::csv_cursor::next(char* out, size_t room) {
    size_t used = 0;
    if (!header_done_) {
        const size_t n = std::strlen(TRAJECTORY_HEADER);
        // Asking for room for the header and one row lets the first chunk hold both. Too small a
        // buffer gives 0, the same as the end.
        if (room < n + TRAJECTORY_ROW_MAX) return 0;
        std::memcpy(out, TRAJECTORY_HEADER, n);
        used = n;
        header_done_ = true;
    }
    const std::deque<kept_run>& runs = store_->runs_;
    while (run_ < runs.size()) {
        const kept_run& run = runs[run_];
        // Id 0 takes every run; an id that is not kept skips them all, which leaves the header
        // alone as the text.
        if (id_ != 0 && run.id != id_) {
            ++run_;
            row_ = 0;
            continue;
        }
        while (row_ < run.rows.size()) {
            // Stops before a row that might not fit; run_ and row_ stay where they are, so the
            // next call goes on with this same row.
            if (room - used < TRAJECTORY_ROW_MAX) return used;
            used += format_trajectory_row(out + used, run.number, static_cast<long>(row_),
                                          run.step_h, run.rows[row_]);
            ++row_;
        }
        ++run_;
        row_ = 0;
    }
    return used;
}

namespace {

void put_text(std::string& out, const std::string& cp437) {
    out += '"';
    for (const char c : cp437) {
        const char32_t u = cp437_to_unicode(static_cast<uint8_t>(c));
        // Every code shows a character of U+0020 or above: only these two need escaping.
        if (u == U'"' || u == U'\\') out += '\\';
        out += utf8_encode(u);
    }
    out += '"';
}

void put_number(std::string& out, double v) {
    char text[40];
    // to_chars without a precision gives the shortest text that reads back as the same double, at
    // most 24 characters, so 40 are enough. A float 0.1 is widened first and comes out as
    // 0.10000000149011612.
    out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

void put_numbers(std::string& out, const float (&v)[3]) {
    out += '[';
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out += ',';
        put_number(out, v[i]);
    }
    out += ']';
}

}  // namespace

std::string kept_runs::json() const {
    std::string out = "[";
    for (const kept_run& run : runs_) {
        // Only the opening bracket is there before the first run, so a length above 1 means a
        // comma is due.
        if (out.size() > 1) out += ',';
        out += "{\"id\":";
        put_number(out, run.id);
        out += ",\"number\":";
        put_number(out, static_cast<double>(run.number));
        out += ",\"formulas\":[";
        for (int i = 0; i < 3; ++i) {
            if (i > 0) out += ',';
            put_text(out, run.formulas[i]);
        }
        out += "],\"steps\":";
        put_number(out, run.steps);
        out += ",\"stepH\":";
        put_number(out, run.step_h);
        out += ",\"start\":";
        put_numbers(out, run.start);
        out += ",\"halfWidths\":";
        put_numbers(out, run.half_widths);
        out += ",\"view\":";
        put_text(out, std::string(1, run.view));
        out += ",\"title\":";
        put_text(out, run.title);
        out += run.color ? ",\"color\":true" : ",\"color\":false";
        out += ",\"rows\":";
        put_number(out, static_cast<double>(run.rows.size()));
        out += ",\"ending\":\"";
        out += run_ending_name(run.ending);
        out += "\"}";
    }
    return out + "]";
}
