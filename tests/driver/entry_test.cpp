// The entry commands through the headless backend: prompts, echo, the conversions of the
// formatted reads and what ends up in the record.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "driver/setup.h"
#include "expr/expr.h"
#include "machine/display.h"
#include "machine/heap.h"
#include "support/program_run.h"

namespace {

// Types answers into the entry commands and checks what the screen shows and what the record
// keeps. In the two tables a script is a menu key followed by its answer lines, and it runs out at
// the next menu. The prompt cases look at that menu, where prompts and echoes are still visible;
// the conversion cases pass the record to a check function of their own. The single tests after
// the tables cover what needs more than one command or a comparison of heap counts.
std::string row_text(const display_state& d, int row) {
    std::string text;
    for (int col = 0; col < TEXT_COLS; ++col) text += static_cast<char>(d.cells[row - 1][col].ch);
    return text;
}

// The menu screen after the command: the snapshot of the next key read.
const display_state& after_command(const program_run& run) {
    // ADD_FAILURE records the failure but does not leave the function, so a reference must still
    // be returned; the static object remains valid for the caller.
    static const display_state blank{};
    if (run.snapshots.size() < 2) {
        ADD_FAILURE() << "no key read after the command";
        return blank;
    }
    // Snapshot 0 is the menu before the command. Reading the answers adds none, so 1 already shows
    // the last answer. The reference points into run, which therefore has to be a variable that
    // outlives its use.
    return run.snapshots[1];
}

// Rows and columns count from 1. The colour is the text colour alone; the test adds the blue
// background.
struct prompt_case {
    const char* script;
    int row;
    const char* prompt;
    uint8_t color;
    int echo_col;
    const char* typed;
};

// GoogleTest finds this by argument type and uses it to describe a case. The script is turned into
// a std::string because a char pointer would be printed with its address; PrintToString then shows
// line breaks as escapes.
void PrintTo(const prompt_case& c, std::ostream* os) {
    *os << "row " << c.row << " after " << ::testing::PrintToString(std::string(c.script));
}

class EntryPrompt : public ::testing::TestWithParam<prompt_case> {};

TEST_P(EntryPrompt, StandsAtColumnFiveInItsColourWithTheAnswerBehindIt) {
    const prompt_case& c = GetParam();
    program_run run = run_program(c.script);
    const display_state& menu = after_command(run);
    ASSERT_EQ(menu.mode, MODE_TEXT);
    const std::string prompt = c.prompt;
    const std::string typed = c.typed;
    EXPECT_EQ(row_text(menu, c.row).substr(4, prompt.size()), prompt);
    // Checks the table against itself: a prompt starts at column 5, so "F1= " with 4 characters
    // puts the echo at 4 + 4 + 1 = 9. It is an ASSERT because the lines below index the screen
    // with echo_col.
    ASSERT_EQ(4 + static_cast<int>(prompt.size()) + 1, c.echo_col);
    // The added blank makes sure that nothing follows the answer, such as a further digit.
    EXPECT_EQ(row_text(menu, c.row).substr(c.echo_col - 1, typed.size() + 1), typed + " ");
    // 0x10 is the blue background; with text colour 11 the attribute is 0x1B, with 14 it is 0x1E.
    for (size_t i = 0; i < prompt.size(); ++i)
        EXPECT_EQ(menu.cells[c.row - 1][4 + i].attr, 0x10 | c.color) << "column " << 5 + i;
    for (size_t i = 0; i < typed.size(); ++i)  // echo in light grey on blue
        EXPECT_EQ(menu.cells[c.row - 1][c.echo_col - 1 + i].attr, 0x17) << "echo " << i;
    EXPECT_EQ(menu.cells[c.row - 1][3].ch, ' ');  // nothing before column 5
}

// A script is repeated for the different prompts it raises, since a case checks one row. The row
// number becomes the test name, and names must be unique, so a second case for the same row needs
// another naming scheme.
INSTANTIATE_TEST_SUITE_P(
    AllPrompts, EntryPrompt,
    ::testing::Values(prompt_case{"tMy system\n", 5, "Enter title ( < 30 chars.) ", 14, 32,
                                  "My system"},
                      prompt_case{"fx+1\ny\nz*2\n", 6, "F1= ", 11, 9, "x+1"},
                      prompt_case{"fx+1\ny\nz*2\n", 7, "F2= ", 11, 9, "y"},
                      prompt_case{"fx+1\ny\nz*2\n", 8, "F3= ", 11, 9, "z*2"},
                      prompt_case{"s100\n0.01\n", 12, "Number of Steps N = ", 11, 25, "100"},
                      prompt_case{"s100\n0.01\n", 14, "Step Size H = ", 11, 19, "0.01"},
                      prompt_case{"i-.5\n2\n3\n", 16, "Initial X = ", 11, 17, "-.5"},
                      prompt_case{"i-.5\n2\n3\n", 17, "Initial Y = ", 11, 17, "2"},
                      prompt_case{"i-.5\n2\n3\n", 18, "Initial Z = ", 11, 17, "3"},
                      prompt_case{"w1e2\n2\n3\n", 20, "max x = ", 11, 13, "1e2"},
                      prompt_case{"w1e2\n2\n3\n", 21, "max y = ", 11, 13, "2"},
                      prompt_case{"w1e2\n2\n3\n", 22, "max z = ", 11, 13, "3"},
                      prompt_case{"v2\n", 23, "Which 3-d View (1 | 2 | 3 | 4)? ", 14, 37, "2"}),
    [](const auto& info) { return "Row" + std::to_string(info.param.row); });

TEST(EntryCommands, ViewLegendStandsBelowTheQuestion) {
    program_run run = run_program("v3\n");
    const display_state& menu = after_command(run);
    const std::string legend = "where 1. xy-view   2. yz-view    3. xz-view   4. oblique";
    EXPECT_EQ(row_text(menu, 24).substr(4, legend.size()), legend);
    for (size_t i = 0; i < legend.size(); ++i) EXPECT_EQ(menu.cells[23][4 + i].attr, 0x1B) << i;
    // Four columns stand before column 5, which leaves 76 for the legend and the blanks that must
    // fill the rest.
    EXPECT_EQ(row_text(menu, 24).substr(4 + legend.size()), std::string(76 - legend.size(), ' '));
}

// The record after a script of entry commands (the script runs out at the next menu).
struct stored_case {
    const char* script;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*check)(const ode_setup&);
    // Serves as the failure text and, through camel_case, as the test name, so two cases must not
    // share it.
    const char* what;
};

