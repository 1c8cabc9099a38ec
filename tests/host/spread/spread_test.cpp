// Many starts at once: the starts' pattern, their numbers as the program reads them, and each
// start's rows against the program's own --trajectory for the same settings and starts.
#include "host/spread/spread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "host/settings.h"
#include "machine/console.h"
#include "machine/process.h"

namespace {

// Installed as the exit hook, this turns a program exit into an exception, so a session that ends
// with status 131 unwinds into the test's catch instead of ending the test process.
[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

struct starts_case {
    const char* name;
    spread_point centre;
    int count;
    double epsilon;
};

// The largest distance float32 rounding can move a start from centre + epsilon u.
double rounding_room(const spread_point& p) {
    // Rounding to nearest moves a coordinate by at most half the float32 spacing there. The three
    // halves are added because the length of a vector is at most the sum of its components' sizes.
    // Near -50 the spacing is 2^-18, so that coordinate gives about 1.9e-6; near 1 it is 2^-23 and
    // gives about 6e-8.
    double room = 0;
    for (const float v : {p.x, p.y, p.z}) {
        const double spacing =
            std::nextafter(std::fabs(v), std::numeric_limits<float>::infinity()) - std::fabs(v);
        room += spacing / 2;
    }
    return room;
}

TEST(SpreadStarts, FirstIsTheCentreAndTheOthersLieAtEpsilonInDistinctDirections) {
    const starts_case cases[] = {
        {"two starts on the x axis", {1, 1, -50}, 2, 0.5},
        {"default point, 1e-3", {1, 1, -50}, 16, 1e-3},
        {"sixty-four around the origin", {0, 0, 0}, 64, 1e-7},
        {"large point, large spread", {2000, -3000, 10}, 64, 25},
        {"three", {0.25f, -0.5f, 4}, 3, 1e-2},
    };
    for (const starts_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<spread_point> starts = spread_starts(c.centre, c.count, c.epsilon);
        ASSERT_EQ(starts.size(), static_cast<size_t>(c.count));
        // Comparing bits is stricter than ==, which would accept -0 for 0: the centre has to come
        // through unchanged.
        EXPECT_EQ(std::bit_cast<uint32_t>(starts[0].x), std::bit_cast<uint32_t>(c.centre.x));
        EXPECT_EQ(std::bit_cast<uint32_t>(starts[0].y), std::bit_cast<uint32_t>(c.centre.y));
        EXPECT_EQ(std::bit_cast<uint32_t>(starts[0].z), std::bit_cast<uint32_t>(c.centre.z));
        std::vector<std::array<double, 3>> directions;
        for (size_t k = 1; k < starts.size(); ++k) {
            // Widening to double before subtracting keeps the difference of two nearby floats from
            // being rounded to float32 again.
            const double dx = double{starts[k].x} - c.centre.x;
            const double dy = double{starts[k].y} - c.centre.y;
            const double dz = double{starts[k].z} - c.centre.z;
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The second term allows for the double arithmetic, in proportion to epsilon. For 1e-3
            // around (1, 1, -50) the float32 room dominates, at about 2e-6, or 0.2% of epsilon.
            EXPECT_NEAR(distance, c.epsilon, rounding_room(starts[k]) + 1e-12 * c.epsilon)
                << "start " << k;
            // Dividing by epsilon gives vectors of length about 1, so one threshold below fits
            // distances from 1e-7 to 25.
            directions.push_back({dx / c.epsilon, dy / c.epsilon, dz / c.epsilon});
        }
        // Evenly spread: no two directions closer than a fraction of what 63 points allow.
        for (size_t a = 0; a < directions.size(); ++a)
            for (size_t b = a + 1; b < directions.size(); ++b) {
                double d2 = 0;
                for (int i = 0; i < 3; ++i)
                    d2 += (directions[a][i] - directions[b][i]) *
                          (directions[a][i] - directions[b][i]);
                // On the unit sphere a chord of 0.2 is an angle of about 11.5 degrees.
                EXPECT_GT(std::sqrt(d2), 0.2) << "starts " << a + 1 << " and " << b + 1;
            }
    }
    // Two starts: the second lies on the x axis, at the float32 nearest to x0 + epsilon.
    const std::vector<spread_point> two = spread_starts({1, 1, -50}, 2, 0.5);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].x, 1.5f);
    EXPECT_EQ(two[1].y, 1.0f);
    EXPECT_EQ(two[1].z, -50.0f);
}

