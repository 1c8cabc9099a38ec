// The page's gallery (src/host/web/lab/gallery.json): each system's formulas, as the program
// reads them, compute the published right-hand sides; each run stays bounded, inside its window,
// and fills it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/setup.h"
#include "expr/expr.h"
#include "host/script.h"
#include "host/settings.h"
#include "host/trajectory.h"
#include "machine/extended.h"
#include "machine/trace.h"
#include "support/bits.h"
#include "support/program_run.h"

namespace {

using nlohmann::json;

// Each call reads and parses the file again and returns its own copy. If the file cannot be
// opened, the parser meets empty input and throws, which fails the calling test.
json gallery() {
    std::ifstream in(std::string(EULER3D_SOURCE_DIR) + "/src/host/web/lab/gallery.json");
    return json::parse(in);
}

// A value as the formula language computes it: each operand is narrowed to float when it is
// used, each operation is formed in extended precision, the result is a double.
struct fv {
    // The last operation's result, not yet rounded. It is narrowed only when the next operation
    // takes it as an operand, or becomes a double at the end.
    extended v;
    // The conversion is implicit so that plain floats, such as a point's coordinates, can be
    // passed where an fv is expected.
    fv(double d) : v(extended(static_cast<float>(d))) {}  // a constant, as the tokenizer keeps it
    // The constructor would round to float, so an operation's result is put in place after
    // construction and keeps its extra digits.
    static fv raw(extended e) {
        fv r(0.0);
        r.v = e;
        return r;
    }
    float narrowed() const { return static_cast<float>(v); }
    extended operand() const { return extended(narrowed()); }
    // Explicit, so that an fv cannot slip into ordinary double arithmetic and skip the narrowing
    // of operands.
    explicit operator double() const { return static_cast<double>(v); }
};
// Both operands are narrowed even when they are results themselves, so the grouping of terms can
// change the last bits. In fv(10) * (y - x) the difference is rounded to float before the product
// is formed, and the product stays extended.
fv operator+(fv a, fv b) {
    return fv::raw(a.operand() + b.operand());
}
fv operator-(fv a, fv b) {
    return fv::raw(a.operand() - b.operand());
}
fv operator*(fv a, fv b) {
    return fv::raw(a.operand() * b.operand());
}
fv operator/(fv a, fv b) {
    return fv::raw(a.operand() / b.operand());
}
// Negation is a subtraction from zero, so it narrows its operand like the other operators, and
// negating zero gives +0, not -0.
fv operator-(fv a) {
    return fv(0.0) - a;
}
fv sin_of(fv a) {
    return fv::raw(extended_sin(a.narrowed()));
}

// The published right-hand side, each written as it is printed, in the usual precedence.
struct published {
    // One function for each of the x, y and z equations, in the order of the gallery's formulas.
    // All take the three coordinates, so the test can call them alike.
    std::function<fv(fv, fv, fv)> f[3];
    // Where the gallery's tree forms the published expression in the same order, the value is
    // the same to the last bit; elsewhere (the terms in another order, a power for a product)
    // it agrees to the rounding of float operands.
    bool exact[3];
};

// Keyed by the gallery's id, so a system added to the gallery needs an entry here too. The table
// is built on the first call and shared afterwards.
const std::map<std::string, published>& references() {
    static const std::map<std::string, published> table = {
        {"lorenz",
         {{[](fv x, fv y, fv) { return fv(10) * (y - x); },
           [](fv x, fv y, fv z) { return x * (fv(28) - z) - y; },
           [](fv x, fv y, fv z) { return x * y - fv(8) / fv(3) * z; }},
          {true, true, true}}},
        {"rossler",
         {{[](fv, fv y, fv z) { return -y - z; }, [](fv x, fv y, fv) { return x + fv(0.2) * y; },
           [](fv x, fv, fv z) { return fv(0.2) + z * (x - fv(5.7)); }},
          {false, true, true}}},
        {"thomas",
         {{[](fv x, fv y, fv) { return sin_of(y) - fv(0.208186) * x; },
           [](fv, fv y, fv z) { return sin_of(z) - fv(0.208186) * y; },
           [](fv x, fv, fv z) { return sin_of(x) - fv(0.208186) * z; }},
          {true, true, true}}},
        {"halvorsen",
         {{[](fv x, fv y, fv z) { return -fv(1.89) * x - fv(4) * y - fv(4) * z - y * y; },
           [](fv x, fv y, fv z) { return -fv(1.89) * y - fv(4) * z - fv(4) * x - z * z; },
           [](fv x, fv y, fv z) { return -fv(1.89) * z - fv(4) * x - fv(4) * y - x * x; }},
          {false, false, false}}},
        {"chen",
         {{[](fv x, fv y, fv) { return fv(35) * (y - x); },
           [](fv x, fv y, fv z) { return (fv(28) - fv(35)) * x - x * z + fv(28) * y; },
           [](fv x, fv y, fv z) { return x * y - fv(3) * z; }},
          {true, false, true}}},
        {"lu",
         {{[](fv x, fv y, fv) { return fv(36) * (y - x); },
           [](fv x, fv y, fv z) { return -x * z + fv(20) * y; },
           [](fv x, fv y, fv z) { return x * y - fv(3) * z; }},
          {true, false, true}}},
        {"sprott-b",
         {{[](fv, fv y, fv z) { return y * z; }, [](fv x, fv y, fv) { return x - y; },
           [](fv x, fv y, fv) { return fv(1) - x * y; }},
          {true, true, true}}},
        {"arneodo",
         {{[](fv, fv y, fv) { return y; }, [](fv, fv, fv z) { return z; },
           [](fv x, fv y, fv z) { return -fv(-5.5) * x - fv(3.5) * y - z + fv(-1) * x * x * x; }},
          {true, true, false}}},
        {"dadras",
         {{[](fv x, fv y, fv z) { return y - fv(3) * x + fv(2.7) * y * z; },
           [](fv x, fv y, fv z) { return fv(1.7) * y - x * z + z; },
           [](fv x, fv y, fv z) { return fv(2) * x * y - fv(9) * z; }},
          {false, false, false}}},
        {"nose-hoover",
         {{[](fv, fv y, fv) { return y; }, [](fv x, fv y, fv z) { return -x + y * z; },
           [](fv, fv y, fv) { return fv(1) - y * y; }},
          {true, false, true}}},
        {"rabinovich-fabrikant",
         {{[](fv x, fv y, fv z) { return y * (z - fv(1) + x * x) + fv(0.1) * x; },
           [](fv x, fv y, fv z) { return x * (fv(3) * z + fv(1) - x * x) + fv(0.1) * y; },
           [](fv x, fv y, fv z) { return -fv(2) * z * (fv(0.14) + x * y); }},
          {false, false, false}}},
        {"aizawa",
         {{[](fv x, fv y, fv z) { return (z - fv(0.7)) * x - fv(3.5) * y; },
           [](fv x, fv y, fv z) { return fv(3.5) * x + (z - fv(0.7)) * y; },
           [](fv x, fv y, fv z) {
               // At (1, 1, 1) this is 0.6 + 0.95 - 1/3 - 2 * 1.25 + 0.1, about -1.18333.
               return fv(0.6) + fv(0.95) * z - z * z * z / fv(3) -
                      (x * x + y * y) * (fv(1) + fv(0.25) * z) + fv(0.1) * z * x * x * x;
           }},
          {true, true, false}}},
    };
    return table;
}

TEST(Gallery, FormulasComputeThePublishedRightHandSides) {
    // Copied by value, because the document returned by gallery() is gone after this statement. A
    // missing "systems" key yields null, whose size of 0 fails the next check.
    const json systems = gallery()["systems"];
    ASSERT_GE(systems.size(), 12u);
    // Points across each attractor's region and beyond it.
    const float points[][3] = {{1.0f, 1.0f, 1.0f},     {-0.7f, 2.3f, 0.4f}, {3.25f, -1.5f, 2.0f},
                               {-12.5f, 7.75f, 30.0f}, {0.1f, 0.2f, -0.3f}, {5.5f, 5.5f, -5.5f}};
    for (const json& s : systems) {
        const std::string id = s["id"];
        SCOPED_TRACE(id);
        // Checked before at(), which would throw on an unknown id. The assertion ends the whole
        // test, so later systems are not compared.
        ASSERT_TRUE(references().count(id)) << "no published right-hand side for " << id;
        const published& ref = references().at(id);
        ode_setup setup{};
        for (int i = 0; i < 3; ++i) {
            const std::string text = s["formulas"][i];
            EXPECT_LE(text.size(), 59u) << text;
            expr_node* tree = compile_expr(text.c_str(), setup.token_buf);
            ASSERT_NE(tree, nullptr) << text;
            for (const auto& p : points) {
                const double got = eval_tree(tree, p[0], p[1], p[2]);
                // The coordinates are floats already, so narrowing them loses nothing. For Lorenz
                // at (3.25, -1.5, 2) the first equation gives 10 * (-1.5 - 3.25) = -47.5.
                const double want = static_cast<double>(ref.f[i](p[0], p[1], p[2]));
                if (ref.exact[i]) {
                    // Comparing bits also tells 0.0 from -0.0, which comparing the doubles would
                    // not.
                    EXPECT_EQ(support::bits(got), support::bits(want))
                        << text << " at " << p[0] << "," << p[1] << "," << p[2] << ": " << got
                        << " instead of " << want;
                } else {
                    // The tolerance is nearly absolute close to zero and relative for large
                    // values: 1e-5 when want is 0, about 2.7e-4 when it is 26.
                    EXPECT_NEAR(got, want, 1e-5 * (1 + std::fabs(want)))
                        << text << " at " << p[0] << "," << p[1] << "," << p[2];
                }
            }
            // The checks at the points are EXPECTs, so a mismatch does not leave the loop before
            // the tree is freed.
            free_tree(tree);
        }
    }
}

// The gallery's settings as the command line takes them.
command_line_settings settings_of(const json& s) {
    // The step count is a number in the gallery and has to become text; the other settings are
    // stored as strings already.
    const std::string steps = std::to_string(s["steps"].get<int>());
    std::vector<std::string> words = {
        "euler3d",  "--formulas",    s["formulas"][0], s["formulas"][1], s["formulas"][2],
        "--steps",  steps,           "--step-size",    s["step_size"],   "--start",
        s["start"], "--half-widths", s["half_widths"], "--view",         s["view"],
        "--title",  s["title"]};
    // The pointers refer to the strings in words, so words must not change or go away while argv
    // is in use.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    command_line_settings settings;
    // Starts after the program name. The parser must leave i on the last value it took: --formulas
    // at 1 takes 2 to 4, and ++i then reaches --steps at 5.
    for (int i = 1; i < static_cast<int>(argv.size()); ++i) {
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_EQ(
            parse_settings_option(static_cast<int>(argv.size()), argv.data(), i, settings, error),
            settings_parse::taken)
            << words[static_cast<size_t>(i)] << ": " << error;
    }
    return settings;
}

// Every step of the runs, with the pixel the display drew.
struct kept_steps final : trace_sink {
    // Only the latest run is kept, so the step count below is that of a single run.
    void run_begins() override { steps.clear(); }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        steps.push_back(trajectory_step_of(x, y, z, has_pixel, px, py));
    }
    std::vector<trajectory_step> steps;
};

