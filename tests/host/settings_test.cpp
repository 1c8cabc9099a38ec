// Settings on the command line: typed as the entry commands, they leave the program exactly as
// the same answers typed by hand do.
#include "host/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/setup.h"
#include "host/script.h"
#include "support/program_run.h"

namespace {

// The keys of these options as a script; empty with a failure when one is refused.
std::string keys_of(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    command_line_settings settings;
    for (int i = 0; i < static_cast<int>(argv.size()); ++i) {
        std::string error;
        const settings_parse r =
            parse_settings_option(static_cast<int>(argv.size()), argv.data(), i, settings, error);
        EXPECT_EQ(r, settings_parse::taken) << argv[i] << ": " << error;
        if (r != settings_parse::taken) return "";
    }
    return format_key_script(settings_keys(settings));
}

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The settings a run of the script leaves.
struct settings_state {
    std::string title, f1, f2, f3;
    int steps;
    float h, x0, y0, z0, max_x, max_y, max_z;
    char view;
    int color_on;
    bool compiled;  // F1 has a tree
};

settings_state state_after(const std::string& script) {
    ode_setup setup{};
    const program_run run = run_program(setup, script);
    EXPECT_EQ(run.status, 2) << script;
    settings_state s{
        setup.title,  setup.f1_text, setup.f2_text, setup.f3_text,  setup.steps,
        setup.step_h, setup.x0,      setup.y0,      setup.z0,       setup.max_x,
        setup.max_y,  setup.max_z,   setup.view,    setup.color_on, setup.f1_tree != nullptr};
    release_trees(setup);
    return s;
}

void expect_same(const settings_state& a, const settings_state& b) {
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.f1, b.f1);
    EXPECT_EQ(a.f2, b.f2);
    EXPECT_EQ(a.f3, b.f3);
    EXPECT_EQ(a.steps, b.steps);
    for (const auto& [x, y] :
         {std::pair{a.h, b.h}, std::pair{a.x0, b.x0}, std::pair{a.y0, b.y0}, std::pair{a.z0, b.z0},
          std::pair{a.max_x, b.max_x}, std::pair{a.max_y, b.max_y}, std::pair{a.max_z, b.max_z}})
        EXPECT_TRUE(same_bits(x, y)) << x << " vs " << y;
    EXPECT_EQ(a.view, b.view);
    EXPECT_EQ(a.color_on, b.color_on);
    EXPECT_EQ(a.compiled, b.compiled);
}

TEST(Settings, TypedAsTheEntryCommandsTheyLeaveTheStateOfTypingByHand) {
    const struct {
        std::vector<std::string> args;
        const char* by_hand;  // the same answers typed at the menu
    } cases[] = {
        {{"--formulas", "y", "0-x", "0", "--start", "50,0,0", "--steps", "1257"},
         "fy\\n0-x\\n0\\ns1257\\n0.005\\ni50\\n0\\n0\\n"},
        // A lone step size keeps N; numbers as the "%f" read takes them.
        {{"--step-size", "1e-3"}, "s8000\\n1e-3\\n"},
        {{"--steps", "-5"}, "s-5\\n.005\\n"},
        {{"--half-widths", "-.5,1.,+2e1", "--view", "4", "--title", "Lorenz \xc3\xa9t\xc3\xa9"},
         "w-.5\\n1.\\n+2e1\\nv4\\ntLorenz \x82t\x82\\n"},
        // An empty F1: the first run then takes the default formulas, as by hand.
        {{"--formulas", "", "x", "y"}, "f\\nx\\ny\\n"},
        {{"--title", ""}, "t\\n"},
        {{"--colour", "off"}, "c"},
        {{"--colour", "on"}, ""},
        {{"--start", "1e-50,0,0"}, "i1e-50\\n0\\n0\\n"},  // too small for float32: 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " ... / " + c.by_hand);
        const std::string typed = keys_of(c.args);
        expect_same(state_after(typed), state_after(c.by_hand));
    }
}

TEST(Settings, ALoneStepCountKeepsTheStepSizeBitForBit) {
    const settings_state s = state_after(keys_of({"--steps", "1257"}));
    EXPECT_EQ(s.steps, 1257);
    EXPECT_TRUE(same_bits(s.h, 0.005f));
    const settings_state t = state_after(keys_of({"--step-size", "0.25"}));
    EXPECT_EQ(t.steps, 8000);
    EXPECT_TRUE(same_bits(t.h, 0.25f));
}

TEST(Settings, TheKeysAreThePromptsAnswersInTheMenusOrder) {
    EXPECT_EQ(keys_of({"--colour", "off", "--title", "T", "--view", "2", "--half-widths", "1,2,3",
                       "--start", "4,5,6", "--steps", "7", "--formulas", "a", "b", "c"}),
              "fa\nb\nc\ns7\n0.005\ni4\n5\n6\nw1\n2\n3\nv2\ntT\nc");
}

}  // namespace