TEST(SpreadStarts, CountsAndDistancesOutOfRangeGiveNone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each pair has one argument out of range and the other acceptable, so the refusal has one
    // possible cause. 65 is one above the largest count accepted below, and 2e6 lies above the
    // accepted 1e6.
    const std::pair<int, double> refused[] = {{1, 1e-3},  {0, 1e-3}, {65, 1e-3},
                                              {-3, 1e-3}, {8, 0.0},  {8, -1e-3},
                                              {8, nan},   {8, inf},  {8, 2e6}};
    for (const auto& [count, epsilon] : refused)
        EXPECT_TRUE(spread_starts({1, 1, -50}, count, epsilon).empty())
            << count << " starts at " << epsilon;
    // Both upper limits belong to the accepted range, even together.
    EXPECT_EQ(spread_starts({1, 1, -50}, 64, 1e6).size(), 64u);
}

TEST(SpreadNumber, ReadsBackThroughTheProgramsNumberReadToTheSameFloat) {
    // Includes both zeros, the float next above 1, the smallest denormal, the smallest normal
    // number and both finite extremes, where a text with too few digits would read back as another
    // float.
    const float values[] = {0.0f,          -0.0f,          1.0f,       -50.0f,  0.005f,
                            0.1f,          1.0000001f,     -2.6666f,   1e-45f,  1.17549435e-38f,
                            3.4028235e38f, -3.4028235e38f, 123456.79f, 7.0e-8f, 4999.9995f};
    for (const float v : values) {
        const std::string text = spread_number(v);
        const scan_float_result r = scan_float_text(text.c_str());
        ASSERT_TRUE(r.ok) << text;
        // The reader must consume the whole text; a leftover character would stay behind as input
        // of its own.
        EXPECT_EQ(r.used, text.size()) << text;
        EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(r.value)), std::bit_cast<uint32_t>(v))
            << text;
    }
}

// The settings' keys from command-line options, as the program types them.
std::vector<script_key> settings_keys_of(std::vector<std::string> args) {
    command_line_settings s;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("euler3d"));
    // The pointers lead into the strings of args, which is a by-value copy, so the parser gets
    // writable text that lives until the keys are built.
    for (std::string& a : args) argv.push_back(a.data());
    for (int i = 1; i < static_cast<int>(argv.size()); ++i) {
        std::string error;
        EXPECT_EQ(parse_settings_option(static_cast<int>(argv.size()), argv.data(), i, s, error),
                  settings_parse::taken)
            << error;
    }
    return settings_keys(s);
}

// Quotes text for the shell. Inside single quotes nothing is special but the quote itself, so that
// one closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'. Newlines in a
// key script pass through as they are.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

