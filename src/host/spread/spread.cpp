// Many starts at once, each a session of the program's own command loop.
#include "host/spread/spread.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "driver/driver.h"
#include "driver/setup.h"
#include "expr/expr.h"
#include "host/key_feed.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/process.h"
#include "machine/trace.h"

std::vector<spread_point> spread_starts(spread_point centre, int count, double epsilon) {
    std::vector<spread_point> starts;
    // Written as negated comparisons so that a NaN epsilon is refused too, along with zero,
    // negative and too large ones. The lower bound on count also keeps n below at 1 or more, so
    // the division by n is always defined.
    if (count < SPREAD_MIN_STARTS || count > SPREAD_MAX_STARTS || !(epsilon > 0.0) ||
        !(epsilon <= SPREAD_MAX_EPSILON))
        return starts;
    starts.push_back(centre);
    const int n = count - 1;
    const double golden_angle = std::numbers::pi * (3.0 - std::sqrt(5.0));
    for (int k = 1; k <= n; ++k) {
        // The heights are the middles of n equal slices of the sphere: for count 3, n is 2 and h
        // is 0.5, then -0.5, both with r about 0.866. As h stays strictly between -1 and 1, the
        // square root never gets a negative argument.
        const double h = 1.0 - (2.0 * k - 1.0) / n;
        const double r = std::sqrt(1.0 - h * h);
        const double angle = (k - 1) * golden_angle;
        starts.push_back({static_cast<float>(centre.x + epsilon * r * std::cos(angle)),
                          static_cast<float>(centre.y + epsilon * r * std::sin(angle)),
                          static_cast<float>(centre.z + epsilon * h)});
    }
    return starts;
}

std::string spread_number(float value) {
    // The shortest decimal of a double takes at most 24 characters, so the conversion cannot run
    // out of room and its error code is not looked at. to_chars writes no terminating zero, hence
    // the string built from the end pointer. 0.1f gives 0.10000000149011612, since the float is
    // widened first.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr;
    return std::string(text, end);
}

namespace {

void add_text(std::vector<script_key>& keys, const std::string& text) {
    for (const char ch : text) keys.push_back({{static_cast<uint8_t>(ch), 0}, 1, false, -1});
}

void add_key(std::vector<script_key>& keys, uint8_t key) {
    keys.push_back({{key, 0}, 1, false, -1});
}

// Keeps the steps of the session's runs.
class spread_sink final : public trace_sink {
  public:
    explicit spread_sink(spread_rows& rows) : rows_(rows) {}
    void run_begins() override {
        ++rows_.runs;
        // A later run in the same session overwrites step_h, while its steps are appended to the
        // same columns; runs tells a caller that this happened.
        rows_.step_h = trace_current_run.step_h;
    }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        // The values are converted while the step is current, so that the rows can be formatted
        // later without the session. Each step must add exactly one entry to every column: size()
        // looks at x alone and step() uses one index for all.
        const trajectory_step s = trajectory_step_of(x, y, z, has_pixel, px, py);
        rows_.x.push_back(s.x);
        rows_.y.push_back(s.y);
        rows_.z.push_back(s.z);
        rows_.px.push_back(s.px);
        rows_.py.push_back(s.py);
        rows_.color.push_back(s.color);
        rows_.drawn.push_back(s.drawn ? 1 : 0);
    }

  private:
    spread_rows& rows_;
};

// No screen: the keys of the session when the program waits, nothing else.
class spread_backend final : public backend {
  public:
    // rows and on_ending are kept by reference and must outlive the backend; only the keys are
    // owned.
    spread_backend(std::vector<script_key> keys, spread_rows& rows,
                   const std::function<void(int)>& on_ending)
        : feed_(std::move(keys)), rows_(rows), on_ending_(on_ending) {}
    void key_read_begins() override { feed_.restart_count(); }
    void wait_input(input_wait) override {
        // With no key left nothing could ever end the wait, so the program is ended with a status
        // of its own.
        if (!feed_.type_at_wait()) machine_exit(EXIT_SCRIPT_USED_UP);
    }
    void poll_input() override { feed_.key_test(); }
    void shutdown(int status) override {
        // Stored before the callback, so that on_ending finds the status in rows already. Calling
        // an empty std::function would throw, hence the test.
        rows_.status = status;
        if (on_ending_) on_ending_(status);
    }