TEST(Gallery, EachRunStaysBoundedInsideItsWindowAndFillsIt) {
    const json systems = gallery()["systems"];
    ASSERT_GE(systems.size(), 12u);
    for (const json& s : systems) {
        const std::string id = s["id"];
        SCOPED_TRACE(id);
        const std::string title = s["title"];
        EXPECT_LE(title.size(), 21u) << "the panel shows 21 characters";
        // The settings go through the parser and come back as keys, so the program receives them
        // as typed input; the added "g" starts the run.
        const std::string keys = format_key_script(settings_keys(settings_of(s)));
        kept_steps kept;
        trace_set_sink(&kept);
        ode_setup setup{};
        const program_run run = run_program(setup, keys + "g");
        // The sink is removed and the trees are released before the first ASSERT that could
        // return, so no pointer to kept outlives it.
        trace_set_sink(nullptr);
        release_trees(setup);
        ASSERT_EQ(run.status, 2) << "the run did not end at \"Press Enter\"";
        // Every step drew its pixel inside the frame: none frozen by the divergence guard,
        // none outside the window.
        ASSERT_EQ(run.last().mode, MODE_GRAPHICS);
        const int steps = s["steps"];
        // An exact count, so a run that ended early fails here even if its pixels were good.
        ASSERT_EQ(static_cast<int>(kept.steps.size()), steps);
        // The extremes start outside the frame and reversed, so the first step replaces them all.
        // The frame is 639 - 181 = 458 wide, so the picture must span at least 184 pixels across
        // (0.4 * 458 = 183.2) or 140 down (0.4 * 348 = 139.2).
        int min_x = 640, max_x = -1, min_y = 350, max_y = -1;
        for (const trajectory_step& step : kept.steps) {
            ASSERT_TRUE(step.drawn) << "a step drew nothing";
            // The bounds are strict, so a pixel on the frame's own edge fails: 182 to 638 across
            // and 1 to 347 down are accepted.
            EXPECT_GT(step.px, 181);
            EXPECT_LT(step.px, 639);
            EXPECT_GT(step.py, 0);
            EXPECT_LT(step.py, 348);
            min_x = std::min<int>(min_x, step.px);
            max_x = std::max<int>(max_x, step.px);
            min_y = std::min<int>(min_y, step.py);
            max_y = std::max<int>(max_y, step.py);
        }
        // Fitted: the picture spans at least 40% of the frame's width or height.
        EXPECT_TRUE(max_x - min_x > 0.4 * 458 || max_y - min_y > 0.4 * 348)
            << "the picture covers only " << max_x - min_x << " x " << max_y - min_y;
    }
}

}  // namespace
