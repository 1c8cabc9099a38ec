// The lab's runner of many starts, which its Web Worker (lab/spread-worker.js) calls in the page's
// module loaded there without starting the program: the program's own command loop without a
// screen, one session a start (host/spread), and its rows as columns the worker copies out. A
// fault in a start's run ends the program as it always does: the worker is told the status and
// the rows so far, and emscripten's exit reaches the worker as an exception.
#include <emscripten.h>

#include <string>
#include <vector>

#include "host/spread/spread.h"
#include "host/trajectory.h"
#include "host/web/fragment.h"

// JavaScript, which clang-format would take for C++.
// clang-format off
// The run of the current start ended the program with this status (the rows so far are kept).
EM_JS(void, spread_ended, (int status), { Module.euler3dSpreadEnded(status); });
// clang-format on

namespace {

std::vector<script_key> settings;
std::vector<spread_point> starts;
spread_rows rows;
std::string text;
std::string error;

}  // namespace

extern "C" {

// Reads the settings (a page's fragment of settings only, with the page's checks) and spreads
// count starts at epsilon around the initial point they give; the number of starts, or 0 with
// euler3d_spread_error() saying why.
EMSCRIPTEN_KEEPALIVE int euler3d_spread_prepare(const char* fragment, int count, double epsilon) {
    const page_setup setup = parse_fragment(fragment);
    starts.clear();
    if (!setup.ok) {
        error = setup.error;
        return 0;
    }
    if (setup.keys.size() != setup.setting_keys) {
        error = "a spread takes settings only, no keys";
        return 0;
    }
    settings.assign(setup.keys.begin(), setup.keys.end());
    starts = spread_starts(spread_initial_point(settings), count, epsilon);
    if (starts.empty()) {
        static_assert(SPREAD_MAX_EPSILON == 1e6, "the message names the largest distance");
        error = "a spread has " + std::to_string(SPREAD_MIN_STARTS) + " to " +
                std::to_string(SPREAD_MAX_STARTS) +
                " starts, at a distance \u03b5 above 0 and at most 1e6";
        return 0;
    }
    return static_cast<int>(starts.size());
}

EMSCRIPTEN_KEEPALIVE const char* euler3d_spread_error() {
    return error.c_str();
}

// Start k as the program reads it back: "X,Y,Z".
EMSCRIPTEN_KEEPALIVE const char* euler3d_spread_start(int k) {
    const spread_point& p = starts.at(static_cast<size_t>(k));
    text = spread_number(p.x) + "," + spread_number(p.y) + "," + spread_number(p.z);
    return text.c_str();
}

// Runs start k; the number of its rows.
EMSCRIPTEN_KEEPALIVE int euler3d_spread_run(int k) {
    spread_session(spread_session_keys(settings, starts.at(static_cast<size_t>(k))), rows,
                   [](int status) { spread_ended(status); });
    return static_cast<int>(rows.size());
}

EMSCRIPTEN_KEEPALIVE int euler3d_spread_rows() {
    return static_cast<int>(rows.size());
}

EMSCRIPTEN_KEEPALIVE float euler3d_spread_step_h() {
    return rows.step_h;
}

// The columns of the rows: 0 x, 1 y, 2 z (float32), 3 px, 4 py, 5 color (int16), 6 drawn (bytes).
EMSCRIPTEN_KEEPALIVE void* euler3d_spread_column(int which) {
    switch (which) {
        case 0:
            return rows.x.data();
        case 1:
            return rows.y.data();
        case 2:
            return rows.z.data();
        case 3:
            return rows.px.data();
        case 4:
            return rows.py.data();
        case 5:
            return rows.color.data();
        default:
            return rows.drawn.data();
    }
}

// Makes room for n rows of H step_h, which the worker then writes into the columns.
EMSCRIPTEN_KEEPALIVE void euler3d_spread_load(int n, float step_h) {
    rows = spread_rows{};
    rows.step_h = step_h;
    const size_t size = static_cast<size_t>(n);
    rows.x.resize(size);
    rows.y.resize(size);
    rows.z.resize(size);
    rows.px.resize(size);
    rows.py.resize(size);
    rows.color.resize(size);
    rows.drawn.resize(size);
}

// The rows as the trajectory file writes them, numbered as run `run`, with the header when
// header is nonzero; its length is euler3d_spread_text_size().
EMSCRIPTEN_KEEPALIVE const char* euler3d_spread_csv(int run, int header) {
    text = header != 0 ? TRAJECTORY_HEADER : "";
    text += spread_csv(rows, run);
    return text.data();
}

EMSCRIPTEN_KEEPALIVE int euler3d_spread_text_size() {
    return static_cast<int>(text.size());
}

}  // extern "C"
