// The command loop through the headless backend: the menu screen, the one-key commands and
// quitting.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "machine/display.h"
#include "machine/heap.h"
#include "support/program_run.h"

namespace {

// Runs the command loop inside the test process with scripts of keys and checks the screens and
// the record it leaves. A run collects a snapshot at each key read of the menu and one at the end,
// so the first is the untouched menu and the last the closing screen. A script that reaches q ends
// with status 0, one that runs out with status 2. Tests that pass in their own record inspect it
// after the run and then release its trees.
std::string row_text(const display_state& d, int row) {
    std::string text;
    // Rows count from 1 as on the screen, the cell array from 0. Trailing blanks stay in, so a
    // whole row can be compared with 80 blanks.
    for (int col = 0; col < TEXT_COLS; ++col) text += static_cast<char>(d.cells[row - 1][col].ch);
    return text;
}

uint8_t attr_at(const display_state& d, int row, int col) {
    return d.cells[row - 1][col - 1].attr;
}

// The blank at the end belongs to the text: it is compared and its colour is checked like the
// other characters.
const std::string SYSTEM_LINE = "System of ODE: dx/dt=F1(x,y,z), dy/dt=F2(x,y,z), dz/dt=F3(x,y,z) ";
const std::string COMMAND_LINE =
    "Press (f|s|i|w|v|t|c|g|q) for fct,step,init,window,view,title,color,go,quit.";

TEST(CommandLoop, MenuScreenIsShownAtOnceWithItsThreeTexts) {
    program_run run = run_program("q");
    ASSERT_GE(run.snapshots.size(), 2u);
    const display_state& menu = run.snapshots.front();
    EXPECT_EQ(menu.mode, MODE_TEXT);

    // Each text at its row and column, in its colour on blue; the rest blank grey on blue.
    struct placed {
        int row, col;
        std::string text;
        uint8_t attr;
    };
    // The credit is taken from the screen itself, so its wording is free and just its place,
    // colour and length are tested. On a blank row find_last_not_of gives npos, npos + 1 is 0, and
    // the empty text fails the length check below.
    const std::string credit = row_text(menu, 25).substr(4);
    // In an attribute the high digit is the background and the low one the text colour: 0x1C is
    // light red (12) on blue (1), 0x1E yellow on blue.
    const placed texts[] = {
        {2, 10, SYSTEM_LINE, 0x1C},
        {4, 2, COMMAND_LINE, 0x1E},
        {25, 5, credit.substr(0, credit.find_last_not_of(' ') + 1), 0x17},
    };
    EXPECT_GT(texts[2].text.size(), 10u) << "the credit line is missing";
    for (const placed& p : texts) {
        EXPECT_EQ(row_text(menu, p.row).substr(p.col - 1, p.text.size()), p.text) << p.row;
        for (size_t i = 0; i < p.text.size(); ++i)
            EXPECT_EQ(attr_at(menu, p.row, p.col + static_cast<int>(i)), p.attr)
                << "row " << p.row << " col " << p.col + i;
    }
    for (int row : {1, 3, 5, 12, 24}) {
        EXPECT_EQ(row_text(menu, row), std::string(80, ' ')) << row;
        EXPECT_EQ(attr_at(menu, row, 40), 0x17) << row;
    }
    EXPECT_EQ(attr_at(menu, 2, 9), 0x17);  // just before the system line
    // The key read waits just behind the command line.
    EXPECT_EQ(menu.cursor_row, 4);
    // The command line starts at column 2 and has 76 characters, so the cursor stands at 2 + 76 =
    // 78.
    EXPECT_EQ(menu.cursor_col, 78);
}

TEST(CommandLoop, QuitRestoresTheStartUpModeClearedAndEndsWithZero) {
    // Other blocks may be alive already, so the count is compared with this one and not with zero.
    long blocks_before = heap_live_blocks();
    program_run run = run_program("q");
    EXPECT_EQ(run.status, 0);
    const display_state& end = run.last();
    EXPECT_EQ(end.mode, end.startup_mode);
    for (int row = 1; row <= TEXT_ROWS; ++row) {
        EXPECT_EQ(row_text(end, row), std::string(80, ' ')) << row;
        EXPECT_EQ(attr_at(end, row, 1), 0x07) << row;  // light grey on black
    }
    EXPECT_EQ(end.cursor_row, 1);
    EXPECT_EQ(end.cursor_col, 1);
    EXPECT_EQ(heap_live_blocks(), blocks_before);  // three null trees: nothing to release
}

TEST(CommandLoop, ColourCommandTogglesTheFlag) {
    struct toggle_case {
        const char* keys;
        int16_t color_on;
    };
    // The flag starts at 1 and each c flips it: "ccq" goes 1, 0, 1.
    for (const toggle_case& c : {toggle_case{"q", 1}, toggle_case{"cq", 0}, toggle_case{"ccq", 1},
                                 toggle_case{"cccq", 0}}) {
        ode_setup setup{};
        program_run run = run_program(setup, c.keys);
        EXPECT_EQ(run.status, 0) << c.keys;
        EXPECT_EQ(setup.color_on, c.color_on) << c.keys;
        release_trees(setup);
    }
}

// Keys that are no commands, and the colour key, only draw the menu texts again: the screen
// stays as it was and nothing else changes.
TEST(CommandLoop, OtherKeysOnlyRedrawTheMenu) {
    // The capitals show that commands are case-sensitive. "\\n" hands the script a backslash and
    // an n, not a line break.
    for (const char* keys : {"c", "G", "Q", "C", "F", "x", "1", " ", "\\n", "{Esc}", "{F1}", "{Up}",
                             "{Del}", "{F12}", "{Backspace}"}) {
        ode_setup setup{};
        program_run run = run_program(setup, keys);
        EXPECT_EQ(run.status, 2) << keys << ": the script runs out at the next key read";
        ASSERT_GE(run.snapshots.size(), 2u) << keys;
        const display_state& before = run.snapshots.front();
        const display_state& after = run.last();
        EXPECT_EQ(after.mode, MODE_TEXT) << keys;
        for (int row = 1; row <= TEXT_ROWS; ++row)
            EXPECT_EQ(row_text(after, row), row_text(before, row)) << keys << " row " << row;
        EXPECT_EQ(after.cursor_row, 4) << keys;
        EXPECT_EQ(after.cursor_col, 78) << keys;
        // A few fields stand for the record; color_on is left out because the c key does change
        // it.
        EXPECT_EQ(setup.steps, 8000) << keys;
        EXPECT_EQ(setup.view, '1') << keys;
        EXPECT_EQ(setup.f1_tree, nullptr) << keys;
        release_trees(setup);
    }
}

TEST(CommandLoop, EveryKeyReadOfTheMenuIsOneSnapshot) {
    // Two key reads ('x', 'y'), a third that finds the script used up, and the end.
    program_run run = run_program("xy");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.snapshots.size(), 4u);
}