void PrintTo(const stored_case& c, std::ostream* os) {
    *os << c.what << ": " << ::testing::PrintToString(std::string(c.script));
}

// "two on one line" -> "TwoOnOneLine": a test name that says the case.
std::string camel_case(const char* words) {
    std::string name;
    bool start = true;
    for (const char* p = words; *p != '\0'; ++p) {
        // Test names may hold no blanks or punctuation; such a character is dropped and the next
        // letter becomes a capital, so "cut to 39" gives "CutTo39". The cast matters because
        // isalnum and toupper are undefined for negative char values.
        if (std::isalnum(static_cast<unsigned char>(*p)) == 0) {
            start = true;
            continue;
        }
        name += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        start = false;
    }
    return name;
}

class EntryStores : public ::testing::TestWithParam<stored_case> {};

TEST_P(EntryStores, WhatTheConversionsDeliver) {
    const stored_case& c = GetParam();
    ode_setup setup;
    program_run run = run_program(setup, c.script);
    EXPECT_EQ(run.status, 2) << c.what;
    // The check has to come before the release, because the formula case follows the tree
    // pointers.
    c.check(setup);
    release_trees(setup);
}

// Step counts are kept in 16 signed bits without a range check: 40000 becomes 40000 - 65536 =
// -25536, and -32769 becomes -32769 + 65536 = 32767. The view is read as a single character with
// no blanks skipped, so " 2" stores the blank and an empty line stores the line break.
INSTANTIATE_TEST_SUITE_P(
    Conversions, EntryStores,
    ::testing::Values(
        stored_case{"s100\n0.01\n",
                    [](const ode_setup& s) {
                        EXPECT_EQ(s.steps, 100);
                        EXPECT_EQ(s.step_h, 0.01f);
                    },
                    "plain"},
        stored_case{"sabc\n0.5\n",
                    [](const ode_setup& s) {
                        EXPECT_EQ(s.steps, 8000);  // kept; the next prompt reads a new line
                        EXPECT_EQ(s.step_h, 0.5f);
                    },
                    "no number"},
        stored_case{"s100 0.01\n0.25\n",
                    [](const ode_setup& s) {
                        EXPECT_EQ(s.steps, 100);  // the rest of the line is dropped
                        EXPECT_EQ(s.step_h, 0.25f);
                    },
                    "two on one line"},
        stored_case{"s12.7\n2\n",
                    [](const ode_setup& s) {
                        // The whole-number read stops at the dot, and ".7" is dropped with its
                        // line instead of becoming the step size.
                        EXPECT_EQ(s.steps, 12);
                        EXPECT_EQ(s.step_h, 2.0f);
                    },
                    "stops early"},
        stored_case{"s32768\n1\n", [](const ode_setup& s) { EXPECT_EQ(s.steps, -32768); }, "wraps"},
        stored_case{"s40000\n1\n", [](const ode_setup& s) { EXPECT_EQ(s.steps, -25536); },
                    "wraps further"},
        stored_case{"s-32769\n1\n", [](const ode_setup& s) { EXPECT_EQ(s.steps, 32767); },
                    "wraps below"},
        stored_case{"i\n   \n7\n-.5\n+3e1\n",
                    [](const ode_setup& s) {
                        EXPECT_EQ(s.x0, 7.0f);  // blank lines keep the read waiting
                        // A number needs no digit before the dot, and the next answer shows that a
                        // plus sign and an exponent are accepted: +3e1 is 30.
                        EXPECT_EQ(s.y0, -0.5f);
                        EXPECT_EQ(s.z0, 30.0f);
                        EXPECT_EQ(s.x, 1.0f);  // the current point waits for the loop head
                    },
                    "blank lines"},
        stored_case{"wabc\n-\n1e2\n",
                    [](const ode_setup& s) {
                        // "abc" and a lone "-" hold no number, so both fields keep their default
                        // of 65 while the third answer is still stored.
                        EXPECT_EQ(s.max_x, 65.0f);
                        EXPECT_EQ(s.max_y, 65.0f);
                        EXPECT_EQ(s.max_z, 100.0f);
                    },
                    "window"},
        stored_case{"w0\n-5\n1e400\n",
                    [](const ode_setup& s) {
                        EXPECT_EQ(s.max_x, 0.0f);  // stored as typed, corrected by a run
                        EXPECT_EQ(s.max_y, -5.0f);
                        // 1e400 is beyond the range of float and double and arrives as infinity.
                        EXPECT_TRUE(std::isinf(s.max_z));
                    },
                    "unchecked"},
        stored_case{"v2\n", [](const ode_setup& s) { EXPECT_EQ(s.view, '2'); }, "digit"},
        stored_case{"v 2\n", [](const ode_setup& s) { EXPECT_EQ(s.view, ' '); }, "blank"},
        stored_case{"v\n", [](const ode_setup& s) { EXPECT_EQ(s.view, '\n'); }, "Enter"},
        stored_case{"v23\ns5\n1\n",
                    [](const ode_setup& s) {
                        EXPECT_EQ(s.view, '2');
                        EXPECT_EQ(s.steps, 5);  // the "3" was dropped with its line
                    },
                    "rest of the view line"},
        stored_case{"t\n", [](const ode_setup& s) { EXPECT_STREQ(s.title, ""); }, "no title"},
        stored_case{"t12345678901234567890123456789012345\n",
                    [](const ode_setup& s) {
                        // The prompt asks for fewer than 30 characters, but a title of 35 is kept
                        // whole.
                        EXPECT_STREQ(s.title, "12345678901234567890123456789012345");
                    },
                    "35 characters"},
        stored_case{"tABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\n",
                    [](const ode_setup& s) {
                        // 26 capitals and the 13 letters a to m make the 39 characters that are
                        // kept.
                        EXPECT_STREQ(s.title, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm");
                    },
                    "cut to 39"},
        stored_case{"f\n\n\n",
                    [](const ode_setup& s) {
                        // An empty answer leaves the formula without a tree, shown by a null
                        // pointer.
                        EXPECT_EQ(s.f1_tree, nullptr);
                        EXPECT_EQ(s.f2_tree, nullptr);
                        EXPECT_EQ(s.f3_tree, nullptr);
                    },
                    "no formulas"},
        stored_case{"fx*y\n\nsin z\n",
                    [](const ode_setup& s) {
                        EXPECT_STREQ(s.f1_text, "x*y");
                        ASSERT_NE(s.f1_tree, nullptr);
                        // The root is the operator itself; the ASSERT before it keeps a null tree
                        // from being followed.
                        EXPECT_EQ(s.f1_tree->kind, TOK_MUL);
                        // The blank second line belongs to F2 and does not move the third answer
                        // up.
                        EXPECT_EQ(s.f2_tree, nullptr);
                        ASSERT_NE(s.f3_tree, nullptr);
                        EXPECT_EQ(s.f3_tree->kind, TOK_SIN);
                        EXPECT_EQ(eval_tree(s.f1_tree, 2.0, 3.0, 0.0), 6.0);
                    },
                    "formulas"}),
    [](const auto& info) { return camel_case(info.param.what); });

TEST(EntryCommands, AFormulaIsCutToItsBuffer) {
    ode_setup setup;
    std::string long_formula;
    // With x = 1 the value of the formula counts its x terms, so the evaluation below shows where
    // the text was cut: thirty x joined by 29 plus signs are 59 characters.
    for (int i = 0; i < 31; ++i) long_formula += "x+";  // 62 characters
    run_program(setup, "f" + long_formula + "\n\n\n");
    EXPECT_EQ(std::string(setup.f1_text), long_formula.substr(0, FORMULA_SIZE - 1));
    EXPECT_EQ(eval_tree(setup.f1_tree, 1.0, 0.0, 0.0), 30.0);  // thirty x, the last "+" cut
    release_trees(setup);
}

TEST(EntryCommands, BlankLineMovesTheEchoToTheNextRow) {
    program_run run = run_program("i\n7\n1\n2\n");
    const display_state& menu = after_command(run);
    // The prompt for X stands on row 16. The blank line moves the cursor to the start of row 17,
    // where the 7 is echoed; the prompt for Y then starts at column 5 of the same row and leaves
    // the 7 standing before it.
    EXPECT_EQ(row_text(menu, 17).substr(0, 18), "7   Initial Y = 1 ");
}

TEST(EntryCommands, FormulaCommandRefusedOnceF1OrF2HasATree) {
    struct refusal {
        const char* script;
        bool refused;
    };
    // The last f of a script is the one under test; the lines after an earlier f decide which
    // formulas have trees by then. In "f\ny\n\nf" F1 and F3 are empty and F2 is y. With g the
    // defaults are compiled because F1 has no tree.
    const refusal cases[] = {
        {"gxf", true},         // after a run the default formulas stay
        {"f\ny\n\nf", true},   // F2 alone has a tree
        {"f\n\nz\nf", false},  // F3 is not tested
        {"f\n\n\nf", false},
    };
    for (const refusal& c : cases) {
        ode_setup setup;
        program_run run = run_program(setup, c.script);
        // The script runs out inside the last f, so this screen shows where that command waits: at
        // "Press Enter" on row 1 when refused, at the F1 prompt when accepted.
        const display_state& end = run.last();
        ASSERT_EQ(end.mode, MODE_TEXT) << c.script;
        const bool press_enter = row_text(end, 1).substr(0, 12) == "Press Enter ";
        EXPECT_EQ(press_enter, c.refused) << c.script;
        if (c.refused) {
            for (int i = 0; i < 11; ++i) EXPECT_EQ(end.cells[0][i].attr, 0x1C) << i;
            EXPECT_EQ(end.cursor_row, 1);
            EXPECT_EQ(end.cursor_col, 12);
        } else {
            EXPECT_EQ(end.cursor_row, 6);  // waiting behind "F1= " again
            // The prompt starts at column 5 and "F1= " takes 4 columns.
            EXPECT_EQ(end.cursor_col, 9);
        }
        release_trees(setup);
    }
}

TEST(EntryCommands, FormulaEnteredAgainGivesBackTheTreeItReplaces) {
    // The count is taken before the record is filled, so the differences below belong to its
    // trees.
    const long before = heap_live_blocks();
    ode_setup setup;
    // F1 and F2 stay empty both times, otherwise the second f would be refused. F3 is first x+y*z,
    // a tree of five nodes, and then z; if the first tree were kept, its blocks would show in the
    // count.
    run_program(setup, "f\n\nx+y*z\nf\n\nz\n");
    ASSERT_NE(setup.f3_tree, nullptr);
    EXPECT_EQ(setup.f3_tree->kind, TOK_Z);
    EXPECT_EQ(heap_live_blocks() - before, 1);  // only the leaf of "z" is left
    release_trees(setup);
    // Back at the starting count, so the release has returned the leaf as well.
    EXPECT_EQ(heap_live_blocks(), before);
}

}  // namespace
