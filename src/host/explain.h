// A look at what a formula means: its tokens, its tree, the formula the tree computes, and its
// value at a point.
#pragma once

#include <cstdint>
#include <string>

#include "expr/expr.h"

// The name of a token code ("TOK_MUL"), or "code N" for a code the language does not name.
std::string token_name(int16_t code);
// A float32 constant in the shortest text that reads back to the same value ("2.6666").
std::string constant_text(float value);

// The tree as kind(left, right): "TOK_SUB(TOK_X, TOK_ADD(TOK_Y, TOK_Z))", "none" for a null
// reference, a node without children as its kind alone, a TOK_NUM leaf with its constant.
std::string tree_notation(const expr_node* node);
// The tree as a fully parenthesised formula in the usual notation, a missing operand written
// as 0 (which is what it counts as): "(x - (y + z))", "(0 - x)", "sin((x ^ 2))".
std::string tree_formula(const expr_node* node);

// euler3d --explain FORMULA [X Y Z]: argv[0] is the formula, argv[1..3] the point, if given.
// Prints on the standard output; returns 0, the status of the fault that ended the evaluation,
// or 64 for arguments it cannot use.
int explain_main(int argc, char** argv);