TEST(CommandLoop, DefaultsBeforeAnyCommand) {
    // With an empty script the first key read ends the run, so the record holds its starting
    // values.
    ode_setup setup{};
    program_run run = run_program(setup, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_STREQ(setup.title, "3-dim. Euler's method");
    EXPECT_STREQ(setup.f1_text, "");
    EXPECT_STREQ(setup.f2_text, "");
    EXPECT_STREQ(setup.f3_text, "");
    EXPECT_EQ(setup.f1_tree, nullptr);
    EXPECT_EQ(setup.f2_tree, nullptr);
    EXPECT_EQ(setup.f3_tree, nullptr);
    EXPECT_EQ(setup.steps, 8000);
    EXPECT_EQ(setup.step_h, 0.005f);
    EXPECT_EQ(setup.x0, 1.0f);
    EXPECT_EQ(setup.y0, 1.0f);
    EXPECT_EQ(setup.z0, -50.0f);
    EXPECT_EQ(setup.max_x, 65.0f);
    EXPECT_EQ(setup.max_y, 65.0f);
    EXPECT_EQ(setup.max_z, 65.0f);
    EXPECT_EQ(setup.view, '1');
    EXPECT_EQ(setup.color_on, 1);
    EXPECT_EQ(setup.x, 1.0f);
    EXPECT_EQ(setup.y, 1.0f);
    EXPECT_EQ(setup.z, -50.0f);
    // The field is a float, so the double constant is rounded the same way before the exact
    // comparison.
    EXPECT_EQ(setup.sqrt2, static_cast<float>(1.4142135623730951));
    // No key was read, so this is the starting value of the field.
    EXPECT_EQ(setup.last_key, 'y');
    release_trees(setup);
}

}  // namespace