// The native program's trajectory for these settings and a key script; status too.
std::string program_trajectory(const std::vector<std::string>& args, const std::string& keys,
                               int& status) {
    // The trajectory goes to standard output, which is the pipe read below. Error output is
    // discarded so that it cannot mix with the rows.
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + EULER3D_BINARY +
                          " --headless --trajectory -";
    for (const std::string& a : args) command += " " + quoted(a);
    command += " --keys " + quoted(keys) + " </dev/null 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    // Status is left untouched here, so the caller has to set it beforehand to a value that no
    // case expects.
    if (pipe == nullptr) return "";
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // pclose waits for the child, so the pipe is read to its end first; a child still writing to a
    // full pipe would otherwise not finish normally.
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

struct session_case {
    const char* name;
    std::vector<std::string> args;  // the settings, as command-line options
    int count;
    double epsilon;
    int status;  // how the first start's session ends
};

TEST(SpreadSession, EachStartsRowsAreTheProgramsTrajectoryRowsForThatStart) {
    machine_set_exit_hook(throw_exit);
    const session_case cases[] = {
        {"the default Lorenz system, short", {"--steps", "1500"}, 4, 1e-5, 0},
        {"a circle, y-z view, colour off",
         {"--formulas", "y", "0-x", "0", "--start", "50,0,0", "--view", "2", "--colour", "off",
          "--steps", "700", "--step-size", "0.01"},
         3,
         0.5,
         0},
        {"growing until the guard freezes it",
         {"--formulas", "x", "0", "0", "--start", "1,0,0", "--steps", "3000"},
         3,
         1e-3,
         0},
        {"an oblique view with points off the screen",
         {"--half-widths", "5,5,5", "--view", "4", "--steps", "900"},
         5,
         1e-2,
         0},
        {"a division by zero in the first step",
         {"--formulas", "1/y", "0", "0", "--start", "1,0,0"},
         2,
         1e-3,
         131},
    };
    for (const session_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<script_key> settings = settings_keys_of(c.args);
        // The centre is taken from the settings' keys, so it follows --start where a case gives
        // one and the default point elsewhere.
        const spread_point centre = spread_initial_point(settings);
        const std::vector<spread_point> starts = spread_starts(centre, c.count, c.epsilon);
        ASSERT_EQ(starts.size(), static_cast<size_t>(c.count));

        // One session of the program that runs every start in turn, as a user types them.
        std::string script;
        // The header appears once, followed by the rows of each start, just as one program session
        // with several runs writes them.
        std::string expected = TRAJECTORY_HEADER;
        for (size_t k = 0; k < starts.size(); ++k) {
            // For a start at (1, 1, -50) this types i, the three numbers each ended by a newline,
            // then g to run.
            script += "i" + spread_number(starts[k].x) + "\n" + spread_number(starts[k].y) + "\n" +
                      spread_number(starts[k].z) + "\ng\n";
            spread_rows rows;
            // -1 marks a callback that was not called, which 0 could not, being a status itself.
            int ended = -1;
            const std::vector<script_key> keys = spread_session_keys(settings, starts[k]);
            int status = 0;
            try {
                // A failing session must report its status in three places that agree: the
                // exception, the rows and the callback. For the division by zero each of them is
                // 131; a normal session returns and leaves the callback uncalled.
                spread_session(keys, rows, [&](int s) { ended = s; });
            } catch (const program_exit& e) {
                status = e.status;
            }
            EXPECT_EQ(status, c.status) << "start " << k;
            EXPECT_EQ(rows.status, c.status);
            EXPECT_EQ(ended, c.status == 0 ? -1 : c.status);
            EXPECT_EQ(rows.runs, 1);
            // Each session here counts a single run, while the program numbers its runs from 1
            // onwards, so the run number is passed in as k + 1. Rows are added for a failed start
            // too, before the loop stops.
            expected += spread_csv(rows, static_cast<long>(k + 1));
            if (c.status != 0) break;  // the program ends there too
        }
        script += "q";
        int status = -1;
        const std::string native = program_trajectory(c.args, script, status);
        EXPECT_EQ(status, c.status);
        // Guards against two equally empty results. A successful case needs at least 100 bytes
        // beyond the header; the division by zero in the first step may leave the header alone.
        EXPECT_GE(native.size(), std::string(TRAJECTORY_HEADER).size() + (c.status != 0 ? 0 : 100));
        // Comparing inside EXPECT_TRUE keeps a failure message to the two sizes instead of
        // printing both texts in full.
        EXPECT_TRUE(native == expected)
            << "the program wrote " << native.size() << " bytes, the spread " << expected.size();
    }
    // The hook outlasts the test that sets it, so it is removed here for the tests that follow.
    machine_set_exit_hook(nullptr);
}

TEST(SpreadSession, StartsAtDistinctPointsGiveDistinctRunsOfTheirOwn) {
    // Sessions do not leak into each other: the same start twice gives the same rows, another
    // start other rows, whatever ran in between.
    const std::vector<script_key> settings = settings_keys_of({"--steps", "400"});
    const std::vector<spread_point> starts = spread_starts({1, 1, -50}, 2, 0.25);
    spread_rows first, other, again;
    spread_session(spread_session_keys(settings, starts[0]), first);
    spread_session(spread_session_keys(settings, starts[1]), other);
    spread_session(spread_session_keys(settings, starts[0]), again);
    // Without this count, two empty results would also compare as equal below.
    ASSERT_EQ(first.size(), 400u);
    EXPECT_EQ(spread_csv(first, 1), spread_csv(again, 1));
    EXPECT_NE(spread_csv(first, 1), spread_csv(other, 1));
    // The first row holds the start itself, before any step: 1 + 0.25, which float32 represents
    // exactly.
    EXPECT_EQ(other.x[0], 1.25f);
    EXPECT_EQ(first.step_h, 0.005f);
}

}  // namespace