  private:
    key_feed feed_;
    spread_rows& rows_;
    const std::function<void(int)>& on_ending_;
};

// The record of the sessions (the command loop fills it with its defaults).
ode_setup session_record;

// Gives back the trees a session that ended the program left behind (quit gives them back).
void release_record() {
    free_tree(session_record.f1_tree);
    free_tree(session_record.f2_tree);
    free_tree(session_record.f3_tree);
    // Cleared so that a second call does not free the same trees again.
    session_record.f1_tree = session_record.f2_tree = session_record.f3_tree = nullptr;
}

}  // namespace

std::vector<script_key> spread_session_keys(const std::vector<script_key>& settings_keys,
                                            spread_point start) {
    // Works on a copy, so one set of settings keys serves all the starts. For the start (1, 0.5,
    // -2) the keys added are i, 1 Enter, 0.5 Enter, -2 Enter, g, Enter, q.
    std::vector<script_key> keys = settings_keys;
    add_text(keys, "i");
    for (const float v : {start.x, start.y, start.z}) {
        add_text(keys, spread_number(v));
        add_key(keys, KEY_ENTER);
    }
    add_text(keys, "g");
    add_key(keys, KEY_ENTER);
    add_text(keys, "q");
    return keys;
}

void spread_session(const std::vector<script_key>& keys, spread_rows& rows,
                    const std::function<void(int status)>& on_ending) {
    rows = spread_rows{};
    // A session that ended the program last time may have left its trees.
    release_record();
    // Must come after release_record: zeroing first would lose the only pointers to the trees. The
    // record and the machine state reset below are shared by all sessions, so sessions must run
    // one after another.
    std::memset(&session_record, 0, sizeof session_record);
    display_reset();
    console_reset();
    minus_flip = 0;
    divide_flip = 0;
    trace_run_count = 0;
    spread_backend session(keys, rows, on_ending);
    spread_sink sink(rows);
    trace_sink* const before = trace_current_sink;
    trace_set_sink(&sink);
    machine_set_backend(&session);
    // Declared after the backend and the sink, so it is destroyed before them and the global
    // pointers never refer to dead objects. It also runs when command_loop is left by an
    // exception. The former sink comes back, but the backend becomes null.
    struct restore {
        trace_sink* sink;
        ~restore() {
            trace_set_sink(sink);
            machine_set_backend(nullptr);
        }
    } restored{before};
    // If an exception leaves this call, the clearing below is skipped and the trees stay in the
    // record for the next session's release_record. After a normal quit the clearing is needed, or
    // that release would free them twice.
    command_loop(session_record);
    // Quit gave the trees back and left the fields as they were.
    session_record.f1_tree = session_record.f2_tree = session_record.f3_tree = nullptr;
}

spread_point spread_initial_point(const std::vector<script_key>& settings_keys) {
    std::vector<script_key> keys = settings_keys;
    add_text(keys, "q");
    spread_rows rows;
    spread_session(keys, rows);
    // Quitting leaves these fields in the shared record; they must be read before another session
    // zeroes it.
    return {session_record.x0, session_record.y0, session_record.z0};
}

std::string spread_csv(const spread_rows& rows, long run) {
    std::string out;
    // 48 bytes a row is only an estimate to save reallocations; the string still grows if rows are
    // longer.
    out.reserve(rows.size() * 48);
    char row[TRAJECTORY_ROW_MAX];
    for (size_t i = 0; i < rows.size(); ++i)
        out.append(
            row, format_trajectory_row(row, run, static_cast<long>(i), rows.step_h, rows.step(i)));
    return out;
}
