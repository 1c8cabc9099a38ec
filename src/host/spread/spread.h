// Many starts at once: the same settings run from starts spread around the initial point. Each
// start is a session of the program's own command loop: the settings typed as the command line
// types them, the start typed at the i command, g, and after the run Enter and q. Its steps are
// kept as the trajectory file's values, so its rows are those --trajectory writes for the same
// keys, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/script.h"
#include "host/trajectory.h"

inline constexpr int SPREAD_MIN_STARTS = 2;
inline constexpr int SPREAD_MAX_STARTS = 64;
// The spread's distance: positive, and small enough to stay a finite float32 offset.
inline constexpr double SPREAD_MAX_EPSILON = 1e6;

struct spread_point {
    float x, y, z;
};

// The starts of a spread of count (SPREAD_MIN_STARTS..SPREAD_MAX_STARTS) around centre at
// distance epsilon: the first is the centre itself; start k (k = 1 .. count - 1) is
// centre + epsilon * u_k, where u_1 .. u_(count-1) are spread evenly over the unit sphere by the
// golden-angle spiral (with n = count - 1: height h = 1 - (2k - 1) / n, radius r = sqrt(1 - h^2),
// angle (k - 1) * pi * (3 - sqrt 5); u_k = (r cos, r sin, h); for two starts u_1 = (1, 0, 0)).
// Each coordinate is formed in double and rounded once to float32, so a coordinate whose float32
// spacing is wider than the offset stays where it was. Empty for a count or an epsilon out of
// range.
std::vector<spread_point> spread_starts(spread_point centre, int count, double epsilon);

// A coordinate as the program's number read gives it back, bit for bit: the shortest decimal of
// its value as a double (the read takes a double and rounds it to float32).
std::string spread_number(float value);

// The keys of the session of one start: the settings' keys, i with the start's three numbers,
// g, then Enter at "Press Enter" and q on the menu.
std::vector<script_key> spread_session_keys(const std::vector<script_key>& settings_keys,
                                            spread_point start);

// The steps of one start's run, as columns (the trajectory file's values).
struct spread_rows {
    float step_h = 0.0f;  // the run's H, as the program holds it
    std::vector<float> x, y, z;
    std::vector<int16_t> px, py, color;
    std::vector<uint8_t> drawn;
    int runs = 0;    // runs the session began
    int status = 0;  // 0: the session quit; else the status that ended the program
    size_t size() const { return x.size(); }
    trajectory_step step(size_t i) const {
        return {x[i], y[i], z[i], px[i], py[i], color[i], drawn[i] != 0};
    }
};

// Runs one session of the command loop with these keys on a fresh machine (display, console and
// formula builder reset; a record of its own) and keeps its steps in rows. A session that ends
// the program (a fault, "Insufficient memory!", keys used up) goes through the program's ending:
// the status is stored in rows and on_ending is called before the exit hook (or the process's
// exit) runs.
void spread_session(const std::vector<script_key>& keys, spread_rows& rows,
                    const std::function<void(int status)>& on_ending = {});

// The initial point the settings' keys leave in the program's record (a session of those keys
// and q, which runs nothing).
spread_point spread_initial_point(const std::vector<script_key>& settings_keys);

// The rows of one start as the trajectory file writes them, numbered as run `run`, without the
// header.
std::string spread_csv(const spread_rows& rows, long run);
