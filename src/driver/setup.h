// The settings record of the program and its defaults.
#pragma once

#include <cstdint>

#include "expr/expr.h"

inline constexpr int TITLE_SIZE = 40;

inline constexpr const char* DEFAULT_F1 = "10*(y-x)";
inline constexpr const char* DEFAULT_F2 = "28*x-y-x*z";
inline constexpr const char* DEFAULT_F3 = "-2.6666*z+x*y";

struct ode_setup {
    char title[TITLE_SIZE];
    char f1_text[FORMULA_SIZE];
    char f2_text[FORMULA_SIZE];
    char f3_text[FORMULA_SIZE];
    expr_node* f1_tree;  // owned; null when never compiled or compiled to nothing
    expr_node* f2_tree;
    expr_node* f3_tree;
    int16_t token_buf[TOKEN_BUF_SIZE];  // scratch of every compilation
    int16_t steps;                      // N
    float step_h;                       // H
    float x0, y0, z0;                   // initial point
    float max_x, max_y, max_z;          // half-widths of the plotting window
    char view;                          // '1'..'4'; any other character selects no view
    int16_t color_on;                   // 0 or 1: colour the trajectory by z
    char last_key;                      // the key the last key read of the command loop gave
    float x, y, z;                      // current point of the run
    float sqrt2;                        // square root of 2, worked out once at start-up
};

// Gives every field its start value.
void setup_defaults(ode_setup& setup);

// Compiles a formula text into its tree field, giving back the tree it replaces. The field is
// null while the new tree is built, so it never refers to released nodes.
void compile_formula(const char* text, expr_node*& tree, int16_t* token_buf);
